#include "edited_file/fichedit.h"

#include <algorithm>
#include <cstring>

#include "edited_file/memoria.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/finales.h"
#include "platform/utf16.h"

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';

// Turns the `n` raw bytes of a file at `buf` into the text, in place: the
// byte-order mark taken off, the text ended at the first Ctrl-Z when
// `ctrlz`, every CR dropped, a NUL put after it.  Yields the text's length.
// `bom` and `crlf` tell what was found.  The caller has checked that no NUL
// byte occurs.
int64_t PreparaTexto(char* buf, int64_t n, bool ctrlz, bool* bom, bool* crlf) {
  char* p = buf;
  *bom = n >= 3 && std::memcmp(buf, kBom, 3) == 0;
  if (*bom) {
    p += 3;
    n -= 3;
  }
  const void* z = ctrlz ? std::memchr(p, kCtrlZ, size_t(n)) : nullptr;
  if (z != nullptr) {
    n = static_cast<const char*>(z) - p;
  }
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(n)));
  *crlf = lf != nullptr && lf > p && lf[-1] == '\r';

  char* d = buf + platform::QuitaRetornos(p, n, buf);
  *d = '\0';
  return d - buf;
}

// Hands the bytes a save writes to `escribe(const char*, size_t)`: the
// byte-order mark when the file had one, the text with each LF as CR LF
// when the file used CR LF, and the final LF only when the file as loaded
// ended with a line end.  CR LF text is put together a stretch at a time,
// so that `escribe` is called once per stretch rather than twice a line.
template <typename F>
void Emite(const fichedit& f, F&& escribe) {
  if (f.bom) escribe(kBom, 3);
  int64_t n = f.largo;
  if (n > 0 && f.texto[n - 1] == '\n' && f.ultimo != '\n') --n;
  if (!f.crlf) {
    escribe(f.texto, size_t(n));
    return;
  }
  // A stretch of the text at a time, converted into a buffer that has the
  // room the conversion needs.  A stretch of 1 MiB comes out at least as
  // large as the file writer's own buffer, which then passes it straight
  // to the system instead of copying it.
  constexpr int64_t kTrozo = int64_t(1) << 20;
  std::string trozo(size_t(2 * std::min(kTrozo, n) + 32), '\0');
  for (int64_t i = 0; i < n; i += kTrozo) {
    const int64_t k = std::min(kTrozo, n - i);
    escribe(trozo.data(),
            size_t(platform::PoneRetornos(f.texto + i, k, trozo.data())));
  }
}

// Turns the `n` bytes of a UTF-16 file at `*buf` (a block of `*tam` bytes,
// the mark first) into their text in UTF-8, in the same block: the bytes
// are moved up far enough that the decoding in front of them never
// overtakes them, and the block is then cut to the text.  False when they
// are not UTF-16 (`*fallo` says why) or the block cannot grow; the block
// stays valid either way.
bool DecodificaUtf16(platform::CodecUtf16::Orden orden, char** buf, int64_t* n,
                     int64_t* tam, std::string* fallo) {
  using platform::CodecUtf16;
  const int64_t cuerpo = *n - 2;
  const int64_t delante = cuerpo / 2;
  const int64_t grande = delante + *n + 10;
  char* bloque = ReubicarMemoria(*buf, grande);
  if (bloque == nullptr) return false;
  *buf = bloque;
  *tam = grande;
  std::memmove(bloque + delante, bloque, size_t(*n));
  CodecUtf16 codec(orden);
  const int64_t m = codec.Decodifica(bloque + delante + 2, cuerpo, bloque);
  if (m < 0) {
    *fallo = std::string("not valid UTF-16: ") +
             CodecUtf16::Describe(codec.defecto()) + " at byte " +
             std::to_string(codec.posicion() + 2);
    return false;
  }
  *n = m;
  if (char* justo = ReubicarMemoria(bloque, m + 10)) {
    *buf = justo;
    *tam = m + 10;
  }
  return true;
}

// The number (from 1) of the first line of the text that is not UTF-8, for
// a save that could not encode it; the text is encoded once more to find it.
int64_t LineaNoUtf8(const fichedit& f) {
  using platform::CodecUtf16;
  constexpr int64_t kTrozo = int64_t(1) << 20;
  CodecUtf16 codec(CodecUtf16::Orden::kLittle);
  std::string ancho(size_t(CodecUtf16::HuecoCodificar(kTrozo)), '\0');
  int64_t fin = f.largo;
  for (int64_t i = 0; i < f.largo; i += kTrozo) {
    if (codec.Codifica(f.texto + i, std::min(kTrozo, f.largo - i),
                       ancho.data()) < 0) {
      fin = codec.posicion();
      break;
    }
  }
  if (!codec.Termina()) fin = codec.posicion();
  return 1 + std::count(f.texto, f.texto + fin, '\n');
}

// Hands the bytes a save writes to `escribe(const char*, size_t)`, as Emite
// gives them, or for a UTF-16 file encoded again, after its mark, a MiB at
// a time.  False when the text cannot be encoded (`*fallo` says why); some
// of it may have been handed on by then.
template <typename F>
bool EmiteCodificado(const fichedit& f, F&& escribe, std::string* fallo) {
  using platform::CodecUtf16;
  if (!f.utf16) {
    Emite(f, escribe);
    return true;
  }
  CodecUtf16 codec(f.utf16_be ? CodecUtf16::Orden::kBig
                              : CodecUtf16::Orden::kLittle);
  escribe(codec.Marca(), 2);
  constexpr int64_t kTrozo = int64_t(1) << 20;
  std::string ancho;
  bool bien = true;
  Emite(f, [&](const char* p, size_t n) {
    for (size_t i = 0; bien && i < n; i += size_t(kTrozo)) {
      const int64_t k = std::min(kTrozo, int64_t(n - i));
      ancho.resize(size_t(CodecUtf16::HuecoCodificar(k)));
      const int64_t m = codec.Codifica(p + i, k, ancho.data());
      bien = m >= 0;
      if (bien) escribe(ancho.data(), size_t(m));
    }
  });
  if (bien && codec.Termina()) return true;
  *fallo = "cannot be saved as UTF-16: line " + std::to_string(LineaNoUtf8(f)) +
           " holds " + CodecUtf16::Describe(codec.defecto());
  return false;
}

bool EsBlanco(char c) { return c == ' ' || c == '\t'; }

}  // namespace

fichedit::fichedit() = default;

fichedit::~fichedit() { LiberarMemoria(texto); }

int16_t fichedit::CargaFichero(const char* ruta) {
  if (texto != nullptr) return 0;
  nombre = ruta;
  fallo.clear();
  platform::Lector lector;
  if (!lector.Abre(platform::RutaSistema(ruta))) return 0;
  int64_t tam = lector.Tamano();
  char* buf = PedirMemoria(tam + 10);
  if (buf == nullptr) return 0;
  int64_t n = 0;
  if (!lector.Lee(buf, tam, &n)) {
    LiberarMemoria(buf);
    return 0;
  }
  return Instala(buf, n, tam + 10) ? 1 : 0;
}

int16_t fichedit::CargaMemoria(const char* datos, int64_t n) {
  if (texto != nullptr || n < 0) return 0;
  fallo.clear();
  char* buf = PedirMemoria(n + 10);
  if (buf == nullptr) return 0;
  std::memcpy(buf, datos, size_t(n));
  return Instala(buf, n, n + 10) ? 1 : 0;
}

bool fichedit::Instala(char* buf, int64_t n, int64_t tam) {
  platform::CodecUtf16::Orden orden;
  const bool ancho = platform::CodecUtf16::LeeMarca(buf, n, &orden);
  if (ancho && !DecodificaUtf16(orden, &buf, &n, &tam, &fallo)) {
    LiberarMemoria(buf);
    return false;
  }
  // A NUL byte would end the text in memory and a save would silently drop
  // what follows it, so such a file is not loaded at all.
  if (std::memchr(buf, '\0', size_t(n))) {
    if (ancho) fallo = "its text holds a NUL character";
    LiberarMemoria(buf);
    return false;
  }
  utf16 = ancho;
  utf16_be = ancho && orden == platform::CodecUtf16::Orden::kBig;
  // Ctrl-Z ends a DOS text of bytes; in UTF-16 it is a character like any
  // other, and cutting the text there would lose the rest at the save.
  Adopta(buf, PreparaTexto(buf, n, !ancho, &bom, &crlf), tam);
  // An empty text counts as ending with a line end, so lines added to it
  // are saved with theirs.
  ultimo = largo > 0 ? texto[largo - 1] : '\n';
  seccion.clear();
  clave.clear();
  actual = texto;
  return true;
}

int16_t fichedit::GrabaFicheroComo(const char* ruta) {
  if (texto == nullptr) return 0;
  fallo.clear();
  platform::Escritor escritor;
  if (!escritor.Abre(platform::RutaSistema(ruta))) return 0;
  // An Escritor left without Termina abandons its save.
  if (!EmiteCodificado(
          *this, [&](const char* p, size_t n) { escritor.Escribe(p, n); },
          &fallo)) {
    return 0;
  }
  return escritor.Termina() ? 1 : 0;
}

int16_t fichedit::GrabaMemoria(std::string* salida) const {
  if (texto == nullptr) return 0;
  salida->clear();
  std::string no_dicho;
  return EmiteCodificado(
             *this, [&](const char* p, size_t n) { salida->append(p, n); },
             &no_dicho)
             ? 1
             : 0;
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
  const char* fin = texto + largo;
  const char* lf =
      static_cast<const char*>(std::memchr(actual, '\n', size_t(fin - actual)));
  linea.assign(static_cast<const char*>(actual), lf ? lf : fin);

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
                           bool cierra, int64_t tam) {
  const int64_t puesto = int64_t(nuevo.size());
  const int64_t n = largo - (hasta - desde) + puesto + (cierra ? 1 : 0);
  if (n > largo) {
    char* bloque = ReubicarMemoria(texto, tam);
    if (bloque == nullptr) return false;
    texto = bloque;
    longitud = tam;
  }
  std::memmove(texto + desde + puesto, texto + hasta, size_t(largo - hasta));
  // An empty view may hold no pointer at all, which memcpy must not get.
  if (puesto > 0) std::memcpy(texto + desde, nuevo.data(), size_t(puesto));
  if (cierra) texto[n - 1] = '\n';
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
