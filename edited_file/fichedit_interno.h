// fichedit_interno: the way into the edited file's buffer for the editing
// code of edited_file/ that is not one of fichedit's members (the section
// scan, the edits by number).  Nothing outside edited_file/ includes this
// header; the rest of the tool reads the record and edits through the
// members.  Each function keeps the buffer's invariants (fichedit.h) and
// checks them when assertions are on.
#ifndef VARNEK_EDITED_FILE_FICHEDIT_INTERNO_H_
#define VARNEK_EDITED_FILE_FICHEDIT_INTERNO_H_

#include <cstdint>
#include <string_view>

#include "edited_file/fichedit.h"

class fichedit_interno {
 public:
  // fichedit::CambiaTramo: `nuevo` in place of the bytes [desde, hasta).
  static bool CambiaTramo(fichedit& f, int64_t desde, int64_t hasta,
                          std::string_view nuevo, int64_t longitud_nueva) {
    return f.CambiaTramo(desde, hasta, nuevo, longitud_nueva);
  }
  // fichedit::PonCursor: the cursor on the line that starts at `p` (a line
  // start of the text, or its end), that line read.
  static int16_t PonCursor(fichedit& f, char* p) { return f.PonCursor(p); }
};

#endif  // VARNEK_EDITED_FILE_FICHEDIT_INTERNO_H_
