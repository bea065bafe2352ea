// Progress dots reach a terminal only: piped or redirected output carries
// none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/util/corre_varnek.h"
#include "tests/util/directorio_prueba.h"

namespace {

// Every descriptor is opened close-on-exec, so that the run holds none but
// its own standard streams (a write end of its input kept open in it would
// never let its input end).
//
// Runs "varnek - -o" with its stdout on `escritura` (read back through
// `lectura`) and the script "PRINT x" arriving on stdin 1.1 s after the
// start, so that the first command's turn comes in another second of the
// clock than the start: a dot is due before it.
std::string CorreConRetraso(int escritura, int lectura) {
  DirectorioPrueba d("varnek_puntos");
  int entrada[2];
  if (::pipe2(entrada, O_CLOEXEC) != 0) return "<no pipe>";
  pid_t pid = LanzaVarnek(d.Ruta(), {"-", "-o"}, {}, escritura, -1, entrada[0]);
  ::close(entrada[0]);
  ::close(escritura);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const char guion[] = "PRINT x\n";
  EXPECT_EQ(::write(entrada[1], guion, sizeof guion - 1),
            ssize_t(sizeof guion - 1));
  ::close(entrada[1]);
  std::string salida;
  char buf[256];
  // A terminal's master side ends with EIO once the run has closed it.
  for (ssize_t n; (n = ::read(lectura, buf, sizeof buf)) > 0;)
    salida.append(buf, size_t(n));
  ::close(lectura);
  Salida s;
  EsperaVarnek(pid, &s);
  EXPECT_EQ(s.estado, 0);
  return salida;
}

TEST(Progress, NoDotsIntoAPipe) {
  int tubo[2];
  ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
  EXPECT_EQ(CorreConRetraso(tubo[1], tubo[0]), "x\n");
}

TEST(Progress, DotsOnATerminal) {
  int maestro = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (maestro < 0) GTEST_SKIP() << "no pseudo-terminal on this system";
  ASSERT_EQ(::grantpt(maestro), 0);
  ASSERT_EQ(::unlockpt(maestro), 0);
  int esclavo = ::open(::ptsname(maestro), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(esclavo, 0);
  // The terminal turns each LF into CR LF.
  EXPECT_EQ(CorreConRetraso(esclavo, maestro), ".\r\nx\r\n");
}

}  // namespace
