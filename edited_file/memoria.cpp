#include "edited_file/memoria.h"

#include <cstdlib>

namespace {
// Test hook state: inert (fallo_en 0) in every normal run.
long fallo_en = 0;
long llamadas = 0;

bool FalloPlaneado() {
  ++llamadas;
  return fallo_en > 0 && llamadas == fallo_en;
}
}  // namespace

char* PedirMemoria(int64_t tam) {
  if (FalloPlaneado() || tam < 1) return nullptr;
  return static_cast<char*>(std::malloc(static_cast<size_t>(tam)));
}

char* ReubicarMemoria(char* bloque, int64_t tam) {
  if (FalloPlaneado() || tam < 1) return nullptr;
  return static_cast<char*>(std::realloc(bloque, static_cast<size_t>(tam)));
}

void LiberarMemoria(char* bloque) { std::free(bloque); }

void FallarMemoriaEn(long k) {
  fallo_en = k > 0 ? k : 0;
  llamadas = 0;
}

long LlamadasMemoria() { return llamadas; }
