#include "edited_file/fichedit.h"

// Placeholder until sections and keys land.
int16_t fichedit::InsertaSeccion(const char*) { return 0; }
int16_t fichedit::InsertaValor(const char*, const char*, const char*) {
  return 0;
}
int16_t fichedit::EliminaClave(const char*, const char*) { return 0; }
int16_t fichedit::EliminaSeccion(const char*) { return 0; }
