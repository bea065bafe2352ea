// SETLINE: a line set in place, uncommented or added, so that a second run
// finds it as the first left it and changes nothing.  Lines are matched
// after their leading blanks; a line set in place keeps its own line end.
// On 0 the text, its length and its block are as they were.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "edited_file/coincidencia.h"
#include "edited_file/expresion.h"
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

// Calls `cada(inicio, fin_linea)` for the lines of `t` that may begin with
// the pattern of `r` after their blanks: those that hold the fixed
// pattern `patron`, or every line for a regular expression; until it
// yields true.
template <class Cada>
void LineasCandidatas(tramolineas t, const regla& r, const char* patron,
                      bool exacto, Cada&& cada) {
  if (r.Expresion() == nullptr) {
    LineasConTexto(t, patron, exacto, cada);
    return;
  }
  for (const char* p = t.ini; p < t.fin;) {
    const char* e = FinDeLinea(p, t.fin);
    if (cada(p, e)) return;
    p = TrasSalto(e, t.fin);
  }
}

// Where a line added at the end of the scope [ini, fin) of `texto` goes:
// after the scope's last line that is not blank, so that the blank lines
// that close a section stay below it; at the scope's start when every
// line is blank.
const char* TrasUltimaNoBlanca(const char* ini, const char* fin) {
  const char* donde = ini;
  for (const char* p = ini; p < fin;) {
    const char* e = FinDeLinea(p, fin);
    const char* sig = TrasSalto(e, fin);
    if (!SinBlancos(p, e).empty()) donde = sig;
    p = sig;
  }
  return donde;
}

}  // namespace

int16_t fichedit::PonLinea(const char* prefijo, const char* nueva,
                           const char* ancla, int16_t lado, int16_t mayusculas,
                           int16_t entera, const filtro& fl) {
  fallo.clear();
  if (texto == nullptr || *prefijo == '\0') return 0;
  const bool exacto = mayusculas != 0;
  tramoambito donde;
  if (!Ambito(fl, exacto, &donde)) return 0;
  if (donde.falta) {
    fallo =
        fl.donde.en_seccion &&
                !TramoSeccion(fl.donde.seccion.c_str(), &donde.ini, &donde.fin,
                              fl.donde.cual)
            ? "no section [" + fl.donde.seccion + "] to set the line in"
            : "no line begins with the FROM anchor '" + fl.donde.desde + "'";
    return 0;
  }
  const char* fin = texto + largo;
  const tramolineas en{texto + donde.ini, texto + donde.Fin(largo)};
  const bool sin_salto = largo > 0 && fin[-1] != '\n';
  const std::string_view puesta(nueva);
  const alcance regla_prefijo = entera ? alcance::kEntera : alcance::kInicio;
  std::optional<expresion> e_prefijo, e_ancla;
  if (fl.regex) {
    e_prefijo.emplace(prefijo, regla_prefijo, exacto);
    if (!e_prefijo->Compilada()) return Falla(*e_prefijo);
    if (lado != 0 && ancla != nullptr) {
      e_ancla.emplace(ancla, alcance::kInicio, exacto);
      if (!e_ancla->Compilada()) return Falla(*e_ancla);
    }
  }
  const regla es_prefijo = e_prefijo ? regla(&*e_prefijo, regla_prefijo)
                                     : regla(prefijo, regla_prefijo, exacto);

  // The lines of the prefix, and the first commented-out one, among the
  // lines that hold the prefix.
  std::vector<lineapuesta> halladas;
  bool iguales = true;  // every line found is already the new line
  const char* comentada = nullptr;
  const char* fin_comentada = nullptr;
  LineasCandidatas(
      en, es_prefijo, prefijo, exacto, [&](const char* p, const char* e) {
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
  if (e_prefijo && e_prefijo->Fallo()) return Falla(*e_prefijo);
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

  if (LineaPresente(en, SinBlancos(nueva, nueva + puesta.size()), exacto)) {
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

  return Anade(nueva, ancla, lado, exacto, e_ancla ? &*e_ancla : nullptr,
               donde);
}

int16_t fichedit::Anade(const char* nueva, const char* ancla, int16_t lado,
                        bool exacto, const expresion* e_ancla,
                        const tramoambito& donde) {
  const char* fin = texto + largo;
  const tramolineas en{texto + donde.ini, texto + donde.Fin(largo)};
  // Before the first anchor line, after the last, or at the end (of the
  // scope, after its last line that is not blank).
  const char* elegida = nullptr;
  if (lado != 0 && ancla != nullptr) {
    const regla es_ancla = e_ancla ? regla(e_ancla, alcance::kInicio)
                                   : regla(ancla, alcance::kInicio, exacto);
    LineasCandidatas(en, es_ancla, ancla, exacto,
                     [&](const char* p, const char* e) {
                       const char* q = TrasBlancos(p, e);
                       if (!es_ancla.Coincide(q, e - q)) return false;
                       elegida = p;
                       return lado < 0;
                     });
    if (e_ancla && e_ancla->Fallo()) return Falla(*e_ancla);
  }
  if (elegida != nullptr) {
    const int64_t numero =
        1 + std::count(static_cast<const char*>(texto), elegida, '\n');
    return lado < 0 ? InsertaAntesNumero(numero, nueva)
                    : InsertaDespuesNumero(numero, nueva);
  }
  if (donde.EsTodo()) return InsertaDespuesFinal(nueva);
  const char* tras = TrasUltimaNoBlanca(en.ini, en.fin);
  if (tras == fin) return InsertaDespuesFinal(nueva);
  return InsertaAntesNumero(
      1 + std::count(static_cast<const char*>(texto), tras, '\n'), nueva);
}
