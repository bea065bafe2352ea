#include "platform/busqueda_directorio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/ascii.h"
#include "platform/sistema.h"

namespace platform {

namespace {

// Whole-name match of n against p: '*' any run (dots included), '?' one
// character, A-Z/a-z alike.  On a mismatch after a '*' the star takes one
// more character and the match resumes: linear in practice, never
// exponential.
bool Coincide(const char* p, size_t np, const char* n, size_t nn) {
  size_t i = 0, j = 0;
  size_t estrella = np, tras = 0;  // last '*' seen, and where its run ends
  while (j < nn) {
    if (i < np && p[i] == '*') {
      estrella = i++;
      tras = j;
    } else if (i < np && (p[i] == '?' || Minuscula(p[i]) == Minuscula(n[j]))) {
      ++i;
      ++j;
    } else if (estrella < np) {
      i = estrella + 1;
      j = ++tras;
    } else {
      return false;
    }
  }
  while (i < np && p[i] == '*') ++i;
  return i == np;
}

}  // namespace

bool CoincideComodin(const char* patron, const char* nombre) {
  size_t np = std::strlen(patron), nn = std::strlen(nombre);
  if (Coincide(patron, np, nombre, nn)) return true;
  // "NAME.*" also stands for a NAME without any extension.
  bool acaba_en_punto_estrella =
      np >= 2 && patron[np - 2] == '.' && patron[np - 1] == '*';
  return acaba_en_punto_estrella && std::strchr(nombre, '.') == nullptr &&
         Coincide(patron, np - 2, nombre, nn);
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
  for (std::string& nombre : todos) {
    if (nombre[0] == '.') continue;  // hidden files
    if (!CoincideComodin(patron.c_str(), nombre.c_str())) continue;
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
