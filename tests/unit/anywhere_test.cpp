// The whole-scope check of the insertions (ANYWHERE): the new line is not
// inserted where it already stands in the file, or in the section it goes
// into when the matching line is a header.
#include <gtest/gtest.h>

#include "tests/unit/texto_cargado.h"

namespace {

llamada Pon(op que, const char* patron, const char* nueva, int16_t c = 0,
            int64_t n = 0) {
  return {
      .que = que, .patron = patron, .nueva = nueva, .mayusculas = c, .n = n};
}

TEST_F(TextoCargado, AnywhereInsertsWhatIsMissingOnce) {
  const caso casos[] = {
      // Anywhere in the file, blanks at the ends aside, letters folded.
      {Pon(op::kInsertaDespuesDondeSea, "a", "x"), "a\nb\n  X \n",
       "a\nb\n  X \n"},
      {Pon(op::kInsertaDespuesDondeSea, "a", "X", 1), "a\nb\nx\n",
       "a\nX\nb\nx\n"},
      // Missing: once, at the first matching line, not at each.
      {Pon(op::kInsertaDespuesDondeSea, "a", "x"), "a1\na2\n", "a1\nx\na2\n"},
      {Pon(op::kInsertaAntesDondeSea, "a", "x"), "b\na1\na2\n",
       "b\nx\na1\na2\n"},
      {Pon(op::kInsertaAntesDondeSeaContiene, "2", "x"), "a1\na2\na2\n",
       "a1\nx\na2\na2\n"},
      {Pon(op::kInsertaDespuesDondeSeaContiene, "1", "x1"), "x1\n", "x1\n"},
      {Pon(op::kInsertaDespuesDondeSea, "zz", "x"), "a\n", "a\n"},
      // After a header: in each section it heads that lacks it.
      {Pon(op::kInsertaDespuesDondeSea, "[", "k=1"),
       "[a]\nk=1\n[b]\nj=2\n[c]\n", "[a]\nk=1\n[b]\nk=1\nj=2\n[c]\nk=1\n"},
      // Before a header: in the section above it, the lines above the first
      // header included.
      {Pon(op::kInsertaAntesDondeSea, "[b]", "k=1"), "[a]\nk=1\n[b]\n",
       "[a]\nk=1\n[b]\n"},
      {Pon(op::kInsertaAntesDondeSea, "[b]", "k=1"), "[a]\n[b]\nk=1\n",
       "[a]\nk=1\n[b]\nk=1\n"},
      {Pon(op::kInsertaAntesDondeSea, "[a]", "g=1"), "[a]\ng=1\n",
       "g=1\n[a]\ng=1\n"},
      {Pon(op::kInsertaAntesDondeSea, "[", "x"), "[a]\n[b]\n",
       "x\n[a]\nx\n[b]\n"},
      // The numbered ones: a header looks at its section, any other line at
      // the file.
      {Pon(op::kInsertaDespuesNumeroDondeSea, "", "k=1", 0, 1),
       "[a]\n[b]\nk=1\n", "[a]\nk=1\n[b]\nk=1\n"},
      {Pon(op::kInsertaDespuesNumeroDondeSea, "", "k=1", 0, 2), "x\ny\nk=1\n",
       "x\ny\nk=1\n"},
      {Pon(op::kInsertaAntesNumeroDondeSea, "", "k=1", 0, 3), "x\ny\n",
       "x\ny\nk=1\n"},
      {Pon(op::kInsertaAntesNumeroDondeSea, "", "k", 0, 9), "x\n", nullptr},
      // APPEND and PREPEND look at the whole file.
      {Pon(op::kInsertaDespuesFinalDondeSea, "", "k=1"), "[a]\nk=1\n[b]\n",
       "[a]\nk=1\n[b]\n"},
      {Pon(op::kInsertaDespuesFinalDondeSea, "", "k=1"), "[a]\nk=2",
       "[a]\nk=2\nk=1\n"},
      {Pon(op::kInsertaPrimeraDondeSea, "", "#!/bin/sh"), "[a]\n#!/bin/sh\n",
       "[a]\n#!/bin/sh\n"},
      {Pon(op::kInsertaPrimeraDondeSea, "", "# x", 1), "# X\n", "# x\n# X\n"},
      {Pon(op::kInsertaPrimeraDondeSea, "", "a"), "", "a\n"},
      // A blank new line stands in an empty text.
      {Pon(op::kInsertaDespuesDondeSea, "", " "), "", ""},
  };
  for (const caso& c : casos) Comprueba(c);
}

// Two scripts that insert each other's line between the same two lines
// no longer grow the file: ONCE looks at the neighbour only.
TEST_F(TextoCargado, AnywhereStopsAlternatingScriptsGrowingTheFile) {
  Carga("[main]\nexisting=1\n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(fe_.InsertaLinea(lado::kDespues, "[main]", "a=1",
                               {.repite = repeticion::kEnTodo}),
              1);
    ASSERT_EQ(fe_.InsertaLinea(lado::kDespues, "[main]", "b=2",
                               {.repite = repeticion::kEnTodo}),
              1);
  }
  EXPECT_EQ(fe_.Texto(), "[main]\nb=2\na=1\nexisting=1\n");
}

}  // namespace
