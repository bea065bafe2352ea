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
  return PrimeroEnArbol(directorio, {}, patron, fuera);
}

bool BusquedaDirectorio::PrimeroEnArbol(
    const std::string& directorio, const std::vector<std::string>& carpetas,
    const std::string& patron, const std::vector<Identidad>& fuera) {
  nombres_.clear();
  omitidos_.clear();
  indice_ = 0;
  error_ = {};
  std::string dir = directorio.empty() ? std::string(".") : directorio;
  const std::string base = dir.back() == '/' ? dir : dir + '/';
  if (!Visita(base, "", carpetas, 0, patron, fuera)) return false;
  // std::string orders by unsigned bytes: the same order on every system,
  // for the list and for the entries left out.  A file that "**" reaches
  // by two ways is listed once.
  std::sort(nombres_.begin(), nombres_.end());
  nombres_.erase(std::unique(nombres_.begin(), nombres_.end()), nombres_.end());
  std::sort(
      omitidos_.begin(), omitidos_.end(),
      [](const Omitido& a, const Omitido& b) { return a.nombre < b.nombre; });
  return !nombres_.empty();
}

bool BusquedaDirectorio::Visita(const std::string& base, const std::string& rel,
                                const std::vector<std::string>& carpetas,
                                size_t i, const std::string& patron,
                                const std::vector<Identidad>& fuera) {
  const std::string aqui = base + rel;
  if (i < carpetas.size() && carpetas[i] != "**" &&
      carpetas[i].find_first_of("*?") == std::string::npos) {
    // A folder written out by name: entered as the system finds it.
    return Visita(base, rel + carpetas[i] + '/', carpetas, i + 1, patron,
                  fuera);
  }
  std::vector<std::string> todos;
  if (!ListaDirectorio(aqui.c_str(), &todos)) {
    if (rel.empty()) {
      error_ = ErrorSistema::Ahora();
      return false;
    }
    // A folder below the search's own: one that is not there holds
    // nothing; one that cannot be read is left out with its reason.
    if (errno != ENOENT && errno != ENOTDIR) {
      std::string nombre = rel;
      nombre.pop_back();
      omitidos_.push_back({std::move(nombre), ErrorSistema::Ahora()});
    }
    return true;
  }
  std::erase_if(todos, [](const std::string& nombre) {
    return nombre[0] == '.';  // hidden files and folders
  });
  // In byte order, so that the folders are visited in the same order on
  // every system.
  std::sort(todos.begin(), todos.end());
  if (i < carpetas.size()) {
    const bool cualquiera = carpetas[i] == "**";
    // Any depth: none more folders, then each folder found, still at "**".
    if (cualquiera) Visita(base, rel, carpetas, i + 1, patron, fuera);
    Comodin comodin(carpetas[i].c_str());
    for (const std::string& nombre : todos) {
      if (!cualquiera && !comodin.Coincide(nombre)) continue;
      struct stat st;
      // Only a folder found as one, never a link: the walk cannot loop.
      if (ConsultaEnlace((aqui + nombre).c_str(), &st) != 0 ||
          !S_ISDIR(st.st_mode)) {
        continue;
      }
      Visita(base, rel + nombre + '/', carpetas, cualquiera ? i : i + 1, patron,
             fuera);
    }
    return true;
  }
  Comodin comodin(patron.c_str());
  std::erase_if(todos, [&comodin](const std::string& nombre) {
    return !comodin.Coincide(nombre);
  });
  for (std::string& nombre : todos) {
    // A name gone since the listing (or a link to nothing) is left out
    // unsaid; one whose status cannot be read (a link the kernel will not
    // follow, a read error) is left out with its reason, and the others
    // are listed all the same.
    struct stat st;
    if (Consulta((aqui + nombre).c_str(), &st) != 0) {
      if (errno != ENOENT) {
        omitidos_.push_back({rel + nombre, ErrorSistema::Ahora()});
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (std::find(fuera.begin(), fuera.end(), IdentidadDe(st)) != fuera.end()) {
      continue;
    }
    nombres_.push_back(rel + nombre);
  }
  return true;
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
