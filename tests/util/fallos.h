// Test utility: the kinds of fault a failure-injection sweep goes over (the
// memory functions and each kind of system call) and a guard that plans
// one of them for the life of a scope.
#ifndef VARNEK_TESTS_UTIL_FALLOS_H_
#define VARNEK_TESTS_UTIL_FALLOS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "edited_file/memoria.h"
#include "platform/sistema.h"

struct TipoFallo {
  std::string nombre;  // "allocation", or the system call's kind
  bool memoria = false;
  platform::Llamada llamada = platform::Llamada::kAbre;
};

// Every kind: the memory functions first, then each kind of system call.
inline std::vector<TipoFallo> TiposFallo() {
  std::vector<TipoFallo> v{{"allocation", true, platform::Llamada::kAbre}};
  for (int i = 0; i < platform::kNumLlamadas; ++i) {
    const auto l = static_cast<platform::Llamada>(i);
    v.push_back({platform::NombreLlamada(l), false, l});
  }
  return v;
}

// Every hook off and every count from 0 on entry; the k-th call of `t`
// fails (k 0: nothing fails, calls are only counted); every hook off again
// on exit.
class FalloPrueba {
 public:
  explicit FalloPrueba(const TipoFallo& t, long k = 0) {
    FallarMemoriaEn(t.memoria ? k : 0);
    if (!t.memoria) platform::FallarEn(t.llamada, k);
  }
  FalloPrueba() { FallarMemoriaEn(0); }
  ~FalloPrueba() { FallarMemoriaEn(0); }
  FalloPrueba(const FalloPrueba&) = delete;
  FalloPrueba& operator=(const FalloPrueba&) = delete;

 private:
  platform::FalloPlaneado sistema_;  // turns every system kind off first
};

// The memory functions alone: every count from 0 on entry, the k-th call
// fails (k 0: calls are only counted), off again on exit.
class FalloMemoria {
 public:
  explicit FalloMemoria(long k = 0) { FallarMemoriaEn(k); }
  ~FalloMemoria() { FallarMemoriaEn(0); }
  FalloMemoria(const FalloMemoria&) = delete;
  FalloMemoria& operator=(const FalloMemoria&) = delete;
};

// Calls of `t` counted so far under the current guard.
inline long LlamadasDe(const TipoFallo& t) {
  return t.memoria ? LlamadasMemoria() : platform::Llamadas(t.llamada);
}

// A sweep of one save: for every kind, `prepara` lays out the files and
// `guarda` runs once with its calls counted (it must succeed then), then
// once more for each of those calls, made to fail, after `prepara` again,
// `comprueba` looking at what that run yielded and left.
inline void CadaLlamadaFallada(const std::function<void()>& prepara,
                               const std::function<int16_t()>& guarda,
                               const std::function<void(int16_t)>& comprueba) {
  for (const TipoFallo& t : TiposFallo()) {
    long llamadas = 0;
    prepara();
    {
      FalloPrueba cuenta(t);
      ASSERT_EQ(guarda(), 1) << t.nombre;
      llamadas = LlamadasDe(t);
    }
    for (long k = 1; k <= llamadas; ++k) {
      SCOPED_TRACE(t.nombre + " " + std::to_string(k));
      prepara();
      int16_t r;
      {
        FalloPrueba fallo(t, k);
        r = guarda();
      }
      comprueba(r);
    }
  }
}

#endif  // VARNEK_TESTS_UTIL_FALLOS_H_
