// Substitution and the operations on matching lines, on texts put straight
// into the edited file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "edited_file/memoria.h"
#include "tests/unit/texto_cargado.h"
#include "tests/util/fallos.h"

namespace {

constexpr int16_t kCase = 1;
constexpr int16_t kWhole = 1;

llamada Subst(const char* buscado, const char* nuevo, int16_t c = 0) {
  return {.que = op::kSubstituye,
          .patron = buscado,
          .nueva = nuevo,
          .mayusculas = c};
}

llamada Linea(op que, const char* patron, const char* nueva = "", int16_t c = 0,
              int16_t w = 0) {
  return {.que = que,
          .patron = patron,
          .nueva = nueva,
          .mayusculas = c,
          .entera = w};
}

TEST_F(TextoCargado, Substitution) {
  const caso casos[] = {
      {Subst("dos", "WIN"), "Shell=DOS dos Dos\n", "Shell=WIN WIN WIN\n"},
      {Subst("dos", "WIN", kCase), "Shell=DOS dos Dos\n",
       "Shell=DOS WIN Dos\n"},
      {Subst("aa", "X"), "aaa\n", "Xa\n"},
      {Subst("a", "aa"), "a\n", "aa\n"},
      {Subst("dos", ""), "x dos y\nDOS\n", "x  y\n\n"},
      {Subst("dos", "win"), "[dos]\nk=dos\n", "[win]\nk=win\n"},
      // Only ASCII letters fold: the upper E-acute stays.
      {Subst("\xe9", "e"), "\xc9t\xe9\n", "\xc9te\n"},
      // Untouched lines keep their bytes, a last line without a line end
      // included, and an empty text stays empty.
      {Subst("zz", "y"), "a\nb", "a\nb"},
      {Subst("b", "B"), "ab", "aB"},
      {Subst("zz", "y"), "", ""},
      // Occurrences stay within a line.
      {Subst("b\nc", "X"), "ab\ncd\n", "ab\ncd\n"},
      {Subst("", "X"), "abc\n", nullptr},
  };
  for (const caso& c : casos) Comprueba(c);
}

TEST_F(TextoCargado, SubstitutionKeepsLongLinesWhole) {
  const std::string antes(1000, 'a');
  Carga(antes + "\n");
  ASSERT_EQ(fe_.Substituye("A", "bb", 0), 1);
  EXPECT_EQ(fe_.Texto(), std::string(2000, 'b') + "\n");
}

TEST_F(TextoCargado, ReplacingAndDeletingLines) {
  const caso casos[] = {
      // Line start, any ASCII case; the rest of a matching line is lost.
      {Linea(op::kReemplazaLinea, "files", "Files=99"),
       "Files=10\nfiles=20\nXfiles=3\n  files=4\n",
       "Files=99\nFiles=99\nXfiles=3\n  files=4\n"},
      {Linea(op::kReemplazaLinea, "abc", "N", kCase), "Abc\nabcd\n",
       "Abc\nN\n"},
      {Linea(op::kReemplazaLinea, "ab", "N", 0, kWhole), "abc\nab\nAB\n",
       "abc\nN\nN\n"},
      {Linea(op::kReemplazaLinea, "ab", "N", kCase, kWhole), "abc\nab\nAB\n",
       "abc\nN\nAB\n"},
      {Linea(op::kReemplazaLinea, "\xe9", "N"), "\xc9t\n\xe9t\n", "\xc9t\nN\n"},
      // An empty pattern begins every line, and is only the empty line.
      {Linea(op::kReemplazaLinea, "", "N"), "a\n\nb", "N\nN\nN\n"},
      {Linea(op::kReemplazaLinea, "", "N", 0, kWhole), "a\n\nb", "a\nN\nb"},
      {Linea(op::kReemplazaLinea, "a", ""), "a\nb\n", "\nb\n"},
      {Linea(op::kReemplazaLinea, "", "N"), "", "N\n"},
      {Linea(op::kReemplazaLinea, "x", "N"), "", ""},
      {Linea(op::kReemplazaLineaContiene, "dos", "N"), "a=dos\nb=DOS\nc\n",
       "N\nN\nc\n"},
      {Linea(op::kReemplazaLineaContiene, "dos", "N", kCase),
       "a=dos\nb=DOS\nc\n", "N\nb=DOS\nc\n"},
      {Linea(op::kEliminaLinea, "k"), "k=1\nK=2\nx\n", "x\n"},
      {Linea(op::kEliminaLinea, "k", "", kCase), "k=1\nK=2\n", "K=2\n"},
      {Linea(op::kEliminaLinea, "k", "", 0, kWhole), "k\nk=2\nK\n", "k=2\n"},
      {Linea(op::kEliminaLinea, "a"), "a\nb", "b"},
      {Linea(op::kEliminaLinea, "a"), "a\nA\n", ""},
      {Linea(op::kEliminaLinea, "", "", 0, kWhole), "a\n\n\nb\n", "a\nb\n"},
      {Linea(op::kEliminaLineaContiene, ";"), "a;x\nb\n;\n", "b\n"},
      {Linea(op::kEliminaLineaContiene, "X", "", kCase), "axb\naXb\n", "axb\n"},
      {Linea(op::kEliminaLineaContiene, "zz"), "a\nb", "a\nb"},
  };
  for (const caso& c : casos) Comprueba(c);
}

TEST_F(TextoCargado, InsertingAtMatchingLines) {
  const caso casos[] = {
      {Linea(op::kInsertaAntes, "a", "N"), "a\nb\nA\nab\n",
       "N\na\nb\nN\nA\nN\nab\n"},
      {Linea(op::kInsertaDespues, "a", "N"), "x\na", "x\na\nN\n"},
      {Linea(op::kInsertaDespues, "a", "N", kCase), "A\na\n", "A\na\nN\n"},
      {Linea(op::kInsertaAntes, "ab", "N", 0, kWhole), "ab\nabc\nAB\n",
       "N\nab\nabc\nN\nAB\n"},
      {Linea(op::kInsertaAntes, "x", "N"), "a\nb", "a\nb"},
      // An empty pattern: next to every line, or with WHOLE every empty one.
      {Linea(op::kInsertaAntes, "", "N"), "a\nb\n", "N\na\nN\nb\n"},
      {Linea(op::kInsertaDespues, "", "N", 0, kWhole), "a\n\nb\n",
       "a\n\nN\nb\n"},
      {Linea(op::kInsertaAntesContiene, "", "N"), "a\n", "N\na\n"},
      // An empty text is one empty line.
      {Linea(op::kInsertaAntes, "", "N"), "", "N\n\n"},
      {Linea(op::kInsertaDespues, "", "N"), "", "\nN\n"},
      {Linea(op::kInsertaAntes, "x", "N"), "", ""},
      {Linea(op::kInsertaAntesContiene, "DOS", "N"), "x=dos\ny\n",
       "N\nx=dos\ny\n"},
      {Linea(op::kInsertaAntesContiene, "DOS", "N", kCase), "x=dos\ny\n",
       "x=dos\ny\n"},
      {Linea(op::kInsertaDespuesContiene, "=", "N"), "a=1\nb\nc=\n",
       "a=1\nN\nb\nc=\nN\n"},
      {Linea(op::kInsertaDespuesContiene, "\xe9", "N"), "\xc9\n\xe9\n",
       "\xc9\n\xe9\nN\n"},
  };
  for (const caso& c : casos) Comprueba(c);
}

// The no-repeat members test the line of the text on the insertion side, as
// it stood before the call, with the empty string beyond either end.
TEST_F(TextoCargado, InsertingOnceLooksAtTheNeighbourLine) {
  const caso casos[] = {
      {Linea(op::kInsertaAntesSinRepetir, "a", "N"), "N\na\n", "N\na\n"},
      {Linea(op::kInsertaAntesSinRepetir, "a", "N"), "n\na\n", "n\na\n"},
      {Linea(op::kInsertaAntesSinRepetir, "a", "N", kCase), "n\na\n",
       "n\nN\na\n"},
      // Adjacent matching lines each get a copy.
      {Linea(op::kInsertaAntesSinRepetir, "a", "N"), "a\na\n", "N\na\nN\na\n"},
      {Linea(op::kInsertaDespuesSinRepetir, "a", "N"), "a\na\n",
       "a\nN\na\nN\n"},
      {Linea(op::kInsertaDespuesSinRepetir, "a", "N"), "a\nN\n", "a\nN\n"},
      {Linea(op::kInsertaDespuesSinRepetir, "a", "N"), "a\nn\n", "a\nn\n"},
      {Linea(op::kInsertaDespuesSinRepetir, "a", "N", kCase), "a\nn\n",
       "a\nN\nn\n"},
      // A copy two lines away does not count.
      {Linea(op::kInsertaDespuesSinRepetir, "a", "N"), "a\nx\nN\n",
       "a\nN\nx\nN\n"},
      {Linea(op::kInsertaAntesSinRepetir, "a", "N"), "N\nx\na\n",
       "N\nx\nN\na\n"},
      // "Differ" is whole-line: a neighbour that only begins with the new
      // line differs from it.
      {Linea(op::kInsertaDespuesSinRepetir, "a", "N"), "a\nNN\n", "a\nN\nNN\n"},
      // An empty new line is never put above the first or below the last
      // line, where the neighbour is the empty string.
      {Linea(op::kInsertaAntesSinRepetir, "a", ""), "a\nb\n", "a\nb\n"},
      {Linea(op::kInsertaAntesSinRepetir, "b", ""), "a\nb\n", "a\n\nb\n"},
      {Linea(op::kInsertaDespuesSinRepetir, "b", ""), "a\nb", "a\nb"},
      {Linea(op::kInsertaDespuesSinRepetir, "a", ""), "a\nb\n", "a\n\nb\n"},
      {Linea(op::kInsertaAntesSinRepetir, "", "N"), "", "N\n\n"},
      {Linea(op::kInsertaDespuesSinRepetir, "", "N"), "", "\nN\n"},
      {Linea(op::kInsertaAntesSinRepetir, "", ""), "", ""},
      // The contains members, with the comparison folded unless CASE.
      {Linea(op::kInsertaAntesSinRepetirContiene, "dos", "new"), "NEW\nx dos\n",
       "NEW\nx dos\n"},
      {Linea(op::kInsertaAntesSinRepetirContiene, "dos", "new", kCase),
       "NEW\nx dos\n", "NEW\nnew\nx dos\n"},
      {Linea(op::kInsertaDespuesSinRepetirContiene, "dos", "new"),
       "a dos\nNEW\n", "a dos\nNEW\n"},
      {Linea(op::kInsertaDespuesSinRepetirContiene, "dos", "new", kCase),
       "a dos\nNEW\n", "a dos\nnew\nNEW\n"},
      {Linea(op::kInsertaDespuesSinRepetirContiene, "", "N"), "a\nb\n",
       "a\nN\nb\nN\n"},
  };
  for (const caso& c : casos) Comprueba(c);
}

TEST_F(TextoCargado, InsertingOnceTwiceInsertsNothingMore) {
  const op miembros[] = {
      op::kInsertaAntesSinRepetir, op::kInsertaAntesSinRepetirContiene,
      op::kInsertaDespuesSinRepetir, op::kInsertaDespuesSinRepetirContiene};
  for (op o : miembros) {
    const llamada l = Linea(o, "key", "added");
    Carga("key=1\nother\nKEY=2");
    ASSERT_EQ(Llama(fe_, l), 1) << Nombre(o);
    const std::string una = fe_.Texto();
    ASSERT_EQ(Llama(fe_, l), 1) << Nombre(o);
    EXPECT_EQ(fe_.Texto(), una) << Nombre(o);
    EXPECT_NE(una, "key=1\nother\nKEY=2\n") << Nombre(o);
  }
}

// The block grows by the change each match is counted for, the empty line
// buffer examined ahead of line 1 included: here it matches the empty
// pattern and reserves one line more than is inserted.
TEST_F(TextoCargado, BlockGrowsByTheCountedChange) {
  Carga("a\nb\n");
  ASSERT_EQ(fe_.InsertaLinea(lado::kAntes, "", "NN", {}), 1);
  EXPECT_EQ(fe_.Texto(), "NN\na\nNN\nb\n");
  EXPECT_EQ(fe_.longitud, 4 + 10 + 3 * 3);
  Carga("aXa");
  ASSERT_EQ(fe_.Substituye("a", "ab", 0), 1);
  EXPECT_EQ(fe_.Texto(), "abXab");
  EXPECT_EQ(fe_.longitud, 3 + 10 + 2 * 2);
}

// Deleting lines (by pattern or by number) and replacing a text by one no
// longer are done in the text's own block, which keeps its size, and ask
// for no memory at all.
TEST_F(TextoCargado, ShrinkingRebuildsStayInTheirBlock) {
  const caso casos[] = {
      {Linea(op::kEliminaLinea, "a"), "a\nb\na", "b\n"},
      {Linea(op::kEliminaLinea, "b"), "a\nb", "a\n"},
      {Linea(op::kEliminaLineaContiene, "x"), "x\n1x\n2\n3x", "2\n"},
      {Linea(op::kEliminaLineaContiene, "x"), "x", ""},
      {Linea(op::kEliminaLineaContiene, "x"), "", ""},
      {Subst("aa", "a"), "aaaa\naab", "aa\nab"},
      {Subst("dos", ""), "dos\ndos dos", "\n "},
      {Subst("dos", "WIN"), "DOS\n", "WIN\n"},
      {Subst("x", "y"), "", ""},
      {{.que = op::kEliminaLineaNumero, .n = 1}, "a\nb", "b"},
      {{.que = op::kEliminaLineaNumero, .n = 2}, "a\nb", "a\n"},
      {{.que = op::kEliminaLineaNumero, .n = 2}, "a\nbb\nc\n", "a\nc\n"},
  };
  for (const caso& c : casos) {
    Carga(c.antes);
    const char* bloque = fe_.texto;
    const int64_t longitud = fe_.longitud;
    {
      FalloMemoria fallo(1);
      EXPECT_EQ(Llama(fe_, c.l), 1)
          << Nombre(c.l.que) << " on \"" << c.antes << '"';
      EXPECT_EQ(LlamadasMemoria(), 0);
    }
    EXPECT_EQ(fe_.Texto(), c.despues) << Nombre(c.l.que);
    EXPECT_EQ(fe_.texto, bloque);
    EXPECT_EQ(fe_.longitud, longitud);
    EXPECT_EQ(fe_.largo, int64_t(std::strlen(fe_.texto)));
  }
}

llamada Todas(op que) {
  return {.que = que, .patron = "a", .nueva = "NN", .n = 1};
}

TEST(LineEditing, NothingLoadedFails) {
  for (op o : kOperaciones) {
    fichedit f;
    EXPECT_EQ(Llama(f, Todas(o)), 0) << Nombre(o);
    EXPECT_EQ(f.texto, nullptr) << Nombre(o);
  }
}

// Each operation that may grow the text asks for memory once; when that
// fails it yields 0 and the text, its length and its block stay as they
// were.  (The deletions and a substitution by a text no longer are done in
// place, above.)  An insertion may keep its block when it has the room.
TEST_F(TextoCargado, EveryOperationAllocatesOnceAndSurvivesItsFailure) {
  for (op o : kOperaciones) {
    if (o == op::kEliminaLinea || o == op::kEliminaLineaContiene ||
        o == op::kEliminaLineaNumero) {
      continue;
    }
    Carga("a\nb");
    const char* bloque = fe_.texto;
    {
      FalloMemoria fallo(1);
      EXPECT_EQ(Llama(fe_, Todas(o)), 0) << Nombre(o);
      EXPECT_EQ(LlamadasMemoria(), 1) << Nombre(o);
    }
    EXPECT_EQ(fe_.texto, bloque) << Nombre(o);
    EXPECT_EQ(fe_.Texto(), "a\nb") << Nombre(o);
    EXPECT_EQ(fe_.longitud, 3 + 10) << Nombre(o);
    {
      FalloMemoria fallo(2);
      EXPECT_EQ(Llama(fe_, Todas(o)), 1) << Nombre(o);
      EXPECT_EQ(LlamadasMemoria(), 1) << Nombre(o);
    }
  }
}

}  // namespace

// Inserting and a longer replacement grow the text's own block and write
// the new text from a copy moved up inside it; on a text of several MiB
// (a block with room to grow) the result must be what the rules give.
TEST_F(TextoCargado, GrowingRebuildsOnALargeText) {
  std::string texto;
  for (int i = 0; i < 60000; ++i) {
    texto +=
        "[s" + std::to_string(i) + "]\nkey=dos " + std::to_string(i) + "\n";
  }
  auto Espera = [](auto&& linea) {
    std::string t;
    for (int i = 0; i < 60000; ++i) t += linea(std::to_string(i));
    return t;
  };
  Carga(texto);
  ASSERT_EQ(fe_.InsertaLinea(lado::kDespues, "[", "added = 1",
                             {.repite = repeticion::kVecina}),
            1);
  EXPECT_EQ(fe_.Texto(), Espera([](const std::string& i) {
              return "[s" + i + "]\nadded = 1\nkey=dos " + i + "\n";
            }));
  ASSERT_EQ(fe_.InsertaLinea(lado::kAntes, "KEY", "; c",
                             {.regla = alcance::kContiene}),
            1);
  ASSERT_EQ(fe_.Substituye("dos", "windows", 0), 1);
  EXPECT_EQ(fe_.Texto(), Espera([](const std::string& i) {
              return "[s" + i + "]\nadded = 1\n; c\nkey=windows " + i + "\n";
            }));
  EXPECT_EQ(fe_.largo, int64_t(std::strlen(fe_.texto)));
  EXPECT_GE(fe_.longitud, fe_.largo + 2);
  // The check below the line still holds when the block grew: nothing more.
  ASSERT_EQ(fe_.InsertaLinea(lado::kDespues, "[", "added = 1",
                             {.repite = repeticion::kVecina}),
            1);
  EXPECT_EQ(fe_.Texto().size(), size_t(fe_.largo));
  EXPECT_EQ(fe_.Texto().find("added = 1\nadded = 1"), std::string::npos);
}
