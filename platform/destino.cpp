#include "platform/destino.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

namespace {

// The directory part of `ruta` ("." for a bare name, "/" for "/x").
std::string Carpeta(const std::string& ruta) {
  size_t barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

std::string Real(const std::string& ruta) {
  char* real = ::realpath(ruta.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string r = real;
  std::free(real);
  return r;
}

}  // namespace

bool SePuedeEscribir(const std::string& ruta) {
  if (ruta.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st;
  if (::stat(ruta.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    return ::access(ruta.c_str(), W_OK) == 0;
  }
  if (errno != ENOENT) return false;
  // A new file, or a dangling link whose target would be created: the
  // directory that receives it must exist and take a new name.
  std::string destino = ruta;
  struct stat lst;
  if (::lstat(ruta.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char enlace[PATH_MAX];
    ssize_t n = ::readlink(ruta.c_str(), enlace, sizeof enlace - 1);
    if (n > 0) {
      std::string a(enlace, size_t(n));
      destino = a[0] == '/' ? a : Carpeta(ruta) + "/" + a;
    }
  }
  const std::string dir = Carpeta(destino);
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

int64_t TamanoRegular(const std::string& ruta) {
  struct stat st;
  if (::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

std::string RutaCanonica(const std::string& ruta) {
  std::string r = Real(ruta);
  if (!r.empty()) return r;
  size_t barra = ruta.rfind('/');
  std::string nombre =
      barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  std::string dir = Real(Carpeta(ruta));
  if (!dir.empty()) return (dir == "/" ? dir : dir + "/") + nombre;
  // The directory does not exist either: the name as given, made absolute.
  if (!ruta.empty() && ruta[0] == '/') return ruta;
  char* cwd = ::getcwd(nullptr, 0);
  std::string base = cwd != nullptr ? cwd : "";
  std::free(cwd);
  return base + "/" + ruta;
}

}  // namespace platform
