// DOS paths split into drive, directory, name and extension, and joined
// back.  Long names are kept whole (no 8.3 cuts).  The drive is a letter
// and a colon at the start, kept as written; the directory runs up to and
// including the last '\' or '/'; the extension is the name part's last dot
// and what follows it.  Leading spaces of the path are skipped.  Joining
// the four parts of a split path gives that path back (without the spaces).
#ifndef VARNEK_PLATFORM_DOS_PATH_H_
#define VARNEK_PLATFORM_DOS_PATH_H_

#include <string>

namespace platform {

struct PartesRuta {
  std::string disco;       // "C:" or empty
  std::string directorio;  // "\SAVE\", "sub/" or empty
  std::string nombre;      // "SETUP"
  std::string extension;   // ".INI", or empty when the name has no dot
};

PartesRuta PartirRuta(const char* ruta);
std::string UneRuta(const PartesRuta& p);

// The path a wildcard output pattern gives for a found file: the pattern's
// drive and directory, and its name and extension built position by
// position against the found file's (the extension's position 0 is the
// dot).  A '?' takes the found character at its position, or '~' when the
// found part is shorter; the first '*' and everything after it become the
// found part's characters from that position on; other characters stay.
// An extension left as the dot alone is dropped.  With "SETUP.INI" found,
// "NEW?????.*" gives "NEWUP~~~.INI" and "A*.TXT" gives "AETUP.TXT".
PartesRuta NombreSalida(const PartesRuta& patron, const PartesRuta& hallado);

}  // namespace platform

#endif  // VARNEK_PLATFORM_DOS_PATH_H_
