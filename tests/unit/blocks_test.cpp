// Managed blocks: the lines between "MARK BEGIN name" and "MARK END name"
// set in place, added where SETLINE adds a line, left alone when they are
// the same, deleted with their markers; and the script reader's BLOCK,
// whose lines are text up to ENDBLOCK.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_file/fichcom.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "tests/unit/texto_cargado.h"
#include "tests/util/directorio_prueba.h"

namespace {

const std::vector<std::string> kLineas = {"a = 1", "  b = 2"};

class Blocks : public TextoCargado {};

TEST_F(Blocks, SetInPlaceAddedOrLeftAlone) {
  struct caso {
    const char* que;
    const char* antes;
    const char* marca;
    const char* ancla;
    int16_t lado;
    const char* despues;  // null: 0 and the text as it was
  };
  const caso casos[] = {
      {"added at the end", "x\n", "#", nullptr, 0,
       "x\n# BEGIN app\na = 1\n  b = 2\n# END app\n"},
      {"added at the end of a text without a final line end", "x", "#", nullptr,
       0, "x\n# BEGIN app\na = 1\n  b = 2\n# END app\n"},
      {"before its anchor, with the file's line end", "x\r\n[s]\r\n", ";",
       "[s]", -1,
       "x\r\n; BEGIN app\r\na = 1\r\n  b = 2\r\n; END app\r\n[s]\r\n"},
      {"set in place between its markers",
       "x\n  # begin APP\nold\n# END app\ny\n", "#", nullptr, 0,
       "x\n  # begin APP\na = 1\n  b = 2\n# END app\ny\n"},
      {"the same lines: nothing changes",
       "# BEGIN app\r\na = 1\n  b = 2\r\n# END app\n", "#", nullptr, 0,
       "# BEGIN app\r\na = 1\n  b = 2\r\n# END app\n"},
      {"another name is another block", "# BEGIN other\n# END other\n", "#",
       nullptr, 0,
       "# BEGIN other\n# END other\n# BEGIN app\na = 1\n  b = 2\n# END app\n"},
      {"a BEGIN without its END", "# BEGIN app\nold\n", "#", nullptr, 0,
       nullptr},
  };
  for (const caso& c : casos) {
    Carga(c.antes);
    const char* bloque = fe_.texto;
    const int16_t r =
        fe_.PonBloque("app", c.marca, kLineas, c.ancla, c.lado, 0);
    if (c.despues == nullptr) {
      EXPECT_EQ(r, 0) << c.que;
      EXPECT_EQ(fe_.Texto(), c.antes) << c.que;
      EXPECT_FALSE(fe_.fallo.empty()) << c.que;
      continue;
    }
    EXPECT_EQ(r, 1) << c.que;
    EXPECT_EQ(fe_.Texto(), c.despues) << c.que;
    if (std::string(c.antes) == c.despues) {
      EXPECT_EQ(fe_.texto, bloque) << c.que << ": not even rebuilt";
    }
  }
}

TEST_F(Blocks, InAScopeAndDeleted) {
  filtro fl;
  fl.donde.en_seccion = true;
  fl.donde.seccion = "s";
  Carga("[s]\nk=1\n\n[t]\n");
  ASSERT_EQ(fe_.PonBloque("app", "#", {"v=2"}, nullptr, 0, 0, fl), 1);
  EXPECT_EQ(fe_.Texto(), "[s]\nk=1\n# BEGIN app\nv=2\n# END app\n\n[t]\n");
  // A block in another section is not this one.
  fl.donde.seccion = "t";
  ASSERT_EQ(fe_.EliminaBloque("app", "#", fl), 1);
  EXPECT_NE(fe_.Texto().find("# BEGIN app"), std::string::npos);
  ASSERT_EQ(fe_.EliminaBloque("app", "#"), 1);
  EXPECT_EQ(fe_.Texto(), "[s]\nk=1\n\n[t]\n");
  // None left: nothing to do, as a second run finds it.
  EXPECT_EQ(fe_.EliminaBloque("app", "#"), 1);
  EXPECT_EQ(fe_.Texto(), "[s]\nk=1\n\n[t]\n");
  fl.donde.seccion = "nope";
  EXPECT_EQ(fe_.PonBloque("app", "#", {"v"}, nullptr, 0, 0, fl), 0);
  EXPECT_EQ(fe_.Texto(), "[s]\nk=1\n\n[t]\n");
}

// The reader takes a block's lines as text, however they look, and counts
// them as lines of the script.
TEST(BlockReader, LinesUpToEndBlockAreText) {
  PreparaTablas(kripto);
  DirectorioPrueba d("varnek_blocks");
  fichcom f;
  ASSERT_EQ(f.CargaFichero(
                d.Escribe("s.vk",
                          "BLOCK app\n' kept\n  SUBST a WITH b\n\n endblock \n"
                          "PRINT x\nBLOCK open\nline\n")
                    .c_str()),
            1);
  EXPECT_EQ(f.codigo, kCodBloque);
  EXPECT_EQ(f.inicio_orden, 0);
  EXPECT_EQ(f.bloque,
            (std::vector<std::string>{"' kept", "  SUBST a WITH b", ""}));
  EXPECT_FALSE(f.bloque_abierto);
  // Its ENDBLOCK is read next, as the command that closes it.
  EXPECT_EQ(f.SiguienteComando(), kCodFinBloque);
  EXPECT_TRUE(f.cierra_bloque);
  EXPECT_EQ(f.inicio_orden, 4);
  EXPECT_EQ(f.SiguienteComando(), kCodImprime);
  EXPECT_FALSE(f.cierra_bloque);
  EXPECT_EQ(f.inicio_orden, 5);
  EXPECT_EQ(f.SiguienteComando(), kCodBloque);
  EXPECT_EQ(f.bloque, std::vector<std::string>{"line"});
  EXPECT_TRUE(f.bloque_abierto);
  // A jump back to the block reads it again.
  ASSERT_EQ(f.IrNumeroComando(0), 1);
  EXPECT_EQ(f.SiguienteComando(), kCodBloque);
  EXPECT_EQ(f.bloque.size(), 3u);
}

}  // namespace
