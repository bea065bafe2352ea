/*
 * Finds the bounds of a section by walking back to its header and on to the next one, and tells
 * whether a stretch of lines already holds a given line.
 */
#include "edited_file/presencia.h"

#include <cstring>
#include <string>

#include "edited_file/coincidencia.h"
#include "edited_file/fin_de_linea.h"
#include "platform/ascii.h"

std::string_view SinBlancos(const char* p, const char* e) {
  while (p < e && platform::EsBlanco(*p)) ++p;
  while (e > p && platform::EsBlanco(e[-1])) --e;
  return {p, static_cast<size_t>(e - p)};
}

bool EsCabecera(const char* p, const char* e) {
  while (p < e && platform::EsBlanco(*p)) ++p;
  return p < e && *p == '[';
}

bool LineaPresente(tramolineas t, std::string_view recortada, bool exacto) {
  // The search takes a C string, and a view need not end in a NUL.
  const std::string patron(recortada);
  return LineasConTexto(
      t, patron.c_str(), exacto, [&](const char* p, const char* e) {
        // For "ab" the search also yields "xab", which this comparison of whole trimmed lines
        // refuses.
        const std::string_view l = SinBlancos(p, e);
        return MismaLinea(l.data(), int64_t(l.size()), patron.data(),
                          int64_t(patron.size()), exacto);
      });
}

namespace {

// The start of the line before the one at `linea`; null above line 1.
const char* LineaAnterior(const char* texto, const char* linea) {
  if (linea == texto) return nullptr;
  // This LF ends the line sought, so the search stops short of it: in "a\nb", offset 2 leads back
  // to 0.
  const char* lf = linea - 1;
  const void* antes = memrchr(texto, '\n', static_cast<size_t>(lf - texto));
  return antes ? static_cast<const char*>(antes) + 1 : texto;
}

}  // namespace

tramolineas SeccionDestino(const char* texto, const char* fin,
                           const char* linea, bool despues) {
  const char* ini = texto;  // the lines above the first header, unless
  bool cabecera = false;    // a header starts the section
  if (despues && linea < fin && EsCabecera(linea, FinDeLinea(linea, fin))) {
    ini = linea;
    cabecera = true;
  } else {
    for (const char* p = LineaAnterior(texto, linea); p != nullptr;
         p = LineaAnterior(texto, p)) {
      if (EsCabecera(p, FinDeLinea(p, fin))) {
        ini = p;
        cabecera = true;
        break;
      }
    }
  }
  // Without stepping over its own header, the loop would stop at once and yield an empty section.
  const char* f = cabecera ? LineaSiguiente(ini, fin) : ini;
  while (f < fin && !EsCabecera(f, FinDeLinea(f, fin))) {
    f = LineaSiguiente(f, fin);
  }
  return {ini, f};
}
