#include "platform/destino.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sistema.h"

namespace platform {

namespace {

// The directory part of `ruta` ("." for a bare name, "/" for "/x").
std::string Carpeta(const std::string& ruta) {
  size_t barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

std::string Real(const std::string& ruta) {
  std::string r;
  return RutaReal(ruta.c_str(), &r) ? r : std::string();
}

}  // namespace

bool SePuedeEscribir(const std::string& ruta) {
  if (ruta.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st;
  if (Consulta(ruta.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    return Acceso(ruta.c_str(), W_OK) == 0;
  }
  if (errno != ENOENT) return false;
  // A new file, or a dangling link whose target would be created: the
  // directory that receives it must exist and take a new name.
  std::string destino = ruta;
  struct stat lst;
  if (ConsultaEnlace(ruta.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    std::string a;
    if (LeeEnlace(ruta.c_str(), &a) && !a.empty()) {
      destino = a[0] == '/' ? a : Carpeta(ruta) + "/" + a;
    }
  }
  const std::string dir = Carpeta(destino);
  if (Consulta(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return Acceso(dir.c_str(), W_OK | X_OK) == 0;
}

int64_t TamanoRegular(const std::string& ruta) {
  struct stat st;
  if (Consulta(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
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
  return DirectorioActual() + "/" + ruta;
}

const std::string& Destino::Canonica() const {
  // RutaCanonica never gives an empty name: it is at least made absolute.
  if (canonica_.empty()) canonica_ = RutaCanonica(sistema_);
  return canonica_;
}

}  // namespace platform
