#include "platform/finales.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/procesador.h"

namespace platform {
namespace {

int64_t QuitaRetornosSimple(char* s, int64_t n, char* d) {
  char* fin = s + n;
  char* inicio = d;
  while (s < fin) {
    void* cr = std::memchr(s, '\r', static_cast<size_t>(fin - s));
    char* hasta = cr ? static_cast<char*>(cr) : fin;
    if (d != s) std::memmove(d, s, static_cast<size_t>(hasta - s));
    d += hasta - s;
    s = cr ? hasta + 1 : fin;
  }
  return d - inicio;
}

int64_t PoneRetornosSimple(const char* s, int64_t n, char* d) {
  const char* fin = s + n;
  char* inicio = d;
  while (s < fin) {
    const void* lf = std::memchr(s, '\n', static_cast<size_t>(fin - s));
    const char* hasta = lf ? static_cast<const char*>(lf) : fin;
    std::memcpy(d, s, static_cast<size_t>(hasta - s));
    d += hasta - s;
    if (lf) {
      *d++ = '\r';
      *d++ = '\n';
    }
    s = lf ? hasta + 1 : fin;
  }
  return d - inicio;
}

#if defined(__x86_64__)

// A block of 32 bytes is written whole, from a copy on the stack, once per
// run of bytes between two CRs; such a write reaches up to 64 bytes past
// the start of the block it comes from, so the next block is always read
// before anything of the current one is written.
__attribute__((target("avx2"))) int64_t QuitaRetornosAvx2(char* s, int64_t n,
                                                          char* d) {
  char* fin = s + n;
  char* inicio = d;
  if (n < 64) return QuitaRetornosSimple(s, n, d);
  const __m256i cr = _mm256_set1_epi8('\r');
  alignas(32) char copia[64];
  __m256i actual = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  for (; fin - s >= 64; s += 32) {
    const __m256i siguiente =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    auto bits = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(actual, cr)));
    if (bits == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), actual);
      d += 32;
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(copia), actual);
      _mm256_store_si256(reinterpret_cast<__m256i*>(copia + 32), siguiente);
      int desde = 0;
      for (; bits != 0; bits &= bits - 1) {
        const int i = __builtin_ctz(bits);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                copia + desde)));
        d += i - desde;
        desde = i + 1;
      }
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(d),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(copia + desde)));
      d += 32 - desde;
    }
    actual = siguiente;
  }
  // The block at s may have been written over; it is put back before the
  // last bytes are done one run at a time.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), actual);
  d += QuitaRetornosSimple(s, fin - s, d);
  return d - inicio;
}

__attribute__((target("avx2"))) int64_t PoneRetornosAvx2(const char* s,
                                                         int64_t n, char* d) {
  const char* fin = s + n;
  char* inicio = d;
  const __m256i lf = _mm256_set1_epi8('\n');
  // A run is written as the 32 bytes from its start, which lie within the
  // 64 bytes from the block's start.
  for (; fin - s >= 64; s += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    auto bits =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    int desde = 0;
    for (; bits != 0; bits &= bits - 1) {
      const int i = __builtin_ctz(bits);
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(d),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + desde)));
      d += i - desde;
      *d++ = '\r';
      desde = i;  // the LF begins the next run
    }
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(d),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + desde)));
    d += 32 - desde;
  }
  d += PoneRetornosSimple(s, fin - s, d);
  return d - inicio;
}

#endif

}  // namespace

int64_t QuitaRetornos(char* s, int64_t n, char* d) {
  if (d == s) {
    // Bytes before the first CR stay where they are.
    void* cr = std::memchr(s, '\r', static_cast<size_t>(n));
    if (cr == nullptr) return n;
    const int64_t quietos = static_cast<char*>(cr) - s;
    return quietos +
           QuitaRetornos(s + quietos + 1, n - quietos - 1, d + quietos);
  }
#if defined(__x86_64__)
  if (HayAvx2()) return QuitaRetornosAvx2(s, n, d);
#endif
  return QuitaRetornosSimple(s, n, d);
}

int64_t PoneRetornos(const char* s, int64_t n, char* d) {
#if defined(__x86_64__)
  if (HayAvx2()) return PoneRetornosAvx2(s, n, d);
#endif
  return PoneRetornosSimple(s, n, d);
}

}  // namespace platform
