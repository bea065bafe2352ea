#include "edited_file/fichedit.h"

// Placeholder until line editing lands.
int16_t fichedit::Substituye(const char*, const char*, int16_t) { return 0; }
int16_t fichedit::ReemplazaLinea(const char*, const char*, int16_t, int16_t) {
  return 0;
}
int16_t fichedit::ReemplazaLineaContiene(const char*, const char*, int16_t) {
  return 0;
}
int16_t fichedit::EliminaLinea(const char*, int16_t, int16_t) { return 0; }
int16_t fichedit::EliminaLineaContiene(const char*, int16_t) { return 0; }
int16_t fichedit::InsertaAntes(const char*, const char*, int16_t, int16_t) {
  return 0;
}
int16_t fichedit::InsertaAntesContiene(const char*, const char*, int16_t) {
  return 0;
}
int16_t fichedit::InsertaAntesSinRepetir(const char*, const char*, int16_t,
                                         int16_t) {
  return 0;
}
int16_t fichedit::InsertaAntesSinRepetirContiene(const char*, const char*,
                                                 int16_t) {
  return 0;
}
int16_t fichedit::InsertaDespues(const char*, const char*, int16_t, int16_t) {
  return 0;
}
int16_t fichedit::InsertaDespuesContiene(const char*, const char*, int16_t) {
  return 0;
}
int16_t fichedit::InsertaDespuesSinRepetir(const char*, const char*, int16_t,
                                           int16_t) {
  return 0;
}
int16_t fichedit::InsertaDespuesSinRepetirContiene(const char*, const char*,
                                                   int16_t) {
  return 0;
}
