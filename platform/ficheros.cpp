#include "platform/ficheros.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// The directory part of `ruta` as the system takes it.
std::string Directorio(const std::string& ruta) {
  size_t barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

mode_t PermisosNuevos() { return 0666 & ~Mascara(); }

// A temporary file that cannot be made for one of these reasons may still
// be written in place; any other reason (a missing directory, a full disk)
// fails the save.
bool SePuedeEnSitio(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG ||
         err == EEXIST;
}

}  // namespace

std::string RutaSistema(const char* ruta) {
  std::string r = ruta;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

bool SeleccionaDisco(int) { return true; }

// --- Lector ---------------------------------------------------------------

Lector::~Lector() { Cierra(); }

bool Lector::Abre(const std::string& ruta) {
  Cierra();
  error_ = {};
  struct stat st;
  fd_ = AbreRegular(ruta.c_str(), &st);
  if (fd_ < 0) return Falla();
  tamano_ = st.st_size;
  return true;
}

bool Lector::Falla() {
  error_ = ErrorSistema::Ahora();
  return false;
}

bool Lector::Lee(char* destino, int64_t max, int64_t* leidos) {
  int64_t total = 0;
  *leidos = 0;
  if (fd_ < 0) return false;
  while (total < max) {
    ssize_t k = platform::Lee(fd_, destino + total, size_t(max - total));
    if (k < 0) return Falla();
    if (k == 0) break;
    total += k;
  }
  *leidos = total;
  return true;
}

bool Lector::Mapea(std::string_view* bytes) {
  *bytes = {};
  if (fd_ < 0) return false;
  if (tamano_ == 0) return true;
  if (mapa_ == nullptr) {
    mapa_ = platform::Mapea(fd_, size_t(tamano_));
    if (mapa_ == nullptr) return Falla();
  }
  *bytes = std::string_view(mapa_, size_t(tamano_));
  return true;
}

void Lector::Cierra() {
  if (mapa_ != nullptr) platform::Desmapea(mapa_, size_t(tamano_));
  mapa_ = nullptr;
  if (fd_ >= 0) platform::Cierra(fd_);
  fd_ = -1;
  tamano_ = 0;
}

// --- Escritor -------------------------------------------------------------

Escritor::~Escritor() { Abandona(); }

bool Escritor::Abre(const std::string& ruta, const std::vector<int>& propios) {
  Abandona();
  error_ = false;
  error_sistema_ = {};
  escritos_ = avisados_ = 0;
  buf_.clear();
  buf_.reserve(kBloque);
  if (ruta.empty()) return false;

  struct stat st;
  if (!propios.empty() && Consulta(ruta.c_str(), &st) == 0) {
    for (int fd : propios) {
      struct stat suyo;
      if (fd >= 0 && ConsultaAbierto(fd, &suyo) == 0 &&
          IdentidadDe(suyo) == IdentidadDe(st)) {
        fd_ = fd;
        prestado_ = true;
        regular_ = S_ISREG(st.st_mode);
        return true;
      }
    }
  }
  std::string destino = ruta;
  bool existe = ConsultaEnlace(ruta.c_str(), &st) == 0;
  if (!existe && errno != ENOENT) return Falla();
  if (existe && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(ruta.c_str(), nullptr);
    // A dangling link: opening through it creates the file it names.
    if (real == nullptr) return AbreEnSitio(ruta);
    destino = real;
    std::free(real);
    existe = Consulta(destino.c_str(), &st) == 0;
    if (!existe && errno != ENOENT) return Falla();
  }
  // A rename would split a hard link, could not replace a device, and
  // would overrule a file the user may not write.
  if (existe && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
    return AbreEnSitio(destino);
  }
  if (existe && Acceso(destino.c_str(), W_OK) != 0) {
    if (errno == EACCES || errno == EROFS || errno == ETXTBSY) {
      return AbreEnSitio(destino);
    }
    return Falla();
  }
  if (AbreTemporal(destino, existe ? &st : nullptr)) return true;
  if (SePuedeEnSitio(errno)) return AbreEnSitio(destino);
  return Falla();
}

bool Escritor::Falla() {
  if (error_sistema_.numero == 0) error_sistema_ = ErrorSistema::Ahora();
  return false;
}

bool Escritor::AbreEnSitio(const std::string& ruta) {
  // O_NONBLOCK only for the open (a FIFO without a reader is refused
  // instead of waited for); writes block as usual.
  int fd = platform::Abre(ruta.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK,
                          0666);
  if (fd < 0) return Falla();
  struct stat st;
  int banderas = Control(fd, F_GETFL);
  if (ConsultaAbierto(fd, &st) != 0 || banderas < 0 ||
      Control(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) {
    Falla();
    platform::Cierra(fd);
    return false;
  }
  fd_ = fd;
  regular_ = S_ISREG(st.st_mode);
  return true;
}

bool Escritor::AbreTemporal(const std::string& destino,
                            const struct stat* previo) {
  size_t barra = destino.rfind('/');
  std::string dir =
      barra == std::string::npos ? "" : destino.substr(0, barra + 1);
  std::string base =
      barra == std::string::npos ? destino : destino.substr(barra + 1);
  // A file name holds at most 255 bytes on the usual file systems; a long
  // target name is cut in the temporary name rather than losing the
  // temporary file (a save in place can lose the old content).
  constexpr size_t kMaxNombre = 255;
  constexpr size_t kMarca = sizeof(".") - 1 + sizeof(".varnek-XXXXXX") - 1;
  if (base.size() + kMarca > kMaxNombre) base.resize(kMaxNombre - kMarca);
  std::string nombre = dir + "." + base + ".varnek-XXXXXX";
  int fd = CreaTemporal(&nombre);
  if (fd < 0) return false;

  // The new file takes the old one's owner and permission bits; when the
  // owner cannot be kept, the caller writes in place instead.
  bool bien = true;
  if (previo != nullptr) {
    struct stat st;
    bien = ConsultaAbierto(fd, &st) == 0;
    if (bien && (st.st_uid != previo->st_uid || st.st_gid != previo->st_gid)) {
      bien = CambiaDueno(fd, previo->st_uid, previo->st_gid) == 0;
    }
  }
  mode_t permisos = previo ? previo->st_mode & 07777 : PermisosNuevos();
  bien = bien && CambiaPermisos(fd, permisos) == 0;
  if (!bien) {
    int err = errno;
    Borra(nombre.c_str());
    platform::Cierra(fd);
    errno = err == 0 ? EPERM : err;
    return false;
  }
  fd_ = fd;
  regular_ = true;
  destino_ = destino;
  temporal_ = nombre;
  return true;
}

void Escritor::Escribe(const char* datos, size_t n) {
  if (fd_ < 0 || error_ || n == 0) return;
  if (buf_.size() + n > kBloque) {
    if (!Vacia()) {
      error_ = true;
      Falla();
      return;
    }
    if (n >= kBloque) {
      error_ = !Pone(datos, n);
      if (error_) Falla();
      return;
    }
  }
  buf_.insert(buf_.end(), datos, datos + n);
}

bool Escritor::Vacia() {
  bool bien = Pone(buf_.data(), buf_.size());
  buf_.clear();
  return bien;
}

// Writes in stretches of kTramoDisco and has the disk start on each one at
// once (sync_file_range only starts the writing and waits for nothing), so
// that the copy into the page cache and the disk's work overlap instead of
// the whole wait falling on Termina's fsync.  Only a hint: its failure
// changes nothing, and the fsync still decides the result.
bool Escritor::Pone(const char* datos, size_t n) {
  while (n > 0) {
    size_t trozo = std::min(n, size_t(kTramoDisco));
    if (!EscribeTodo(fd_, datos, trozo)) return false;
    datos += trozo;
    n -= trozo;
    escritos_ += int64_t(trozo);
    if (sincroniza_ && regular_ && escritos_ - avisados_ >= kTramoDisco) {
      AvisaDisco(fd_, avisados_, escritos_ - avisados_);
      avisados_ = escritos_;
    }
  }
  return true;
}

bool Escritor::Termina() {
  if (fd_ < 0) return false;
  bool bien = !error_ && Vacia();
  if (bien && regular_ && sincroniza_ && Sincroniza(fd_) != 0) bien = false;
  if (!bien) Falla();
  if (!prestado_ && platform::Cierra(fd_) != 0 && bien) bien = Falla();
  fd_ = -1;
  prestado_ = false;
  if (!temporal_.empty()) {
    if (bien && Renombra(temporal_.c_str(), destino_.c_str()) != 0) {
      bien = Falla();
    }
    if (bien) {
      if (sincroniza_) SincronizaDirectorio(Directorio(destino_).c_str());
    } else {
      Borra(temporal_.c_str());
    }
    temporal_.clear();
  }
  return bien;
}

void Escritor::Abandona() {
  if (fd_ >= 0 && !prestado_) platform::Cierra(fd_);
  fd_ = -1;
  prestado_ = false;
  if (!temporal_.empty()) Borra(temporal_.c_str());
  temporal_.clear();
  buf_.clear();
}

}  // namespace platform
