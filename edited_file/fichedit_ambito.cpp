// Scopes: which lines of the text a line command looks at
// (edited_file/filtro.h).
#include <optional>

#include "edited_file/coincidencia.h"
#include "edited_file/expresion.h"
#include "edited_file/fichedit.h"
#include "edited_file/fin_de_linea.h"
#include "edited_file/presencia.h"
#include "platform/ascii.h"

namespace {

// The first line of [ini, fin) of `texto` that begins with the anchor after
// its leading blanks: its start and the start of the line after it, as
// offsets; -1 when there is none.
struct lineaancla {
  int64_t inicio = -1;
  int64_t tras = -1;
};

bool EmpiezaCon(const regla& r, const char* p, const char* e) {
  while (p < e && platform::EsBlanco(*p)) ++p;
  return r.Coincide(p, e - p);
}

lineaancla BuscaAncla(const char* texto, int64_t ini, int64_t fin,
                      const std::string& ancla, bool exacto,
                      const expresion* e) {
  lineaancla hallada;
  const char* const final = texto + fin;
  auto toma = [&](const char* p, const char* fin_linea) {
    hallada = {p - texto, TrasSalto(fin_linea, final) - texto};
    return true;
  };
  if (e == nullptr) {
    // Only lines that hold the anchor can begin with it.
    const regla r(ancla.c_str(), alcance::kInicio, exacto);
    LineasConTexto({texto + ini, final}, ancla.c_str(), exacto,
                   [&](const char* p, const char* fin_linea) {
                     return EmpiezaCon(r, p, fin_linea) && toma(p, fin_linea);
                   });
    return hallada;
  }
  const regla r(e, alcance::kInicio);
  for (const char* p = texto + ini; p < final;) {
    const char* fin_linea = FinDeLinea(p, final);
    if (EmpiezaCon(r, p, fin_linea) && toma(p, fin_linea)) break;
    p = TrasSalto(fin_linea, final);
  }
  return hallada;
}

}  // namespace

bool fichedit::Ambito(const filtro& fl, bool exacto, tramoambito* t) {
  *t = {};
  const ambito& a = fl.donde;
  if (texto == nullptr || a.EsTodo()) return true;
  int64_t ini = 0;
  int64_t fin = largo;
  if (a.en_seccion && a.cada) {
    // EVERY section of the name (that WHERE chooses): their lines, each a
    // stretch of the scope.
    eleccion_seccion es = a.cual;
    const int64_t n = CuentaSecciones(a.seccion.c_str());
    for (es.numero = 1; es.numero <= n; ++es.numero) {
      int64_t i, f;
      if (TramoSeccion(a.seccion.c_str(), &i, &f, es)) {
        t->secciones.push_back({i, f});
      }
    }
    if (t->secciones.empty()) {
      t->falta = true;
      return true;
    }
    t->ini = t->secciones.front().ini;
    t->fin = t->secciones.back().fin == largo ? -1 : t->secciones.back().fin;
    return true;
  }
  if (a.en_seccion && !TramoSeccion(a.seccion.c_str(), &ini, &fin, a.cual)) {
    t->falta = true;
    return true;
  }
  // Each anchor is compiled once, for the start of a line.
  auto halla = [&](const std::string& ancla, lineaancla* l) {
    std::optional<expresion> e;
    if (fl.regex) {
      e.emplace(ancla, alcance::kInicio, exacto);
      if (!e->Compilada()) {
        if (e->SinMemoria()) return false;
        fallo =
            "the anchor's regular expression does not compile: " + e->Error();
        return false;
      }
    }
    *l = BuscaAncla(texto, ini, fin, ancla, exacto, e ? &*e : nullptr);
    if (e && e->Fallo()) {
      if (e->SinMemoria()) return false;
      fallo = "the anchor's regular expression failed: " + e->Error();
      return false;
    }
    return true;
  };
  lineaancla l;
  if (a.hay_desde) {
    if (!halla(a.desde, &l)) return false;
    if (l.inicio < 0) {
      t->falta = true;
      return true;
    }
    ini = l.tras;
  }
  if (a.hay_hasta) {
    if (!halla(a.hasta, &l)) return false;
    if (l.inicio >= 0) fin = l.inicio;
  }
  t->ini = ini;
  t->fin = fin == largo ? -1 : fin;
  return true;
}
