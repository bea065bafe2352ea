#include <cstdint>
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

// A section's lines, [inicio, fin): its header at `inicio` (none for the
// empty name), the lines below it from `cuerpo`, and `fin` the start of
// the first header of another name, or the end of the text.
struct tramo_seccion {
  char* inicio;
  char* cuerpo;
  char* fin;
};

// The section scan.  The empty name is every line above the first header
// (none when line 1 is one), so it is always there.  A named section runs
// from its first header down to the next header of another name: a header
// of the same name that follows directly continues it.  Only headers
// change the section a line is in, so the scan goes from header to header.
// False when a named section is missing.
bool BuscaSeccion(fichedit& f, const char* nombre, tramo_seccion* s) {
  char* fin = f.texto + f.largo;
  if (*nombre == '\0') {
    *s = {f.texto, f.texto, ProximaCabecera(f, f.texto)};
    return true;
  }
  char* h = ProximaCabecera(f, f.texto);
  while (h < fin) {
    fichedit_interno::PonCursor(f, h);
    if (EnSeccion(f, nombre)) break;
    h = ProximaCabecera(f, LineaSiguiente(h, fin));
  }
  if (h == fin) return false;
  char* cuerpo = LineaSiguiente(h, fin);
  char* p = ProximaCabecera(f, cuerpo);
  while (p < fin) {
    fichedit_interno::PonCursor(f, p);
    if (!EnSeccion(f, nombre)) break;
    p = ProximaCabecera(f, LineaSiguiente(p, fin));
  }
  *s = {h, cuerpo, p};
  return true;
}

// What a line is to the rules that place a new key line and give it its
// form.  A line beginning with "#" counts as a comment here (most files
// that have such lines mean them as comments or commented-out keys),
// though its key is still matched as the line model has it.
enum class tipo : uint8_t { kBlanca, kComentario, kCabecera, kClave };

tipo TipoDe(const std::string& l) {
  size_t i = 0;
  while (i < l.size() && platform::EsBlanco(l[i])) ++i;
  if (i == l.size()) return tipo::kBlanca;
  if (l[i] == ';' || l[i] == '#') return tipo::kComentario;
  if (l[i] == '[') return tipo::kCabecera;
  return tipo::kClave;
}

bool DaForma(const fichedit& f) {
  return TipoDe(f.linea) == tipo::kClave &&
         f.linea.find('=') != std::string::npos;
}

// What the walk over a section's lines found: the first line whose key
// matches (the cursor is then on it), or else where a new key line goes
// and the last key line holding "=", whose form it takes.
struct recorrido {
  char* hallada = nullptr;
  // Right after the section's last key line; in a section without one,
  // after the comment lines that directly follow its header (for the
  // empty name: that open the file).
  char* sitio = nullptr;
  bool con_forma = false;
  std::string forma;
};

recorrido Recorre(fichedit& f, const tramo_seccion& s, const char* clave) {
  recorrido r;
  char* fin = f.texto + f.largo;
  char* tras_clave = nullptr;
  char* tras_apertura = s.cuerpo;
  char* con_igual = nullptr;  // the last key line holding "="
  bool abre = true;
  for (char* p = s.cuerpo; p < s.fin;) {
    fichedit_interno::PonCursor(f, p);
    if (platform::IgualSinCaso(f.clave.c_str(), clave)) {
      r.hallada = p;
      return r;
    }
    char* tras = LineaSiguiente(p, fin);
    const tipo t = TipoDe(f.linea);
    if (abre && t == tipo::kComentario) {
      tras_apertura = tras;
    } else {
      abre = false;
    }
    if (t == tipo::kClave) {
      tras_clave = tras;
      if (DaForma(f)) con_igual = p;
    }
    p = tras;
  }
  r.sitio = tras_clave ? tras_clave : tras_apertura;
  if (con_igual != nullptr) {
    fichedit_interno::PonCursor(f, con_igual);
    r.con_forma = true;
    r.forma = f.linea;
  }
  return r;
}

// The file's first key line holding "=", into `forma`; false without one.
bool PrimeraForma(fichedit& f, std::string* forma) {
  char* fin = f.texto + f.largo;
  for (char* p = f.texto; p < fin; p = LineaSiguiente(p, fin)) {
    fichedit_interno::PonCursor(f, p);
    if (DaForma(f)) {
      *forma = f.linea;
      return true;
    }
  }
  return false;
}

// Where the line at the cursor ends, past its line end when it has one.
const char* LineaSiguienteActual(const fichedit& f) {
  return TrasSalto<const char>(f.actual + f.linea.size(), f.texto + f.largo);
}

bool TerminaSinLf(const fichedit& f) {
  return f.largo > 0 && f.texto[f.largo - 1] != '\n';
}

// The separator of the key line `l` whose first "=" is at `igual`: the
// blanks before it, the "=" and the blanks after it.  Where the value is
// empty and no blank follows the "=", the blanks before it are put after
// it as well, so that `key =` gives `key = v` and `key=` gives `key=v`.
// `*antes` is where the blanks before the "=" begin.
std::string Separador(const std::string& l, size_t igual, size_t* antes) {
  size_t a = igual;
  while (a > 0 && platform::EsBlanco(l[a - 1])) --a;
  size_t tras = igual + 1;
  while (tras < l.size() && platform::EsBlanco(l[tras])) ++tras;
  std::string sep(l, a, tras - a);
  if (tras == igual + 1 && tras == l.size()) sep.append(l, a, igual - a);
  *antes = a;
  return sep;
}

// The line that gives a key line holding "=" its new value: the old line
// up to its separator (so its indentation and the spelling of its key
// stay), the separator, then the value.  Without "=" (a line matched by
// the empty key) the line is written afresh as `key = value`.
std::string LineaReemplazada(const std::string& vieja, const char* clave,
                             const char* valor) {
  const size_t igual = vieja.find('=');
  if (igual == std::string::npos) {
    return std::string(clave) + " = " + valor;
  }
  size_t antes;
  std::string sep = Separador(vieja, igual, &antes);
  return vieja.substr(0, antes) + sep + valor;
}

// A new key line in the form of the key line `forma` (its indentation and
// separator), or `key = value` without one.
std::string LineaNueva(const std::string* forma, const char* clave,
                       const char* valor) {
  if (forma == nullptr) return std::string(clave) + " = " + valor;
  size_t i = 0;
  while (platform::EsBlanco((*forma)[i])) ++i;
  size_t antes;
  std::string sep = Separador(*forma, forma->find('=', i), &antes);
  return forma->substr(0, i) + clave + sep + valor;
}

// Why a section name cannot be taken by the section commands, or null.
// A header is written as `[name]`; a name holding "[" or "]" would read
// back as another one (`[a]b]` is section `a`).
const char* MotivoSeccion(const char* nombre) {
  return std::strpbrk(nombre, "[]") ? "a section name cannot hold [ or ]"
                                    : nullptr;
}

// Why a key cannot be taken, or null: a line written for it would not
// read back as that key.
const char* MotivoClave(const char* clave) {
  if (std::strchr(clave, '=')) return "a key cannot hold =";
  if (clave[0] == '[') return "a key cannot begin with [";
  if (clave[0] == ';') return "a key cannot begin with ;";
  const size_t n = std::strlen(clave);
  if (n > 0 &&
      (platform::EsBlanco(clave[0]) || platform::EsBlanco(clave[n - 1]))) {
    return "a key cannot begin or end with a blank";
  }
  return nullptr;
}

// Clears the reason of a refusal, then sets it when the section name or
// (when given) the key cannot be taken; true when both can.
bool Admite(fichedit& f, const char* seccion, const char* clave) {
  const char* motivo = MotivoSeccion(seccion);
  if (motivo == nullptr && clave != nullptr) motivo = MotivoClave(clave);
  f.fallo = motivo ? motivo : "";
  return motivo == nullptr;
}

}  // namespace

int16_t fichedit::InsertaSeccion(const char* nombre_seccion) {
  if (texto == nullptr) return 0;
  if (!Admite(*this, nombre_seccion, nullptr)) return 0;
  tramo_seccion s;
  if (BuscaSeccion(*this, nombre_seccion, &s)) return 1;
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
  if (!Admite(*this, seccion_buscada, clave_buscada)) return 0;
  tramo_seccion s;
  const bool existe = BuscaSeccion(*this, seccion_buscada, &s);
  recorrido r;
  if (existe) r = Recorre(*this, s, clave_buscada);
  std::string entrada;
  int64_t desde;
  int64_t hasta;
  if (r.hallada != nullptr) {
    // A replaced line keeps what its old line had before the value.
    entrada = LineaReemplazada(linea, clave_buscada, valor);
    entrada += Salto();
    desde = r.hallada - texto;
    hasta = LineaSiguienteActual(*this) - texto;
  } else {
    // A new line takes the form of the section's last key line, else of
    // the file's first; a missing section gets its header at the end.
    const bool con_forma = r.con_forma || PrimeraForma(*this, &r.forma);
    if (!existe) {
      entrada = '[';
      entrada += seccion_buscada;
      entrada += ']';
      entrada += Salto();
    }
    entrada += LineaNueva(con_forma ? &r.forma : nullptr, clave_buscada, valor);
    entrada += Salto();
    desde = hasta = existe ? r.sitio - texto : largo;
    // At the end of a text whose last line has no line end the entry still
    // begins a line of its own.
    if (desde == largo && TerminaSinLf(*this)) entrada.insert(0, Salto());
  }
  const int64_t longitud_nueva =
      longitud + int64_t(entrada.size()) + 1 - (hasta - desde);
  return CambiaTramo(desde, hasta, entrada, longitud_nueva) ? 1 : 0;
}

int16_t fichedit::EliminaClave(const char* seccion_buscada,
                               const char* clave_buscada) {
  if (texto == nullptr) return 0;
  if (!Admite(*this, seccion_buscada, clave_buscada)) return 0;
  tramo_seccion s;
  if (!BuscaSeccion(*this, seccion_buscada, &s)) return 0;
  const recorrido r = Recorre(*this, s, clave_buscada);
  if (r.hallada == nullptr) return 0;
  CambiaTramo(r.hallada - texto, LineaSiguienteActual(*this) - texto, {},
              longitud);
  return 1;
}

int16_t fichedit::EliminaSeccion(const char* seccion_buscada) {
  if (texto == nullptr) return 0;
  if (!Admite(*this, seccion_buscada, nullptr)) return 0;
  tramo_seccion s;
  if (!BuscaSeccion(*this, seccion_buscada, &s) || s.inicio == s.fin) {
    return 0;
  }
  CambiaTramo(s.inicio - texto, s.fin - texto, {}, longitud);
  return 1;
}

bool fichedit::HayClave(const char* seccion_buscada,
                        const char* clave_buscada) {
  if (texto == nullptr) return false;
  if (!Admite(*this, seccion_buscada, clave_buscada)) return true;
  tramo_seccion s;
  return BuscaSeccion(*this, seccion_buscada, &s) &&
         Recorre(*this, s, clave_buscada).hallada != nullptr;
}

bool fichedit::HaySeccion(const char* seccion_buscada) {
  if (texto == nullptr) return false;
  if (!Admite(*this, seccion_buscada, nullptr)) return true;
  tramo_seccion s;
  return BuscaSeccion(*this, seccion_buscada, &s) && s.inicio != s.fin;
}
