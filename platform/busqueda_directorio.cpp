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
  omitidos_.clear();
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
  std::erase_if(todos, [&comodin](const std::string& nombre) {
    return nombre[0] == '.' || !comodin.Coincide(nombre);  // hidden files
  });
  // std::string orders by unsigned bytes: the same order on every system,
  // for the list and for the entries left out.
  std::sort(todos.begin(), todos.end());
  for (std::string& nombre : todos) {
    // A name gone since the listing (or a link to nothing) is left out
    // unsaid; one whose status cannot be read (a link the kernel will not
    // follow, a read error) is left out with its reason, and the others
    // are listed all the same.
    struct stat st;
    if (Consulta((base + nombre).c_str(), &st) != 0) {
      if (errno != ENOENT) {
        omitidos_.push_back({std::move(nombre), ErrorSistema::Ahora()});
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (std::find(fuera.begin(), fuera.end(), IdentidadDe(st)) != fuera.end()) {
      continue;
    }
    nombres_.push_back(std::move(nombre));
  }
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
