// A save killed at random moments: the real varnek saves a large text over
// a file and is killed with SIGKILL after a random delay, again and again.
// Each time the file must hold the whole old text or the whole new one; a
// killed save may leave its temporary file behind, and such a file must be
// known by its name, ".NAME.varnek-" and six characters, beside the target.
//
// The size and the number of kills can be raised for a longer run by hand:
// VARNEK_CRASH_MB (default 20) and VARNEK_CRASH_KILLS (default 40).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "guion_prueba.h"
#include "tests/util/corre_varnek.h"

namespace {

long Ajuste(const char* nombre, long omision) {
  const char* v = std::getenv(nombre);
  return v != nullptr && std::atol(v) > 0 ? std::atol(v) : omision;
}

// Lines that tell, at any point, which text and which line they belong to.
std::string Texto(const std::string& marca, size_t tam) {
  std::string t;
  t.reserve(tam + 64);
  for (long i = 0; t.size() < tam; ++i) {
    t += marca + " line " + std::to_string(i) + " = some value\n";
  }
  return t;
}

// Starts varnek on `guion` in `dir`, its output thrown away.
pid_t Lanza(const std::string& dir, const std::string& guion) {
  int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = LanzaVarnek(dir, {guion, "-o"}, {}, nulo);
  ::close(nulo);
  return pid;
}

TEST(Crash, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  const size_t tam = size_t(Ajuste("VARNEK_CRASH_MB", 20)) << 20;
  const long muertes = Ajuste("VARNEK_CRASH_KILLS", 40);
  DirectorioPrueba d;
  const std::string textos[2] = {Texto("old", tam), Texto("NEW", tam + 4096)};
  d.Escribe("0.txt", textos[0]);
  d.Escribe("1.txt", textos[1]);
  d.Escribe("to0.vk", "LOAD 0.txt\nSAVE target.txt\n");
  d.Escribe("to1.vk", "LOAD 1.txt\nSAVE target.txt\n");
  d.Escribe("target.txt", textos[0]);
  const std::regex temporal(R"(\.target\.txt\.varnek-[A-Za-z0-9]{6})");

  // One whole save, to learn how long a run takes.
  auto inicio = std::chrono::steady_clock::now();
  int estado = 0;
  pid_t pid = Lanza(d.Ruta(), "to1.vk");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  ASSERT_TRUE(d.Lee("target.txt") == textos[1]);
  int actual = 1;  // which text the target holds

  std::mt19937 azar(20240607);
  const long micros = long(
      std::chrono::duration_cast<std::chrono::microseconds>(duracion).count() *
      12 / 10);
  std::uniform_int_distribution<long> retraso(0, micros > 0 ? micros : 1);
  long viejos = 0, nuevos = 0;
  std::vector<std::string> sobrantes;
  for (long i = 0; i < muertes; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const int otro = 1 - actual;
    pid = Lanza(d.Ruta(), "to" + std::to_string(otro) + ".vk");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(retraso(azar)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &estado, 0), pid);

    const std::string ahora = d.Lee("target.txt");
    if (ahora == textos[otro]) {
      actual = otro;
      ++nuevos;
    } else {
      ASSERT_TRUE(ahora == textos[actual])
          << "the target holds neither text whole: " << ahora.size()
          << " bytes";
      ++viejos;
    }
    for (const std::string& n : d.Nombres()) {
      if (n == "0.txt" || n == "1.txt" || n == "to0.vk" || n == "to1.vk" ||
          n == "target.txt") {
        continue;
      }
      ASSERT_TRUE(std::regex_match(n, temporal)) << "unexpected file " << n;
      sobrantes.push_back(n);
      std::filesystem::remove(d.Ruta(n));
    }
  }
  std::cout
      << "[ crash    ] " << muertes << " kills of a " << (tam >> 20)
      << " MiB save (a whole run takes "
      << std::chrono::duration_cast<std::chrono::milliseconds>(duracion).count()
      << " ms): old file kept " << viejos << ", new file whole " << nuevos
      << ", temporary files left " << sobrantes.size() << std::endl;
  for (const std::string& n : sobrantes) {
    std::cout << "[ crash    ]   left: " << n << std::endl;
  }
}

}  // namespace
