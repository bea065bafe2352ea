#include "edited_file/fichedit.h"

// Placeholder until line-number edits land.
int16_t fichedit::EliminaLineaNumero(int16_t) { return 0; }
int16_t fichedit::InsertaAntesNumero(int16_t, const char*) { return 0; }
int16_t fichedit::InsertaDespuesNumero(int16_t, const char*) { return 0; }
int16_t fichedit::InsertaDespuesFinal(const char*) { return 0; }
