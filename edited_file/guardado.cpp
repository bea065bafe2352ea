#include "edited_file/guardado.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "edited_file/diferencias.h"
#include "edited_file/memoria.h"
#include "platform/comprobador.h"
#include "platform/destino.h"
#include "platform/ficheros.h"
#include "platform/sistema.h"
#include "platform/utf16.h"

namespace {

// A block of the memory functions, released with its holder.
struct Bloque {
  char* p = nullptr;
  Bloque() = default;
  Bloque(const Bloque&) = delete;
  Bloque& operator=(const Bloque&) = delete;
  ~Bloque() { LiberarMemoria(p); }
};

// The bytes of the regular file `ruta`, read whole into `*bloque` and
// shown by `*bytes`: 1.  0 when there is no such file, which the diff
// creates; 2 when it is no regular file (a device, a FIFO), which a diff
// shows against nothing; -1 with the reason in `*error` when it cannot be
// read, when memory runs out, or when the file changed size while it was
// read (another program cut it short or added to it: a diff against those
// bytes would not be true).
//
// The file is read, never mapped: a mapping of a file that another program
// cuts short, or whose pages cannot be read from the disk, raises SIGBUS
// when it is touched and ends the run; a read fails or ends early instead.
// The memory functions give the block, so a file of hundreds of megabytes
// costs no zero-filling and takes huge pages.
//
// With `cargado` (a save over the loaded file), the file opened must be
// that one as it was loaded: another file put in its place is not read
// (its bytes would show in the diff), and the save fails as changed on
// disk.
int VeEntero(const std::string& ruta, const platform::Huella* cargado,
             Bloque* bloque, std::string_view* bytes,
             platform::ErrorSistema* error) {
  platform::Lector lector;
  if (!lector.Abre(ruta)) {
    const int e = lector.Error().numero;
    if (cargado != nullptr) {
      *error = {ESTALE, platform::kCambiadoEnDisco};
      return -1;
    }
    if (e == ENOENT || e == ENOTDIR) return 0;
    if (e == EISDIR || e == EINVAL) return 2;
    *error = lector.Error();
    return -1;
  }
  if (cargado != nullptr && !cargado->Igual(lector.Estado())) {
    *error = {ESTALE, platform::kCambiadoEnDisco};
    return -1;
  }
  // Read to the end, not to the size the file reports (0 for /proc): one
  // byte of room more than that size tells the end from a fuller file.
  int64_t longitud = std::max<int64_t>(lector.Tamano() + 1, int64_t(64) << 10);
  int64_t hay = 0;
  for (;;) {
    char* mayor = ReubicarMemoria(bloque->p, longitud);
    if (mayor == nullptr) {
      *error = {ENOMEM};
      return -1;
    }
    bloque->p = mayor;
    int64_t n = 0;
    if (!lector.Lee(bloque->p + hay, longitud - hay, &n)) {
      *error = lector.Error();
      return -1;
    }
    hay += n;
    if (hay < longitud) break;  // Lee stops short only at the end
    longitud *= 2;
  }
  if (lector.Tamano() != 0 && hay != lector.Tamano()) {
    *error = {ESTALE, "it changed while it was read"};
    return -1;
  }
  *bytes = std::string_view(bloque->p, size_t(hay));
  return 1;
}

}  // namespace

const std::string* clguardado::Pendiente(const char* ruta) const {
  return PendienteSistema(platform::Destino(platform::RutaSistema(ruta)));
}

const std::string* clguardado::PendienteSistema(
    const platform::Destino& destino) const {
  if (pendientes_.empty()) return nullptr;
  auto p = pendientes_.find(destino.Canonica());
  return p == pendientes_.end() ? nullptr : &p->second;
}

bool clguardado::Escalonado(const platform::Destino& destino, int* fd,
                            platform::Cerrojo::Recuerdo* r) const {
  if (lote == nullptr || escalones_.empty()) return false;
  auto p = escalones_.find(destino.Canonica());
  if (p == escalones_.end()) return false;
  *fd = lote->Entrada(p->second.indice).AbrePreparado();
  *r = p->second.recuerdo;
  return true;
}

bool clguardado::Escalona(std::unique_ptr<platform::Escritor> e,
                          const platform::Destino& destino, int cerrojo,
                          const platform::Cerrojo::Recuerdo& r) {
  const std::string& clave = destino.Canonica();
  auto p = escalones_.find(clave);
  bool bien;
  if (p != escalones_.end()) {
    // The first save's record stands: the target as it was before the run.
    bien = lote->Reemplaza(p->second.indice, std::move(e), cerrojo);
  } else {
    const size_t i = lote->Cuantos();
    bien = lote->Agrega(std::move(e), cerrojo);
    if (bien) escalones_[clave] = {i, r};
  }
  if (!bien) error_ = platform::ErrorSistema::Ahora();
  ultimo_.escalonado = bien;
  return bien;
}

// The staged bytes of `destino` read whole into `*bytes`: 1; 0 when none
// is staged; -1 with error_ when they cannot be read.
int clguardado::LeeEscalonado(const platform::Destino& destino,
                              std::string* bytes) {
  int fd = -1;
  platform::Cerrojo::Recuerdo r;
  if (!Escalonado(destino, &fd, &r)) return 0;
  platform::Lector lector;
  if (fd < 0 || !lector.AbreDescriptor(fd)) {
    error_ = fd < 0 ? platform::ErrorSistema::Ahora() : lector.Error();
    return -1;
  }
  bytes->resize(size_t(lector.Tamano()));
  int64_t n = 0;
  if (!lector.Lee(bytes->data(), lector.Tamano(), &n)) {
    error_ = lector.Error();
    return -1;
  }
  bytes->resize(size_t(n));
  return 1;
}

const platform::Comprobador* clguardado::ComprobadorDe(
    const std::string& sistema) const {
  for (const auto& [glob, c] : comprobadores) {
    if (platform::CoincideGlob(glob, sistema)) return c;
  }
  return comprobador;
}

void clguardado::Empieza(const char* ruta, const std::string& sistema) {
  ultimo_ = Registro();
  ultimo_.intentado = true;
  ultimo_.destino = ruta;
  sistema_ = sistema;
  error_ = {};
}

int16_t clguardado::Antes(const bytes_grabados& nuevos,
                          const platform::Destino& destino,
                          const platform::Huella* cargado,
                          mode_t permisos_nuevos) {
  const std::string& sistema = destino.Sistema();
  nuevo_.clear();
  diff_.clear();
  permisos_nuevos_ = permisos_nuevos;
  auto pendiente =
      ensayo ? pendientes_.find(destino.Canonica()) : pendientes_.end();
  // A staged save of the target is what it holds for this run: the new
  // bytes are compared with those, not with the disk's.
  std::string escalonado;
  const int hay_escalon = LeeEscalonado(destino, &escalonado);
  if (hay_escalon < 0) return Termina(0);
  if (!ensayo && !diferencias && hay_escalon == 0) {
    // The common case compares as it reads, holding no second copy.
    return nuevos.iguales(sistema) ? Termina(1) : -1;
  }
  // A dry run without diffs needs no copy of the old bytes either.
  if (pendiente == pendientes_.end() && !diferencias && hay_escalon == 0 &&
      nuevos.iguales(sistema)) {
    return Termina(1);
  }
  // The new bytes are the text itself where nothing is put in front of it
  // or encoded.  A UTF-16 text that is no longer UTF-8 cannot be written.
  std::string_view nuevo;
  if (!nuevos.da(&nuevo_, &nuevo)) return Termina(0);
  if (hay_escalon == 1) {
    if (diferencias ? Compara(Previo::kFichero, escalonado, nuevo)
                    : escalonado == nuevo) {
      return Termina(1);
    }
  } else if (pendiente != pendientes_.end()) {
    if (diferencias ? Compara(Previo::kFichero, pendiente->second, nuevo)
                    : pendiente->second == nuevo) {
      return Termina(1);
    }
  } else if (diferencias) {
    // The old bytes are held only until the diff is made, before the
    // write replaces them.
    Bloque leidos;
    std::string_view viejo;
    // A diff that cannot know the old bytes would not be true: the save
    // fails instead.
    const int hay = VeEntero(sistema, cargado, &leidos, &viejo, &error_);
    if (hay < 0) return Termina(0);
    const Previo previo = hay == 1   ? Previo::kFichero
                          : hay == 0 ? Previo::kNinguno
                                     : Previo::kOtro;
    if (Compara(previo, viejo, nuevo)) return Termina(1);
  }
  if (!ensayo) return -1;
  if (!platform::SePuedeEscribir(sistema)) {
    error_ = platform::ErrorSistema::Ahora();
    return Termina(0);
  }
  // A dry run checks the text it previews as the save would check it, so
  // that a plan finds what the save would refuse.
  if (const platform::Comprobador* c = ComprobadorDe(sistema);
      c != nullptr && !Comprueba(*c, sistema, nuevo)) {
    return Termina(0);
  }
  Cambia();
  pendientes_[destino.Canonica()] =
      nuevo.data() == nuevo_.data() ? std::move(nuevo_) : std::string(nuevo);
  nuevo_.clear();
  return Termina(1);
}

bool clguardado::Comprueba(const platform::Comprobador& c,
                           const std::string& sistema, std::string_view texto) {
  // An unnamed file of mode 0600: no other user can reach it, by name or
  // otherwise, and nothing is left behind.
  std::string carpeta;
  if (!platform::LeeEntorno("TMPDIR", &carpeta) || carpeta.empty()) {
    carpeta = "/tmp";
  }
  const int fd = platform::CreaAnonimo(carpeta.c_str());
  if (fd < 0 || !platform::EscribeTodo(fd, texto.data(), texto.size(), true)) {
    error_ = platform::ErrorSistema::Ahora();
    if (fd >= 0) platform::Cierra(fd);
    return false;
  }
  const size_t barra = sistema.rfind('/');
  const std::string nombre =
      barra == std::string::npos ? sistema : sistema.substr(barra + 1);
  std::string dicho;
  const bool aceptado = c.AceptaDescriptor(fd, nombre, &dicho);
  platform::Cierra(fd);
  if (!aceptado) error_ = {ECANCELED, nullptr, dicho};
  return aceptado;
}

bool clguardado::Compara(Previo previo, std::string_view viejo,
                         std::string_view nuevo) {
  // A UTF-16 file shows as its UTF-8 text, the text the script edited;
  // whether the save changes it is still a matter of its bytes.
  std::string viejo_texto, nuevo_texto;
  std::string_view v = viejo, n = nuevo;
  bool decodificado = false;
  if (platform::CodecUtf16::TextoDe(viejo, &viejo_texto)) {
    v = viejo_texto;
    decodificado = true;
  }
  if (platform::CodecUtf16::TextoDe(nuevo, &nuevo_texto)) {
    n = nuevo_texto;
    decodificado = true;
  }
  // The header names the file as the system takes its path (a script's
  // "\" as "/"), so that patch finds it.  A file the save makes is
  // created by the diff with the bits the save gives it, also when it is
  // empty.
  if (previo == Previo::kNinguno) {
    diff_ = DiferenciaCreacion(sistema_, n, permisos_nuevos_);
    return false;
  }
  diff_ = DiferenciaUnificada(sistema_, v, n);
  // The diff of the bytes themselves is empty exactly when they are equal.
  if (previo == Previo::kOtro) return false;
  return decodificado ? viejo == nuevo : diff_.empty();
}

void clguardado::Escrito(const std::string& respaldo, bool junto,
                         const std::vector<std::string>& apartados) {
  ultimo_.respaldo = respaldo;
  ultimo_.respaldo_junto = junto;
  ultimo_.apartados = apartados;
  Cambia();
}

void clguardado::Cambia() {
  ultimo_.cambiado = true;
  if (!diferencias) return;
  if (salida) {
    salida(diff_);
  } else {
    std::fwrite(diff_.data(), 1, diff_.size(), stdout);
  }
  diff_.clear();
}

int16_t clguardado::Termina(int16_t r) {
  ultimo_.hecho = r == 1;
  return r;
}
