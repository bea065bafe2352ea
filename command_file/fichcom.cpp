#include "command_file/fichcom.h"

#include <cstring>
#include <string>

#include "cipher/tablas_cifradas.h"
#include "command_file/tablas.h"
#include "platform/ascii.h"

namespace {

constexpr int kSaltoLinea = '\n';
constexpr int kComentario = '\'';  // a remark line starts with an apostrophe

// White space around the keyword: space, tab, LF, VT, FF and CR.

// The four characters that open a delimited argument.
bool EsDelimitador(char c) {
  return c == '*' || c == '@' || c == '"' || c == '\'';
}

// The first character of the script.  A UTF-8 byte-order mark, which some
// editors put at the start of every file they save, is skipped: left in
// front of the first keyword it would make the first command an unknown
// word, skipped without a message.
int LeePrimero(platform::LectorTexto& f) {
  int c = f.Lee();
  if (c != 0xEF) return c;
  if (f.Lee() == 0xBB && f.Lee() == 0xBF) return f.Lee();
  f.Posiciona(0);
  return f.Lee();
}

// Whether `palabra` is a keyword of the code `codigo`.
bool EsDeCodigo(const std::string& palabra, int16_t codigo) {
  for (int k = 0; k < kNumPalabrasClave; ++k) {
    if (codi[k] == codigo &&
        platform::IgualSinCaso(palabra.c_str(), stcodi[k])) {
      return true;
    }
  }
  return false;
}

}  // namespace

fichcom::fichcom() = default;

fichcom::~fichcom() { Cierra(); }

int16_t fichcom::CargaFichero(const char* ruta) {
  // "-" is standard input, read whole so that jumps can go back in it.
  bool abierto = fichero.EstaAbierto() ||
                 (std::strcmp(ruta, "-") == 0 ? fichero.AbreEntero(0)
                                              : fichero.Abre(ruta));
  if (!abierto) return 0;
  Empieza();
  return 1;
}

int16_t fichcom::CargaTexto(const std::string& texto) {
  fichero.AbreTexto(texto);
  Empieza();
  return 1;
}

void fichcom::Empieza() {
  // An already open script is read again from its first byte.
  fichero.Posiciona(0);
  posiciones.clear();
  ncomando = -1;
  retorno = -1;
  tanda_vacia = false;
  proximo = LeePrimero(fichero);
  while (SiguienteComando() == 0) {
  }
}

// Splits the argument text, linea[desde..), into args/nargs: only the
// space separates; an argument whose first character is * @ " or ' runs to
// the next same character (consumed) or the end; any other runs to the next
// space.
void fichcom::PartirArgumentos(const std::string& linea, size_t desde) {
  const size_t n = linea.size();
  size_t i = desde;
  for (;;) {
    while (i < n && linea[i] == ' ') ++i;
    if (i >= n) return;
    char fin = ' ';
    if (EsDelimitador(linea[i])) fin = linea[i++];
    size_t inicio = i;
    while (i < n && linea[i] != fin) ++i;
    args.emplace_back(linea, inicio, i - inicio);
    if (fin != ' ' && i >= n) {
      sin_cerrar = int32_t(args.size());
      comilla = fin;
    }
    if (i < n) ++i;  // the closing character or the separating space
  }
}

int16_t fichcom::SiguienteComando() {
  codigo = 0;
  args.clear();
  nargs = 0;
  desconocida.clear();
  literales.clear();
  fallo_parametro.clear();
  sin_cerrar = 0;
  con_nulo = false;
  // Nothing left: the end of the script, with no line to count.
  if (proximo < 0) return Final();

  ++ncomando;
  if (ncomando == nposiciones()) posiciones.push_back(fichero.Posicion());
  inicio_orden = ncomando;
  bloque.clear();
  bloque_abierto = false;
  cierra_bloque = ncomando == fin_bloque_;
  fin_bloque_ = -1;

  linea_.clear();
  if (proximo == kComentario) {
    while (proximo >= 0 && proximo != kSaltoLinea) {
      con_nulo = con_nulo || proximo == 0;
      proximo = fichero.Lee();
    }
  } else {
    while (proximo >= 0 && proximo != kSaltoLinea) {
      linea_ += char(proximo);
      proximo = fichero.Lee();
    }
    con_nulo = linea_.find('\0') != std::string::npos;
    // A first line "#!" names the program that runs the script when it is
    // made executable: a remark.
    if (ncomando == 0 && linea_.starts_with("#!")) {
      linea_.clear();
      con_nulo = false;
    }
  }
  if (proximo == kSaltoLinea) proximo = fichero.Lee();
  // A read error ends the script; the line it cut short is not run.
  if (proximo < 0 && fichero.Error().numero != 0) return Final();

  // The last line runs even without a line feed; when it holds no command
  // the end is reported at once.  A line holding a NUL byte is not run at
  // all: every argument reaches its command as a C string, which the NUL
  // would cut short unseen (a value written as its part before the NUL).
  if (!con_nulo) Reconoce(linea_);
  if (codigo == kCodBloque) LeeBloque();
  if (tras_linea) tras_linea();
  if (codigo != 0) return codigo;
  if (proximo < 0) return Final();
  return 0;
}

int16_t fichcom::Reconoce(const std::string& linea) {
  const size_t n = linea.size();
  size_t i = 0;
  while (i < n && platform::EsEspacio(linea[i])) ++i;
  size_t inicio = i;
  while (i < n && !platform::EsEspacio(linea[i])) ++i;
  if (i == inicio) return 0;

  const std::string palabra(linea, inicio, i - inicio);
  int k = 0;
  while (k < kNumPalabrasClave &&
         !platform::IgualSinCaso(palabra.c_str(), stcodi[k])) {
    ++k;
  }
  if (k == kNumPalabrasClave) {
    desconocida = palabra;
    return 0;
  }

  codigo = codi[k];
  PartirArgumentos(linea, i);
  nargs = int32_t(args.size());
  PonParametros();
  return codigo;
}

void fichcom::PonParametros() {
  for (size_t i = 0; i < args.size(); ++i) {
    bool sustituido = false;
    if (!SustituyeParametros(&args[i], parametros, &sustituido,
                             &fallo_parametro)) {
      fallo_parametro =
          "argument " + std::to_string(i + 1) + ": " + fallo_parametro;
      return;
    }
    if (sustituido) {
      literales.resize(args.size());
      literales[i] = true;
    }
  }
}

// A block's line is text, not a command: a remark, a keyword or a quote in
// it is taken as it stands.  Its ENDBLOCK line is one whose only word is
// that keyword.
void fichcom::LeeBloque() {
  bloque_abierto = true;
  std::string l;
  while (proximo >= 0) {
    ++ncomando;
    if (ncomando == nposiciones()) posiciones.push_back(fichero.Posicion());
    l.clear();
    while (proximo >= 0 && proximo != kSaltoLinea) {
      l += char(proximo);
      proximo = fichero.Lee();
    }
    if (proximo == kSaltoLinea) proximo = fichero.Lee();
    size_t a = 0;
    while (a < l.size() && platform::EsEspacio(l[a])) ++a;
    size_t b = l.size();
    while (b > a && platform::EsEspacio(l[b - 1])) --b;
    const std::string palabra = l.substr(a, b - a);
    if (EsDeCodigo(palabra, kCodFinBloque)) {
      // Read again next, as the command that closes the block.
      bloque_abierto = false;
      fin_bloque_ = ncomando;
      IrNumeroComando(ncomando);
      return;
    }
    bool sustituido = false;
    if (fallo_parametro.empty() &&
        !SustituyeParametros(&l, parametros, &sustituido, &fallo_parametro)) {
      fallo_parametro = "line " + std::to_string(bloque.size() + 1) +
                        " of the block: " + fallo_parametro;
    }
    con_nulo = con_nulo || l.find('\0') != std::string::npos;
    bloque.push_back(l);
  }
}

int16_t fichcom::Final() {
  codigo = kCodFin;
  args.clear();
  nargs = 0;
  return codigo;
}

int16_t fichcom::ExisteFlag(int16_t inicio, const char* p1, const char* p2,
                            const char* p3) const {
  const char* palabras[] = {p1, p2, p3};
  for (int i = inicio < 0 ? 0 : inicio; i < nargs; ++i) {
    if (EsLiteral(i)) continue;
    for (const char* p : palabras) {
      if (p != nullptr && platform::IgualSinCaso(Arg(i), p)) return 1;
    }
  }
  return 0;
}

const char* fichcom::Arg(int i) const {
  return (i >= 0 && i < nargs && size_t(i) < args.size())
             ? args[size_t(i)].c_str()
             : &vacio;
}

bool fichcom::EsLiteral(int i) const {
  return i >= 0 && size_t(i) < literales.size() && literales[size_t(i)];
}

bool fichcom::AlFinal() const { return fichero.EstaAbierto() && proximo < 0; }

void fichcom::Cierra() {
  fichero.Cierra();
  proximo = -1;
}
