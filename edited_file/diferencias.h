// The unified diff of one save: what a file held before and what the save
// writes, as `patch -p0` reads it.
#ifndef VARNEK_EDITED_FILE_DIFERENCIAS_H_
#define VARNEK_EDITED_FILE_DIFERENCIAS_H_

#include <string>
#include <string_view>

// The unified diff (3 lines of context) that turns the bytes `viejo` of the
// existing file `ruta` into `nuevo`: "diff --git RUTA RUTA", "--- RUTA",
// "+++ RUTA", then the hunks.  A name holding a blank, a control byte, '"'
// or '\' is written between double quotes with C escapes (\t, \n, \", \\,
// \ooo), as patch reads it.  Lines are compared and printed with their own
// line ends, CRs included; a last line without a line end is followed by
// "\ No newline at end of file".  Empty when the two are equal.
//
// Only the lines between the common head and the common tail of the two
// texts, and their context, are split and compared, so a small change in a
// big file costs about one pass over its bytes.
std::string DiferenciaUnificada(std::string_view ruta, std::string_view viejo,
                                std::string_view nuevo);

// The diff that creates `ruta` holding `nuevo`, with the permission bits
// `permisos`: "diff --git RUTA RUTA", "new file mode 100PPP", then, unless
// `nuevo` is empty, the headers and the hunk from nothing ("-0,0").  Patch
// -p0 creates the file from it, an empty one too, with those bits.
std::string DiferenciaCreacion(std::string_view ruta, std::string_view nuevo,
                               unsigned permisos);

#endif  // VARNEK_EDITED_FILE_DIFERENCIAS_H_
