#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// Test hook state: inert (fallo 0) in every normal run.
struct Plan {
  long fallo = 0;
  long llamadas = 0;
};
Plan planes[6];

bool Falla(Operacion op) {
  Plan& p = planes[static_cast<int>(op)];
  ++p.llamadas;
  if (p.fallo <= 0 || p.llamadas != p.fallo) return false;
  errno = op == Operacion::kWrite ? ENOSPC : EIO;
  return true;
}

int Abrir(const char* ruta, int modo, mode_t permisos) {
  if (Falla(Operacion::kOpen)) return -1;
  int fd;
  do fd = ::open(ruta, modo, permisos);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int CreaTemporal(std::string* plantilla) {
  if (Falla(Operacion::kOpen)) return -1;
  return ::mkostemp(plantilla->data(), O_CLOEXEC);
}

int Cerrar(int fd) {
  if (Falla(Operacion::kClose)) {
    ::close(fd);  // the descriptor is gone whatever the error
    return -1;
  }
  return ::close(fd);
}

int Sincroniza(int fd) {
  if (Falla(Operacion::kFsync)) return -1;
  return ::fsync(fd);
}

int Renombra(const std::string& de, const std::string& a) {
  if (Falla(Operacion::kRename)) return -1;
  return ::rename(de.c_str(), a.c_str());
}

// One system call moves at most this much, so a huge text still goes out
// (and comes in) in a handful of calls.
constexpr size_t kTramo = size_t(1) << 30;

// One write(2) during which SIGPIPE is held back: a pipe or FIFO whose
// reader has gone must fail the save (EPIPE), not end the run.  A SIGPIPE
// the write raised (also one that wrote part of its bytes first) is taken
// before the old mask comes back; one that was already pending stays.
ssize_t EscribeSinSigpipe(int fd, const char* p, size_t n) {
  sigset_t pipe, previo, pendientes;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigpending(&pendientes);
  const bool ya = sigismember(&pendientes, SIGPIPE) == 1;
  sigprocmask(SIG_BLOCK, &pipe, &previo);
  ssize_t k = ::write(fd, p, n);
  const int err = errno;
  if (!ya) {
    const struct timespec cero = {0, 0};
    while (sigtimedwait(&pipe, nullptr, &cero) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previo, nullptr);
  errno = err;
  return k;
}

bool EscribeTodo(int fd, const char* p, size_t n) {
  while (n > 0) {
    if (Falla(Operacion::kWrite)) return false;
    ssize_t k = EscribeSinSigpipe(fd, p, std::min(n, kTramo));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

// Best effort, so that the rename itself survives a crash; its failure
// cannot harm the saved file and is not reported.
void SincronizaDirectorio(const std::string& ruta) {
  size_t barra = ruta.rfind('/');
  std::string dir = barra == std::string::npos ? "." : ruta.substr(0, barra);
  if (dir.empty()) dir = "/";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

mode_t PermisosNuevos() {
  mode_t mascara = ::umask(0);
  ::umask(mascara);
  return 0666 & ~mascara;
}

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

bool CambiaDirectorio(const char* ruta) {
  return ::chdir(RutaSistema(ruta).c_str()) == 0;
}

bool SeleccionaDisco(int) { return true; }

void FallarEn(Operacion op, long k) {
  Plan& p = planes[static_cast<int>(op)];
  p.fallo = k > 0 ? k : 0;
  p.llamadas = 0;
}

long Llamadas(Operacion op) { return planes[static_cast<int>(op)].llamadas; }

// --- Lector ---------------------------------------------------------------

Lector::~Lector() { Cierra(); }

bool Lector::Abre(const std::string& ruta) {
  Cierra();
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
  // right after anyway.
  int fd = Abrir(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Cerrar(fd);
    return false;
  }
  fd_ = fd;
  tamano_ = st.st_size;
  return true;
}

bool Lector::Lee(char* destino, int64_t max, int64_t* leidos) {
  int64_t total = 0;
  *leidos = 0;
  if (fd_ < 0) return false;
  while (total < max) {
    if (Falla(Operacion::kRead)) return false;
    size_t pide = size_t(std::min<int64_t>(max - total, int64_t(kTramo)));
    ssize_t k = ::read(fd_, destino + total, pide);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    if (k == 0) break;
    total += k;
  }
  *leidos = total;
  return true;
}

void Lector::Cierra() {
  if (fd_ >= 0) Cerrar(fd_);
  fd_ = -1;
  tamano_ = 0;
}

// --- Escritor -------------------------------------------------------------

Escritor::~Escritor() { Abandona(); }

bool Escritor::Abre(const std::string& ruta) {
  Abandona();
  error_ = false;
  escritos_ = avisados_ = 0;
  buf_.clear();
  buf_.reserve(kBloque);
  if (ruta.empty()) return false;

  std::string destino = ruta;
  struct stat st;
  bool existe = ::lstat(ruta.c_str(), &st) == 0;
  if (existe && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(ruta.c_str(), nullptr);
    // A dangling link: opening through it creates the file it names.
    if (real == nullptr) return AbreEnSitio(ruta);
    destino = real;
    std::free(real);
    existe = ::stat(destino.c_str(), &st) == 0;
  }
  // A rename would split a hard link, could not replace a device, and
  // would overrule a file the user may not write.
  if (existe && (!S_ISREG(st.st_mode) || st.st_nlink > 1 ||
                 ::access(destino.c_str(), W_OK) != 0)) {
    return AbreEnSitio(destino);
  }
  if (AbreTemporal(destino, existe ? &st : nullptr)) return true;
  if (SePuedeEnSitio(errno)) return AbreEnSitio(destino);
  return false;
}

bool Escritor::AbreEnSitio(const std::string& ruta) {
  // O_NONBLOCK only for the open (a FIFO without a reader is refused
  // instead of waited for); writes block as usual.
  int fd = Abrir(ruta.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat st;
  int banderas = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || banderas < 0 ||
      ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) {
    Cerrar(fd);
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
    bien = ::fstat(fd, &st) == 0;
    if (bien && (st.st_uid != previo->st_uid || st.st_gid != previo->st_gid)) {
      bien = ::fchown(fd, previo->st_uid, previo->st_gid) == 0;
    }
  }
  mode_t permisos = previo ? previo->st_mode & 07777 : PermisosNuevos();
  bien = bien && ::fchmod(fd, permisos) == 0;
  if (!bien) {
    int err = errno;
    ::unlink(nombre.c_str());
    Cerrar(fd);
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
      return;
    }
    if (n >= kBloque) {
      error_ = !Pone(datos, n);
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
#ifdef SYNC_FILE_RANGE_WRITE
    if (sincroniza_ && regular_ && escritos_ - avisados_ >= kTramoDisco) {
      ::sync_file_range(fd_, avisados_, escritos_ - avisados_,
                        SYNC_FILE_RANGE_WRITE);
      avisados_ = escritos_;
    }
#endif
  }
  return true;
}

bool Escritor::Termina() {
  if (fd_ < 0) return false;
  bool bien = !error_ && Vacia();
  if (bien && regular_ && sincroniza_ && Sincroniza(fd_) != 0) bien = false;
  if (Cerrar(fd_) != 0) bien = false;
  fd_ = -1;
  if (!temporal_.empty()) {
    if (bien && Renombra(temporal_, destino_) != 0) bien = false;
    if (bien) {
      if (sincroniza_) SincronizaDirectorio(destino_);
    } else {
      ::unlink(temporal_.c_str());
    }
    temporal_.clear();
  }
  return bien;
}

void Escritor::Abandona() {
  if (fd_ >= 0) Cerrar(fd_);
  fd_ = -1;
  if (!temporal_.empty()) ::unlink(temporal_.c_str());
  temporal_.clear();
  buf_.clear();
}

}  // namespace platform
