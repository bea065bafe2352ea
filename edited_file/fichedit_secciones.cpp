#include <cstring>
#include <string>

#include "edited_file/fichedit.h"
#include "edited_file/fichedit_interno.h"
#include "edited_file/fin_de_linea.h"
#include "platform/ascii.h"

namespace {

bool EnSeccion(const fichedit& f, const char* nombre) {
  return platform::IgualSinCaso(f.seccion.c_str(), nombre);
}

// The start of the first line at or after the line start `p` whose first
// byte other than blanks is "[" (the only lines that can be headers), or
// the end of the text.
char* ProximaCabecera(const fichedit& f, char* p) {
  char* fin = f.texto + f.largo;
  while (p < fin) {
    char* h = static_cast<char*>(std::memchr(p, '[', size_t(fin - p)));
    if (h == nullptr) break;
    // Past the first candidate p is no line start; it then follows a "[",
    // so the walk back over blanks cannot miss an LF by stopping there.
    char* inicio = h;
    while (inicio > p && (inicio[-1] == ' ' || inicio[-1] == '\t')) --inicio;
    if (inicio == f.texto || inicio[-1] == '\n') return inicio;
    p = h + 1;
  }
  return fin;
}

// The section scan: true with the cursor on the first line of the wanted
// section (its header, or for the empty name the first line of the text or
// the end of an empty text); false when the section is missing, with the
// cursor on the end position.  Only headers change the section the cursor
// is in, so past line 1 the scan goes from header to header: the cursor
// ends where a walk line by line would have stopped.
bool BuscaSeccion(fichedit& f, const char* nombre) {
  f.primera();
  f.siguiente();
  while (!EnSeccion(f, nombre)) {
    if (f.esfinal()) return false;
    char* fin = f.texto + f.largo;
    char* lf =
        static_cast<char*>(std::memchr(f.actual, '\n', size_t(fin - f.actual)));
    fichedit_interno::PonCursor(f, lf ? ProximaCabecera(f, lf + 1) : fin);
  }
  return true;
}

// The key walk from where the section scan stopped; the line it starts on
// is never tested.  True when it stopped on a line of the section whose key
// matches (not the end position); otherwise the cursor is on the first line
// after the section, or on the end position.
bool BuscaClave(fichedit& f, const char* nombre, const char* clave) {
  while (true) {
    f.siguiente();
    bool dentro = EnSeccion(f, nombre);
    bool coincide = platform::IgualSinCaso(f.clave.c_str(), clave);
    if (!dentro || coincide || f.esfinal()) {
      return dentro && coincide && !f.esfinal();
    }
  }
}

// Where the line at the cursor ends, past its line end when it has one.
const char* LineaSiguienteActual(const fichedit& f) {
  return TrasSalto<const char>(f.actual + f.linea.size(), f.texto + f.largo);
}

bool TerminaSinLf(const fichedit& f) {
  return f.largo > 0 && f.texto[f.largo - 1] != '\n';
}

// The line that gives a key line holding "=" its new value: the old line up
// to and including its first "=" and the blanks after it (so its
// indentation, the spelling of its key and its separator stay), then the
// value.  Where the old value was empty and no blank follows the "=", the
// blanks before the "=" are put after it as well: `key =` becomes
// `key = v`, `key=` becomes `key=v`.  Without "=" (a line matched by the
// empty key) the line is written afresh as `key = value`.
std::string LineaReemplazada(const std::string& vieja, const char* clave,
                             const char* valor) {
  const size_t igual = vieja.find('=');
  if (igual == std::string::npos) {
    return std::string(clave) + " = " + valor;
  }
  size_t fin = igual + 1;
  while (fin < vieja.size() && platform::EsBlanco(vieja[fin])) ++fin;
  std::string nueva(vieja, 0, fin);
  if (fin == igual + 1 && fin == vieja.size()) {
    size_t antes = igual;
    while (antes > 0 && platform::EsBlanco(vieja[antes - 1])) --antes;
    nueva.append(vieja, antes, igual - antes);
  }
  return nueva + valor;
}

}  // namespace

int16_t fichedit::InsertaSeccion(const char* nombre_seccion) {
  if (texto == nullptr) return 0;
  if (BuscaSeccion(*this, nombre_seccion)) return 1;
  std::string cabecera;
  if (TerminaSinLf(*this)) cabecera = Salto();
  cabecera += '[';
  cabecera += nombre_seccion;
  cabecera += ']';
  cabecera += Salto();
  return CambiaTramo(largo, largo, cabecera,
                     longitud + int64_t(cabecera.size()))
             ? 1
             : 0;
}

int16_t fichedit::InsertaValor(const char* seccion_buscada,
                               const char* clave_buscada, const char* valor) {
  if (texto == nullptr) return 0;
  // A header appended for a missing section is taken back when the entry
  // cannot be added, so that a failure leaves the text as it was.  The
  // header is appended in place, so cutting the text back suffices.
  const int64_t largo_previo = largo;
  auto deshace = [&]() -> int16_t {
    Acorta(largo_previo);
    return 0;
  };
  if (!BuscaSeccion(*this, seccion_buscada)) {
    if (InsertaSeccion(seccion_buscada) == 0) return 0;
    // A name holding "]" gives a header that names another section.
    if (!BuscaSeccion(*this, seccion_buscada)) return deshace();
  }
  const bool hallada = BuscaClave(*this, seccion_buscada, clave_buscada);
  // A new key line has the form `key = value`; a replaced one keeps what
  // its old line had before the value.
  std::string entrada = hallada ? LineaReemplazada(linea, clave_buscada, valor)
                                : std::string(clave_buscada) + " = " + valor;
  entrada += Salto();
  int64_t longitud_nueva = longitud + int64_t(entrada.size()) + 1;
  const int64_t desde = actual - texto;
  int64_t hasta = desde;
  if (hallada) {
    hasta = LineaSiguienteActual(*this) - texto;
    longitud_nueva -= int64_t(linea.size());
  } else if (esfinal() && TerminaSinLf(*this)) {
    // At the end of a text whose last line has no line end the entry still
    // begins a line of its own.
    entrada.insert(0, Salto());
  }
  return CambiaTramo(desde, hasta, entrada, longitud_nueva) ? 1 : deshace();
}

int16_t fichedit::EliminaClave(const char* seccion_buscada,
                               const char* clave_buscada) {
  if (texto == nullptr) return 0;
  if (!BuscaSeccion(*this, seccion_buscada)) return 0;
  if (!BuscaClave(*this, seccion_buscada, clave_buscada)) return 0;
  CambiaTramo(actual - texto, LineaSiguienteActual(*this) - texto, {},
              longitud);
  return 1;
}

int16_t fichedit::EliminaSeccion(const char* seccion_buscada) {
  if (texto == nullptr) return 0;
  if (!BuscaSeccion(*this, seccion_buscada)) return 0;
  const int64_t inicio = actual - texto;
  do {
    siguiente();
  } while (EnSeccion(*this, seccion_buscada) && !esfinal());
  CambiaTramo(inicio, actual - texto, {}, longitud);
  return 1;
}
