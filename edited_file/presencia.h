// Whether a line already stands where an insertion would put it: the
// check of the ANYWHERE flag and of SETLINE.  Two lines are the same when
// they are equal once the blanks (space, tab) at both ends are left out,
// with A-Z folded unless `exacto`.  A section header is a line whose first
// byte after its leading blanks is "["; a section runs from its header to
// the next one, and the lines above the first header are a section too.
#ifndef VARNEK_EDITED_FILE_PRESENCIA_H_
#define VARNEK_EDITED_FILE_PRESENCIA_H_

#include <cstdint>
#include <string_view>

// A stretch [ini, fin) of whole lines of a text.
struct tramolineas {
  const char* ini;
  const char* fin;
};

// The line's bytes without the blanks at both ends.
std::string_view SinBlancos(const char* p, const char* e);

// Whether the line [p, e) (no line end) is a section header.
bool EsCabecera(const char* p, const char* e);

// Whether a line of `t` is `recortada` (already without blanks at its
// ends).
bool LineaPresente(tramolineas t, std::string_view recortada, bool exacto);

// The section of the text [texto, fin) a line inserted next to the line
// that starts at `linea` goes into: after a header (`despues`), the one it
// heads; otherwise the one that holds the line above the new one.
tramolineas SeccionDestino(const char* texto, const char* fin,
                           const char* linea, bool despues);

#endif  // VARNEK_EDITED_FILE_PRESENCIA_H_
