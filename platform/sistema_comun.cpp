// The seam's parts that are the same on every system: the test hooks and
// the names of hidden temporary files.  The calls themselves are in
// sistema.cpp (POSIX) and sistema_win.cpp (Windows).
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/sistema.h"
#include "platform/sistema_interno.h"

namespace platform {

namespace {

// Test hook state: inert (fallo 0, no action) in every normal run.  The
// count is atomic: the closers and the batch's group commit make calls on
// their own threads.  The plan itself is set by a test while no other
// thread calls.
struct Plan {
  long fallo = 0;
  std::atomic<long> llamadas = 0;
  long accion_en = 0;  // the call before which `accion` runs
  std::function<void()> accion;
};
Plan planes[kNumLlamadas];

}  // namespace

bool Falla(Llamada l) {
  Plan& p = planes[static_cast<int>(l)];
  const long n = ++p.llamadas;
  if (p.accion && n == p.accion_en) {
    // Taken out first: the action may itself make calls of this kind.
    const int guardado = errno;
    std::function<void()> accion = std::move(p.accion);
    p.accion = nullptr;
    accion();
    errno = guardado;
  }
  if (p.fallo <= 0 || n != p.fallo) return false;
  // A link fails as the kernel refuses one (fs.protected_hardlinks, a
  // file system without hard links), which a backup meets by a copy.
  errno = l == Llamada::kEscribe || l == Llamada::kReserva    ? ENOSPC
          : l == Llamada::kAtributos || l == Llamada::kEnlaza ? EPERM
                                                              : EIO;
  return true;
}

const char* NombreLlamada(Llamada l) {
  static const char* const kNombres[kNumLlamadas] = {
      "open",     "read",    "write", "fsync", "rename",     "close",
      "stat",     "readdir", "chdir", "lseek", "attributes", "fallocate",
      "truncate", "lock",    "mmap",  "link",  "spawn",      "rlimit"};
  return kNombres[static_cast<int>(l)];
}

void FallarEn(Llamada l, long k) {
  Plan& p = planes[static_cast<int>(l)];
  p.fallo = k > 0 ? k : 0;
  p.llamadas = 0;
}

long Llamadas(Llamada l) { return planes[static_cast<int>(l)].llamadas; }

void ApagaFallos() {
  for (Plan& p : planes) {
    p.fallo = 0;
    p.llamadas = 0;
    p.accion_en = 0;
    p.accion = nullptr;
  }
}

void AccionEn(Llamada l, long k, std::function<void()> accion) {
  Plan& p = planes[static_cast<int>(l)];
  p.llamadas = 0;
  p.accion_en = k;
  p.accion = k > 0 ? std::move(accion) : nullptr;
}

ErrorSistema ErrorSistema::Ahora() { return {errno}; }

namespace {

// "." + `base` + `marca` + six characters, `base` cut so that the whole
// stays within the 255 bytes a file name holds on the usual file systems
// (a long target name is cut rather than the save lost); its first part,
// before the six characters.
std::string Prefijo(const std::string& base, const char* marca) {
  constexpr size_t kMaxNombre = 255;
  const size_t fijo = 1 + std::strlen(marca) + 6;
  return "." + base.substr(0, std::min(base.size(), kMaxNombre - fijo)) + marca;
}

}  // namespace

std::string NombreOculto(const std::string& base, const char* marca,
                         int intento) {
  return Prefijo(base, marca) + Sufijo(intento);
}

Resto RestoDe(const std::string& nombre, const std::string& base) {
  for (const char* marca : {".varnek-", ".varnek-old-"}) {
    const std::string previo = Prefijo(base, marca);
    const size_t fijo = previo.size();
    if (nombre.size() != fijo + 6 || nombre.compare(0, fijo, previo) != 0) {
      continue;
    }
    bool letras = true;
    for (size_t i = fijo; i < nombre.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(nombre[i]);
      letras = letras && std::isalnum(c) != 0 && c < 0x80;
    }
    if (letras) {
      return std::strcmp(marca, ".varnek-") == 0 ? Resto::kTemporal
                                                 : Resto::kViejo;
    }
  }
  return Resto::kNinguno;
}

int CreaTemporalEn(int dir, const std::string& base, std::string* nombre) {
  for (int intento = 0; intento < 100; ++intento) {
    *nombre = NombreOculto(base, ".varnek-", intento);
    int fd = AbreEn(dir, nombre->c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int SenalaEn(int dir, const char* nombre, bool sigue) {
  return AbreEn(dir, nombre, O_PATH | O_CLOEXEC | (sigue ? 0 : O_NOFOLLOW));
}

bool Existe(const char* ruta) {
  struct stat st;
  return ruta[0] != '\0' && Consulta(ruta, &st) == 0;
}

int AbreRegular(const char* ruta, struct stat* st, bool tuberia, bool enlaces) {
  int fd = Abre(ruta,
                O_RDONLY | O_NONBLOCK | O_CLOEXEC | (enlaces ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  if (ConsultaAbierto(fd, st) != 0) {
    Descarta(fd);
    return -1;
  }
  if (!S_ISREG(st->st_mode) && !(tuberia && S_ISFIFO(st->st_mode))) {
    Descarta(fd);
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return fd;
}

// The listing counted as a call of the seam (MiraDirectorioEn is not), so
// that a test can make it fail; the same on every system.
bool ListaDirectorioEn(int dir, std::vector<std::string>* nombres) {
  nombres->clear();
  if (Falla(Llamada::kDirectorio)) return false;
  return MiraDirectorioEn(dir, nombres);
}

}  // namespace platform
