// The unified diff of one save: what a file held before and what the save
// writes, as `patch -p0` reads it.
#ifndef VARNEK_EDITED_FILE_DIFERENCIAS_H_
#define VARNEK_EDITED_FILE_DIFERENCIAS_H_

#include <string>
#include <string_view>

// The unified diff (3 lines of context) that turns the bytes `viejo` into
// `nuevo`, both headed by `ruta`: "--- RUTA", "+++ RUTA", then the hunks.
// A name holding a blank, a control byte, '"' or '\' is written between
// double quotes with C escapes (\t, \n, \", \\, \ooo), as patch reads it.
// Lines are compared and printed with their own line ends, CRs included; a
// last line without a line end is followed by "\ No newline at end of
// file".  An absent old file is given as empty `viejo` (its hunk reads
// "-0,0").  Empty when the two are equal.
//
// Only the lines between the common head and the common tail of the two
// texts, and their context, are split and compared, so a small change in a
// big file costs about one pass over its bytes.
std::string DiferenciaUnificada(std::string_view ruta, std::string_view viejo,
                                std::string_view nuevo);

#endif  // VARNEK_EDITED_FILE_DIFERENCIAS_H_
