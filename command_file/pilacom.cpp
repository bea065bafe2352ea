/*
 * Keeps the open repeat blocks in a fixed array; nivel counts them and indexes the next free slot.
 */
#include "command_file/pilacom.h"

int16_t pilacom::Apilar(const st_ctrlprg* e) {
  if (nivel >= kMaximo) return 0;
  entradas[nivel++] = *e;
  return 1;
}

int16_t pilacom::Desapilar(st_ctrlprg* e) {
  if (nivel <= 0) return 0;
  *e = entradas[--nivel];
  return 1;
}

st_ctrlprg* pilacom::Cima() {
  return nivel > 0 ? &entradas[nivel - 1] : nullptr;
}
