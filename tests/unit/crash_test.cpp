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

#include <algorithm>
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

// Lays the two texts and the scripts that save each over target.txt.
void Prepara(const DirectorioPrueba& d, const std::string (&textos)[2]) {
  d.Escribe("0.txt", textos[0]);
  d.Escribe("1.txt", textos[1]);
  d.Escribe("to0.vk", "LOAD 0.txt\nSAVE target.txt\n");
  d.Escribe("to1.vk", "LOAD 1.txt\nSAVE target.txt\n");
  d.Escribe("target.txt", textos[0]);
}

// Runs one whole save of text 1 and yields how long a run takes, in
// microseconds, with a fifth more: the range the kills are spread over.
long UnGuardadoEntero(const DirectorioPrueba& d) {
  auto inicio = std::chrono::steady_clock::now();
  int estado = 0;
  pid_t pid = Lanza(d.Ruta(), "to1.vk");
  if (pid <= 0 || ::waitpid(pid, &estado, 0) != pid || !WIFEXITED(estado) ||
      WEXITSTATUS(estado) != 0) {
    ADD_FAILURE() << "the whole save did not run: " << estado;
    return 1;
  }
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  const long micros = long(
      std::chrono::duration_cast<std::chrono::microseconds>(duracion).count() *
      12 / 10);
  return micros > 0 ? micros : 1;
}

// Starts the save of text `cual` and kills it after `micros`.
void GuardaYMata(const DirectorioPrueba& d, int cual, long micros) {
  pid_t pid = Lanza(d.Ruta(), "to" + std::to_string(cual) + ".vk");
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  ::kill(pid, SIGKILL);
  int estado = 0;
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
}

TEST(Crash, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  const size_t tam = size_t(Ajuste("VARNEK_CRASH_MB", 20)) << 20;
  const long muertes = Ajuste("VARNEK_CRASH_KILLS", 40);
  DirectorioPrueba d;
  const std::string textos[2] = {Texto("old", tam), Texto("NEW", tam + 4096)};
  Prepara(d, textos);
  const std::regex temporal(R"(\.target\.txt\.varnek-[A-Za-z0-9]{6})");

  // One whole save, to learn how long a run takes.
  const long micros = UnGuardadoEntero(d);
  ASSERT_TRUE(d.Lee("target.txt") == textos[1]);
  int actual = 1;  // which text the target holds
  const auto duracion = std::chrono::microseconds(micros * 10 / 12);

  std::mt19937 azar(20240607);
  std::uniform_int_distribution<long> retraso(0, micros);
  long viejos = 0, nuevos = 0;
  std::vector<std::string> sobrantes;
  for (long i = 0; i < muertes; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const int otro = 1 - actual;
    GuardaYMata(d, otro, retraso(azar));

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

// The same kills during saves made in place (the target has a second hard
// link): the file then holds the old text, the new one, or, killed in the
// middle, the start of the new text followed by the rest of the old one,
// at the lengths between; never a byte of neither text and never a NUL.
TEST(Crash, KilledInPlaceSaveLeavesOnlyTheDocumentedStates) {
  const size_t tam = size_t(Ajuste("VARNEK_CRASH_MB", 20)) << 20;
  const long muertes = Ajuste("VARNEK_CRASH_KILLS", 40);
  DirectorioPrueba d;
  // Different lengths both ways, so that a kill before the final cut can
  // show the old text's tail.
  const std::string textos[2] = {Texto("old", tam + 8192), Texto("NEW", tam)};
  Prepara(d, textos);
  std::filesystem::create_hard_link(d.Ruta("target.txt"), d.Ruta("link.txt"));

  const long micros = UnGuardadoEntero(d);
  ASSERT_TRUE(d.Lee("link.txt") == textos[1]) << "not saved in place";
  int actual = 1;

  std::mt19937 azar(20251222);
  std::uniform_int_distribution<long> retraso(0, micros);
  long viejos = 0, nuevos = 0, mezclas = 0;
  for (long i = 0; i < muertes; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const int otro = 1 - actual;
    GuardaYMata(d, otro, retraso(azar));

    const std::string ahora = d.Lee("link.txt");
    const std::string& viejo = textos[actual];
    const std::string& nuevo = textos[otro];
    if (ahora == nuevo) {
      actual = otro;
      ++nuevos;
      continue;
    }
    if (ahora == viejo) {
      ++viejos;
      continue;
    }
    // new[0, k) + old[k, ...) for the k where the new text stops matching.
    size_t k = 0;
    while (k < ahora.size() && k < nuevo.size() && ahora[k] == nuevo[k]) ++k;
    const std::string resto = k < viejo.size() ? viejo.substr(k) : "";
    ASSERT_EQ(ahora.size(), std::max(k, viejo.size()))
        << "a mixed file of the wrong length";
    ASSERT_TRUE(ahora.compare(k, std::string::npos, resto) == 0)
        << "the file holds neither the new text's start nor the old rest, "
           "from byte "
        << k;
    ++mezclas;
    // The next round starts from a whole text.
    d.Escribe("target.txt", viejo);
    ASSERT_EQ(d.Lee("link.txt"), viejo);
  }
  for (const std::string& n : d.Nombres()) {
    EXPECT_TRUE(n == "0.txt" || n == "1.txt" || n == "to0.vk" ||
                n == "to1.vk" || n == "target.txt" || n == "link.txt")
        << "unexpected file " << n;
  }
  std::cout << "[ crash    ] " << muertes << " kills of a " << (tam >> 20)
            << " MiB save in place: old file kept " << viejos
            << ", new file whole " << nuevos << ", new start on old rest "
            << mezclas << std::endl;
}

}  // namespace
