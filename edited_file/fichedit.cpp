#include "edited_file/fichedit.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "edited_file/fin_de_linea.h"
#include "edited_file/guardado.h"
#include "edited_file/memoria.h"
#include "edited_file/reconstruccion.h"
#include "platform/ascii.h"
#include "platform/destino.h"
#include "platform/ficheros.h"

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

}  // namespace

fichedit::fichedit() = default;

fichedit::~fichedit() { LiberarMemoria(texto); }

int16_t fichedit::CargaFichero(const char* ruta) {
  error = {};
  if (texto != nullptr) return 0;
  nombre = ruta;
  // A dry run's earlier save of this file is what the file now holds.
  if (const std::string* p = guardado ? guardado->Pendiente(ruta) : nullptr) {
    return CargaMemoria(p->data(), int64_t(p->size()));
  }
  platform::Lector lector;
  if (!lector.Abre(platform::RutaSistema(ruta))) {
    error = lector.Error();
    return 0;
  }
  int64_t tamano = lector.Tamano();
  char* buf = PedirMemoria(tamano + 10);
  if (buf == nullptr) {
    error = {ENOMEM};
    return 0;
  }
  int64_t n = 0;
  // A NUL byte would end the text in memory and a save would silently drop
  // what follows it, so such a file is not loaded at all.
  if (!lector.Lee(buf, tamano, &n) || std::memchr(buf, '\0', size_t(n))) {
    error = lector.Error();
    LiberarMemoria(buf);
    return 0;
  }
  Instala(buf, n, tamano + 10);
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

void fichedit::Instala(char* buf, int64_t n, int64_t longitud_nueva) {
  assert(texto == nullptr);
  largo = PreparaTexto(buf, n, &bom, &crlf);
  texto = buf;
  longitud = longitud_nueva;
  // An empty text counts as ending with a line end, so lines added to it
  // are saved with theirs.
  ultimo = largo > 0 ? texto[largo - 1] : '\n';
  seccion.clear();
  clave.clear();
  actual = texto;
  Comprueba();
}

int16_t fichedit::GrabaFicheroComo(const char* ruta) {
  error = {};
  clguardado simple;
  clguardado& g = guardado != nullptr ? *guardado : simple;
  g.Empieza(ruta);
  if (texto == nullptr) return g.Termina(0);
  const std::string destino = platform::RutaSistema(ruta);
  // Unchanged bytes and a dry run write nothing.
  if (int16_t r = g.Antes(*this, destino); r >= 0) return r;
  platform::Escritor escritor(g.sincroniza);
  if (!escritor.Abre(destino)) {
    error = escritor.Error();
    return g.Termina(0);
  }
  Emite(*this, [&](const char* p, size_t n) { escritor.Escribe(p, n); });
  if (!escritor.Termina()) {
    error = escritor.Error();
    return g.Termina(0);
  }
  g.Escrito();
  return g.Termina(1);
}

int16_t fichedit::GrabaMemoria(std::string* salida) const {
  if (texto == nullptr) return 0;
  salida->clear();
  Emite(*this, [&](const char* p, size_t n) { salida->append(p, n); });
  return 1;
}

bool fichedit::MismoContenido(const std::string& ruta) const {
  if (texto == nullptr) return false;
  int64_t total = 0;
  Emite(*this, [&](const char*, size_t n) { total += int64_t(n); });
  // A file of another size is not opened at all.
  if (platform::TamanoRegular(ruta) != total) return false;
  platform::Lector lector;
  if (!lector.Abre(ruta) || lector.Tamano() != total) return false;
  // The file a stretch at a time against the bytes as they are put out.
  constexpr int64_t kTrozo = int64_t(1) << 20;
  std::string trozo(size_t(std::min(kTrozo, std::max<int64_t>(total, 1))),
                    '\0');
  int64_t hay = 0, usado = 0;
  bool igual = true;
  Emite(*this, [&](const char* p, size_t n) {
    while (igual && n > 0) {
      if (usado == hay) {
        usado = 0;
        if (!lector.Lee(trozo.data(), int64_t(trozo.size()), &hay) ||
            hay == 0) {
          igual = false;
          return;
        }
      }
      const size_t k = std::min(n, size_t(hay - usado));
      igual = std::memcmp(p, trozo.data() + usado, k) == 0;
      p += k;
      n -= k;
      usado += int64_t(k);
    }
  });
  // The file must end where the bytes do (it may have grown since).
  char mas;
  int64_t extra = 0;
  return igual && usado == hay && lector.Lee(&mas, 1, &extra) && extra == 0;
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
  error = {};
  if (platform::CambiaDirectorio(platform::RutaSistema(ruta).c_str()) == 0) {
    return 1;
  }
  error = platform::ErrorSistema::Ahora();
  return 0;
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
  while (i < n && platform::EsBlanco(linea[i])) ++i;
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
                           int64_t longitud_nueva) {
  assert(texto != nullptr && 0 <= desde && desde <= hasta && hasta <= largo);
  const int64_t puesto = int64_t(nuevo.size());
  const int64_t n = largo - (hasta - desde) + puesto;
  if (n > largo) {
    longitud_nueva = std::max(longitud_nueva, n + 2);
    char* bloque = ReubicarMemoria(texto, longitud_nueva);
    if (bloque == nullptr) return false;
    texto = bloque;
    longitud = longitud_nueva;
  }
  assert(n + 2 <= longitud);
  std::memmove(texto + desde + puesto, texto + hasta, size_t(largo - hasta));
  // An empty view may hold no pointer at all, which memcpy must not get.
  if (puesto > 0) std::memcpy(texto + desde, nuevo.data(), size_t(puesto));
  texto[n] = '\0';
  largo = n;
  actual = nullptr;
  Comprueba();
  return true;
}

int16_t fichedit::Adopta(const textonuevo& r) {
  if (r.bloque == nullptr) return 0;
  assert(r.largo >= 0 && r.largo + 2 <= r.longitud &&
         r.bloque[r.largo] == '\0');
  if (!r.propio) LiberarMemoria(texto);
  texto = r.bloque;
  largo = r.largo;
  longitud = r.longitud;
  actual = nullptr;
  Comprueba();
  return 1;
}

int16_t fichedit::PonCursor(char* p) {
  assert(texto != nullptr && texto <= p && p <= texto + largo);
  assert(p == texto || p == texto + largo || p[-1] == '\n');
  actual = p;
  return cogerlinea();
}

void fichedit::Acorta(int64_t n) {
  assert(texto != nullptr && 0 <= n && n <= largo);
  largo = n;
  texto[largo] = '\0';
  actual = nullptr;
  Comprueba();
}

void fichedit::Comprueba() const {
#ifndef NDEBUG
  if (texto == nullptr) {
    assert(actual == nullptr);
    return;
  }
  assert(largo >= 0 && largo + 2 <= longitud);
  assert(texto[largo] == '\0');
  assert(std::memchr(texto, '\0', size_t(largo)) == nullptr);
  assert(actual == nullptr || (texto <= actual && actual <= texto + largo));
#endif
}
