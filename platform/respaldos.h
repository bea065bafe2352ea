// The numbers of the backups NAME.~N~ in the folders a run backs up into.
#ifndef VARNEK_PLATFORM_RESPALDOS_H_
#define VARNEK_PLATFORM_RESPALDOS_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sistema.h"

namespace platform {

// `nombre` read as a backup's name BASE.~N~, N written as GNU cp writes it
// (a digit from 1 to 9, then any digits): true with BASE and N.  A number
// too large to count is taken as the largest one, so that the next name is
// refused as taken and never overwritten.
bool LeeRespaldo(const std::string& nombre, std::string* base, uint64_t* n);

// The highest backup number of each name, by folder, read from one listing
// of the folder the first time a save backs up into it, and kept as the
// run's own backups are made.  A save picks one more than the highest
// number; a name another program takes meanwhile is found at its exclusive
// creation, and the next number is tried then, so a stale figure never
// overwrites a backup.  Without it, a batch over a folder of n files would
// list the folder once per file.  Holds one entry per name that has
// backups, of the folders backed up into.
class NumerosRespaldo {
 public:
  // The highest number of `base`'s backups in the open folder `dir` whose
  // identity is `id` (0: none); false with errno when the folder cannot be
  // listed.
  bool Mayor(int dir, Identidad id, const std::string& base, uint64_t* n);
  // The backup `n` of `base` was made in the folder `id`.
  void Hecho(Identidad id, const std::string& base, uint64_t n);

 private:
  using Clave = std::pair<dev_t, ino_t>;
  using Mayores = std::unordered_map<std::string, uint64_t>;
  std::map<Clave, Mayores> carpetas_;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_RESPALDOS_H_
