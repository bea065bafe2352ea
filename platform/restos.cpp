#include "platform/restos.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The part of a leftover's name between its first dot and its mark
// (".varnek-" or ".varnek-old-", then six characters): false for any other
// name.  RestoDe says exactly; this only sorts the listing.
bool Parte(const std::string& nombre, std::string* medio) {
  if (nombre.size() < 1 + 8 + 6 || nombre[0] != '.') return false;
  for (const char* marca : {".varnek-old-", ".varnek-"}) {
    const size_t largo = std::strlen(marca) + 6;
    if (nombre.size() < 1 + largo) continue;
    const size_t en = nombre.size() - largo;
    if (nombre.compare(en, std::strlen(marca), marca) == 0) {
      medio->assign(nombre, 1, en - 1);
      return true;
    }
  }
  return false;
}

}  // namespace

bool Restos::Toma(int dir, Identidad id, const std::string& base,
                  std::vector<std::string>* nombres) {
  nombres->clear();
  const Clave clave{id.dispositivo, id.nodo};
  auto c = carpetas_.find(clave);
  if (c == carpetas_.end()) {
    std::vector<std::string> todos;
    if (!MiraDirectorioEn(dir, &todos)) return false;
    PorNombre por;
    std::string medio;
    for (std::string& n : todos) {
      if (Parte(n, &medio)) por[medio].push_back(std::move(n));
    }
    c = carpetas_.emplace(clave, std::move(por)).first;
  }
  // A long NAME is cut in its leftovers' names, by as much as the mark
  // needs: each cut form is looked for.
  for (size_t corte : {size_t(255 - 15), size_t(255 - 19)}) {
    auto p = c->second.find(base.substr(0, corte));
    if (p == c->second.end()) continue;
    std::vector<std::string> quedan;
    for (std::string& n : p->second) {
      if (RestoDe(n, base) != Resto::kNinguno) {
        nombres->push_back(std::move(n));
      } else {
        quedan.push_back(std::move(n));
      }
    }
    p->second.swap(quedan);
  }
  // In the order of their names, so that what a run tells of them does
  // not hang on the order of a listing.
  std::sort(nombres->begin(), nombres->end());
  return true;
}

}  // namespace platform
