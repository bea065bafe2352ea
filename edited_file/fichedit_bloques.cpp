// Managed blocks: the lines a script owns in a file, between the marker
// lines "MARK BEGIN name" and "MARK END name".  A marker line is matched
// whole, the blanks at its ends aside, with A-Z folded.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "edited_file/expresion.h"
#include "edited_file/fichedit.h"
#include "edited_file/fin_de_linea.h"
#include "edited_file/presencia.h"

namespace {

// Where a block stands in the lines [ini, fin) of `texto`: the start of
// its BEGIN line, the start of the line after it, and the start of its END
// line and of the line after that; `empieza` null when there is no BEGIN
// line, `termina` null when no END line follows it.
struct lugarbloque {
  const char* empieza = nullptr;
  const char* cuerpo = nullptr;
  const char* termina = nullptr;
  const char* tras = nullptr;
};

bool EsMarca(const char* p, const char* e, const std::string& marca) {
  const std::string_view l = SinBlancos(p, e);
  return MismaLinea(l.data(), int64_t(l.size()), marca.data(),
                    int64_t(marca.size()), false);
}

lugarbloque BuscaBloque(const char* ini, const char* fin,
                        const std::string& inicio, const std::string& final) {
  lugarbloque b;
  for (const char* p = ini; p < fin;) {
    const char* e = FinDeLinea(p, fin);
    const char* sig = TrasSalto(e, fin);
    if (b.empieza == nullptr && EsMarca(p, e, inicio)) {
      b.empieza = p;
      b.cuerpo = sig;
    } else if (b.empieza != nullptr && EsMarca(p, e, final)) {
      b.termina = p;
      b.tras = sig;
      return b;
    }
    p = sig;
  }
  return b;
}

std::string Marca(const char* marca, const char* que, const char* nombre) {
  return std::string(marca) + " " + que + " " + nombre;
}

}  // namespace

int16_t fichedit::PonBloque(const char* nombre, const char* marca,
                            const std::vector<std::string>& lineas,
                            const char* ancla, int16_t lado, int16_t mayusculas,
                            const filtro& fl) {
  fallo.clear();
  if (texto == nullptr) return 0;
  const bool exacto = mayusculas != 0;
  tramoambito donde;
  if (!Ambito(fl, exacto, &donde)) return 0;
  if (donde.falta) {
    fallo = "the scope is not in the file: no place for the block";
    return 0;
  }
  const std::string inicio = Marca(marca, "BEGIN", nombre);
  const std::string final = Marca(marca, "END", nombre);
  const char* ini = texto + donde.ini;
  const char* fin = texto + donde.Fin(largo);
  const lugarbloque b = BuscaBloque(ini, fin, inicio, final);
  if (b.empieza != nullptr && b.termina == nullptr) {
    fallo = "'" + inicio + "' has no '" + final + "' below it";
    return 0;
  }
  const std::string salto(Salto());
  if (b.empieza != nullptr) {
    // The same lines already (each with whatever line end it has): nothing
    // changes, so that a second run writes nothing.
    std::vector<std::string_view> tiene;
    for (const char* p = b.cuerpo; p < b.termina;) {
      const char* e = FinDeLinea(p, b.termina);
      tiene.emplace_back(p, size_t(e - p));
      p = TrasSalto(e, b.termina);
    }
    if (tiene.size() == lineas.size() &&
        std::equal(tiene.begin(), tiene.end(), lineas.begin())) {
      return 1;
    }
    std::string cuerpo;
    for (const std::string& l : lineas) cuerpo += l + salto;
    return CambiaTramo(b.cuerpo - texto, b.termina - texto, cuerpo,
                       longitud + int64_t(cuerpo.size()))
               ? 1
               : 0;
  }
  std::string todo = inicio;
  for (const std::string& l : lineas) todo += salto + l;
  todo += salto + final;
  std::optional<expresion> e;
  if (fl.regex && lado != 0 && ancla != nullptr) {
    e.emplace(ancla, alcance::kInicio, exacto);
    if (!e->Compilada()) return Falla(*e);
  }
  return Anade(todo.c_str(), ancla, lado, exacto, e ? &*e : nullptr, donde);
}

int16_t fichedit::EliminaBloque(const char* nombre, const char* marca,
                                const filtro& fl) {
  fallo.clear();
  if (texto == nullptr) return 0;
  tramoambito donde;
  if (!Ambito(fl, false, &donde)) return 0;
  if (donde.falta) return 1;
  const std::string inicio = Marca(marca, "BEGIN", nombre);
  const std::string final = Marca(marca, "END", nombre);
  const lugarbloque b =
      BuscaBloque(texto + donde.ini, texto + donde.Fin(largo), inicio, final);
  // No block: nothing to delete, as a second run finds it.
  if (b.empieza == nullptr) return 1;
  if (b.termina == nullptr) {
    fallo = "'" + inicio + "' has no '" + final + "' below it";
    return 0;
  }
  return CambiaTramo(b.empieza - texto, b.tras - texto, {}, longitud) ? 1 : 0;
}
