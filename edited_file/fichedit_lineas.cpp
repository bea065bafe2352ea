// Substitution and the operations on matching lines: each is one rebuild
// of edited_file/reconstruccion.h (in the text's own block or in a new
// one, as that header says for each), adopted by the edited file.  On 0
// (no file loaded, no memory) the text, its length and its block are as
// they were.  Matching looks at the line without its line end; a flag
// value other than 0 means set.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "edited_file/coincidencia.h"
#include "edited_file/expresion.h"
#include "edited_file/fichedit.h"
#include "edited_file/reconstruccion.h"

std::unique_ptr<std::function<void(int64_t)>> fichedit::AvanceEdicion(
    int pasadas) {
  if (!avance) return nullptr;
  // Each pass searches the text from its start; one that tells more left
  // than the last has started afresh.
  return std::make_unique<std::function<void(int64_t)>>(
      [this, pasadas, n = largo, pasada = 0,
       previo = largo](int64_t queda) mutable {
        if (queda > previo) ++pasada;
        previo = queda;
        avance(std::min<int64_t>(pasada, pasadas - 1) * n + (n - queda),
               pasadas * n);
      });
}

// The expression is compiled once for the whole command; a pattern that
// does not compile, and a match that fails, fail it with the reason in
// `fallo`.  The replacement of REPLINE ... REGEX comes from each match.
int16_t fichedit::Lineas(const filtro& fl, ordenlinea o) {
  fallo.clear();
  if (texto == nullptr) return 0;
  o.salto = Salto();
  if (!Ambito(fl, o.exacto, &o.donde)) return 0;
  std::optional<expresion> e;
  reemplazo r;
  if (fl.regex) {
    e.emplace(o.patron, o.coincide, o.exacto);
    if (!e->Compilada()) return Falla(*e);
    o.regex = &*e;
    if (o.que == accion::kReemplaza) {
      if (!r.Prepara(o.nueva, *e, &fallo)) return 0;
      o.nueva_de = &r;
    }
  }
  // Deleting is one pass in place, the others count first; the check of
  // the whole file or section is one pass more.
  const auto avance_edicion =
      AvanceEdicion((o.que == accion::kElimina ? 1 : 2) + (o.en_todo ? 1 : 0));
  o.avance = avance_edicion.get();
  const int16_t hecho = Adopta(ReconstruyeLineas(texto, largo, longitud, o));
  if (hecho == 0 && e && e->Fallo()) return Falla(*e);
  return hecho;
}

int16_t fichedit::Falla(const expresion& e) {
  // Memory that ran out is counted, and the dispatch tells it.
  if (e.SinMemoria()) {
    fallo.clear();
    return 0;
  }
  fallo = "the regular expression " +
          std::string(e.Compilada() ? "failed: " : "does not compile: ") +
          e.Error();
  return 0;
}

// A substitution never writes or drops a line end.  When it leaves no byte
// of a last line that had no line end, the text ends with the line end of
// the line before, which is that line's own and not one an edit added:
// from then on the text counts as ending with a line end (as the file it
// saves does), so the save keeps it.
int16_t fichedit::Substituye(const char* buscado, const char* nuevo,
                             int16_t mayusculas, const filtro& fl) {
  fallo.clear();
  if (texto == nullptr) return 0;
  tramoambito donde;
  if (!Ambito(fl, mayusculas != 0, &donde)) return 0;
  const bool sin_salto = largo > 0 && texto[largo - 1] != '\n';
  int16_t r;
  if (fl.regex) {
    const expresion e(buscado, alcance::kContiene, mayusculas != 0);
    if (!e.Compilada()) return Falla(e);
    reemplazo cambio;
    if (!cambio.Prepara(nuevo, e, &fallo)) return 0;
    r = Adopta(ReconstruyeSubstitucionExpresion(texto, largo, longitud, e,
                                                cambio, donde));
    if (r == 0 && e.Fallo()) return Falla(e);
  } else {
    // A replacement no longer than the text replaced is one pass in place.
    const auto avance_edicion =
        AvanceEdicion(std::strlen(nuevo) <= std::strlen(buscado) ? 1 : 2);
    r = Adopta(ReconstruyeSubstitucion(texto, largo, longitud, buscado, nuevo,
                                       mayusculas != 0, donde,
                                       avance_edicion.get()));
  }
  if (r == 1 && sin_salto && largo > 0 && texto[largo - 1] == '\n') {
    ultimo = '\n';
  }
  return r;
}

namespace {

// The rebuild's order of one line operation.
ordenlinea Orden(const char* patron, const opcioneslinea& o, accion que,
                 const char* nueva) {
  ordenlinea r{patron, o.regla, o.mayusculas,
               que,    nueva,   o.repite == repeticion::kVecina};
  r.en_todo = o.repite == repeticion::kEnTodo;
  return r;
}

}  // namespace

int16_t fichedit::ReemplazaLinea(const char* patron, const char* nueva,
                                 const opcioneslinea& o) {
  return Lineas(o.fl, Orden(patron, o, accion::kReemplaza, nueva));
}

int16_t fichedit::EliminaLinea(const char* patron, const opcioneslinea& o) {
  return Lineas(o.fl, Orden(patron, o, accion::kElimina, ""));
}

int16_t fichedit::InsertaLinea(lado l, const char* patron, const char* nueva,
                               const opcioneslinea& o) {
  return Lineas(
      o.fl,
      Orden(patron, o, l == lado::kAntes ? accion::kAntes : accion::kDespues,
            nueva));
}

// An empty text is one empty line, as the rebuild takes it.  A pattern
// that does not compile finds nothing (the command then says why).
bool fichedit::HayLinea(const char* patron, const opcioneslinea& o) {
  if (texto == nullptr) return false;
  tramoambito donde;
  if (!Ambito(o.fl, o.mayusculas, &donde) || donde.falta) return false;
  const alcance a = o.regla;
  std::optional<expresion> e;
  if (o.fl.regex) {
    e.emplace(patron, a, o.mayusculas);
    if (!e->Compilada()) return false;
  }
  const char* ini = texto + donde.ini;
  const char* fin = texto + donde.Fin(largo);
  regla r =
      e ? regla(&*e, a, ini, fin) : regla(patron, a, o.mayusculas, ini, fin);
  if (!donde.secciones.empty()) r.Limita(&donde, texto);
  if (largo == 0) return r.Coincide("", 0);
  const char* fin_linea = nullptr;
  return r.Proxima(ini, &fin_linea) != nullptr;
}

bool fichedit::HayTexto(const char* buscado, int16_t mayusculas,
                        const filtro& fl) {
  if (texto == nullptr) return false;
  tramoambito donde;
  if (!Ambito(fl, mayusculas != 0, &donde) || donde.falta) return false;
  const char* ini = texto + donde.ini;
  const char* fin = texto + donde.Fin(largo);
  if (fl.regex) {
    const expresion e(buscado, alcance::kContiene, mayusculas != 0);
    if (!e.Compilada()) return false;
    regla r(&e, alcance::kContiene, ini, fin);
    if (!donde.secciones.empty()) r.Limita(&donde, texto);
    const char* fin_linea = nullptr;
    return r.Proxima(ini, &fin_linea) != nullptr;
  }
  if (*buscado == '\0' || std::strchr(buscado, '\n') != nullptr) {
    return false;
  }
  const buscador b(buscado, int64_t(std::strlen(buscado)), mayusculas != 0,
                   fin);
  // The first occurrence in the scope's stretches.
  for (const char* p = ini; (p = b.Busca(p)) != nullptr; ++p) {
    const int64_t en = p - texto;
    if (donde.EnOTras(en) == en) return true;
    if (donde.EnOTras(en) < 0) return false;
  }
  return false;
}
