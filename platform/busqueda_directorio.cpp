#include "platform/busqueda_directorio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/comodin.h"
#include "platform/sistema.h"

namespace platform {

bool CoincideComodin(const char* patron, const char* nombre) {
  return Comodin(patron).Coincide(nombre);
}

bool BusquedaDirectorio::Primero(const std::string& directorio,
                                 const std::string& patron,
                                 const std::vector<Identidad>& fuera) {
  nombres_.clear();
  indice_ = 0;
  error_ = {};
  std::string dir = directorio.empty() ? std::string(".") : directorio;
  std::vector<std::string> todos;
  if (!ListaDirectorio(dir.c_str(), &todos)) {
    error_ = ErrorSistema::Ahora();
    return false;
  }
  std::string base = dir.back() == '/' ? dir : dir + '/';
  Comodin comodin(patron.c_str());
  for (std::string& nombre : todos) {
    if (nombre[0] == '.') continue;  // hidden files
    if (!comodin.Coincide(nombre)) continue;
    // A name gone since the listing (or a link to nothing) is left out;
    // any other failure to read its status fails the search.
    struct stat st;
    if (Consulta((base + nombre).c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      error_ = ErrorSistema::Ahora();
      nombres_.clear();
      return false;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (std::find(fuera.begin(), fuera.end(), IdentidadDe(st)) != fuera.end()) {
      continue;
    }
    nombres_.push_back(std::move(nombre));
  }
  // std::string orders by unsigned bytes: the same order on every system.
  std::sort(nombres_.begin(), nombres_.end());
  return !nombres_.empty();
}

bool BusquedaDirectorio::Siguiente() {
  if (indice_ < nombres_.size()) ++indice_;
  return indice_ < nombres_.size();
}

const std::string& BusquedaDirectorio::Nombre() const {
  static const std::string vacio;
  return indice_ < nombres_.size() ? nombres_[indice_] : vacio;
}

}  // namespace platform
