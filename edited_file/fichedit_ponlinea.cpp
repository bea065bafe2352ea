// SETLINE: a line set in place, uncommented or added, so that a second run
// finds it as the first left it and changes nothing.  Lines are matched
// after their leading blanks; a line set in place keeps its own line end.
// On 0 the text, its length and its block are as they were.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "edited_file/coincidencia.h"
#include "edited_file/fichedit.h"
#include "edited_file/fichedit_interno.h"
#include "edited_file/fin_de_linea.h"
#include "edited_file/presencia.h"
#include "platform/ascii.h"

namespace {

const char* TrasBlancos(const char* p, const char* e) {
  while (p < e && platform::EsBlanco(*p)) ++p;
  return p;
}

// Past the comment mark that opens the line [p, e) after its blanks ("#",
// ";" or "//") and the blanks after it; null when the line has none.
const char* TrasComentario(const char* p, const char* e) {
  p = TrasBlancos(p, e);
  if (p < e && (*p == '#' || *p == ';')) {
    ++p;
  } else if (e - p >= 2 && p[0] == '/' && p[1] == '/') {
    p += 2;
  } else {
    return nullptr;
  }
  return TrasBlancos(p, e);
}

// After a line set in place: when an empty new line took the place of a
// last line that had no line end, the text now ends with the line end of
// the line before, that line's own, which the save must keep (as for a
// substitution that empties a last line).
void GuardaSaltoPrevio(fichedit& f, bool sin_salto) {
  if (sin_salto && f.largo > 0 && f.texto[f.largo - 1] == '\n') {
    f.ultimo = '\n';
  }
}

struct lineapuesta {
  int64_t ini;  // the line's start
  int64_t fin;  // the end of its own bytes
};

}  // namespace

int16_t fichedit::PonLinea(const char* prefijo, const char* nueva,
                           const char* ancla, int16_t lado, int16_t mayusculas,
                           int16_t entera) {
  if (texto == nullptr || *prefijo == '\0') return 0;
  const bool exacto = mayusculas != 0;
  const char* fin = texto + largo;
  const bool sin_salto = largo > 0 && fin[-1] != '\n';
  const std::string_view puesta(nueva);
  const regla es_prefijo(prefijo, entera ? alcance::kEntera : alcance::kInicio,
                         exacto);

  // The lines of the prefix, and the first commented-out one, among the
  // lines that hold the prefix.
  std::vector<lineapuesta> halladas;
  bool iguales = true;  // every line found is already the new line
  const char* comentada = nullptr;
  const char* fin_comentada = nullptr;
  LineasConTexto(
      {texto, fin}, prefijo, exacto, [&](const char* p, const char* e) {
        const char* q = TrasBlancos(p, e);
        if (es_prefijo.Coincide(q, e - q)) {
          halladas.push_back({p - texto, e - texto});
          iguales = iguales && std::string_view(p, size_t(e - p)) == puesta;
        } else if (comentada == nullptr) {
          q = TrasComentario(p, e);
          if (q != nullptr && es_prefijo.Coincide(q, e - q)) {
            comentada = p;
            fin_comentada = e;
          }
        }
        return false;
      });
  if (!halladas.empty()) {
    if (iguales) return 1;
    // One edit over the stretch from the first line found to the last.
    const int64_t desde = halladas.front().ini;
    const int64_t hasta = halladas.back().fin;
    std::string tramo;
    int64_t resto = desde;
    for (const lineapuesta& l : halladas) {
      tramo.append(texto + resto, size_t(l.ini - resto));
      tramo += puesta;
      resto = l.fin;
    }
    const int64_t crece = int64_t(tramo.size()) - (hasta - desde);
    if (!fichedit_interno::CambiaTramo(
            *this, desde, hasta, tramo,
            longitud + std::max<int64_t>(crece, 0))) {
      return 0;
    }
    GuardaSaltoPrevio(*this, sin_salto);
    return 1;
  }

  if (LineaPresente({texto, fin}, SinBlancos(nueva, nueva + puesta.size()),
                    exacto)) {
    return 1;
  }
  if (comentada != nullptr) {
    if (!fichedit_interno::CambiaTramo(*this, comentada - texto,
                                       fin_comentada - texto, puesta,
                                       longitud + int64_t(puesta.size()))) {
      return 0;
    }
    GuardaSaltoPrevio(*this, sin_salto);
    return 1;
  }

  // Added: before the first anchor line, after the last, or at the end.
  if (lado != 0 && ancla != nullptr) {
    const regla es_ancla(ancla, alcance::kInicio, exacto);
    const char* elegida = nullptr;
    LineasConTexto({texto, fin}, ancla, exacto,
                   [&](const char* p, const char* e) {
                     const char* q = TrasBlancos(p, e);
                     if (!es_ancla.Coincide(q, e - q)) return false;
                     elegida = p;
                     return lado < 0;
                   });
    if (elegida != nullptr) {
      const int64_t numero =
          1 + std::count(static_cast<const char*>(texto), elegida, '\n');
      return lado < 0 ? InsertaAntesNumero(numero, nueva)
                      : InsertaDespuesNumero(numero, nueva);
    }
  }
  return InsertaDespuesFinal(nueva);
}
