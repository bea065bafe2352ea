#include "platform/respaldos.h"

#include <algorithm>
#include <cerrno>

namespace platform {

bool LeeRespaldo(const std::string& nombre, std::string* base, uint64_t* n) {
  if (nombre.size() < 5 || nombre.back() != '~') return false;
  const size_t marca = nombre.rfind(".~", nombre.size() - 2);
  if (marca == std::string::npos || marca == 0) return false;
  const size_t desde = marca + 2, hasta = nombre.size() - 1;
  if (desde >= hasta || nombre[desde] < '1' || nombre[desde] > '9') {
    return false;
  }
  uint64_t v = 0;
  bool cuenta = true;
  for (size_t i = desde; i < hasta; ++i) {
    if (nombre[i] < '0' || nombre[i] > '9') return false;
    const uint64_t d = uint64_t(nombre[i] - '0');
    if (v > (kUltimoRespaldo - d) / 10) cuenta = false;
    if (cuenta) v = v * 10 + d;
  }
  base->assign(nombre, 0, marca);
  *n = cuenta ? v : 0;
  return true;
}

bool NumerosRespaldo::Mayor(int dir, Identidad id, const std::string& base,
                            uint64_t* n, std::vector<std::string>* apartados) {
  const Clave clave{id.dispositivo, id.nodo};
  auto c = carpetas_.find(clave);
  if (c == carpetas_.end()) {
    std::vector<std::string> nombres;
    if (!ListaDirectorioEn(dir, &nombres)) return false;
    Mayores mayores;
    std::string b;
    uint64_t v;
    for (const std::string& nombre : nombres) {
      if (!LeeRespaldo(nombre, &b, &v)) continue;
      if (v == 0 && b == base) apartados->push_back(nombre);
      uint64_t& mayor = mayores[b];
      mayor = std::max(mayor, v);
    }
    c = carpetas_.emplace(clave, std::move(mayores)).first;
  }
  const auto it = c->second.find(base);
  *n = it == c->second.end() ? 0 : it->second;
  return true;
}

bool NumerosRespaldo::Libre(int dir, const std::string& base, uint64_t desde,
                            uint64_t* n) {
  std::vector<std::string> nombres;
  if (!ListaDirectorioEn(dir, &nombres)) return false;
  std::vector<uint64_t> tomados;
  std::string b;
  uint64_t v;
  for (const std::string& nombre : nombres) {
    if (LeeRespaldo(nombre, &b, &v) && b == base && v >= desde) {
      tomados.push_back(v);
    }
  }
  std::sort(tomados.begin(), tomados.end());
  uint64_t libre = desde;
  for (const uint64_t t : tomados) {
    if (t > libre) break;
    if (t == libre) ++libre;
  }
  if (libre == 0 || libre > kUltimoRespaldo) {
    errno = ENOSPC;
    return false;
  }
  *n = libre;
  return true;
}

void NumerosRespaldo::Hecho(Identidad id, const std::string& base, uint64_t n) {
  const auto c = carpetas_.find({id.dispositivo, id.nodo});
  // An entry made here for an unlisted folder would pass for its listing and hide the backups
  // already there.
  if (c == carpetas_.end()) return;
  uint64_t& mayor = c->second[base];
  mayor = std::max(mayor, n);
}

}  // namespace platform
