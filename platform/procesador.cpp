/*
 * Asks the processor about AVX2 on the first call and keeps the answer.
 */
#include "platform/procesador.h"

namespace platform {

bool HayAvx2() {
#if defined(__x86_64__)
  static const bool hay = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return hay;
#else
  return false;
#endif
}

}  // namespace platform
