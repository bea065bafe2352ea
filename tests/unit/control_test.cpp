// Jumps to recorded lines, the repeat-block stack and repeat blocks.
#include <gtest/gtest.h>

#include <string>

#include "command_file/fichcom.h"
#include "command_file/pilacom.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "guion_prueba.h"
#include "platform/ascii.h"

namespace {

// A repeat count as the dispatcher reads it (a count beyond 64 bits is
// refused before Repetir is called, so it does not occur here).
int64_t Numero(const char* s) {
  int64_t n = 0;
  platform::Numero64(s, &n);
  return n;
}

class Control : public ::testing::Test {
 protected:
  void SetUp() override { PreparaTablas(kripto); }

  // Runs a script with only its repeat and print commands acting, the way
  // the run loop drives them; yields a trace: the text of each PRINT, and
  // "R<result>" / "E<result>" for each REPEAT / ENDREPEAT.
  std::string Ejecuta(const std::string& bytes, int maximo = 1000) {
    std::string traza;
    f_.Cierra();  // each script on its own, with no block open
    f_.pila = pilacom();
    if (f_.CargaFichero(dir_.Escribe("s.vk", bytes).c_str()) != 1)
      return "<not loaded>";
    for (int n = 0; !(f_.codigo == kCodFin || (f_.codigo == 0 && f_.AlFinal()));
         ++n) {
      if (n == maximo) return traza + "<no end>";
      if (!traza.empty()) traza += ' ';
      switch (f_.codigo) {
        case kCodImprime:
          traza += f_.Arg(0);
          break;
        case kCodRepetir:
          traza += "R" + std::to_string(f_.Repetir(Numero(f_.Arg(0))));
          break;
        case kCodFinRepetir:
          traza += "E" + std::to_string(f_.FinRepetir());
          break;
        default:
          traza += "?";
          break;
      }
      while (f_.SiguienteComando() == 0) {
      }
    }
    return traza;
  }

  DirectorioPrueba dir_;
  fichcom f_;
};

TEST(Pila, HoldsAHundredBlocks) {
  pilacom p;
  EXPECT_EQ(p.Cima(), nullptr);
  st_ctrlprg e{7, 3};
  EXPECT_EQ(p.Desapilar(&e), 0);  // empty: the record stays as it was
  EXPECT_EQ(e.comando, 7);
  EXPECT_EQ(e.veces, 3);
  for (int i = 0; i < 100; ++i) {
    st_ctrlprg x{i, i + 1};
    ASSERT_EQ(p.Apilar(&x), 1) << i;
  }
  st_ctrlprg otra{500, 1};
  EXPECT_EQ(p.Apilar(&otra), 0);
  EXPECT_EQ(p.nivel, 100);
  ASSERT_NE(p.Cima(), nullptr);
  EXPECT_EQ(p.Cima()->comando, 99);
  EXPECT_EQ(p.Desapilar(&e), 1);
  EXPECT_EQ(e.comando, 99);
  EXPECT_EQ(e.veces, 100);
  EXPECT_EQ(p.nivel, 99);
}

TEST_F(Control, JumpsOnlyToLinesAlreadyRead) {
  EXPECT_EQ(f_.IrNumeroComando(0), 0);  // no script open
  EXPECT_EQ(f_.IrAnteriorComando(), 0);
  ASSERT_EQ(
      f_.CargaFichero(
          dir_.Escribe("s.vk", "'r\nPRINT a\nPRINT b\nPRINT c\n").c_str()),
      1);
  ASSERT_EQ(f_.SiguienteComando(), kCodImprime);  // line 2, "b"
  ASSERT_EQ(f_.nposiciones(), 3);
  EXPECT_EQ(f_.IrNumeroComando(3), 0);  // not read yet
  EXPECT_EQ(f_.IrNumeroComando(-1), 0);
  EXPECT_EQ(f_.ncomando, 2);
  ASSERT_EQ(f_.SiguienteComando(), kCodImprime);  // nothing moved: "c"
  EXPECT_STREQ(f_.Arg(0), "c");

  ASSERT_EQ(f_.IrNumeroComando(0), 1);
  EXPECT_EQ(f_.SiguienteComando(), 0);  // line 0 is the remark
  EXPECT_EQ(f_.SiguienteComando(), kCodImprime);
  EXPECT_STREQ(f_.Arg(0), "a");
  EXPECT_EQ(f_.ncomando, 1);
  EXPECT_EQ(f_.nposiciones(), 4);  // lines read again are not recorded again
}

TEST_F(Control, JumpsToTheLineBefore) {
  ASSERT_EQ(f_.CargaFichero(
                dir_.Escribe("s.vk", "PRINT a\nPRINT b\nPRINT c\n").c_str()),
            1);
  ASSERT_EQ(f_.SiguienteComando(), kCodImprime);  // "b", line 1
  ASSERT_EQ(f_.IrAnteriorComando(), 1);
  ASSERT_EQ(f_.SiguienteComando(), kCodImprime);
  EXPECT_STREQ(f_.Arg(0), "a");
  ASSERT_EQ(f_.IrAnteriorComando(), 1);  // from line 0, line 0 again
  ASSERT_EQ(f_.SiguienteComando(), kCodImprime);
  EXPECT_STREQ(f_.Arg(0), "a");
  EXPECT_EQ(f_.ncomando, 0);
}

TEST_F(Control, RepeatBlocks) {
  struct Caso {
    const char* nombre;
    const char* guion;
    const char* traza;
  } casos[] = {
      {"count 3, two commands",
       "REPEAT 3\nPRINT a\nPRINT b\nENDREPEAT\nPRINT z\n",
       "R1 a b E1 a b E1 a b E1 z"},
      {"count 1 makes no jump", "REPEAT 1\nPRINT a\nENDREPEAT\nPRINT z\n",
       "R1 a E1 z"},
      {"nested 2 x 3",
       "REPEAT 2\nREPEAT 3\nPRINT i\nENDREPEAT\nPRINT o\nENDREPEAT\n",
       "R1 R1 i E1 i E1 i E1 o E1 R1 i E1 i E1 i E1 o E1"},
      {"count 0 ended by END", "REPEAT 0\nPRINT a\nEND\nENDREPEAT\nPRINT z\n",
       "R1 a"},
      {"no digits is count 0", "REPEAT x\nPRINT a\nEND\n", "R1 a"},
      {"negative opens no block", "REPEAT -2\nPRINT a\nENDREPEAT\nPRINT z\n",
       "R0 a E0 z"},
      {"negative inside a block", "REPEAT 2\nREPEAT -1\nPRINT a\nENDREPEAT\n",
       "R1 R0 a E1 R0 a E1"},
      {"end of block with none open", "ENDREPEAT\nPRINT a\nENDREPEAT\n",
       "E0 a E0"},
      {"remark and blank lines in a block",
       "REPEAT 2\n'r\n\nnokeyword\nPRINT a\nENDREPEAT\n", "R1 a E1 a E1"},
      {"block on the last line without LF", "REPEAT 2\nPRINT a\nENDREPEAT",
       "R1 a E1 a E1"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(Ejecuta(c.guion), c.traza) << c.nombre;
  }
}

TEST_F(Control, CountZeroWithoutEndNeverEnds) {
  EXPECT_EQ(Ejecuta("REPEAT 0\nPRINT a\nENDREPEAT\n", 30).substr(0, 12),
            "R1 a E1 a E1");
  EXPECT_NE(Ejecuta("REPEAT 0\nPRINT a\nENDREPEAT\n", 30).find("<no end>"),
            std::string::npos);
}

TEST_F(Control, RefusesTheHundredAndFirstBlock) {
  std::string guion;
  for (int i = 0; i < 101; ++i) guion += "REPEAT 1\n";
  std::string traza = Ejecuta(guion);
  EXPECT_EQ(traza.substr(traza.size() - 5), "R1 R0");
  EXPECT_EQ(f_.pila.nivel, 100);
}

TEST_F(Control, JumpsNearTheEndOfALongScript) {
  // 200,000 lines; a block near the end goes back over a recorded line.
  std::string guion;
  for (int i = 0; i < 199990; ++i) guion += i % 2 ? "'remark\n" : "\n";
  guion += "PRINT start\nREPEAT 3\nPRINT x\nENDREPEAT\nPRINT end\n";
  EXPECT_EQ(Ejecuta(guion), "start R1 x E1 x E1 x E1 end");
  EXPECT_GE(f_.nposiciones(), 199995);
  ASSERT_EQ(f_.IrNumeroComando(199990), 1);
  ASSERT_EQ(f_.SiguienteComando(), kCodImprime);
  EXPECT_STREQ(f_.Arg(0), "start");
  EXPECT_EQ(f_.ncomando, 199990);
}

}  // namespace
