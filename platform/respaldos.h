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

// The highest backup number a save makes: one that can still be counted
// past within 64 bits.
constexpr uint64_t kUltimoRespaldo = UINT64_MAX - 1;

// `nombre` read as a backup's name BASE.~N~, N written as GNU cp writes it
// (a digit from 1 to 9, then any digits): true with BASE and N.  N is 0
// when it cannot be counted past (2^64-1, or beyond 64 bits): such a name
// takes no part in the numbering, so that anyone who can write the folder
// cannot stop every later backup with one odd name.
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
  // listed.  The listing's names of `base` whose number cannot be counted
  // past are added to `apartados` (only when the folder is listed, so each
  // is told once a run).
  bool Mayor(int dir, Identidad id, const std::string& base, uint64_t* n,
             std::vector<std::string>* apartados);
  // The lowest number from `desde` on that no backup of `base` in `dir`
  // takes, read from a fresh listing, for when the numbers past the
  // highest are used up: false with errno when the folder cannot be listed
  // (ENOSPC when no number is free).
  static bool Libre(int dir, const std::string& base, uint64_t desde,
                    uint64_t* n);
  // The backup `n` of `base` was made in the folder `id`.
  void Hecho(Identidad id, const std::string& base, uint64_t n);

 private:
  using Clave = std::pair<dev_t, ino_t>;
  using Mayores = std::unordered_map<std::string, uint64_t>;
  std::map<Clave, Mayores> carpetas_;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_RESPALDOS_H_
