// The run's diagnostics driven as the run loop drives them, on the global
// objects: what only a test can bring about (memory that runs out).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "command_file/tablas.h"
#include "driver/diagnostico.h"
#include "driver/ejecucion.h"
#include "driver/globales.h"
#include "driver/informe.h"
#include "edited_file/memoria.h"
#include "guion_prueba.h"
#include "tests/util/fallos.h"

namespace {

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override { PreparaTablas(kripto); }
  void TearDown() override {
    FallarMemoriaEn(0);
    fe.DescartaCambios();
    fc.Cierra();
  }

  // Runs `guion` with the allocation numbered `fallo` (counted from the
  // first command on; 0: none) failing; yields the diagnostics.
  std::string Corre(const std::string& guion, long fallo) {
    FILE* salida = std::tmpfile();
    informe inf("s.vk", salida);
    {
      diagnostico diag(&inf);
      fc.Cierra();
      EXPECT_EQ(fc.CargaFichero(dir_.Escribe("s.vk", guion).c_str()), 1);
      diag.Empieza();
      FalloMemoria plan(fallo);
      while (!FinGuion()) PasoGuion(false, true, nullptr, &diag);
    }
    fe.DescartaCambios();
    std::rewind(salida);
    std::string s;
    for (int c; (c = std::fgetc(salida)) != EOF;) s += char(c);
    std::fclose(salida);
    return s;
  }

  DirectorioPrueba dir_{"varnek_diag"};
};

TEST_F(Diagnostics, MemoryThatRunsOutIsAnErrorOfTheCommand) {
  dir_.Escribe("a.ini", "[s]\nk=1\n");
  const std::string a = dir_.Ruta("a.ini");
  const std::string guion = "LOAD " + a + "\nINSAFTER \"[s]\" LINE \"x=1\"\n";
  // The load asks for memory first: that failure is the load's.
  EXPECT_EQ(Corre(guion, 1),
            "s.vk:1: error: LOAD " + a +
                ": Cannot allocate memory\n"
                "s.vk:2: error: INSAFTER: no file is loaded\n");
  // The insertion's own request fails.
  EXPECT_EQ(Corre(guion, 2), "s.vk:2: error: INSAFTER: out of memory\n");
  EXPECT_EQ(Corre(guion, 0), "");
}

}  // namespace
