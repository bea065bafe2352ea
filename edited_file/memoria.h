// The memory functions through which the edited text's buffer is obtained,
// resized and released.  They are the only way that buffer is got, so tests
// can make any one allocation fail on demand.
#ifndef VARNEK_EDITED_FILE_MEMORIA_H_
#define VARNEK_EDITED_FILE_MEMORIA_H_

#include <cstdint>

// A new block of `longitud` bytes, or null when the heap cannot supply it (or a
// planned failure is due).  A size below 1 yields null.
char* PedirMemoria(int64_t longitud);

// The block resized to `longitud` bytes, content kept up to the smaller size;
// null on failure, and the old block then stays valid and unchanged.
char* ReubicarMemoria(char* bloque, int64_t longitud);

// Releases a block from PedirMemoria or ReubicarMemoria; null is ignored.
void LiberarMemoria(char* bloque);

// How many requests of PedirMemoria and ReubicarMemoria (of a size of 1 or
// more), and other allocations noted below, have failed since the program
// started, so that a caller can tell
// a command that failed for want of memory.
long FallosMemoria();
// Counts one more such failure met elsewhere (an allocation of the
// standard library that threw std::bad_alloc).
void AnotaFalloMemoria();

// Failure injection for tests: the k-th call (counting from 1) of
// PedirMemoria or ReubicarMemoria after this call fails; k <= 0 turns it off.
void FallarMemoriaEn(long k);

// Number of PedirMemoria and ReubicarMemoria calls since the last
// FallarMemoriaEn, so a test can sweep k over every allocation of a command.
long LlamadasMemoria();

#endif  // VARNEK_EDITED_FILE_MEMORIA_H_
