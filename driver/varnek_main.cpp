// varnek: edits text and INI files under the control of a script.
#include <cstdio>
#include <new>

#include "driver/ejecucion.h"

int main(int argc, char** argv) {
  // Every command catches its own; this is memory that ran out before the
  // run or between its commands.
  try {
    return Ejecuta(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("varnek: out of memory\n", stderr);
    return 1;
  }
}
