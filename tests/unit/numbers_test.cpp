// Edits by line number, and appending.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/texto_cargado.h"

namespace {

llamada Num(op que, int64_t n, const char* nueva = "N") {
  // The designated names must follow the order in which llamada declares them; fields not named
  // here take their defaults.
  return {.que = que, .nueva = nueva, .n = n};
}

TEST_F(TextoCargado, DeletingByNumber) {
  // A row holds the call, the text before it and the text after it; a null text after marks a
  // number that addresses no line. A final line end starts no further line, so "a\nb\n" has two
  // lines and 3 is out of range. Deleting the last line of "a\nb\nc" keeps the line end in front
  // of it.
  const caso casos[] = {
      {Num(op::kEliminaLineaNumero, 2), "a\nb\nc\n", "a\nc\n"},
      // Blank and comment lines count like any other.
      {Num(op::kEliminaLineaNumero, 1), "\n;c\nx\n", ";c\nx\n"},
      {Num(op::kEliminaLineaNumero, 2), "\n;c\nx\n", "\nx\n"},
      {Num(op::kEliminaLineaNumero, 3), "a\nb\nc", "a\nb\n"},
      {Num(op::kEliminaLineaNumero, 1), "a\nb", "b"},
      {Num(op::kEliminaLineaNumero, 1), "a", ""},
      {Num(op::kEliminaLineaNumero, 0), "a\nb\n", nullptr},
      {Num(op::kEliminaLineaNumero, -1), "a\nb\n", nullptr},
      {Num(op::kEliminaLineaNumero, 3), "a\nb\n", nullptr},
      {Num(op::kEliminaLineaNumero, 3), "a\nb", nullptr},
      {Num(op::kEliminaLineaNumero, 4), "a\nb\n", nullptr},
      {Num(op::kEliminaLineaNumero, 1), "", nullptr},
  };
  for (const caso& c : casos) Comprueba(c);
}

TEST_F(TextoCargado, InsertingByNumber) {
  // With N lines, inserting before takes 1 to N + 1 and inserting after takes 1 to N, so on an
  // empty text number 1 works only for the former. An unended last line is ended first when a line
  // goes behind it: "a\nb" becomes "a\nb\nN\n".
  const caso casos[] = {
      {Num(op::kInsertaAntesNumero, 1), "a\nb\n", "N\na\nb\n"},
      {Num(op::kInsertaAntesNumero, 2), "a\nb", "a\nN\nb"},
      // Before line N + 1 is after the last line.
      {Num(op::kInsertaAntesNumero, 3), "a\nb", "a\nb\nN\n"},
      {Num(op::kInsertaAntesNumero, 3), "a\nb\n", "a\nb\nN\n"},
      {Num(op::kInsertaAntesNumero, 1), "", "N\n"},
      {Num(op::kInsertaAntesNumero, 4), "a\nb\n", nullptr},
      {Num(op::kInsertaAntesNumero, 0), "a\n", nullptr},
      {Num(op::kInsertaAntesNumero, -32768), "a\n", nullptr},
      {Num(op::kInsertaDespuesNumero, 1), "a\nb\n", "a\nN\nb\n"},
      {Num(op::kInsertaDespuesNumero, 2), "a\nb", "a\nb\nN\n"},
      {Num(op::kInsertaDespuesNumero, 1, ""), "a\n", "a\n\n"},
      {Num(op::kInsertaDespuesNumero, 3), "a\nb\n", nullptr},
      {Num(op::kInsertaDespuesNumero, 1), "", nullptr},
      {Num(op::kInsertaDespuesNumero, 0), "a\n", nullptr},
      {Num(op::kInsertaDespuesFinal, 0), "a", "a\nN\n"},
      {Num(op::kInsertaDespuesFinal, 0), "a\n", "a\nN\n"},
      {Num(op::kInsertaDespuesFinal, 0), "", "N\n"},
      {Num(op::kInsertaDespuesFinal, 0, ""), "a\n", "a\n\n"},
      {Num(op::kInsertaDespuesFinal, 0), "\n", "\nN\n"},
  };
  for (const caso& c : casos) Comprueba(c);
}

TEST_F(TextoCargado, HighLineNumbers) {
  std::string texto;
  for (int i = 1; i <= 32767; ++i) texto += std::to_string(i) + "\n";
  Carga(texto);
  ASSERT_EQ(fe_.EliminaLineaNumero(32767), 1);
  EXPECT_EQ(fe_.largo, static_cast<int64_t>(texto.size()) - 6);
  ASSERT_EQ(fe_.InsertaAntesNumero(32767, "end"), 1);
  EXPECT_EQ(fe_.Texto().substr(fe_.largo - 10), "32766\nend\n");
}

// Numbers are used whole: on a 70,000-line text, 65537 is line 65537 (not
// line 1), and a number one or more 2^16, 2^32 or 2^63 steps beyond the
// last line addresses nothing.
TEST_F(TextoCargado, LineNumbersBeyondSixteenBits) {
  std::string texto;
  for (int i = 1; i <= 70000; ++i) texto += std::to_string(i) + "\n";
  Carga(texto);
  ASSERT_EQ(fe_.EliminaLineaNumero(65537), 1);
  // Cut to 16 bits, 65537 would be 1, and the text would now start with "2\n".
  EXPECT_EQ(fe_.Texto().substr(0, 2), "1\n");
  EXPECT_EQ(fe_.Texto().find("\n65537\n"), std::string::npos);
  EXPECT_NE(fe_.Texto().find("\n65536\n65538\n"), std::string::npos);
  // The deletion left 69,999 lines, so this goes after the line that reads 70000.
  ASSERT_EQ(fe_.InsertaDespuesNumero(69999, "end"), 1);
  EXPECT_EQ(fe_.Texto().substr(fe_.largo - 10), "70000\nend\n");
  const std::string antes = fe_.Texto();
  // The text has 70,000 lines again. 70002 is the first number all three calls refuse, since
  // inserting before still takes 70001; 2^32 + 1 would pass for 1 if cut to 32 bits.
  for (int64_t n : {int64_t(70002), int64_t(65536) + 70001,
                    int64_t(4294967296) + 1, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(fe_.EliminaLineaNumero(n), 0) << n;
    EXPECT_EQ(fe_.InsertaAntesNumero(n, "x"), 0) << n;
    EXPECT_EQ(fe_.InsertaDespuesNumero(n, "x"), 0) << n;
  }
  EXPECT_EQ(fe_.Texto(), antes);
}

}  // namespace
