#include "edited_file/fichedit.h"

#include <algorithm>
#include <cstring>

#include "edited_file/fin_de_linea.h"
#include "edited_file/memoria.h"
#include "platform/ascii.h"
#include "platform/files.h"

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';

// Turns the `n` raw bytes of a file at `buf` into the text, in place: the
// byte-order mark taken off, the text ended at the first Ctrl-Z, a NUL put
// after it; every other byte, CR included, stays.  Yields the text's
// length.  `bom` and `crlf` tell what was found.  The caller has checked
// that no NUL byte occurs.
int64_t PreparaTexto(char* buf, int64_t n, bool* bom, bool* crlf) {
  const char* p = buf;
  *bom = n >= 3 && std::memcmp(buf, kBom, 3) == 0;
  if (*bom) {
    p += 3;
    n -= 3;
  }
  if (const void* z = std::memchr(p, kCtrlZ, size_t(n))) {
    n = static_cast<const char*>(z) - p;
  }
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(n)));
  *crlf = lf != nullptr && lf > p && lf[-1] == '\r';
  if (p != buf) std::memmove(buf, p, size_t(n));
  buf[n] = '\0';
  return n;
}

// Hands the bytes a save writes to `escribe(const char*, size_t)`: the
// byte-order mark when the file had one, then the text as it stands, but
// for a final line end (LF or CR LF) when the file as loaded had none.
template <typename F>
void Emite(const fichedit& f, F&& escribe) {
  if (f.bom) escribe(kBom, 3);
  int64_t n = f.largo;
  if (n > 0 && f.texto[n - 1] == '\n' && f.ultimo != '\n') {
    n = AntesDelSalto(f.texto, f.texto + n - 1) - f.texto;
  }
  escribe(f.texto, size_t(n));
}

bool EsBlanco(char c) { return c == ' ' || c == '\t'; }

}  // namespace

fichedit::fichedit() = default;

fichedit::~fichedit() { LiberarMemoria(texto); }

int16_t fichedit::CargaFichero(const char* ruta) {
  if (texto != nullptr) return 0;
  nombre = ruta;
  platform::Lector lector;
  if (!lector.Abre(platform::RutaSistema(ruta))) return 0;
  int64_t tam = lector.Tamano();
  char* buf = PedirMemoria(tam + 10);
  if (buf == nullptr) return 0;
  int64_t n = 0;
  // A NUL byte would end the text in memory and a save would silently drop
  // what follows it, so such a file is not loaded at all.
  if (!lector.Lee(buf, tam, &n) || std::memchr(buf, '\0', size_t(n))) {
    LiberarMemoria(buf);
    return 0;
  }
  Instala(buf, n, tam + 10);
  return 1;
}

int16_t fichedit::CargaMemoria(const char* datos, int64_t n) {
  if (texto != nullptr || n < 0 ||
      (n > 0 && std::memchr(datos, '\0', size_t(n)))) {
    return 0;
  }
  char* buf = PedirMemoria(n + 10);
  if (buf == nullptr) return 0;
  std::memcpy(buf, datos, size_t(n));
  Instala(buf, n, n + 10);
  return 1;
}

void fichedit::Instala(char* buf, int64_t n, int64_t tam) {
  Adopta(buf, PreparaTexto(buf, n, &bom, &crlf), tam);
  // An empty text counts as ending with a line end, so lines added to it
  // are saved with theirs.
  ultimo = largo > 0 ? texto[largo - 1] : '\n';
  seccion.clear();
  clave.clear();
  actual = texto;
}

int16_t fichedit::GrabaFicheroComo(const char* ruta) {
  if (texto == nullptr) return 0;
  platform::Escritor escritor;
  if (!escritor.Abre(platform::RutaSistema(ruta))) return 0;
  Emite(*this, [&](const char* p, size_t n) { escritor.Escribe(p, n); });
  return escritor.Termina() ? 1 : 0;
}

int16_t fichedit::GrabaMemoria(std::string* salida) const {
  if (texto == nullptr) return 0;
  salida->clear();
  Emite(*this, [&](const char* p, size_t n) { salida->append(p, n); });
  return 1;
}

int16_t fichedit::DescartaCambios() {
  if (texto == nullptr) return 0;
  LiberarMemoria(texto);
  texto = nullptr;
  actual = nullptr;
  seccion.clear();
  clave.clear();
  longitud = 0;
  largo = 0;
  return 1;
}

int16_t fichedit::CambiaDirectorio(const char* ruta) {
  return platform::CambiaDirectorio(ruta) ? 1 : 0;
}

int16_t fichedit::CambiaDisco(char letra) {
  char c = platform::Minuscula(letra);
  if (c < 'a' || c > 'z') return 0;
  return platform::SeleccionaDisco(c - 'a') ? 1 : 0;
}

int16_t fichedit::primera() {
  if (texto == nullptr) return 0;
  seccion.clear();
  clave.clear();
  linea.clear();
  actual = nullptr;
  return 1;
}

int16_t fichedit::siguiente() {
  if (texto == nullptr) return 0;
  char* fin = texto + largo;
  if (actual == nullptr) {
    actual = texto;
  } else if (actual < fin) {
    char* lf =
        static_cast<char*>(std::memchr(actual, '\n', size_t(fin - actual)));
    actual = lf ? lf + 1 : fin;
  }
  return cogerlinea();
}

int16_t fichedit::esfinal() {
  return (actual != nullptr && actual == texto + largo) ? 1 : 0;
}

int16_t fichedit::cogerlinea() {
  if (texto == nullptr || actual == nullptr) return 0;
  const char* inicio = actual;
  linea.assign(inicio, FinDeLinea<const char>(inicio, texto + largo));

  const size_t n = linea.size();
  size_t i = 0;
  while (i < n && EsBlanco(linea[i])) ++i;
  clave.clear();
  if (i == n || linea[i] == ';') return 0;

  if (linea[i] == '[') {
    // The character after "[" always belongs to the name, even a "]".
    size_t desde = i + 1;
    size_t cierre = desde < n ? linea.find(']', desde + 1) : std::string::npos;
    if (cierre != std::string::npos) {
      seccion.assign(linea, desde, cierre - desde);
    } else {
      seccion.assign(linea, std::min(desde, n), std::string::npos);
      while (!seccion.empty() &&
             (seccion.back() == ' ' || seccion.back() == ']')) {
        seccion.pop_back();
      }
    }
    return 1;
  }

  size_t igual = linea.find('=', i);
  if (igual != std::string::npos) {
    size_t fin_clave = igual;
    while (fin_clave > i && linea[fin_clave - 1] == ' ') --fin_clave;
    clave.assign(linea, i, fin_clave - i);
  }
  return 1;
}

std::string fichedit::Texto() const {
  return texto ? std::string(texto, size_t(largo)) : std::string();
}

bool fichedit::CambiaTramo(int64_t desde, int64_t hasta, std::string_view nuevo,
                           int64_t tam) {
  const int64_t puesto = int64_t(nuevo.size());
  const int64_t n = largo - (hasta - desde) + puesto;
  if (n > largo) {
    tam = std::max(tam, n + 2);
    char* bloque = ReubicarMemoria(texto, tam);
    if (bloque == nullptr) return false;
    texto = bloque;
    longitud = tam;
  }
  std::memmove(texto + desde + puesto, texto + hasta, size_t(largo - hasta));
  // An empty view may hold no pointer at all, which memcpy must not get.
  if (puesto > 0) std::memcpy(texto + desde, nuevo.data(), size_t(puesto));
  texto[n] = '\0';
  largo = n;
  actual = nullptr;
  return true;
}

void fichedit::Adopta(char* nuevo, int64_t n, int64_t tam) {
  if (nuevo != texto) LiberarMemoria(texto);
  texto = nuevo;
  largo = n;
  longitud = tam;
  actual = nullptr;
}
