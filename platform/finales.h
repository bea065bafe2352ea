// Line ends of DOS text: the CR bytes taken out when a file is loaded and a
// CR put back before each LF when a CR LF file is saved.  They are the two
// loops that make a CR LF file slower to load and save than an LF one, so
// both test 32 bytes at a time where the processor has AVX2.
#ifndef VARNEK_PLATFORM_FINALES_H_
#define VARNEK_PLATFORM_FINALES_H_

#include <cstdint>

namespace platform {

// Moves the n bytes at s, without their CR bytes, down to d, which is s
// itself or lies before it in the same buffer; yields how many were
// written.  Bytes of [d + result, s + n) are left in no particular state.
int64_t QuitaRetornos(char* s, int64_t n, char* d);

// Writes the n bytes at s to d with a CR before each LF; yields how many
// were written.  d must not overlap s and must have room for 2n + 32
// bytes: whole 32-byte blocks may be written past the result's end.
int64_t PoneRetornos(const char* s, int64_t n, char* d);

}  // namespace platform

#endif  // VARNEK_PLATFORM_FINALES_H_
