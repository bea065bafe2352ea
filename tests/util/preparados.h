// What the tests of prepared saves share: a staged save made ready, and the
// count of this process's open descriptors.
#ifndef VARNEK_TESTS_UTIL_PREPARADOS_H_
#define VARNEK_TESTS_UTIL_PREPARADOS_H_

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ficheros.h"

// A staged save of `bytes` to `ruta`, prepared (its temporary file complete,
// nothing of the target changed); null when it failed.  `sin_nombre`: its
// temporary file has no name until its commit, as a batch's.
inline std::unique_ptr<platform::Escritor> Preparado(const std::string& ruta,
                                                     const std::string& bytes,
                                                     bool sincroniza = true,
                                                     bool sin_nombre = false) {
  auto e = std::make_unique<platform::Escritor>(sincroniza);
  e->Escalona();
  if (sin_nombre) e->SinNombre();
  if (!e->Abre(ruta)) return nullptr;
  e->Escribe(bytes.data(), bytes.size());
  if (!e->Prepara(false)) return nullptr;
  return e;
}

// The descriptors this process has open.
inline int Descriptores() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

#endif  // VARNEK_TESTS_UTIL_PREPARADOS_H_
