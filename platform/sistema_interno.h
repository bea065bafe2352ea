// What the two sides of the seam (sistema.cpp for POSIX, sistema_win.cpp
// for Windows) share with sistema_comun.cpp, and nothing above them sees.
#ifndef VARNEK_PLATFORM_SISTEMA_INTERNO_H_
#define VARNEK_PLATFORM_SISTEMA_INTERNO_H_

#include <string>

#include "platform/sistema.h"

namespace platform {

// Counts a call of `l` and tells whether the test hook fails it (errno
// set as the system would); runs the action planned before it first.
bool Falla(Llamada l);

// Six letters and digits, for a name that no other file may hold yet
// (`intento`: the how-manyth try, mixed in where no random bytes come).
std::string Sufijo(int intento);

// "." + `base` + `marca` + six characters, `base` cut so that the whole
// stays within the 255 bytes a file name holds on the usual file systems.
std::string NombreOculto(const std::string& base, const char* marca,
                         int intento);

}  // namespace platform

#endif  // VARNEK_PLATFORM_SISTEMA_INTERNO_H_
