// Where the edited text's blocks come from.
//
// Loading a big file fills a block as large as the whole text, and the
// first touch of fresh memory costs one page fault per 4 KiB page.  So a
// block of 1 MiB or more is mapped straight from the system, aligned to
// 2 MiB and marked for transparent huge pages, and is faulted in 2 MiB at a
// time: LOAD and SAVE of a 100 MB file take 0.115 s this way against 0.195 s
// with malloc (medians of 15 interleaved runs, fsync left out; quartiles
// 0.107-0.131 and 0.186-0.219), and every command on such a file gains
// about as much.  Large blocks get 1/16 of slack, so that a text that grows
// in its own block (inserted lines, a longer key value) is seldom moved.
// A released large block goes back to the system at once: editing works in
// the text's own block, so a run seldom asks for a second large block, and
// keeping the last one released for the next request gained nothing
// measurable in whole runs (within 3 %, either way) and about 5 % only for
// a batch over large files with fsync left out (20 files of 10 MB: 0.236
// s against 0.246 s), lost in the spread once saves wait for the disk.
// Smaller blocks come from malloc.  Builds with AddressSanitizer use plain
// malloc, realloc and free for every block, so that overruns and use after
// release are caught.
#include "edited_file/memoria.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VARNEK_MEMORIA_SIMPLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEK_MEMORIA_SIMPLE 1
#endif
#endif

#ifndef VARNEK_MEMORIA_SIMPLE
#include "platform/sistema.h"
#endif

namespace {
// Test hook state: inert (fallo_en 0) in every normal run.
long fallo_en = 0;
long llamadas = 0;
long fallos = 0;  // requests the heap could not meet, since the start

bool FalloPlaneado() {
  ++llamadas;
  return fallo_en > 0 && llamadas == fallo_en;
}

#ifdef VARNEK_MEMORIA_SIMPLE

char* Pide(int64_t longitud) {
  return static_cast<char*>(std::malloc(static_cast<size_t>(longitud)));
}
char* Cambia(char* bloque, int64_t longitud) {
  return static_cast<char*>(
      std::realloc(bloque, static_cast<size_t>(longitud)));
}
void Suelta(char* bloque) { std::free(bloque); }

#else

constexpr int64_t kGrande = int64_t{1} << 20;  // from here on, mapped
constexpr int64_t kPagina = int64_t{2} << 20;  // a huge page
constexpr int64_t kCabecera = 64;              // keeps the text 64-aligned

// In front of every block.
struct Cabecera {
  int64_t longitud;  // bytes usable after the header
  int64_t mapeado;   // bytes of the mapping; 0 for a malloc block
};
static_assert(sizeof(Cabecera) <= kCabecera);

Cabecera* De(char* bloque) {
  return reinterpret_cast<Cabecera*>(bloque - kCabecera);
}

char* Bloque(void* base, int64_t longitud, int64_t mapeado) {
  auto* c = static_cast<Cabecera*>(base);
  c->longitud = longitud;
  c->mapeado = mapeado;
  return static_cast<char*>(base) + kCabecera;
}

void Desmapea(char* bloque) {
  platform::DesmapeaMemoria(De(bloque), size_t(De(bloque)->mapeado));
}

char* Mapea(int64_t longitud) {
  int64_t pedido = longitud + longitud / 16 + kCabecera;
  int64_t largo = (pedido + kPagina - 1) / kPagina * kPagina;
  // Map one huge page more and trim, so the block starts on a 2 MiB line.
  size_t bruto = static_cast<size_t>(largo + kPagina);
  char* m = platform::MapeaMemoria(bruto);
  if (m == nullptr) return nullptr;
  auto inicio = reinterpret_cast<uintptr_t>(m);
  uintptr_t alineado =
      (inicio + kPagina - 1) & ~static_cast<uintptr_t>(kPagina - 1);
  size_t delante = alineado - inicio;
  if (delante > 0) platform::DesmapeaMemoria(m, delante);
  size_t detras = bruto - delante - static_cast<size_t>(largo);
  if (detras > 0) {
    platform::DesmapeaMemoria(
        reinterpret_cast<void*>(alineado + static_cast<uintptr_t>(largo)),
        detras);
  }
  void* base = reinterpret_cast<void*>(alineado);
  platform::AconsejaPaginasGrandes(base, static_cast<size_t>(largo));
  return Bloque(base, largo - kCabecera, largo);
}

char* Pide(int64_t longitud) {
  if (longitud < kGrande) {
    void* base = std::malloc(static_cast<size_t>(longitud + kCabecera));
    return base == nullptr ? nullptr : Bloque(base, longitud, 0);
  }
  return Mapea(longitud);
}

void Suelta(char* bloque) {
  Cabecera* c = De(bloque);
  if (c->mapeado == 0) {
    std::free(c);
    return;
  }
  Desmapea(bloque);
}

char* Cambia(char* bloque, int64_t longitud) {
  if (bloque == nullptr) return Pide(longitud);
  Cabecera* c = De(bloque);
  if (longitud <= c->longitud) return bloque;
  if (c->mapeado == 0 && longitud < kGrande) {
    void* base = std::realloc(c, static_cast<size_t>(longitud + kCabecera));
    return base == nullptr ? nullptr : Bloque(base, longitud, 0);
  }
  char* nuevo = Pide(longitud);
  if (nuevo == nullptr) return nullptr;
  std::memcpy(nuevo, bloque, static_cast<size_t>(c->longitud));
  Suelta(bloque);
  return nuevo;
}

#endif
}  // namespace

char* PedirMemoria(int64_t longitud) {
  const bool falla = FalloPlaneado();
  if (longitud < 1) return nullptr;
  char* p = falla ? nullptr : Pide(longitud);
  if (p == nullptr) ++fallos;
  return p;
}

char* ReubicarMemoria(char* bloque, int64_t longitud) {
  const bool falla = FalloPlaneado();
  if (longitud < 1) return nullptr;
  char* p = falla ? nullptr : Cambia(bloque, longitud);
  if (p == nullptr) ++fallos;
  return p;
}

long FallosMemoria() { return fallos; }

void AnotaFalloMemoria() { ++fallos; }

void LiberarMemoria(char* bloque) {
  if (bloque != nullptr) Suelta(bloque);
}

void FallarMemoriaEn(long k) {
  fallo_en = k > 0 ? k : 0;
  llamadas = 0;
}

long LlamadasMemoria() { return llamadas; }
