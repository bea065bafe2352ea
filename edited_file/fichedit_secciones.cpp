#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "edited_file/expresion.h"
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
bool BuscaPrimera(fichedit& f, const char* nombre, tramo_seccion* s) {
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

bool TieneValor(fichedit& f, const tramo_seccion& s,
                const eleccion_seccion& es);

// The section `es` chooses among those named `nombre` (BuscaPrimera's by
// default): the n-th header of the name, or one whose key holds a value,
// each up to the next header of any name.
bool BuscaSeccion(fichedit& f, const char* nombre, tramo_seccion* s,
                  const eleccion_seccion& es = {}) {
  if (es.EsPrimera()) return BuscaPrimera(f, nombre, s);
  char* fin = f.texto + f.largo;
  if (*nombre == '\0') {
    BuscaPrimera(f, nombre, s);
    return es.numero <= 1 && (!es.por_valor || TieneValor(f, *s, es));
  }
  int64_t k = 0;
  for (char* h = ProximaCabecera(f, f.texto); h < fin;
       h = ProximaCabecera(f, LineaSiguiente(h, fin))) {
    fichedit_interno::PonCursor(f, h);
    if (!EnSeccion(f, nombre)) continue;
    ++k;
    if (es.numero != 0 && k != es.numero) continue;
    char* cuerpo = LineaSiguiente(h, fin);
    *s = {h, cuerpo, ProximaCabecera(f, cuerpo)};
    if (!es.por_valor || TieneValor(f, *s, es)) return true;
    if (es.numero != 0) return false;
  }
  return false;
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
         fichedit::Separa(f.linea, f.separador) != std::string::npos;
}

// Whether the line at the cursor is a line of `clave` for the section
// commands: its key as the line model reads it (the text before "="), or,
// for a bare key line (a key line without "=", my.cnf's
// `skip-networking`), its text without the blanks at its ends.  The empty
// key matches as the line model has it, the lines whose key is empty, but
// for comment lines: `; x is the zone` is documentation, never a key line.
bool EsDeClave(const fichedit& f, const char* clave) {
  if (*clave == '\0' && TipoDe(f.linea) == tipo::kComentario) return false;
  if (platform::IgualSinCaso(f.clave.c_str(), clave)) return true;
  if (*clave == '\0' || !f.clave.empty() || TipoDe(f.linea) != tipo::kClave ||
      fichedit::Separa(f.linea, f.separador) != std::string::npos) {
    return false;
  }
  const std::string& l = f.linea;
  size_t a = 0;
  while (platform::EsBlanco(l[a])) ++a;
  size_t b = l.size();
  while (b > a && platform::EsBlanco(l[b - 1])) --b;
  return b - a == std::strlen(clave) &&
         platform::IgualSinCasoN(l.data() + a, clave, b - a);
}

// The value of a line of a key: what follows its first "=", without the
// blanks at its ends; empty for a bare key.
std::string ValorDe(const std::string& l, char sep) {
  const size_t igual = fichedit::Separa(l, sep);
  if (igual == std::string::npos) return {};
  size_t a = igual + 1;
  while (a < l.size() && platform::EsBlanco(l[a])) ++a;
  size_t b = l.size();
  while (b > a && platform::EsBlanco(l[b - 1])) --b;
  return l.substr(a, b - a);
}

// Where the key begins in `l` when `l` is a commented-out line of `clave`,
// else npos: after any blanks a run of ";" or of "#", any blanks, the key,
// then any blanks and "=" or the line's end (`;date.timezone =`,
// `# key=v`, `#skip-networking`).  Text that merely begins with the key's
// name (`; date.timezone is the zone`) is none.  `*marca` is where the run
// of marks begins; `*ajuste`, when given, says whether an "=" follows the
// key (a commented-out setting, not a line that only names the key).
size_t ComentadaDe(const std::string& l, const char* clave, char sep,
                   size_t* marca = nullptr, bool* ajuste = nullptr) {
  const size_t n = l.size();
  size_t i = 0;
  while (i < n && platform::EsBlanco(l[i])) ++i;
  if (i == n || (l[i] != ';' && l[i] != '#')) return std::string::npos;
  if (marca != nullptr) *marca = i;
  const char signo = l[i];
  while (i < n && l[i] == signo) ++i;
  while (i < n && platform::EsBlanco(l[i])) ++i;
  const size_t k = std::strlen(clave);
  if (k == 0 || n - i < k || !platform::IgualSinCasoN(l.data() + i, clave, k)) {
    return std::string::npos;
  }
  size_t j = i + k;
  while (j < n && platform::EsBlanco(l[j])) ++j;
  if (ajuste != nullptr) *ajuste = j < n;
  // A blank separator is the blanks right after the key.
  const bool separa = l[j] == sep || (sep == ' ' && j > i + k);
  return (j == n || separa) ? i : std::string::npos;
}

// What the walk over a section's lines found: the lines of the key (the
// first only, unless the whole section was walked), the commented-out
// lines of the key (when asked for), and, after a walk of the whole
// section, where a new key line goes and the last key line holding "=",
// whose form it takes.
struct recorrido {
  std::vector<char*> halladas;    // the starts of the key's lines, in order
  std::vector<char*> comentadas;  // the same for its commented-out settings
  // The commented-out lines that only name the key (`; output_buffering`),
  // taken only where no commented-out setting stands.
  std::vector<char*> nombradas;
  // Right after the section's last key line; in a section without one,
  // after the comment lines that directly follow its header (for the
  // empty name: that open the file).
  char* sitio = nullptr;
  bool con_forma = false;
  std::string forma;
};

// Walks the body of section `s` for `clave`: up to its first line, with
// the cursor left on it, or, when `todas`, the whole section.  With
// `comentadas` it also notes the commented-out lines of the key.
recorrido Recorre(fichedit& f, const tramo_seccion& s, const char* clave,
                  bool todas = false, bool comentadas = false) {
  recorrido r;
  char* fin = f.texto + f.largo;
  char* tras_clave = nullptr;
  char* tras_apertura = s.cuerpo;
  char* con_igual = nullptr;  // the last key line holding "="
  bool abre = true;
  for (char* p = s.cuerpo; p < s.fin;) {
    fichedit_interno::PonCursor(f, p);
    if (EsDeClave(f, clave)) {
      r.halladas.push_back(p);
      if (!todas) return r;
    } else if (comentadas) {
      bool ajuste = false;
      if (ComentadaDe(f.linea, clave, f.separador, nullptr, &ajuste) !=
          std::string::npos) {
        (ajuste ? r.comentadas : r.nombradas).push_back(p);
      }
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

// Whether a line of the key `es.clave` in the section holds `es.valor`.
bool TieneValor(fichedit& f, const tramo_seccion& s,
                const eleccion_seccion& es) {
  for (char* p : Recorre(f, s, es.clave.c_str(), true).halladas) {
    fichedit_interno::PonCursor(f, p);
    if (ValorDe(f.linea, f.separador) == es.valor) return true;
  }
  return false;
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

// The blanks, "=" and blanks a new value takes after a key: those of the
// key line `forma`, or " = " without one.
std::string SeparadorDe(const std::string* forma, char sep) {
  if (forma == nullptr) return sep == '=' ? " = " : sep == ' ' ? " " : ": ";
  size_t antes;
  return Separador(*forma, fichedit::Separa(*forma, sep), &antes);
}

// A key line with `valor`: a key given no value ends at its "="
// (`single-transaction<TAB>=`), with no blank a reader cannot see.
// `cabeza` is a key line up to its value.
std::string LineaConValor(std::string cabeza, const char* valor) {
  if (*valor != '\0') return cabeza + valor;
  while (!cabeza.empty() && platform::EsBlanco(cabeza.back()))
    cabeza.pop_back();
  return cabeza;
}

// The line that gives a key line its new value.  Holding "=": the old
// line up to its separator (so its indentation and the spelling of its
// key stay), the separator, then the value.  A bare key line stays as it
// is for an empty value and otherwise takes the separator of `forma`
// (" = " without one) and the value.  A line matched by the empty key
// without "=" is written afresh as ` = value`.  An empty value leaves a
// line whose value is empty as it is, and ends any other at its "=".
std::string LineaReemplazada(const std::string& vieja, const char* clave,
                             const char* valor, const std::string* forma,
                             char s) {
  const size_t igual = fichedit::Separa(vieja, s);
  if (*valor == '\0' && igual != std::string::npos &&
      ValorDe(vieja, s).empty()) {
    return vieja;
  }
  if (igual == std::string::npos) {
    if (*clave == '\0') return LineaConValor(SeparadorDe(nullptr, s), valor);
    if (*valor == '\0') return vieja;
    size_t fin = vieja.size();
    while (fin > 0 && platform::EsBlanco(vieja[fin - 1])) --fin;
    return vieja.substr(0, fin) + SeparadorDe(forma, s) + valor;
  }
  size_t antes;
  std::string sep = Separador(vieja, igual, &antes);
  return LineaConValor(vieja.substr(0, antes) + sep, valor);
}

// A new key line in the form of the key line `forma` (its indentation and
// separator), or `key = value` without one; a bare key line (the
// indentation and the key) when `valor` is null.
std::string LineaNueva(const std::string* forma, const char* clave,
                       const char* valor, char s) {
  size_t i = 0;
  if (forma != nullptr) {
    while (platform::EsBlanco((*forma)[i])) ++i;
  }
  std::string l = forma ? forma->substr(0, i) + clave : std::string(clave);
  return valor != nullptr ? LineaConValor(l + SeparadorDe(forma, s), valor) : l;
}

// One line's change: the bytes [desde, hasta) of the text, a whole line
// with its line end, become `nuevo` (empty: the line goes).
struct cambio {
  char* desde;
  char* hasta;
  std::string nuevo;
};

// Makes the changes `c`, in the text's order and apart: done, or false
// with the text as it was (no memory for a longer text).  Deletions alone
// are made in place from the last, so they ask for no memory; otherwise
// the stretch from the first change to the last is rebuilt as one edit.
bool Aplica(fichedit& f, const std::vector<cambio>& c) {
  bool borra = true;
  for (const cambio& x : c) borra = borra && x.nuevo.empty();
  if (borra) {
    for (size_t i = c.size(); i-- > 0;) {
      fichedit_interno::CambiaTramo(f, c[i].desde - f.texto,
                                    c[i].hasta - f.texto, {}, f.longitud);
    }
    return true;
  }
  std::string tramo;
  const char* p = c.front().desde;
  for (const cambio& x : c) {
    tramo.append(p, size_t(x.desde - p));
    tramo += x.nuevo;
    p = x.hasta;
  }
  const int64_t desde = c.front().desde - f.texto;
  const int64_t hasta = c.back().hasta - f.texto;
  return fichedit_interno::CambiaTramo(
      f, desde, hasta, tramo,
      f.longitud + int64_t(tramo.size()) + 1 - (hasta - desde));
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
const char* MotivoClave(const char* clave, char sep) {
  if (sep == '=' && std::strchr(clave, '=')) return "a key cannot hold =";
  if (sep == ':' && std::strchr(clave, ':')) return "a key cannot hold :";
  if (sep == ' ' && std::strpbrk(clave, " \t")) {
    return "a key cannot hold a blank when a blank separates it";
  }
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
  if (motivo == nullptr && clave != nullptr) {
    motivo = MotivoClave(clave, f.separador);
  }
  f.fallo = motivo ? motivo : "";
  return motivo == nullptr;
}

// Admite, and the key is not empty: the commands that write a line of
// the key itself refuse the empty one.
bool AdmiteNoVacia(fichedit& f, const char* seccion, const char* clave) {
  if (!Admite(f, seccion, clave)) return false;
  if (*clave != '\0') return true;
  f.fallo = "a key cannot be empty";
  return false;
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

namespace {

// Puts the key line `nueva` (its line end not yet on it) where a new key
// of section `seccion` goes: at `sitio` when the section exists, else at
// the end of the text under a new header.  At the end of a text whose
// last line has no line end the entry still begins a line of its own.
bool AnadeLineaClave(fichedit& f, const char* seccion, bool existe, char* sitio,
                     const std::string& nueva) {
  std::string entrada;
  if (!existe) {
    entrada = '[';
    entrada += seccion;
    entrada += ']';
    entrada += f.Salto();
  }
  entrada += nueva;
  entrada += f.Salto();
  const int64_t desde = existe ? sitio - f.texto : f.largo;
  if (desde == f.largo && TerminaSinLf(f)) entrada.insert(0, f.Salto());
  return fichedit_interno::CambiaTramo(
      f, desde, desde, entrada, f.longitud + int64_t(entrada.size()) + 1);
}

// The form a new value of a bare key line takes: the section's last key
// line holding "=" (`r` when it walked the whole section), else the
// file's first; false without either.
bool FormaParaValor(fichedit& f, const tramo_seccion& s, const char* clave,
                    const recorrido& r, bool entera, std::string* forma) {
  const recorrido todo = entera ? recorrido{} : Recorre(f, s, clave, true);
  const recorrido& w = entera ? r : todo;
  if (w.con_forma) {
    *forma = w.forma;
    return true;
  }
  return PrimeraForma(f, forma);
}

// The line at `p` as SETKEY writes it with `valor`, its line end on it;
// `vieja` is the line's text taken as the key line (a commented-out line
// without its marker).
std::string Puesta(fichedit& f, const tramo_seccion& s, const char* clave,
                   const char* valor, const recorrido& r, bool entera,
                   const std::string& vieja) {
  std::string forma;
  const bool con_forma =
      fichedit::Separa(vieja, f.separador) == std::string::npos &&
      *clave != '\0' && *valor != '\0' &&
      FormaParaValor(f, s, clave, r, entera, &forma);
  std::string nueva = LineaReemplazada(
      vieja, clave, valor, con_forma ? &forma : nullptr, f.separador);
  nueva += f.Salto();
  return nueva;
}

// The line text at `p`, a line start of the text.
std::string LineaEn(fichedit& f, char* p) {
  fichedit_interno::PonCursor(f, p);
  return f.linea;
}

}  // namespace

int16_t fichedit::InsertaValor(const char* seccion_buscada,
                               const char* clave_buscada, const char* valor,
                               eleccion_clave e, const eleccion_seccion& es) {
  if (texto == nullptr) return 0;
  if (!Admite(*this, seccion_buscada, clave_buscada)) return 0;
  tramo_seccion s;
  const bool existe = BuscaSeccion(*this, seccion_buscada, &s, es);
  if (!existe && !es.EsPrimera()) return 0;
  // Only the first line matters unless another is chosen or the others go.
  const bool entera = e.ultima || e.todas || e.unica;
  recorrido r;
  if (existe) r = Recorre(*this, s, clave_buscada, entera, e.descomenta);
  char* fin = texto + largo;
  if (!r.halladas.empty()) {
    // A replaced line keeps what its old line had before the value.
    const size_t n = r.halladas.size();
    const size_t elegida = e.ultima ? n - 1 : 0;
    std::vector<cambio> c;
    for (size_t i = 0; i < n; ++i) {
      const bool pone = i == elegida || (e.todas && !e.unica);
      if (!pone && !e.unica) continue;
      char* p = r.halladas[i];
      char* tras = LineaSiguiente(p, fin);
      if (!pone) {
        c.push_back({p, tras, {}});
        continue;
      }
      const std::string vieja = LineaEn(*this, p);
      c.push_back(
          {p, tras, Puesta(*this, s, clave_buscada, valor, r, entera, vieja)});
    }
    return Aplica(*this, c) ? 1 : 0;
  }
  const std::vector<char*>& comentadas =
      r.comentadas.empty() ? r.nombradas : r.comentadas;
  if (e.descomenta && !comentadas.empty()) {
    // The commented-out line becomes the key line in place: the blanks
    // before its mark, then its text from the key on.  Where the section's
    // key lines are indented (the line a new key copies begins with a
    // blank), the blanks between the mark and the key are indentation as
    // well (smb.conf's `;   interfaces =` among keys indented by three);
    // elsewhere they are the blank a comment puts after its mark (my.cnf's
    // `# max_allowed_packet = 16M` among keys at the margin).
    char* p = e.ultima ? comentadas.back() : comentadas.front();
    const std::string l = LineaEn(*this, p);
    size_t marca = 0;
    const size_t k = ComentadaDe(l, clave_buscada, separador, &marca);
    size_t tras_marca = marca;
    while (l[tras_marca] == l[marca]) ++tras_marca;
    std::string forma = r.forma;
    const bool con_forma = r.con_forma || PrimeraForma(*this, &forma);
    const bool sangrada = con_forma && platform::EsBlanco(forma[0]);
    const std::string vieja =
        l.substr(0, marca) +
        (sangrada ? l.substr(tras_marca, k - tras_marca) : std::string()) +
        l.substr(k);
    const std::string nueva =
        Puesta(*this, s, clave_buscada, valor, r, entera, vieja);
    return Aplica(*this, {{p, LineaSiguiente(p, fin), nueva}}) ? 1 : 0;
  }
  // A new line takes the form of the section's last key line, else of
  // the file's first; a missing section gets its header at the end.
  const bool con_forma = r.con_forma || PrimeraForma(*this, &r.forma);
  const std::string nueva = LineaNueva(con_forma ? &r.forma : nullptr,
                                       clave_buscada, valor, separador);
  return AnadeLineaClave(*this, seccion_buscada, existe, r.sitio, nueva) ? 1
                                                                         : 0;
}

int16_t fichedit::AnadeValor(const char* seccion_buscada,
                             const char* clave_buscada, const char* valor,
                             const eleccion_seccion& es) {
  if (texto == nullptr) return 0;
  // An empty key would write a line that is no key line.
  if (!AdmiteNoVacia(*this, seccion_buscada, clave_buscada)) return 0;
  tramo_seccion s;
  const bool existe = BuscaSeccion(*this, seccion_buscada, &s, es);
  if (!existe && !es.EsPrimera()) return 0;
  recorrido r;
  if (existe) r = Recorre(*this, s, clave_buscada, true);
  const std::string buscado = valor ? valor : "";
  char* con_igual = nullptr;  // the key's last line holding "="
  for (char* p : r.halladas) {
    fichedit_interno::PonCursor(*this, p);
    if (ValorDe(linea, separador) == buscado) return 1;  // there already
    if (Separa(linea, separador) != std::string::npos) con_igual = p;
  }
  const bool con_forma = r.con_forma || PrimeraForma(*this, &r.forma);
  const std::string* forma = con_forma ? &r.forma : nullptr;
  if (r.halladas.empty()) {
    return AnadeLineaClave(*this, seccion_buscada, existe, r.sitio,
                           LineaNueva(forma, clave_buscada, valor, separador))
               ? 1
               : 0;
  }
  // One more line of the key, right after its last one, as the key's last
  // line holding "=" (else its last line) has it up to the value: its
  // indentation, the spelling of the key, the separator.
  const std::string modelo =
      LineaEn(*this, con_igual ? con_igual : r.halladas.back());
  const size_t igual = Separa(modelo, separador);
  size_t cabeza = modelo.size();
  std::string sep;
  if (igual == std::string::npos) {
    while (cabeza > 0 && platform::EsBlanco(modelo[cabeza - 1])) --cabeza;
    sep = SeparadorDe(forma, separador);
  } else {
    sep = Separador(modelo, igual, &cabeza);
  }
  std::string nueva = modelo.substr(0, cabeza);
  if (valor != nullptr) nueva = LineaConValor(nueva + sep, valor);
  nueva += Salto();
  char* tras = LineaSiguiente(r.halladas.back(), texto + largo);
  if (tras == texto + largo && TerminaSinLf(*this)) nueva.insert(0, Salto());
  const int64_t en = tras - texto;
  return CambiaTramo(en, en, nueva, longitud + int64_t(nueva.size()) + 1) ? 1
                                                                          : 0;
}

namespace {

// Whether a key's value is the one asked for: equal to `valor`, or, with
// `regex`, matched by it (compiled once).
class valorbuscado {
 public:
  valorbuscado(const char* valor, bool regex) : valor_(valor) {
    if (regex && valor != nullptr) e_.emplace(valor, alcance::kContiene, true);
  }
  bool Valido() const { return !e_ || e_->Compilada(); }
  bool Es(const std::string& v) const {
    if (!e_) return v == valor_;
    return e_->Coincide(v.data(), int64_t(v.size()));
  }

 private:
  const char* valor_;
  std::optional<expresion> e_;
};

}  // namespace

int16_t fichedit::EliminaClave(const char* seccion_buscada,
                               const char* clave_buscada, const char* valor,
                               bool todas, const eleccion_seccion& es,
                               bool regex) {
  if (texto == nullptr) return 0;
  if (!Admite(*this, seccion_buscada, clave_buscada)) return 0;
  const valorbuscado buscado(valor, regex);
  if (!buscado.Valido()) return 0;
  tramo_seccion s;
  if (!BuscaSeccion(*this, seccion_buscada, &s, es)) return 0;
  const recorrido r =
      Recorre(*this, s, clave_buscada, todas || valor != nullptr);
  char* fin = texto + largo;
  std::vector<cambio> c;
  for (char* p : r.halladas) {
    if (valor == nullptr || buscado.Es(ValorDe(LineaEn(*this, p), separador))) {
      c.push_back({p, LineaSiguiente(p, fin), {}});
    }
  }
  if (c.empty()) return 0;
  Aplica(*this, c);
  return 1;
}

namespace {

// The mark a line commented out by COMMENTKEY takes without MARK: the
// one of the file's first comment line (";" or "#"), else ";".
char MarcaDelFichero(fichedit& f) {
  char* fin = f.texto + f.largo;
  for (char* p = f.texto; p < fin; p = LineaSiguiente(p, fin)) {
    const char* q = p;
    while (q < fin && platform::EsBlanco(*q)) ++q;
    if (q < fin && (*q == ';' || *q == '#')) return *q;
  }
  return ';';
}

}  // namespace

int16_t fichedit::ComentaClave(const char* seccion_buscada,
                               const char* clave_buscada, const char* marca,
                               const eleccion_seccion& es) {
  if (texto == nullptr) return 0;
  // An empty key would comment out every line without a key.
  if (!AdmiteNoVacia(*this, seccion_buscada, clave_buscada)) return 0;
  if (marca != nullptr && (*marca == '\0' || platform::EsBlanco(*marca))) {
    fallo = "a comment mark cannot be empty or begin with a blank";
    return 0;
  }
  tramo_seccion s;
  if (!BuscaSeccion(*this, seccion_buscada, &s, es)) return 0;
  const recorrido r = Recorre(*this, s, clave_buscada, true);
  if (r.halladas.empty()) return 0;
  const std::string signo =
      marca ? marca : std::string(1, MarcaDelFichero(*this));
  // The mark goes before the line as it stands, its indentation kept, so
  // that UNCOMMENT gives the very line back.
  std::vector<cambio> c;
  for (char* p : r.halladas) c.push_back({p, p, signo});
  return Aplica(*this, c) ? 1 : 0;
}

int16_t fichedit::LeeValores(const char* seccion_buscada,
                             const char* clave_buscada, cuales_valores cuales,
                             const eleccion_seccion& es) {
  valores.clear();
  if (texto == nullptr) return 0;
  if (!Admite(*this, seccion_buscada, clave_buscada)) return 0;
  tramo_seccion s;
  if (!BuscaSeccion(*this, seccion_buscada, &s, es)) return 0;
  const recorrido r = Recorre(*this, s, clave_buscada, true);
  for (char* p : r.halladas)
    valores.push_back(ValorDe(LineaEn(*this, p), separador));
  if (valores.size() > 1 && cuales == cuales_valores::kPrimero) {
    valores.resize(1);
  } else if (valores.size() > 1 && cuales == cuales_valores::kUltimo) {
    valores.erase(valores.begin(), valores.end() - 1);
  }
  return valores.empty() ? 0 : 1;
}

int16_t fichedit::LeeClaves(const char* seccion_buscada,
                            const eleccion_seccion& es) {
  valores.clear();
  if (texto == nullptr) return 0;
  if (!Admite(*this, seccion_buscada, nullptr)) return 0;
  tramo_seccion s;
  if (!BuscaSeccion(*this, seccion_buscada, &s, es)) return 0;
  char* fin = texto + largo;
  for (char* p = s.cuerpo; p < s.fin; p = LineaSiguiente(p, fin)) {
    const std::string l = LineaEn(*this, p);
    if (TipoDe(l) != tipo::kClave) continue;
    // The key as the line spells it, without the blanks at its ends.
    const size_t igual = Separa(l, separador);
    size_t a = 0;
    while (platform::EsBlanco(l[a])) ++a;
    size_t b = igual == std::string::npos ? l.size() : igual;
    while (b > a && platform::EsBlanco(l[b - 1])) --b;
    std::string k = l.substr(a, b - a);
    if (igual != std::string::npos) k += "=" + ValorDe(l, separador);
    valores.push_back(std::move(k));
  }
  return 1;
}

int16_t fichedit::LeeSecciones() {
  valores.clear();
  if (texto == nullptr) return 0;
  char* fin = texto + largo;
  for (char* h = ProximaCabecera(*this, texto); h < fin;
       h = ProximaCabecera(*this, LineaSiguiente(h, fin))) {
    fichedit_interno::PonCursor(*this, h);
    bool dicha = false;
    for (const std::string& v : valores) {
      dicha = dicha || platform::IgualSinCaso(v.c_str(), seccion.c_str());
    }
    if (!dicha) valores.push_back(seccion);
  }
  return 1;
}

int16_t fichedit::EliminaSeccion(const char* seccion_buscada,
                                 const eleccion_seccion& es) {
  if (texto == nullptr) return 0;
  if (!Admite(*this, seccion_buscada, nullptr)) return 0;
  tramo_seccion s;
  if (!BuscaSeccion(*this, seccion_buscada, &s, es) || s.inicio == s.fin) {
    return 0;
  }
  CambiaTramo(s.inicio - texto, s.fin - texto, {}, longitud);
  return 1;
}

bool fichedit::HayClave(const char* seccion_buscada, const char* clave_buscada,
                        const char* valor, const eleccion_seccion& es,
                        bool regex) {
  if (texto == nullptr) return false;
  if (!Admite(*this, seccion_buscada, clave_buscada)) return true;
  const valorbuscado buscado(valor, regex);
  if (!buscado.Valido()) return false;
  tramo_seccion s;
  if (!BuscaSeccion(*this, seccion_buscada, &s, es)) return false;
  const recorrido r = Recorre(*this, s, clave_buscada, valor != nullptr);
  if (valor == nullptr) return !r.halladas.empty();
  for (char* p : r.halladas) {
    if (buscado.Es(ValorDe(LineaEn(*this, p), separador))) return true;
  }
  return false;
}

bool fichedit::TramoSeccion(const char* nombre, int64_t* ini, int64_t* fin,
                            const eleccion_seccion& es) {
  tramo_seccion s;
  if (texto == nullptr || !BuscaSeccion(*this, nombre, &s, es)) return false;
  *ini = s.cuerpo - texto;
  *fin = s.fin - texto;
  return true;
}

bool fichedit::HaySeccion(const char* seccion_buscada,
                          const eleccion_seccion& es) {
  if (texto == nullptr) return false;
  if (!Admite(*this, seccion_buscada, nullptr)) return true;
  tramo_seccion s;
  return BuscaSeccion(*this, seccion_buscada, &s, es) && s.inicio != s.fin;
}

int64_t fichedit::CuentaSecciones(const char* nombre) {
  if (texto == nullptr) return 0;
  if (*nombre == '\0') return 1;
  char* fin = texto + largo;
  int64_t n = 0;
  for (char* h = ProximaCabecera(*this, texto); h < fin;
       h = ProximaCabecera(*this, LineaSiguiente(h, fin))) {
    fichedit_interno::PonCursor(*this, h);
    if (EnSeccion(*this, nombre)) ++n;
  }
  return n;
}
