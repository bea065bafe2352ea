#include "platform/busqueda_directorio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/sistema.h"

namespace platform {

namespace {

// A pattern as a Windows directory search reads it.  Every '?' is a DOS
// question mark; a '*' right before a '.' is a DOS star; a '.' at the end or
// right before a '?' or '*' is a DOS dot; "*.*" is the lone '*'.
enum class Ficha { kLetra, kEstrella, kEstrellaDos, kInterrogacion, kPunto };

struct Paso {
  Ficha ficha;
  char letra;  // for kLetra
};

std::vector<Paso> Traduce(const char* p, size_t np) {
  if (np == 3 && std::strncmp(p, "*.*", 3) == 0) {
    return {{Ficha::kEstrella, 0}};
  }
  std::vector<Paso> v;
  v.reserve(np);
  for (size_t i = 0; i < np; ++i) {
    const char c = p[i], sigue = i + 1 < np ? p[i + 1] : '\0';
    if (c == '?') {
      v.push_back({Ficha::kInterrogacion, 0});
    } else if (c == '*') {
      v.push_back({sigue == '.' ? Ficha::kEstrellaDos : Ficha::kEstrella, 0});
    } else if (c == '.' && (i + 1 == np || sigue == '?' || sigue == '*')) {
      v.push_back({Ficha::kPunto, 0});
    } else {
      v.push_back({Ficha::kLetra, c});
    }
  }
  return v;
}

// Adds to `en` every step reached from it without taking a character of
// the name, whose next character is `c` ('\0' past its end):
// - a star, a DOS star: may take nothing;
// - a DOS question mark: takes nothing at a '.' or past the end (so `???`
//   finds `ab`, and `file?.txt` finds `file.txt`);
// - a DOS dot: takes nothing past the end (so `*.` finds `README`).
void Cierra(const std::vector<Paso>& v, std::vector<char>& en, char c,
            bool fin) {
  for (size_t k = 0; k < v.size(); ++k) {
    if (!en[k]) continue;
    const Ficha f = v[k].ficha;
    const bool nada = f == Ficha::kEstrella || f == Ficha::kEstrellaDos ||
                      (f == Ficha::kInterrogacion && (fin || c == '.')) ||
                      (f == Ficha::kPunto && fin);
    if (nada) en[k + 1] = 1;  // k + 1 > k: the loop goes on to it
  }
}

// Whole-name match, run as a set of pattern steps over the name's
// characters: linear in the name for each step, never exponential.
bool Coincide(const std::vector<Paso>& v, const char* n, size_t nn) {
  // The last dot of the name: a DOS star takes any character but that one.
  size_t ultimo_punto = nn;
  for (size_t j = 0; j < nn; ++j) {
    if (n[j] == '.') ultimo_punto = j;
  }
  std::vector<char> en(v.size() + 1, 0), luego(v.size() + 1, 0);
  en[0] = 1;
  for (size_t j = 0; j < nn; ++j) {
    const char c = n[j];
    Cierra(v, en, c, false);
    std::fill(luego.begin(), luego.end(), 0);
    bool alguno = false;
    for (size_t k = 0; k < v.size(); ++k) {
      if (!en[k]) continue;
      const Paso& s = v[k];
      switch (s.ficha) {
        case Ficha::kEstrella:
          luego[k] = 1;
          break;
        case Ficha::kEstrellaDos:
          if (c != '.' || j != ultimo_punto) luego[k] = 1;
          break;
        case Ficha::kInterrogacion:
          if (c != '.') luego[k + 1] = 1;
          break;
        case Ficha::kPunto:
          if (c == '.') luego[k + 1] = 1;
          break;
        case Ficha::kLetra:
          if (Minuscula(s.letra) == Minuscula(c)) luego[k + 1] = 1;
          break;
      }
    }
    en.swap(luego);
    for (char e : en) alguno = alguno || e;
    if (!alguno) return false;
  }
  Cierra(v, en, '\0', true);
  return en[v.size()] != 0;
}

}  // namespace

bool CoincideComodin(const char* patron, const char* nombre) {
  return Coincide(Traduce(patron, std::strlen(patron)), nombre,
                  std::strlen(nombre));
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
  const std::vector<Paso> pasos =
      Traduce(patron.c_str(), std::strlen(patron.c_str()));
  for (std::string& nombre : todos) {
    if (nombre[0] == '.') continue;  // hidden files
    if (!Coincide(pasos, nombre.data(), nombre.size())) continue;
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
