// What the processor offers beyond the x86-64 baseline, asked once.
#ifndef VARNEK_PLATFORM_PROCESADOR_H_
#define VARNEK_PLATFORM_PROCESADOR_H_

namespace platform {

// True when the code built for AVX2 may run here; always false off x86-64.
bool HayAvx2();

}  // namespace platform

#endif  // VARNEK_PLATFORM_PROCESADOR_H_
