#include "edited_file/fichedit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "edited_file/fin_de_linea.h"
#include "edited_file/guardado.h"
#include "edited_file/memoria.h"
#include "edited_file/reconstruccion.h"
#include "platform/ascii.h"
#include "platform/destino.h"
#include "platform/ficheros.h"
#include "platform/utf16.h"

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';
// The largest file whose bytes a load keeps for the save's comparison: a
// batch's files are small, and a big file is compared as it is read.
constexpr int64_t kCopiaLeida = 256 * 1024;
// A watched load or save goes a piece of this many bytes at a time.
constexpr int64_t kPiezaAvance = int64_t(16) << 20;

// Turns the `n` raw bytes of a file at `buf` into the text, in place: the
// byte-order mark taken off, the text ended at the first Ctrl-Z when
// `ctrlz`, a NUL put after it; every other byte, CR included, stays.
// Yields the text's length.  `bom` and `crlf` tell what was found.  The
// caller has checked that no NUL byte occurs, and that only Ctrl-Z bytes
// follow the first Ctrl-Z.
int64_t PreparaTexto(char* buf, int64_t n, bool ctrlz, bool* bom, bool* crlf) {
  const char* p = buf;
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
  if (p != buf) std::memmove(buf, p, size_t(n));
  buf[n] = '\0';
  return n;
}

// True when a Ctrl-Z among the `n` bytes at `buf` has any other byte after
// it: the text would end there, and a save would drop the rest unseen.
bool TextoTrasCtrlZ(const char* buf, int64_t n) {
  const char* fin = buf + n;
  const char* z = static_cast<const char*>(std::memchr(buf, kCtrlZ, size_t(n)));
  return z != nullptr &&
         std::find_if(z, fin, [](char c) { return c != kCtrlZ; }) != fin;
}

// Hands the bytes a save writes to `escribe(const char*, size_t)`: the
// byte-order mark when the file had one, then the text as it stands, but
// for a final line end (LF or CR LF) when the file as loaded had none.
// How much of the text a save writes: all of it, but for a final line end
// (LF or CR LF) when the file as loaded had none.
int64_t LargoGrabado(const fichedit& f) {
  int64_t n = f.largo;
  if (n > 0 && f.texto[n - 1] == '\n' && f.ultimo != '\n') {
    n = AntesDelSalto(f.texto, f.texto + n - 1) - f.texto;
  }
  return n;
}

template <typename F>
void Emite(const fichedit& f, F&& escribe) {
  if (f.bom) escribe(kBom, 3);
  const int64_t n = LargoGrabado(f);
  if (!f.avance) {
    escribe(f.texto, size_t(n));
    return;
  }
  // Watched, the text goes a piece at a time, each told.
  for (int64_t hecho = 0; hecho < n;) {
    const int64_t pieza = std::min(n - hecho, kPiezaAvance);
    escribe(f.texto + hecho, size_t(pieza));
    hecho += pieza;
    f.avance(hecho, n);
  }
}

// Why a UTF-16 file's bytes were refused, counting from the file's start.
std::string NoUtf16(const platform::CodecUtf16& codec) {
  return std::string("not valid UTF-16: ") +
         platform::CodecUtf16::Describe(codec.defecto()) + " at byte " +
         std::to_string(codec.posicion() + 2);
}

// Replaces the `n` bytes of a UTF-16 file at `*buf` (the mark first) by
// their text in UTF-8, in a block of its own with room for the longest
// text they can make, and releases the old block; `*tam` becomes the new
// block's size.  Decoding from one block into another makes a single pass
// over the bytes, and the pages of the new block that the text does not
// reach are never touched.  False when the bytes are not UTF-16 (`*fallo`
// says why) or there is no memory; `*buf` is then still the old block.
bool DecodificaUtf16(platform::CodecUtf16::Orden orden, char** buf, int64_t* n,
                     int64_t* tam, std::string* fallo) {
  using platform::CodecUtf16;
  const int64_t cuerpo = *n - 2;
  const int64_t hueco = CodecUtf16::HuecoDecodificar(cuerpo) + 10;
  char* texto = PedirMemoria(hueco);
  if (texto == nullptr) return false;
  CodecUtf16 codec(orden);
  const int64_t m = codec.Decodifica(*buf + 2, cuerpo, texto);
  if (m < 0) {
    LiberarMemoria(texto);
    *fallo = NoUtf16(codec);
    return false;
  }
  LiberarMemoria(*buf);
  *buf = texto;
  *n = m;
  *tam = hueco;
  return true;
}

// The number (from 1) of the first line of the text that is not UTF-8, or
// 0 when it all is.
int64_t LineaNoUtf8(const fichedit& f) {
  using platform::CodecUtf16;
  constexpr int64_t kTrozo = int64_t(1) << 20;
  CodecUtf16 codec(CodecUtf16::Orden::kLittle);
  std::string ancho(size_t(CodecUtf16::HuecoCodificar(kTrozo)), '\0');
  bool bien = true;
  for (int64_t i = 0; bien && i < f.largo; i += kTrozo) {
    bien = codec.Codifica(f.texto + i, std::min(kTrozo, f.largo - i),
                          ancho.data()) >= 0;
  }
  if (bien && codec.Termina()) return 0;
  return 1 + std::count(f.texto, f.texto + codec.posicion(), '\n');
}

// Hands the bytes a save writes to `escribe(const char*, size_t)`, as Emite
// gives them, or for a UTF-16 file encoded again, after its mark, a MiB at
// a time.  False when the text cannot be encoded, that is, when it is no
// longer UTF-8; some of it may have been handed on by then.
template <typename F>
bool EmiteCodificado(const fichedit& f, F&& escribe) {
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
  return bien && codec.Termina();
}

// The number of bytes a save writes, counted without writing them.
int64_t LargoEscrito(const fichedit& f) {
  int64_t total = 0;
  if (f.utf16) {
    total = 2;
    Emite(f, [&](const char* p, size_t n) {
      total += platform::CodecUtf16::LargoCodificado(p, int64_t(n));
    });
  } else {
    Emite(f, [&](const char*, size_t n) { total += int64_t(n); });
  }
  return total;
}

// A descriptor of the loaded file to read its attributes through, for the
// time of one save: the locked one, or, once the lock is given up, the
// file its path names when that is still the same file; -1 when there is
// none.  One opened here is closed with the object.
class DescriptorModelo {
 public:
  explicit DescriptorModelo(const platform::Cerrojo& c) {
    fd_ = c.Descriptor();
    if (fd_ >= 0 || c.Ruta().empty()) return;
    struct stat st;
    propio_ = platform::AbreRegular(c.Ruta().c_str(), &st);
    if (propio_ >= 0 &&
        platform::IdentidadDe(st) == platform::IdentidadDe(c.Estado())) {
      fd_ = propio_;
    }
  }
  ~DescriptorModelo() {
    if (propio_ >= 0) platform::Descarta(propio_);
  }
  DescriptorModelo(const DescriptorModelo&) = delete;
  DescriptorModelo& operator=(const DescriptorModelo&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int propio_ = -1;
};

}  // namespace

fichedit::fichedit() = default;

fichedit::~fichedit() { LiberarMemoria(texto); }

int16_t fichedit::CargaFichero(const char* ruta) {
  return CargaRutaSistema(platform::RutaSistema(ruta), ruta);
}

int16_t fichedit::CargaFicheroOCrea(const char* ruta) {
  const int16_t r = CargaFichero(ruta);
  if (r == 1 || texto != nullptr || error.numero != ENOENT) return r;
  // A file in a folder that is not there could not be saved either: the
  // load fails, as it would without CREATE.
  const size_t barra = ruta_sistema.rfind('/');
  const std::string carpeta = barra == std::string::npos ? "."
                              : barra == 0               ? "/"
                                           : ruta_sistema.substr(0, barra);
  struct stat st;
  if (platform::Consulta(carpeta.c_str(), &st) != 0) {
    error = {errno};
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = {ENOTDIR};
    return 0;
  }
  // The failed load has named the file; the save takes it as a new one.
  if (CargaMemoria("", 0) != 1) {
    error = {ENOMEM};
    return 0;
  }
  error = {};
  return 1;
}

// One load, from its file to its lock: what its steps hand on.
struct lectura {
  lectura(const platform::Destino& d, const platform::Espera& e)
      : destino(d), sistema(d.Sistema()), espera(e) {}

  const platform::Destino& destino;  // the file, resolved once
  const std::string& sistema;        // its path as the system takes it
  const platform::Espera& espera;
  platform::Lector lector;
  // A strict run's staged save of the file: its descriptor and the file
  // as it was loaded before the run staged anything over it.
  bool hay_escalon = false;
  int escalonado = -1;
  platform::Cerrojo::Recuerdo recuerdo;
};

// A load: the steps below, each with its contract.
int16_t fichedit::CargaRutaSistema(const std::string& sistema,
                                   const std::string& dado) {
  error = {};
  fallo.clear();
  if (texto != nullptr) return 0;
  leidos.clear();
  nombre = dado;
  ruta_sistema = sistema;
  const platform::Destino destino(sistema);
  ConfirmaRetenido(destino);
  // A dry run's earlier save of this file is what the file now holds.
  if (const std::string* p =
          guardado ? guardado->PendienteSistema(destino) : nullptr) {
    return CargaMemoria(p->data(), int64_t(p->size()));
  }
  const platform::Espera sin_guardado;
  lectura l(destino, guardado != nullptr ? guardado->espera : sin_guardado);
  if (!AbreCarga(l) || !LeeCarga(l)) return 0;
  return RetieneCarga(l);
}

void fichedit::ConfirmaRetenido(const platform::Destino& destino) {
  if (guardado != nullptr && guardado->grupo != nullptr &&
      guardado->grupo->Pendientes() > 0 && guardado->confirma &&
      guardado->grupo->Apunta(destino.Sistema())) {
    guardado->confirma();
  }
}

bool fichedit::AbreCarga(lectura& l) {
  // A strict run's staged save of this file is what the file now holds:
  // its bytes are read from the staged file, and the file stays known as
  // it was loaded before the run staged anything over it.
  l.hay_escalon = guardado != nullptr &&
                  guardado->Escalonado(l.destino, &l.escalonado, &l.recuerdo);
  if (l.hay_escalon && l.escalonado < 0) {
    error = platform::ErrorSistema::Ahora();
    return false;
  }
  if (l.hay_escalon ? l.lector.AbreDescriptor(l.escalonado)
                    : l.lector.Abre(l.sistema, &l.espera)) {
    return true;
  }
  error = l.lector.Error();
  // A device or a FIFO holds no text to load; the check that refused it
  // leaves EINVAL, which would tell the user nothing.
  struct stat st;
  if (error.numero == EINVAL &&
      platform::Consulta(l.sistema.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode)) {
    fallo = "it is not an ordinary file";
  }
  return false;
}

bool fichedit::LeeCarga(lectura& l) {
  platform::Lector& lector = l.lector;
  // The first two bytes tell a UTF-16 file, which is decoded as it is read.
  char marca[2];
  int64_t n = 0;
  if (!lector.Lee(marca, 2, &n)) {
    error = lector.Error();
    return false;
  }
  platform::CodecUtf16::Orden orden;
  if (platform::CodecUtf16::LeeMarca(marca, n, &orden)) {
    return CargaUtf16(lector, orden == platform::CodecUtf16::Orden::kBig);
  }
  // The block holds the text and 10 bytes to spare.  The file is read to
  // its end, not only to the size it reports: a /proc file reports 0, and
  // one may grow while it is read.  Asking for one byte more than the room
  // tells whether the block must grow.
  int64_t bloque = std::max<int64_t>(lector.Tamano(), n) + 10;
  char* buf = PedirMemoria(bloque);
  if (buf == nullptr) {
    error = {ENOMEM};
    return false;
  }
  if (n > 0) std::memcpy(buf, marca, size_t(n));
  for (;;) {
    // Watched, the file is read a piece at a time, each told.
    const int64_t sitio = bloque - 10 - n + 1;
    const int64_t pide = avance ? std::min(sitio, kPiezaAvance) : sitio;
    int64_t leidos = 0;
    if (!lector.Lee(buf + n, pide, &leidos)) {
      error = lector.Error();
      LiberarMemoria(buf);
      return false;
    }
    n += leidos;
    if (avance) avance(n, lector.Tamano());
    if (leidos < pide) break;        // the end of the file
    if (n <= bloque - 10) continue;  // room for more
    const int64_t mayor = bloque + std::max<int64_t>(bloque, 64 * 1024);
    char* otro = ReubicarMemoria(buf, mayor);
    if (otro == nullptr) {
      error = {ENOMEM};
      LiberarMemoria(buf);
      return false;
    }
    buf = otro;
    bloque = mayor;
  }
  // A staged save's bytes are not what the file on disk holds.
  if (n <= kCopiaLeida && !l.hay_escalon) leidos.assign(buf, size_t(n));
  if (!Instala(buf, n, bloque)) {
    leidos.clear();
    return false;
  }
  return true;
}

int16_t fichedit::RetieneCarga(lectura& l) {
  // The file stays locked until it is saved or dropped; a shared lock
  // served only to read the file whole, and would hold up the runs that
  // write it.
  if (l.hay_escalon) {
    l.lector.Cierra();
    cerrojo.Retoma(l.recuerdo);
    return 1;
  }
  l.lector.Cede(l.sistema, &cerrojo);
  if (l.espera.compartido) cerrojo.Suelta();
  return 1;
}

int16_t fichedit::CargaMemoria(const char* datos, int64_t n) {
  fallo.clear();
  if (texto != nullptr || n < 0) return 0;
  char* buf = PedirMemoria(n + 10);
  if (buf == nullptr) return 0;
  std::memcpy(buf, datos, size_t(n));
  return Instala(buf, n, n + 10) ? 1 : 0;
}

bool fichedit::CargaUtf16(platform::Lector& lector, bool be) {
  using platform::CodecUtf16;
  CodecUtf16 codec(be ? CodecUtf16::Orden::kBig : CodecUtf16::Orden::kLittle);
  // Room for the longest text the size the file reports can make; a file
  // that grows while it is read grows the block.
  int64_t bloque =
      CodecUtf16::HuecoDecodificar(std::max<int64_t>(lector.Tamano() - 2, 0)) +
      10;
  char* buf = PedirMemoria(bloque);
  if (buf == nullptr) {
    error = {ENOMEM};
    return false;
  }
  // A MiB at a time; a small file, the common case in a batch, gets a
  // buffer of its own size.
  const int64_t kTrozo =
      std::clamp<int64_t>(lector.Tamano(), 4096, int64_t(1) << 20);
  std::string trozo(size_t(kTrozo), '\0');
  int64_t n = 0;
  for (;;) {
    int64_t leidos = 0;
    if (!lector.Lee(trozo.data(), kTrozo, &leidos)) {
      error = lector.Error();
      LiberarMemoria(buf);
      return false;
    }
    if (leidos == 0) break;
    const int64_t falta = n + CodecUtf16::HuecoDecodificar(leidos) + 10;
    if (falta > bloque) {
      const int64_t mayor = std::max(falta, bloque + bloque / 2);
      char* otro = ReubicarMemoria(buf, mayor);
      if (otro == nullptr) {
        error = {ENOMEM};
        LiberarMemoria(buf);
        return false;
      }
      buf = otro;
      bloque = mayor;
    }
    const int64_t m = codec.DecodificaTrozo(trozo.data(), leidos, buf + n);
    if (m < 0) break;
    n += m;
  }
  if (!codec.TerminaDecodificacion()) {
    fallo = NoUtf16(codec);
    error = {EILSEQ};
    LiberarMemoria(buf);
    return false;
  }
  return InstalaTexto(buf, n, bloque, true, be);
}

bool fichedit::Instala(char* buf, int64_t n, int64_t longitud_nueva) {
  platform::CodecUtf16::Orden orden;
  const bool ancho = platform::CodecUtf16::LeeMarca(buf, n, &orden);
  if (ancho && !DecodificaUtf16(orden, &buf, &n, &longitud_nueva, &fallo)) {
    error = {fallo.empty() ? ENOMEM : EILSEQ};
    LiberarMemoria(buf);
    return false;
  }
  return InstalaTexto(buf, n, longitud_nueva, ancho,
                      ancho && orden == platform::CodecUtf16::Orden::kBig);
}

bool fichedit::InstalaTexto(char* buf, int64_t n, int64_t longitud_nueva,
                            bool ancho, bool be) {
  // A NUL byte would end the text in memory and a save would silently drop
  // what follows it, so such a file is not loaded at all.
  if (std::memchr(buf, '\0', size_t(n))) {
    fallo = ancho ? "its text holds a NUL character" : "it holds a NUL byte";
    LiberarMemoria(buf);
    return false;
  }
  // Ctrl-Z ends a DOS text of bytes; in UTF-16 it is a character like any
  // other, and cutting the text there would lose the rest at the save.
  // Only a Ctrl-Z at the very end (or a run of them there) may end a text:
  // with anything after it the file is not loaded, as for a NUL.
  if (!ancho && TextoTrasCtrlZ(buf, n)) {
    fallo = "a Ctrl-Z byte has more text after it";
    LiberarMemoria(buf);
    return false;
  }
  utf16 = ancho;
  utf16_be = be;
  assert(texto == nullptr);
  largo = PreparaTexto(buf, n, !ancho, &bom, &crlf);
  texto = buf;
  longitud = longitud_nueva;
  // An empty text counts as ending with a line end, so lines added to it
  // are saved with theirs.
  ultimo = largo > 0 ? texto[largo - 1] : '\n';
  seccion.clear();
  clave.clear();
  actual = texto;
  Comprueba();
  return true;
}

int16_t fichedit::GrabaFicheroComo(const char* ruta) {
  return GrabaRutaSistema(platform::RutaSistema(ruta), ruta);
}

int16_t fichedit::GrabaFicheroPropio() {
  return GrabaRutaSistema(ruta_sistema, nombre.c_str());
}

// One save, from its target to its commit: what its steps hand on.
struct grabacion {
  grabacion(const std::string& d, clguardado& guardado)
      : destino(d), g(guardado) {}

  // The target, resolved once and handed to every step: its canonical
  // name is found the first time a step needs it, and kept.
  const platform::Destino destino;
  clguardado& g;
  int16_t r = 0;  // the save's result, when a step ends it
  // What the look at the target found: the loaded file at the same path,
  // its status, and whether the save goes over the loaded file.
  bool mismo_sitio = false;
  struct stat mirado = {};
  bool hay_mirado = false;
  bool sobre_cargado = false;
  platform::Huella cargado;
  const platform::Huella* sobre = nullptr;
  bool agrupa = false;  // the save joins the batch's group
  std::unique_ptr<platform::Escritor> guarda;
  std::optional<DescriptorModelo> modelo;
};

// A save: the steps below, each with its contract.
int16_t fichedit::GrabaRutaSistema(const std::string& destino,
                                   const char* dado) {
  error = {};
  fallo.clear();
  clguardado simple;
  grabacion s(destino, guardado != nullptr ? *guardado : simple);
  s.g.Empieza(dado, destino);
  if (texto == nullptr) return s.g.Termina(0);
  if (!MiraDestino(s) || !SinEscribir(s)) return s.r;
  PreparaEscritor(s);
  if (!AbreYEscribe(s)) return s.r;
  return Confirma(s);
}

bool fichedit::MiraDestino(grabacion& s) {
  clguardado& g = s.g;
  // A save over the loaded file that another program has changed or
  // replaced since (and that this run did not write) would lose that
  // change: it fails, and the other change is kept.
  const platform::Cerrojo::Visto visto = cerrojo.Mira(
      s.destino.Sistema(), &s.mismo_sitio, &s.mirado, &s.hay_mirado);
  s.sobre_cargado = visto != platform::Cerrojo::Visto::kOtro;
  if (visto == platform::Cerrojo::Visto::kCambiado) {
    error = {ESTALE, platform::kCambiadoEnDisco};
    s.r = g.Termina(0);
    return false;
  }
  if (!g.vedados.empty()) {
    struct stat st;
    if (platform::Consulta(s.destino.Sistema().c_str(), &st) == 0 &&
        std::find(g.vedados.begin(), g.vedados.end(),
                  platform::IdentidadDe(st)) != g.vedados.end()) {
      error = {EPERM, "it is the run's own JSON report"};
      s.r = g.Termina(0);
      return false;
    }
  }
  // Over the loaded file, the save acts only on that file: the look above
  // may be raced, so what the diff reads and what the save opens are each
  // checked to be it.  Another path than the load's may reach it through a
  // link.
  s.cargado = cerrojo.Cargado();
  if (!s.mismo_sitio) s.cargado.enlace = true;
  s.sobre = s.sobre_cargado ? &s.cargado : nullptr;
  return true;
}

bool fichedit::SinEscribir(grabacion& s) {
  clguardado& g = s.g;
  const bytes_grabados nuevos{
      [&](const std::string& ruta) {
        return MismoContenido(ruta, s.hay_mirado && ruta == s.destino.Sistema()
                                        ? &s.mirado
                                        : nullptr);
      },
      [this](std::string* copia, std::string_view* bytes) {
        if (VistaGrabada(bytes)) return true;
        if (GrabaMemoria(copia) != 1) return false;
        *bytes = *copia;
        return true;
      }};
  if (int16_t r = g.Antes(nuevos, s.destino, s.sobre,
                          acceso.con_modo    ? acceso.modo
                          : cerrojo.Conoce() ? cerrojo.Estado().st_mode & 07777
                                             : platform::PermisosNuevos());
      r >= 0) {
    if (r == 0) {
      error = g.Error();
      ExplicaNoUtf8();
    }
    s.r = r;
    return false;
  }
  if (g.antes) g.antes();
  // From here on the file may be written: the bytes the load read are
  // no longer what it holds.
  leidos.clear();
  return true;
}

void fichedit::PreparaEscritor(grabacion& s) {
  clguardado& g = s.g;
  // A batch's save joins the group, staged so that nothing of its target
  // changes before the group commits; a strict run stages every save for
  // its own commit instead.
  s.agrupa = g.agrupa && g.grupo != nullptr && g.lote == nullptr && !g.ensayo &&
             !g.diferencias;
  s.guarda = std::make_unique<platform::Escritor>(g.sincroniza);
  platform::Escritor& escritor = *s.guarda;
  if (g.lote != nullptr || s.agrupa) escritor.Escalona();
  // A grouped or strict save's temporary file has no name until its
  // commit, so that a run stopped before it leaves none.
  if ((s.agrupa && g.grupo->SinNombre()) ||
      (g.lote != nullptr && g.lote->SinNombre())) {
    escritor.SinNombre();
  }
  escritor.Anuncia(LargoEscrito(*this));
  escritor.CierraLuego(g.cierres);
  escritor.Respaldo(g.respaldo, &g.numeros_respaldo);
  // A strict run writes nothing before its commit: it leaves leftovers.
  if (g.lote == nullptr) escritor.LimpiaRestos(&g.restos);
  escritor.Comprobacion(g.ComprobadorDe(s.destino.Sistema()));
  // A file the save creates is made like the loaded one, so that a copy
  // under a new name (a backup) is open to no one the loaded file was not.
  if (cerrojo.Conoce()) {
    s.modelo.emplace(cerrojo);
    escritor.Modelo(cerrojo.Estado(), s.modelo->fd());
  }
  escritor.Acceso(acceso);
}

bool fichedit::AbreYEscribe(grabacion& s) {
  clguardado& g = s.g;
  platform::Escritor& escritor = *s.guarda;
  const bool abierto = escritor.Abre(s.destino.Sistema(), g.propios, s.sobre,
                                     s.hay_mirado ? &s.mirado : nullptr);
  g.Barrido(escritor.Quitados());
  if (!abierto) {
    error = escritor.Error();
    s.r = g.Termina(0);
    return false;
  }
  // Only a save by rename waits for the group: one into the run's own
  // output, or one written in place (whose model and old bytes would have
  // to outlive this call), is made now, after the saves held before it.
  if (s.agrupa && !escritor.PorRenombre()) {
    s.agrupa = false;
    if (g.confirma) g.confirma();
    if (g.antes) g.antes();
  }
  // Over a file whose old bytes could not be kept, a UTF-16 text found
  // half way to be no longer UTF-8 would leave the file damaged: such a
  // text is checked whole before its first byte is written.  An Escritor
  // left without Termina abandons its save.
  if ((utf16 && escritor.SinVuelta() && LineaNoUtf8(*this) != 0) ||
      !EmiteCodificado(
          *this, [&](const char* p, size_t n) { escritor.Escribe(p, n); })) {
    ExplicaNoUtf8();
    s.r = g.Termina(0);
    return false;
  }
  return true;
}

int16_t fichedit::Confirma(grabacion& s) {
  // A save into the run's own output (which has no folder of its own) is
  // output, written now, also in a strict run.
  if (s.g.lote != nullptr && s.guarda->Carpeta() >= 0)
    return ConfirmaAlFinal(s);
  if (s.agrupa) return Agrupa(std::move(s.guarda), s.sobre_cargado, &s.g);
  return ConfirmaYa(s);
}

int16_t fichedit::ConfirmaAlFinal(grabacion& s) {
  clguardado& g = s.g;
  platform::Escritor& escritor = *s.guarda;
  // The file on disk is untouched until the commit, and stays the one
  // later saves and the commit check against; its lock goes with the
  // staged save.
  if (!escritor.Prepara(false)) {
    error = escritor.Error();
    return g.Termina(0);
  }
  const int fd = s.sobre_cargado ? cerrojo.Entrega() : -1;
  if (!g.Escalona(std::move(s.guarda), s.destino, fd,
                  s.sobre_cargado ? cerrojo.Recuerda()
                                  : platform::Cerrojo::Recuerdo())) {
    error = g.Error();
    return g.Termina(0);
  }
  g.Escrito();
  return g.Termina(1);
}

int16_t fichedit::ConfirmaYa(grabacion& s) {
  clguardado& g = s.g;
  platform::Escritor& escritor = *s.guarda;
  if (!escritor.Termina()) {
    error = escritor.Error();
    return g.Termina(0);
  }
  // The file as this run left it is the one later saves compare with; the
  // lock, held from the load, is given up with the save.
  if (s.sobre_cargado) {
    if (escritor.Resultado().st_ino != 0) {
      cerrojo.Guardado(escritor.Resultado());
      cerrojo.Suelta(g.cierres);
    } else {
      cerrojo.Olvida();
    }
  }
  g.Escrito(escritor.Respaldado(), escritor.RespaldoJunto(),
            escritor.Apartados());
  return g.Termina(1);
}

int16_t fichedit::Agrupa(std::unique_ptr<platform::Escritor> e,
                         bool sobre_cargado, clguardado* g) {
  if (!e->Prepara(false)) {
    error = e->Error();
    return g->Termina(0);
  }
  // The loaded file's lock goes with the save, held until its rename; the
  // file as the save leaves it is the one a later save of the same loaded
  // text compares with (the batch's last file stays loaded).
  int bloqueo = -1;
  platform::Identidad cargado;
  std::function<void(const platform::Grupo::Hecho&)> luego;
  if (sobre_cargado) {
    bloqueo = cerrojo.Cede();
    cargado = platform::IdentidadDe(cerrojo.Estado());
    luego = [this, cargado](const platform::Grupo::Hecho& h) {
      if (h.bien && h.resultado.st_ino != 0 && cerrojo.Conoce() &&
          platform::IdentidadDe(cerrojo.Estado()) == cargado) {
        cerrojo.Guardado(h.resultado);
      }
    };
  }
  if (!g->grupo->Agrega(std::move(e), bloqueo, cargado, LargoEscrito(*this),
                        std::move(luego))) {
    error = platform::ErrorSistema::Ahora();
    return g->Termina(0);
  }
  g->Pendiente();
  return g->Termina(1);
}

int16_t fichedit::GrabaMemoria(std::string* salida) const {
  if (texto == nullptr) return 0;
  salida->clear();
  return EmiteCodificado(*this,
                         [&](const char* p, size_t n) { salida->append(p, n); })
             ? 1
             : 0;
}

bool fichedit::VistaGrabada(std::string_view* bytes) const {
  if (texto == nullptr || bom || utf16) return false;
  *bytes = std::string_view(texto, size_t(LargoGrabado(*this)));
  return true;
}

bool fichedit::MismoContenido(const std::string& ruta,
                              const struct stat* visto) const {
  if (texto == nullptr) return false;
  const int64_t tam =
      visto == nullptr
          ? platform::TamanoRegular(ruta)
          : (S_ISREG(visto->st_mode) ? int64_t(visto->st_size) : -1);
  if (tam < 0) return false;
  const int64_t total = LargoEscrito(*this);
  // A file of another size is not opened at all.
  if (tam != total) return false;
  // The loaded file, still as it was loaded: its bytes are those the load
  // read.
  if (visto != nullptr && int64_t(leidos.size()) == total && total > 0 &&
      cerrojo.Conoce() && cerrojo.Cargado().Igual(*visto)) {
    size_t hecho = 0;
    bool igual = true;
    EmiteCodificado(*this, [&](const char* p, size_t n) {
      igual = igual && hecho + n <= leidos.size() &&
              std::memcmp(p, leidos.data() + hecho, n) == 0;
      hecho += n;
    });
    return igual && hecho == leidos.size();
  }
  platform::Lector lector;
  if (!lector.Abre(ruta) || lector.Tamano() != total) return false;
  // The file a stretch at a time against the bytes as they are put out.
  constexpr int64_t kTrozo = int64_t(1) << 20;
  std::string trozo(size_t(std::min(kTrozo, std::max<int64_t>(total, 1))),
                    '\0');
  int64_t hay = 0, usado = 0;
  bool igual = true;
  EmiteCodificado(*this, [&](const char* p, size_t n) {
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
  cerrojo.Olvida();
  leidos.clear();
  acceso = {};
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

  size_t igual = Separa(linea, separador, i);
  if (igual != std::string::npos) {
    // Trailing blanks, tabs as well as spaces, are no part of the key: a
    // key is what a script can type (`Wants<TAB>=x` has the key `Wants`).
    size_t fin_clave = igual;
    while (fin_clave > i && platform::EsBlanco(linea[fin_clave - 1]))
      --fin_clave;
    clave.assign(linea, i, fin_clave - i);
  }
  return 1;
}

size_t fichedit::Separa(const std::string& l, char sep, size_t desde) {
  if (sep != ' ') return l.find(sep, desde);
  while (desde < l.size() && platform::EsBlanco(l[desde])) ++desde;
  return l.find_first_of(" \t", desde);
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

void fichedit::ExplicaNoUtf8() {
  if (!utf16) return;
  if (const int64_t linea = LineaNoUtf8(*this)) {
    fallo = "cannot be saved as UTF-16: line " + std::to_string(linea) +
            " is not UTF-8";
    error = {EILSEQ};
  }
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
