#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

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

bool DirSearch::Primero(const std::string& directorio,
                        const std::string& patron) {
  nombres_.clear();
  indice_ = 0;
  std::string dir = directorio.empty() ? std::string(".") : directorio;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  std::string base = dir.back() == '/' ? dir : dir + '/';
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;  // hidden files, "." and ".."
    if (!CoincideComodin(patron.c_str(), e->d_name)) continue;
    struct stat st;
    if (::stat((base + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    nombres_.emplace_back(e->d_name);
  }
  ::closedir(d);
  // std::string orders by unsigned bytes: the same order on every system.
  std::sort(nombres_.begin(), nombres_.end());
  return !nombres_.empty();
}

bool DirSearch::Siguiente() {
  if (indice_ < nombres_.size()) ++indice_;
  return indice_ < nombres_.size();
}

const std::string& DirSearch::Nombre() const {
  static const std::string vacio;
  return indice_ < nombres_.size() ? nombres_[indice_] : vacio;
}

}  // namespace platform
