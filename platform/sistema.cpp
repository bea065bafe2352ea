#include "platform/sistema.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/sistema_interno.h"

namespace platform {

namespace {

// One system call moves at most this much, so a huge text still goes out
// in a handful of calls.
constexpr size_t kTramo = size_t(1) << 30;

// One write(2) during which SIGPIPE is held back: a pipe or FIFO whose
// reader has gone must fail the save (EPIPE), not end the run.  A SIGPIPE
// the write raised (also one that wrote part of its bytes first) is taken
// before the old mask comes back; one that was already pending stays.
ssize_t EscribeSinSigpipe(int fd, const char* p, size_t n) {
  // The pending set is read before the block, since afterwards a SIGPIPE raised by this write
  // could not be told from an older one. errno is saved right after the write because sigtimedwait
  // sets it to EAGAIN when there is nothing to take.
  sigset_t pipe, previo, pendientes;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigpending(&pendientes);
  const bool ya = sigismember(&pendientes, SIGPIPE) == 1;
  sigprocmask(SIG_BLOCK, &pipe, &previo);
  ssize_t k = ::write(fd, p, n);
  const int err = errno;
  if (!ya) {
    // A zero timeout only collects a signal that is already pending and never waits. Restoring the
    // mask with the signal still pending would deliver it and could end the process.
    const struct timespec cero = {0, 0};
    while (sigtimedwait(&pipe, nullptr, &cero) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previo, nullptr);
  errno = err;
  return k;
}

// The names of the open directory `d` ("." and ".." left out), each
// entry's read counted as a directory call; `d` is closed.
bool LeeNombres(DIR* d, std::vector<std::string>* nombres, bool cuenta = true) {
  // The listing is closed however this ends, also when memory runs out
  // while a name is kept (the allocation throws).
  struct Cierre {
    DIR* d;
    ~Cierre() {
      const int err = errno;
      ::closedir(d);
      errno = err;
    }
  } cierre{d};
  for (;;) {
    if (cuenta && Falla(Llamada::kDirectorio)) {
      errno = EIO;
      return false;
    }
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
      continue;
    }
    nombres->emplace_back(e->d_name);
  }
  return errno == 0;
}

}  // namespace

std::string ErrorSistema::Texto() const {
  if (!detalle.empty()) return detalle;
  if (motivo != nullptr) return motivo;
  // The limit that was met, so that the user knows what to raise.
  uint64_t blando = 0, duro = 0;
  if (numero == EMFILE && LimiteFicheros(&blando, &duro)) {
    return std::string(std::strerror(numero)) + " (the limit is " +
           std::to_string(blando) + " open files, ulimit -n)";
  }
  return std::strerror(numero);
}

// The hook is asked once, before the loop, so an open restarted after a signal still counts as one
// call. Lee, EscribeTodo and LeeDesde instead count each attempt.
int Abre(const char* ruta, int banderas, mode_t permisos) {
  if (Falla(Llamada::kAbre)) return -1;
  int fd;
  do fd = ::open(ruta, banderas, permisos);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// mkostemp writes the chosen name over the template's last six characters, which must be XXXXXX,
// so `*plantilla` holds the real path afterwards.
int CreaTemporal(std::string* plantilla) {
  if (Falla(Llamada::kAbre)) return -1;
  return ::mkostemp(plantilla->data(), O_CLOEXEC);
}

// May give fewer than n bytes, as read does; 0 is the end of the input. LeeDesde is the one that
// goes on until it has them all.
ssize_t Lee(int fd, void* destino, size_t n) {
  for (;;) {
    if (Falla(Llamada::kLee)) return -1;
    ssize_t k = ::read(fd, destino, std::min(n, kTramo));
    if (k >= 0 || errno != EINTR) return k;
  }
}

// Each pass moves `p` and `n` past what the system took, so a short write goes on where it
// stopped. With n = 0 no call is made or counted. After a failure, part of the bytes may already
// have been written.
bool EscribeTodo(int fd, const char* p, size_t n, bool regular) {
  while (n > 0) {
    if (Falla(Llamada::kEscribe)) return false;
    const size_t trozo = std::min(n, kTramo);
    ssize_t k =
        regular ? ::write(fd, p, trozo) : EscribeSinSigpipe(fd, p, trozo);
    if (k < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno and would repeat for ever, so it is turned into an
    // error.
    if (k == 0) errno = EIO;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

int Sincroniza(int fd) {
  if (Falla(Llamada::kSincroniza)) return -1;
  return ::fsync(fd);
}

int Renombra(const char* de, const char* a) {
  if (Falla(Llamada::kRenombra)) return -1;
  return ::rename(de, a);
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit
// the same number reopened by another thread. An injected failure closes it too, so that a test
// leaks nothing.
int Cierra(int fd) {
  if (Falla(Llamada::kCierra)) {
    ::close(fd);  // the descriptor is gone whatever the error
    errno = EIO;
    return -1;
  }
  return ::close(fd);
}

int Borra(const char* ruta) { return ::unlink(ruta); }

// Keeps errno, so it can be called between a failure and the report of its reason.
void Descarta(int fd) {
  const int err = errno;
  ::close(fd);
  errno = err;
}

int Consulta(const char* ruta, struct stat* st) {
  if (Falla(Llamada::kConsulta)) return -1;
  return ::stat(ruta, st);
}

int ConsultaEnlace(const char* ruta, struct stat* st) {
  if (Falla(Llamada::kConsulta)) return -1;
  return ::lstat(ruta, st);
}

int ConsultaAbierto(int fd, struct stat* st) {
  if (Falla(Llamada::kConsulta)) return -1;
  return ::fstat(fd, st);
}

off_t Posiciona(int fd, off_t pos, int desde) {
  if (Falla(Llamada::kPosiciona)) return -1;
  return ::lseek(fd, pos, desde);
}

int CambiaDirectorio(const char* ruta) {
  if (Falla(Llamada::kCambiaDirectorio)) return -1;
  return ::chdir(ruta);
}

// Belongs before CambiaPermisos when both are used, since a change of owner may clear the
// set-user-ID and set-group-ID bits. An id of -1 leaves that one as it is.
int CambiaDueno(int fd, uid_t uid, gid_t gid) {
  if (Falla(Llamada::kAtributos)) return -1;
  return ::fchown(fd, uid, gid);
}

int CambiaPermisos(int fd, mode_t permisos) {
  if (Falla(Llamada::kAtributos)) return -1;
  return ::fchmod(fd, permisos);
}

char* MapeaMemoria(size_t n) {
  if (Falla(Llamada::kMapea)) return nullptr;
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

void DesmapeaMemoria(void* p, size_t n) { ::munmap(p, n); }

void AconsejaPaginasGrandes(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  ::madvise(p, n, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

int Acceso(const char* ruta, int que) {
  if (Falla(Llamada::kConsulta)) return -1;
  return ::access(ruta, que);
}

int Control(int fd, int orden, int arg) { return ::fcntl(fd, orden, arg); }

bool EsTerminal(int fd) { return ::isatty(fd) == 1; }

int Columnas(int fd) {
  struct winsize w {};
  return ::ioctl(fd, TIOCGWINSZ, &w) == 0 ? int(w.ws_col) : 0;
}

// Returns 0 as well when the writer has gone or the descriptor is in error, because `revents` is
// not looked at; the read that follows tells which it was.
int EsperaDatos(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, -1);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : 0;
}

void AvisaDisco([[maybe_unused]] int fd, [[maybe_unused]] off_t desde,
                [[maybe_unused]] off_t n) {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd, desde, n, SYNC_FILE_RANGE_WRITE);
#endif
}

// Calls open directly and not through Abre, so that a test's count of opens is not moved by it.
void SincronizaDirectorio(const char* dir) {
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool LeeEnlace(const char* ruta, std::string* destino) {
  if (Falla(Llamada::kConsulta)) return false;
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(ruta, buf.data(), buf.size());
    if (n < 0) return false;
    // readlink cuts a long target without saying so and adds no NUL. Only a result shorter than
    // the buffer is known to be whole: a target of 256 bytes fills the first buffer and is read
    // again with 512.
    if (size_t(n) < buf.size()) {
      buf.resize(size_t(n));
      *destino = std::move(buf);
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// realpath allocates its result when given a null buffer, so it has to be freed here once copied.
bool RutaReal(const char* ruta, std::string* real) {
  if (Falla(Llamada::kConsulta)) return false;
  char* r = ::realpath(ruta, nullptr);
  if (r == nullptr) return false;
  *real = r;
  std::free(r);
  return true;
}

std::string DirectorioActual() {
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return std::string();
  std::string r = cwd;
  std::free(cwd);
  return r;
}

std::string CarpetaTemporal() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && t[0] != '\0' ? std::string(t) : std::string("/tmp");
}

int AbreEn(int dir, const char* nombre, int banderas, mode_t permisos) {
  if (Falla(Llamada::kAbre)) return -1;
  int fd;
  do fd = ::openat(dir, nombre, banderas, permisos);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int ConsultaEn(int dir, const char* nombre, struct stat* st, int banderas) {
  if (Falla(Llamada::kConsulta)) return -1;
  return ::fstatat(dir, nombre, st, banderas);
}

bool LeeEnlaceEn(int dir, const char* nombre, std::string* destino) {
  if (Falla(Llamada::kConsulta)) return false;
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(dir, nombre, buf.data(), buf.size());
    if (n < 0) return false;
    if (size_t(n) < buf.size()) {
      buf.resize(size_t(n));
      *destino = std::move(buf);
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

int RenombraEn(int dir, const char* de, const char* a) {
  if (Falla(Llamada::kRenombra)) return -1;
  return ::renameat(dir, de, dir, a);
}

int BorraEn(int dir, const char* nombre) { return ::unlinkat(dir, nombre, 0); }

int MiraEn(int dir, const char* nombre, struct stat* st) {
  return ::fstatat(dir, nombre, st, AT_SYMLINK_NOFOLLOW);
}

int AccesoEn(int dir, const char* nombre, int que) {
  if (Falla(Llamada::kConsulta)) return -1;
  return ::faccessat(dir, nombre, que, 0);
}

// Six letters and digits, for a name that no other file may hold yet.
std::string Sufijo(int intento) {
  static const char kLetras[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char azar[6];
  if (::getrandom(azar, sizeof azar, GRND_NONBLOCK) != ssize_t(sizeof azar)) {
    const uint64_t t = uint64_t(::time(nullptr)) * 2654435761u +
                       uint64_t(::getpid()) * 40503u + uint64_t(intento);
    for (size_t i = 0; i < sizeof azar; ++i) azar[i] = uint8_t(t >> (i * 7));
  }
  std::string sufijo;
  for (unsigned char c : azar) sufijo += kLetras[c % (sizeof kLetras - 1)];
  return sufijo;
}

bool AbiertosConRuta() {
  return AccesoEn(AT_FDCWD, "/proc/self/fd", F_OK) == 0;
}

std::string RutaDeAbierto(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool EnlaceAjeno(const struct stat& carpeta, const struct stat& enlace) {
  return (carpeta.st_mode & S_ISVTX) && (carpeta.st_mode & S_IWOTH) &&
         enlace.st_uid != ::geteuid() && enlace.st_uid != carpeta.st_uid;
}

bool EnlaceDuroAjeno(const struct stat& carpeta, const struct stat& f) {
  return (carpeta.st_mode & S_ISVTX) && (carpeta.st_mode & S_IWOTH) &&
         S_ISREG(f.st_mode) && f.st_nlink > 1 &&
         (f.st_uid != ::geteuid() || ::geteuid() == 0);
}

bool EsDelUsuario(const struct stat& st) { return st.st_uid == ::geteuid(); }

// O_EXCL must not be added here: with O_TMPFILE it forbids linking the file later, and NombraEn
// depends on that link.
int CreaSinNombreEn(int dir) {
  if (Falla(Llamada::kAbre)) return -1;
  int fd;
  do fd = ::openat(dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// linkat never replaces an existing entry, so a taken name shows as EEXIST and no other file is
// touched. `fd` stays open whatever the result, and on a failure `*nombre` holds only the last
// name tried.
int NombraEn(int fd, int dir, const std::string& base, std::string* nombre) {
  for (int intento = 0; intento < 100; ++intento) {
    *nombre = NombreOculto(base, ".varnek-", intento);
    if (EnlazaAbierto(fd, dir, nombre->c_str()) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The old file gains a second name while `nombre` stays in place, so there is no moment at which
// the entry is absent. Each try is counted as a link.
int EnlazaViejoEn(int dir, const char* nombre, const std::string& base,
                  std::string* enlace) {
  for (int intento = 0; intento < 100; ++intento) {
    *enlace = NombreOculto(base, ".varnek-old-", intento);
    if (Falla(Llamada::kEnlaza)) return -1;
    if (::linkat(dir, nombre, dir, enlace->c_str(), 0) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

namespace {
std::atomic<bool> sin_intercambio{false};
}  // namespace

void SinIntercambio(bool si) { sin_intercambio = si; }

int IntercambiaEn(int dir, const char* a, const char* b) {
  if (Falla(Llamada::kRenombra)) return -1;
  if (sin_intercambio) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(dir, a, dir, b, RENAME_EXCHANGE);
}

int RenombraNuevoEn(int dir, const char* de, const char* a) {
  if (Falla(Llamada::kRenombra)) return -1;
  if (!sin_intercambio) {
    const int r = ::renameat2(dir, de, dir, a, RENAME_NOREPLACE);
    if (r == 0 || (errno != EINVAL && errno != ENOSYS)) return r;
  }
  return ::renameat(dir, de, dir, a);
}

// Both folders must be on the same file system, or rename fails with EXDEV. An existing `a` is
// replaced in one step.
int RenombraEntre(int dir_de, const char* de, int dir_a, const char* a) {
  if (Falla(Llamada::kRenombra)) return -1;
  return ::renameat(dir_de, de, dir_a, a);
}

int SincronizaSistema(int fd) {
  if (Falla(Llamada::kSincroniza)) return -1;
  return ::syncfs(fd);
}

int CreaCarpetaPrivada(const std::string& dentro, std::string* ruta) {
  if (Falla(Llamada::kAbre)) return -1;
  std::string plantilla = dentro +
                          (dentro.empty() || dentro.back() != '/' ? "/" : "") +
                          "varnek-XXXXXX";
  if (::mkdtemp(plantilla.data()) == nullptr) return -1;
  *ruta = std::move(plantilla);
  return 0;
}

int BorraCarpeta(const char* ruta) { return ::rmdir(ruta); }

int CreaAnonimo(const char* carpeta) {
  if (Falla(Llamada::kAbre)) return -1;
  int fd;
  do fd = ::open(carpeta, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  // EOPNOTSUPP comes from a file system without O_TMPFILE, and EISDIR from a kernel that does not
  // know the flag and sees only a folder opened for writing. Other errors are final. The fallback
  // is not counted again.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string plantilla = std::string(carpeta) + "/.varnek-XXXXXX";
  fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(plantilla.c_str());
  return fd;
}

int Duplica(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void SincronizaAbierto(int dir) { ::fsync(dir); }

bool MiraDirectorioEn(int dir, std::vector<std::string>* nombres) {
  nombres->clear();
  // fdopendir takes the descriptor it is given: a copy of it, read from
  // its start.
  const int copia = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copia < 0) return false;
  DIR* d = ::fdopendir(copia);
  if (d == nullptr) {
    Descarta(copia);
    return false;
  }
  ::rewinddir(d);
  return LeeNombres(d, nombres, false);
}

int EnlazaAbierto(int fd, int dir, const char* nombre) {
  if (Falla(Llamada::kEnlaza)) return -1;
  const std::string propio = "/proc/self/fd/" + std::to_string(fd);
  int r = ::linkat(AT_FDCWD, propio.c_str(), dir, nombre, AT_SYMLINK_FOLLOW);
  // ENOENT alone can also mean that the target folder is gone, so the second way is taken only
  // when /proc/self/fd itself cannot be reached. It comes second because linking with
  // AT_EMPTY_PATH may need a privilege that the /proc way does not.
  if (r != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
    r = ::linkat(fd, "", dir, nombre, AT_EMPTY_PATH);
  }
  return r;
}

int EnlazaEn(int dir, const char* de, const char* a) {
  if (Falla(Llamada::kEnlaza)) return -1;
  return ::linkat(dir, de, dir, a, 0);
}

int PoneTiempos(int fd, const struct timespec t[2]) {
  if (Falla(Llamada::kAtributos)) return -1;
  return ::futimens(fd, t);
}

int Reserva(int fd, off_t desde, off_t n) {
  if (Falla(Llamada::kReserva)) return -1;
  int r;
  do r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, desde, n);
  while (r < 0 && errno == EINTR);
  return r;
}

int Trunca(int fd, off_t n) {
  if (Falla(Llamada::kTrunca)) return -1;
  return ::ftruncate(fd, n);
}

// pread leaves the descriptor's own position alone, so Lee and Posiciona on the same file are not
// disturbed. A result below n means that the end was reached; an error gives -1 even when some
// bytes had already been read.
ssize_t LeeDesde(int fd, char* destino, size_t n, off_t desde) {
  size_t hecho = 0;
  while (hecho < n) {
    if (Falla(Llamada::kLee)) return -1;
    ssize_t k = ::pread(fd, destino + hecho, std::min(n - hecho, kTramo),
                        desde + off_t(hecho));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    hecho += size_t(k);
  }
  return ssize_t(hecho);
}

// The lock belongs to the open file and not to the descriptor number, so a copy from Duplica
// shares it, and unlocking through either one ends it for both.
int IntentaBloquear(int fd, bool compartido) {
  if (Falla(Llamada::kBloqueo)) return -1;
  int r;
  do r = ::flock(fd, (compartido ? LOCK_SH : LOCK_EX) | LOCK_NB);
  while (r < 0 && errno == EINTR);
  return r;
}

// Keeps errno, so a lock can be given up on a failure path without losing the reason.
void Desbloquea(int fd) {
  const int err = errno;
  int r;
  do r = ::flock(fd, LOCK_UN);
  while (r < 0 && errno == EINTR);
  errno = err;
}

int64_t Monotono() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // The seconds are widened before the product, so it is worked out in 64 bits even where time_t
  // is narrower.
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Duerme(int64_t ns) {
  if (ns <= 0) return;
  // 1500000000 ns becomes 1 s and 500000000 ns. nanosleep writes the time left back into `t`, so
  // after a signal only the rest is slept.
  struct timespec t = {time_t(ns / 1000000000), long(ns % 1000000000)};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Asks for the size first and then for the names. A list that grew in between gives ERANGE and the
// loop starts over; one that shrank is cut to what was really read.
bool ListaAtributos(int fd, std::string* nombres) {
  if (Falla(Llamada::kAtributos)) return false;
  for (;;) {
    ssize_t n = ::flistxattr(fd, nullptr, 0);
    // A file system without extended attributes counts as a file that has none, so a caller
    // copying attributes need not treat it apart.
    if (n < 0) return errno == ENOTSUP ? (nombres->clear(), true) : false;
    nombres->assign(size_t(n), '\0');
    if (n == 0) return true;
    ssize_t k = ::flistxattr(fd, nombres->data(), nombres->size());
    if (k >= 0) {
      nombres->resize(size_t(k));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Works in the same two steps as ListaAtributos, but here ENOTSUP is a failure like an attribute
// that does not exist. A true result with an empty `*valor` means that the attribute is there and
// holds no bytes.
bool LeeAtributo(int fd, const char* nombre, std::string* valor) {
  if (Falla(Llamada::kAtributos)) return false;
  for (;;) {
    ssize_t n = ::fgetxattr(fd, nombre, nullptr, 0);
    if (n < 0) return false;
    valor->assign(size_t(n), '\0');
    if (n == 0) return true;
    ssize_t k = ::fgetxattr(fd, nombre, valor->data(), valor->size());
    if (k >= 0) {
      valor->resize(size_t(k));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

int PoneAtributo(int fd, const char* nombre, const std::string& valor) {
  if (Falla(Llamada::kAtributos)) return -1;
  // Flag 0 creates the attribute or replaces its value. The length is passed along, so a value may
  // hold NUL bytes.
  return ::fsetxattr(fd, nombre, valor.data(), valor.size(), 0);
}

int QuitaAtributo(int fd, const char* nombre) {
  if (Falla(Llamada::kAtributos)) return -1;
  return ::fremovexattr(fd, nombre);
}

bool LimiteFicheros(uint64_t* blando, uint64_t* duro) {
  if (Falla(Llamada::kLimite)) return false;
  struct rlimit r;
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  *blando = r.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(r.rlim_cur);
  *duro = r.rlim_max == RLIM_INFINITY ? UINT64_MAX : uint64_t(r.rlim_max);
  return true;
}

uint64_t AlzaLimiteFicheros() {
  uint64_t blando = 0, duro = 0;
  if (!LimiteFicheros(&blando, &duro)) return kFicherosSupuestos;
  const uint64_t meta = std::min(duro, std::max(blando, kTopeFicheros));
  if (meta <= blando || Falla(Llamada::kLimite)) return blando;
  struct rlimit r;
  r.rlim_cur = rlim_t(meta);
  r.rlim_max = duro == UINT64_MAX ? RLIM_INFINITY : rlim_t(duro);
  return ::setrlimit(RLIMIT_NOFILE, &r) == 0 ? meta : blando;
}

int Tuberia(int fds[2]) {
  if (Falla(Llamada::kAbre)) return -1;
  // Close-on-exec is set in the same step that makes the pipe, so a program started meanwhile by
  // another thread cannot inherit an end and keep the reader from seeing the end of the data.
  return ::pipe2(fds, O_CLOEXEC);
}

int Lanza(const std::vector<std::string>& palabras, int entrada, int salida,
          int error, pid_t* pid, const std::vector<int>& heredados) {
  if (palabras.empty()) return EINVAL;
  if (Falla(Llamada::kLanza)) return EIO;
  std::vector<char*> argv;
  for (const std::string& p : palabras)
    argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  if (int e = ::posix_spawn_file_actions_init(&acciones); e != 0) return e;
  int e = ::posix_spawn_file_actions_adddup2(&acciones, entrada, 0);
  if (e == 0) e = ::posix_spawn_file_actions_adddup2(&acciones, salida, 1);
  if (e == 0) e = ::posix_spawn_file_actions_adddup2(&acciones, error, 2);
  // A descriptor duplicated onto its own number loses its close-on-exec
  // mark in the child alone.
  for (int fd : heredados) {
    if (e == 0) e = ::posix_spawn_file_actions_adddup2(&acciones, fd, fd);
  }
  // The command starts with the signals' default actions, whatever this
  // process ignores (SIGXFSZ, SIGPIPE held back by a write).
  posix_spawnattr_t atributos;
  if (e == 0) e = ::posix_spawnattr_init(&atributos);
  if (e == 0) {
    sigset_t todas, ninguna;
    sigfillset(&todas);
    sigemptyset(&ninguna);
    e = ::posix_spawnattr_setsigdefault(&atributos, &todas);
    if (e == 0) e = ::posix_spawnattr_setsigmask(&atributos, &ninguna);
    if (e == 0) {
      e = ::posix_spawnattr_setflags(
          &atributos, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (e == 0) {
      e = ::posix_spawnp(pid, argv[0], &acciones, &atributos, argv.data(),
                         environ);
    }
    ::posix_spawnattr_destroy(&atributos);
  }
  ::posix_spawn_file_actions_destroy(&acciones);
  return e;
}

// Gives the raw status, to be read with WIFEXITED, WEXITSTATUS and the like. It succeeds once for
// a process, since waiting also removes its entry from the system.
int EsperaHijo(pid_t pid) {
  int estado = 0;
  for (;;) {
    if (::waitpid(pid, &estado, 0) == pid) return estado;
    if (errno != EINTR) return -1;
  }
}

int Sondea(struct pollfd* fds, int n) {
  int r;
  do r = ::poll(fds, nfds_t(n), -1);
  while (r < 0 && errno == EINTR);
  return r;
}

bool SeleccionaDisco(int) { return true; }

mode_t Mascara() {
  mode_t mascara = ::umask(0);
  ::umask(mascara);
  return mascara;
}

// On a failure part way through, `*nombres` may hold the names read up to then.
bool ListaDirectorio(const char* dir, std::vector<std::string>* nombres) {
  nombres->clear();
  if (Falla(Llamada::kDirectorio)) return false;
  DIR* d = ::opendir(dir);
  if (d == nullptr) return false;
  return LeeNombres(d, nombres);
}

bool BuscaUsuario(const char* nombre, uid_t* uid, gid_t* gid) {
  std::vector<char> sitio(16384);
  struct passwd pw;
  struct passwd* hallado = nullptr;
  const int e = ::getpwnam_r(nombre, &pw, sitio.data(), sitio.size(), &hallado);
  errno = hallado == nullptr ? e : 0;
  if (hallado == nullptr) return false;
  *uid = pw.pw_uid;
  *gid = pw.pw_gid;
  return true;
}

bool BuscaGrupo(const char* nombre, gid_t* gid) {
  std::vector<char> sitio(16384);
  struct group gr;
  struct group* hallado = nullptr;
  const int e = ::getgrnam_r(nombre, &gr, sitio.data(), sitio.size(), &hallado);
  errno = hallado == nullptr ? e : 0;
  if (hallado == nullptr) return false;
  *gid = gr.gr_gid;
  return true;
}

bool LeeEntorno(const char* nombre, std::string* valor) {
  const char* v = std::getenv(nombre);
  if (v == nullptr) return false;
  *valor = v;
  return true;
}

}  // namespace platform
