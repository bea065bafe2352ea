// The memory functions keep every byte a caller put in a block, whatever
// the sizes (small blocks, large ones, a resize across the two kinds, a
// block handed out again after a release), and a planned failure leaves
// the old block as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "edited_file/memoria.h"
#include "platform/sistema.h"
#include "tests/util/fallos.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// Fills `n` bytes with a pattern that depends on the position and `semilla`.
void Llena(char* p, int64_t n, int semilla) {
  for (int64_t i = 0; i < n; ++i) p[i] = char((i + semilla) % 251);
}

// The first of `n` bytes that does not hold the pattern, or -1.
int64_t Comprueba(const char* p, int64_t n, int semilla) {
  for (int64_t i = 0; i < n; ++i) {
    if (p[i] != char((i + semilla) % 251)) return i;
  }
  return -1;
}

struct Cambio {
  int64_t desde, hasta;
};

TEST(MemoryBlocks, ResizeKeepsTheContent) {
  const Cambio casos[] = {
      {100, 5000},                  // small, grows
      {5000, 100},                  // small, shrinks
      {1000, 3 * kMiB},             // small to large
      {3 * kMiB, 1000},             // large to small
      {3 * kMiB, 40 * kMiB},        // large, grows past its slack
      {40 * kMiB, 2 * kMiB},        // large, shrinks
      {2 * kMiB, 2 * kMiB + 4096},  // large, grows within its slack
  };
  FallarMemoriaEn(0);
  for (const Cambio& c : casos) {
    std::string caso =
        std::to_string(c.desde) + " -> " + std::to_string(c.hasta);
    char* b = PedirMemoria(c.desde);
    ASSERT_NE(b, nullptr) << caso;
    Llena(b, c.desde, 7);
    char* r = ReubicarMemoria(b, c.hasta);
    ASSERT_NE(r, nullptr) << caso;
    EXPECT_EQ(Comprueba(r, std::min(c.desde, c.hasta), 7), -1) << caso;
    r[c.hasta - 1] = 'z';  // the whole new size is usable
    LiberarMemoria(r);
  }
}

TEST(MemoryBlocks, BlocksAfterAReleaseAreWholeAndSeparate) {
  // A rebuild's pattern: the new text is got while the old one lives, then
  // the old one goes; the next rebuild does the same.
  FallarMemoriaEn(0);
  const int64_t tamanos[] = {8 * kMiB, 8 * kMiB + 100, 6 * kMiB, 20 * kMiB,
                             8 * kMiB};
  char* viejo = PedirMemoria(8 * kMiB);
  ASSERT_NE(viejo, nullptr);
  Llena(viejo, 8 * kMiB, 1);
  int64_t largo_viejo = 8 * kMiB;
  int semilla = 1;
  for (int64_t t : tamanos) {
    char* nuevo = PedirMemoria(t);
    ASSERT_NE(nuevo, nullptr) << t;
    Llena(nuevo, t, semilla + 1);
    EXPECT_EQ(Comprueba(viejo, largo_viejo, semilla), -1) << t;
    LiberarMemoria(viejo);
    EXPECT_EQ(Comprueba(nuevo, t, semilla + 1), -1) << t;
    viejo = nuevo;
    largo_viejo = t;
    ++semilla;
  }
  LiberarMemoria(viejo);
}

TEST(MemoryBlocks, PlannedFailureLeavesTheOldBlock) {
  for (int64_t tam : {int64_t{64}, 4 * kMiB}) {
    char* b = PedirMemoria(tam);
    ASSERT_NE(b, nullptr);
    Llena(b, tam, 3);
    {
      FalloMemoria fallo(1);
      EXPECT_EQ(ReubicarMemoria(b, tam * 4), nullptr) << tam;
    }
    EXPECT_EQ(Comprueba(b, tam, 3), -1) << tam;
    {
      FalloMemoria fallo(1);
      EXPECT_EQ(PedirMemoria(tam), nullptr) << tam;
      EXPECT_EQ(LlamadasMemoria(), 1);
    }
    LiberarMemoria(b);
  }
}

// A large block is mapped through the system-call seam, so a test can make
// the mapping fail: the request fails as when the heap is short, and the
// next one is met.  (The sanitizer builds take every block from malloc.)
TEST(MemoryBlocks, LargeBlocksAreMappedThroughTheSeam) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build takes every block from malloc";
#else
  platform::FalloPlaneado fallo(platform::Llamada::kMapea, 1);
  EXPECT_EQ(PedirMemoria(8 * kMiB), nullptr);
  char* b = PedirMemoria(8 * kMiB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(platform::Llamadas(platform::Llamada::kMapea), 2);
  b[8 * kMiB - 1] = 'x';
  LiberarMemoria(b);
  char* chico = PedirMemoria(1000);  // from the heap, no mapping
  ASSERT_NE(chico, nullptr);
  EXPECT_EQ(platform::Llamadas(platform::Llamada::kMapea), 2);
  LiberarMemoria(chico);
#endif
}

TEST(MemoryBlocks, SizesBelowOneAndNullBlocks) {
  FallarMemoriaEn(0);
  EXPECT_EQ(PedirMemoria(0), nullptr);
  EXPECT_EQ(PedirMemoria(-5), nullptr);
  char* b = PedirMemoria(10);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ReubicarMemoria(b, 0), nullptr);
  b[9] = 'x';  // still valid after the refused resize
  LiberarMemoria(b);
  LiberarMemoria(nullptr);
}

}  // namespace
