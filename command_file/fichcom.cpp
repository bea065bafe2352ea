#include "command_file/fichcom.h"

#include <cstring>

#include "command_file/tablas.h"
#include "platform/ascii.h"

namespace {

constexpr int kSaltoLinea = '\n';
constexpr int kComentario = '\'';  // a remark line starts with an apostrophe

// White space around the keyword: space, tab, LF, VT, FF and CR.
bool EsBlanco(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

}  // namespace

fichcom::fichcom() = default;

fichcom::~fichcom() { Cierra(); }

int16_t fichcom::CargaFichero(const char* ruta) {
  if (!fichero.EstaAbierto() && !fichero.Abre(ruta)) return 0;
  // An already open script is read again from its first byte.
  fichero.Posiciona(0);
  posiciones.clear();
  ncomando = -1;
  retorno = -1;
  proximo = LeePrimero(fichero);
  while (SiguienteComando() == 0) {
  }
  return 1;
}

// Splits the argument text t[0..n) into args/nargs: only the space
// separates; an argument whose first character is * @ " or ' runs to the
// next same character (consumed) or the end; any other runs to the next
// space.  After 33 arguments the rest is ignored.
void fichcom::PartirArgumentos(const char* t, int n) {
  int i = 0;
  while (nargs < kMaxArgs) {
    while (i < n && t[i] == ' ') ++i;
    if (i >= n) return;
    char fin = ' ';
    if (EsDelimitador(t[i])) fin = t[i++];
    int inicio = i;
    while (i < n && t[i] != fin) ++i;
    std::memcpy(args[nargs], t + inicio, size_t(i - inicio));
    args[nargs][i - inicio] = '\0';
    ++nargs;
    if (i < n) ++i;  // the closing character or the separating space
  }
}

int16_t fichcom::SiguienteComando() {
  codigo = 0;
  nargs = 0;
  for (auto& a : args) a[0] = '\0';
  // Nothing left: the end of the script, with no line to count.
  if (proximo < 0) return Final();

  ++ncomando;
  if (ncomando == nposiciones()) posiciones.push_back(fichero.Posicion());

  char linea[kMaxLinea + 1];
  int n = 0;
  if (proximo == kComentario) {
    while (proximo >= 0 && proximo != kSaltoLinea) proximo = fichero.Lee();
  } else {
    // A longer line leaves its 255th character in proximo: the rest is
    // read by the next call as a line of its own.
    while (proximo >= 0 && proximo != kSaltoLinea && n < kMaxLinea) {
      linea[n++] = char(proximo);
      proximo = fichero.Lee();
    }
  }
  if (proximo == kSaltoLinea) proximo = fichero.Lee();
  linea[n] = '\0';
  // A read error ends the script; the line it cut short is not run.
  if (proximo < 0 && fichero.Error().numero != 0) return Final();

  // The last line runs even without a line feed; when it holds no command
  // the end is reported at once.
  if (Reconoce(linea, n) != 0) return codigo;
  if (proximo < 0) return Final();
  return 0;
}

int16_t fichcom::Reconoce(const char* linea, int n) {
  int i = 0;
  while (i < n && EsBlanco(linea[i])) ++i;
  int inicio = i;
  while (i < n && !EsBlanco(linea[i])) ++i;
  if (i == inicio) return 0;

  char palabra[kMaxLinea + 1];
  std::memcpy(palabra, linea + inicio, size_t(i - inicio));
  palabra[i - inicio] = '\0';
  int k = 0;
  while (k < kNumPalabrasClave && !platform::IgualSinCaso(palabra, stcodi[k])) {
    ++k;
  }
  if (k == kNumPalabrasClave) return 0;

  codigo = codi[k];
  PartirArgumentos(linea + i, n - i);
  return codigo;
}

int16_t fichcom::Final() {
  codigo = kCodFin;
  nargs = 0;
  return codigo;
}

int16_t fichcom::ExisteFlag(int16_t inicio, const char* p1, const char* p2,
                            const char* p3) const {
  const char* palabras[] = {p1, p2, p3};
  for (int i = inicio < 0 ? 0 : inicio; i < nargs; ++i) {
    for (const char* p : palabras) {
      if (p != nullptr && platform::IgualSinCaso(args[i], p)) return 1;
    }
  }
  return 0;
}

const char* fichcom::Arg(int i) const {
  return (i >= 0 && i < kMaxArgs) ? args[i] : &vacio;
}

bool fichcom::AlFinal() const { return fichero.EstaAbierto() && proximo < 0; }

void fichcom::Cierra() {
  fichero.Cierra();
  proximo = -1;
}
