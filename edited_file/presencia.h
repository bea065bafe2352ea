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

#include "edited_file/coincidencia.h"
#include "edited_file/fin_de_linea.h"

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
// ends).  Only the lines that hold it are looked at, found by the search
// of edited_file/coincidencia.h.
bool LineaPresente(tramolineas t, std::string_view recortada, bool exacto);

// Calls `cada(inicio, fin_linea)` for every line of `t` that contains
// `patron` (every line for an empty one), in order, until it yields true;
// `fin_linea` is the end of the line's own bytes.  True when a call did.
template <class Cada>
bool LineasConTexto(tramolineas t, const char* patron, bool exacto,
                    Cada&& cada) {
  regla r(patron, alcance::kContiene, exacto, t.ini, t.fin);
  const char* resto = t.ini;
  while (resto < t.fin) {
    const char* fin_linea;
    const char* inicio = r.Proxima(resto, &fin_linea);
    if (inicio == nullptr) return false;
    if (cada(inicio, fin_linea)) return true;
    resto = TrasSalto(fin_linea, t.fin);
  }
  return false;
}

// The section of the text [texto, fin) a line inserted next to the line
// that starts at `linea` goes into: after a header (`despues`), the one it
// heads; otherwise the one that holds the line above the new one.
tramolineas SeccionDestino(const char* texto, const char* fin,
                           const char* linea, bool despues);

#endif  // VARNEK_EDITED_FILE_PRESENCIA_H_
