#include "platform/dir_search.h"

// Placeholder until the batch lands: nothing matches.
namespace platform {
bool CoincideComodin(const char*, const char*) { return false; }
bool DirSearch::Primero(const std::string&, const std::string&) {
  return false;
}
bool DirSearch::Siguiente() { return false; }
const std::string& DirSearch::Nombre() const {
  static const std::string vacio;
  return vacio;
}
}  // namespace platform
