// The pairing of blocks and batches that --syntax-check makes (revision),
// driven over scripts read by the real reader, as the check reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "command_file/fichcom.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "driver/informe.h"
#include "driver/revision.h"
#include "guion_prueba.h"

namespace {

class SyntaxCheck : public ::testing::Test {
 protected:
  void SetUp() override { PreparaTablas(kripto); }

  // The errors revision tells of `guion`, one line each.
  std::string Revisa(const std::string& guion) {
    FILE* salida = std::tmpfile();
    {
      informe inf("s.vk", salida);
      revision r(&inf);
      fichcom f;
      EXPECT_EQ(f.CargaFichero(dir_.Escribe("s.vk", guion).c_str()), 1);
      while (f.codigo != kCodFin) {
        r.Orden(long(f.ncomando) + 1, f.codigo, f.nargs, f.Arg(0));
        while (f.SiguienteComando() == 0) {
        }
      }
      r.Final();
    }
    std::rewind(salida);
    std::string s;
    for (int c; (c = std::fgetc(salida)) != EOF;) s += char(c);
    std::fclose(salida);
    return s;
  }

  DirectorioPrueba dir_{"varnek_revision"};
};

TEST_F(SyntaxCheck, BlocksAndBatchesPairUp) {
  struct Caso {
    const char* guion;
    const char* errores;
  };
  const Caso casos[] = {
      // Paired, nested either way, and a REPEAT refused for want of its
      // count, which the run refuses too, opens nothing.
      {"REPEAT 2\nFOREACH \"*.ini\"\nREPEAT 0\nENDREPEAT\nSAVEEACH\n"
       "ENDREPEAT\nFOREACH \"*.ini\"\nSAVEEACH\n",
       ""},
      {"REPEAT\nPRINT x\n", ""},
      // What the run meets with no block or batch open.
      {"ENDREPEAT\nSAVEEACH\n",
       "s.vk:1: error: ENDREPEAT: no REPEAT block is open\n"
       "s.vk:2: error: SAVEEACH: no FOREACH batch is open\n"},
      // Never closed: told at the opening line, innermost last.
      {"REPEAT 2\nFOREACH \"*.ini\"\nREPEAT 3\n",
       "s.vk:1: error: REPEAT: no ENDREPEAT closes this block\n"
       "s.vk:2: error: FOREACH: no SAVEEACH ends this batch\n"
       "s.vk:3: error: REPEAT: no ENDREPEAT closes this block\n"},
      // A second FOREACH abandons the first.
      {"FOREACH \"*.ini\"\nFOREACH \"*.cfg\"\nSAVEEACH\n",
       "s.vk:1: error: FOREACH: no SAVEEACH ends this batch\n"},
      // Crossed: what is left open inside the one that closes.
      {"FOREACH \"*.ini\"\nREPEAT 2\nSAVEEACH\nENDREPEAT\n",
       "s.vk:2: error: REPEAT: no ENDREPEAT closes this block\n"
       "s.vk:4: error: ENDREPEAT: no REPEAT block is open\n"},
      {"REPEAT 2\nFOREACH \"*.ini\"\nENDREPEAT\nSAVEEACH\n",
       "s.vk:2: error: FOREACH: no SAVEEACH ends this batch\n"
       "s.vk:4: error: SAVEEACH: no FOREACH batch is open\n"},
      // Counts that open no block, as the run tells them.
      {"REPEAT -1\nREPEAT 99999999999999999999\nENDREPEAT\n",
       "s.vk:1: error: REPEAT -1: a negative count opens no block\n"
       "s.vk:2: error: REPEAT 99999999999999999999: the count is beyond 64 "
       "bits\n"
       "s.vk:3: error: ENDREPEAT: no REPEAT block is open\n"},
      // The lines after END are not read, as a run reads none of them.
      {"PRINT a\nEND\nENDREPEAT\n", ""},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(Revisa(c.guion), c.errores) << c.guion;
  }
}

TEST_F(SyntaxCheck, AHundredBlocksAreTheMost) {
  std::string guion;
  for (int i = 0; i < 101; ++i) guion += "REPEAT 2\n";
  for (int i = 0; i < 100; ++i) guion += "ENDREPEAT\n";
  EXPECT_EQ(Revisa(guion),
            "s.vk:101: error: REPEAT: 100 blocks are open already, the most "
            "there can be\n");
}

}  // namespace
