// What stopped runs of this tool left in the folders a run saves into.
#ifndef VARNEK_PLATFORM_RESTOS_H_
#define VARNEK_PLATFORM_RESTOS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sistema.h"

namespace platform {

// The names of a save's own kind of leftovers, `.NAME.varnek-XXXXXX` (a
// temporary file, or an old version kept under it) and
// `.NAME.varnek-old-XXXXXX`, found in each folder from one listing of it,
// the first time a save there asks, and kept by NAME.  Without it a batch
// over a folder of n files would list the folder once per file.  Holds
// one entry per leftover of the folders listed.
class Restos {
 public:
  // The leftovers of `base` in the open folder `dir` whose identity is
  // `id`, each handed out once a run; false with errno when the folder
  // cannot be listed.
  bool Toma(int dir, Identidad id, const std::string& base,
            std::vector<std::string>* nombres);

 private:
  using Clave = std::pair<dev_t, ino_t>;
  // By the part of the name between the first dot and the mark, which is
  // NAME or, for a long NAME, its start.
  using PorNombre = std::unordered_map<std::string, std::vector<std::string>>;
  std::map<Clave, PorNombre> carpetas_;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_RESTOS_H_
