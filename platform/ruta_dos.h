// DOS paths split into drive, directory, name and extension, and joined
// back.  Long names are kept whole (no 8.3 cuts).  The drive is a letter
// and a colon at the start, kept as written; the directory runs up to and
// including the last '\' or '/'; the extension is the name part's last dot
// and what follows it.  Leading spaces of the path are skipped.  Joining
// the four parts of a split path gives that path back (without the spaces).
#ifndef VARNEK_PLATFORM_RUTA_DOS_H_
#define VARNEK_PLATFORM_RUTA_DOS_H_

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

// A found file name, which has no drive or directory, split into its name
// and extension only.  Its bytes are taken as they are: a POSIX file name
// may begin with blanks or hold colons and backslashes, and the output name
// built from it keeps them, so it never names another file.
PartesRuta PartirNombre(const std::string& nombre);

// The path a wildcard output pattern gives for a found file: the pattern's
// drive and directory, and its name and extension built position by
// position against the found file's (the extension's position 0 is the
// dot).  A '?' takes the found character at its position, or '~' when the
// found part is shorter; the first '*' and everything after it become the
// found part's characters from that position on; other characters stay.
// An extension left as the dot alone is dropped, unless the found name
// itself ends in a dot.  With "SETUP.INI" found, "NEW?????.*" gives
// "NEWUP~~~.INI" and "A*.TXT" gives "AETUP.TXT".
PartesRuta NombreSalida(const PartesRuta& patron, const PartesRuta& hallado);

}  // namespace platform

#endif  // VARNEK_PLATFORM_RUTA_DOS_H_
