// The directory search behind the wildcard batch: the whole file name
// against the whole name-and-extension pattern, with the rules of a Windows
// directory search (platform/comodin.h).  Only ordinary files are listed (no
// directories, no names starting with a dot), in byte order of their names,
// and the list is taken once, when the search starts.  A matching entry
// whose status cannot be read is left out of the list and kept apart with
// its reason, so that one such entry does not stop the others.
#ifndef VARNEK_PLATFORM_BUSQUEDA_DIRECTORIO_H_
#define VARNEK_PLATFORM_BUSQUEDA_DIRECTORIO_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sistema.h"

namespace platform {

// True when `nombre` matches `patron` (a Comodin made for the one name).
bool CoincideComodin(const char* patron, const char* nombre);

class BusquedaDirectorio {
 public:
  // Lists the matches of `patron` (name and extension only) in `directorio`
  // (as the system takes it; empty = the current directory).  True when
  // there is at least one; Nombre() is then the first.
  // A file that is one of `fuera` is never listed.
  bool Primero(const std::string& directorio, const std::string& patron,
               const std::vector<Identidad>& fuera = {});
  // Moves to the next match: false when there is none left.
  bool Siguiente();
  const std::string& Nombre() const;
  // How many matches the last Primero listed, and the place of the current
  // one among them, from 0.
  size_t Total() const { return nombres_.size(); }
  size_t Indice() const { return indice_; }
  // The reason when Primero could not read the directory (numero 0 when it
  // was read and nothing matched).
  const ErrorSistema& Error() const { return error_; }

  // A matching entry the last Primero left out because its status could not
  // be read (stat failed other than for a name gone since the listing).
  struct Omitido {
    std::string nombre;
    ErrorSistema error;
  };
  // Those entries, in byte order of their names.
  const std::vector<Omitido>& Omitidos() const { return omitidos_; }

 private:
  std::vector<std::string> nombres_;
  std::vector<Omitido> omitidos_;
  ErrorSistema error_;
  size_t indice_ = 0;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_BUSQUEDA_DIRECTORIO_H_
