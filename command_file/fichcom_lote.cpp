#include "command_file/fichcom.h"
#include "edited_file/fichedit.h"

// Placeholder until the wildcard batch lands.
int16_t fichcom::CargaTodoFichero(const char*, fichedit*) { return 0; }
int16_t fichcom::GuardaTodoFichero(const char*, fichedit*) { return 0; }
