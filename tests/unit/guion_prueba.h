// Test fixture: the scratch directory (tests/util) and a command as the
// reader gave it.
#ifndef VARNEK_TESTS_UNIT_GUION_PRUEBA_H_
#define VARNEK_TESTS_UNIT_GUION_PRUEBA_H_

#include <string>
#include <vector>

#include "command_file/fichcom.h"
#include "command_file/tablas.h"
#include "tests/util/directorio_prueba.h"

// One command as the reader gave it.
struct Orden {
  int codigo;
  std::vector<std::string> args;
  int32_t linea;  // ncomando when it was read
};

inline Orden Actual(const fichcom& f) {
  Orden o{f.codigo, {}, f.ncomando};
  for (int i = 0; i < f.nargs; ++i) o.args.push_back(f.Arg(i));
  return o;
}

#endif  // VARNEK_TESTS_UNIT_GUION_PRUEBA_H_
