// The directory search behind the wildcard batch: the whole file name
// against the whole name-and-extension pattern, with the rules of a Windows
// directory search (platform/comodin.h).  Only ordinary files are listed (no
// directories, no names starting with a dot), in byte order of their names,
// and the list is taken once, when the search starts.  A matching entry
// whose status cannot be read is left out of the list and kept apart with
// its reason, so that one such entry does not stop the others.
//
// A search may also run through folders: below its folder, each part of
// a folder pattern is a folder's name as written, a wildcard that folders'
// names match by the same rules, or "**", any number of folders (none
// too).  Only folders the search found as folders are entered, never a
// link to one nor a hidden one (a name starting with a dot), so that the
// walk cannot loop; a folder written out by name is entered as the system
// finds it.  Each found file is then named by its path below the search's
// folder, its parts joined by "/", each part as it was found.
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
  // The same through the folders of `carpetas` below `directorio` (the
  // parts of a folder pattern, in order; none: as Primero).  Nombre() is a
  // path below `directorio`.  A folder below it that cannot be read (for
  // another reason than not being there) is left out as an entry is.
  bool PrimeroEnArbol(const std::string& directorio,
                      const std::vector<std::string>& carpetas,
                      const std::string& patron,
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
  // be read (stat failed other than for a name gone since the listing), or
  // a folder it could not read.
  struct Omitido {
    std::string nombre;
    ErrorSistema error;
  };
  // Those entries, in byte order of their names.
  const std::vector<Omitido>& Omitidos() const { return omitidos_; }

 private:
  // One folder, `rel` below `base` (ending in "/" unless empty), at part
  // `i` of the folder pattern.  False only when the search's own folder
  // cannot be read.
  bool Visita(const std::string& base, const std::string& rel,
              const std::vector<std::string>& carpetas, size_t i,
              const std::string& patron, const std::vector<Identidad>& fuera);

  std::vector<std::string> nombres_;
  std::vector<Omitido> omitidos_;
  ErrorSistema error_;
  size_t indice_ = 0;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_BUSQUEDA_DIRECTORIO_H_
