// What a save can learn about its target without writing it: whether the
// target could be written, and one name for it however it is spelt.
#ifndef VARNEK_PLATFORM_DESTINO_H_
#define VARNEK_PLATFORM_DESTINO_H_

#include <cstdint>
#include <string>
#include <utility>

namespace platform {

// True when a save to the system path `ruta` could write it: an existing
// file that is no directory and that this process may write, or a new name
// in an existing directory that this process may write.  A symbolic link
// is followed.  On false errno tells why (ENOENT for a missing directory,
// EISDIR, EACCES, ...).
bool SePuedeEscribir(const std::string& ruta);

// The size of the regular file at `ruta` (a symbolic link followed), or -1
// when there is none.  Asks the directory only; the file is not opened.
int64_t TamanoRegular(const std::string& ruta);

// The absolute name of the file that a save to `ruta` writes: symbolic
// links and "." and ".." resolved as far as the path exists, so that
// "a.ini", "./a.ini" and "sub/../a.ini" give one name.
std::string RutaCanonica(const std::string& ruta);

// The target of one save (or load), resolved once and handed to every
// step that needs it: its path as the system takes it, and its canonical
// name (RutaCanonica), found the first time a step asks for it and kept.
// Only the records keyed by that name (a dry run's, a strict run's) ask,
// so the common save resolves nothing.  The name is the one the path had
// when it was first asked for: within one save the target is one file.
class Destino {
 public:
  explicit Destino(std::string sistema) : sistema_(std::move(sistema)) {}
  const std::string& Sistema() const { return sistema_; }
  const std::string& Canonica() const;

 private:
  std::string sistema_;
  mutable std::string canonica_;  // empty until asked for
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_DESTINO_H_
