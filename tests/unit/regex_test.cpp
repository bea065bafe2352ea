// REGEX: the line commands' patterns as regular expressions, matched one
// line at a time, in any ASCII case unless exact; SUBST's and REPLINE's
// replacements made of the match's groups; a pattern that does not compile
// or a match that fails leaves the text as it was.
#include <gtest/gtest.h>

#include <string>

#include "edited_file/expresion.h"
#include "tests/unit/texto_cargado.h"

namespace {

const filtro kRegex{.regex = true};

enum class orden {
  kSubst,
  kDelLine,
  kDelLineWhole,
  kDelCont,
  kRepLine,
  kRepCont,
  kInsAfter,
  kInsBefore,
  kSetLine
};

struct casoregex {
  orden o;
  const char* patron;
  const char* nuevo;  // replacement, new line
  int16_t mayusculas;
  const char* antes;
  const char* despues;  // null: 0 and the text as it was
};

class Regex : public TextoCargado {
 protected:
  int16_t Corre(orden o, const char* p, const char* s, int16_t c) {
    switch (o) {
      case orden::kSubst:
        return fe_.Substituye(p, s, c, kRegex);
      case orden::kDelLine:
        return fe_.EliminaLinea(p, {.mayusculas = bool(c), .fl = kRegex});
      case orden::kDelLineWhole:
        return fe_.EliminaLinea(
            p,
            {.regla = InicioOEntera(1), .mayusculas = bool(c), .fl = kRegex});
      case orden::kDelCont:
        return fe_.EliminaLinea(
            p,
            {.regla = alcance::kContiene, .mayusculas = bool(c), .fl = kRegex});
      case orden::kRepLine:
        return fe_.ReemplazaLinea(p, s, {.mayusculas = bool(c), .fl = kRegex});
      case orden::kRepCont:
        return fe_.ReemplazaLinea(
            p, s,
            {.regla = alcance::kContiene, .mayusculas = bool(c), .fl = kRegex});
      case orden::kInsAfter:
        return fe_.InsertaLinea(lado::kDespues, p, s,
                                {.mayusculas = bool(c), .fl = kRegex});
      case orden::kInsBefore:
        return fe_.InsertaLinea(lado::kAntes, p, s,
                                {.regla = alcance::kContiene,
                                 .mayusculas = bool(c),
                                 .repite = repeticion::kVecina,
                                 .fl = kRegex});
      case orden::kSetLine:
        return fe_.PonLinea(p, s, nullptr, 0, c, 0, kRegex);
    }
    return -1;
  }
  void Prueba(const casoregex& c) {
    const std::string que = std::string(c.patron) + " on \"" + c.antes + "\"";
    Carga(c.antes);
    const int16_t r = Corre(c.o, c.patron, c.nuevo, c.mayusculas);
    if (c.despues == nullptr) {
      EXPECT_EQ(r, 0) << que;
      EXPECT_EQ(fe_.Texto(), c.antes) << que;
      EXPECT_FALSE(fe_.fallo.empty()) << que;
      return;
    }
    EXPECT_EQ(r, 1) << que << ": " << fe_.fallo;
    EXPECT_EQ(fe_.Texto(), c.despues) << que;
    const std::string antes = c.antes;
    const size_t lf = antes.find('\n');
    ExpectSano(fe_, antes.empty() ? '\0' : antes.back(), que,
               lf != std::string::npos && lf > 0 && antes[lf - 1] == '\r');
  }
};

TEST_F(Regex, MatchesWithinEachLine) {
  const casoregex casos[] = {
      // Groups by number, by name, and "$$" for a dollar.
      {orden::kSubst, "Port (\\d+)", "Port 1$1", 0, "Port 22\nport 80\n",
       "Port 122\nPort 180\n"},
      {orden::kSubst, "(?<k>\\w+)=(?<v>\\w+)", "${v}=${k} $$", 0, "a=b c=d\n",
       "b=a $ d=c $\n"},
      {orden::kSubst, "(a)|(b)", "[$1$2]", 0, "ab\n", "[a][b]\n"},
      // "$12" is group 1 and a "2" when there is no group 12.
      {orden::kSubst, "(x)", "$12", 0, "x\n", "x2\n"},
      // Letters in any ASCII case unless exact; other bytes exactly.
      {orden::kSubst, "dos", "WIN", 0, "Dos DOS dos\n", "WIN WIN WIN\n"},
      {orden::kSubst, "dos", "WIN", 1, "Dos DOS dos\n", "Dos DOS WIN\n"},
      {orden::kSubst, "\xc3\xa4", "a", 0, "\xc3\x84\xc3\xa4\n",
       "\xc3\x84"
       "a\n"},
      // "." is one byte: a two-byte letter takes two.
      {orden::kSubst, "^..$", "2", 0, "\xc3\xa4\nab\nabc\n", "2\n2\nabc\n"},
      // After an empty match the next may not be empty at the same place;
      // an empty one right after a match is taken.
      {orden::kSubst, "x*", "-", 0, "abc\nxx\n", "-a-b-c-\n--\n"},
      {orden::kSubst, "$", ";", 0, "a\r\n\r\nb", "a;\r\n;\r\nb;"},
      // Never across a line end, nor into the CR of a CR LF.
      {orden::kSubst, "a\\s+b", "X", 0, "a\nb\na \tb\n", "a\nb\nX\n"},
      {orden::kSubst, "\\s+$", "", 0, "k = 1  \r\nj\r\n", "k = 1\r\nj\r\n"},
      {orden::kSubst, "\\n", "X", 0, "a\nb\n", "a\nb\n"},
      // Lines that begin with a match: the expression is anchored there;
      // WHOLE, the whole line; ...CONTAINING, anywhere.
      {orden::kDelLine, "\\s*#", "", 0, "# a\n  # b\nc # d\n", "c # d\n"},
      {orden::kDelLine, "HostKey\\b", "", 0,
       "HostKey /a\nHostKeyAlgorithms x\nhostkey /b\n",
       "HostKeyAlgorithms x\n"},
      {orden::kDelLineWhole, "a+", "", 0, "aaa\naab\nbaa\n", "aab\nbaa\n"},
      {orden::kDelCont, "\\bfoo\\b", "", 0, "a foo b\nfood\n(foo)\n", "food\n"},
      {orden::kDelLine, "[0-9]", "", 0, "1\n\nx\n", "\nx\n"},
      // REPLINE's new line made of the line's first match.
      {orden::kRepLine, "(\\w+)\\s*=\\s*(.*)", "$2 = $1", 0,
       "a = 1\n; c\nbb=2 x\n", "1 = a\n; c\n2 x = bb\n"},
      {orden::kRepCont, "(\\d+)\\.(\\d+)", "v$2.$1", 0, "ver 1.2 and 3.4\nno\n",
       "v2.1\nno\n"},
      // Insertions and SETLINE find their lines by the expression.
      {orden::kInsAfter, "\\[(boot|main)\\]", "x=1", 0, "[boot]\n[mainx]\n",
       "[boot]\nx=1\n[mainx]\n"},
      {orden::kInsBefore, "k\\d", "; k", 0, "; k\nk1=1\nk2=2\n",
       "; k\nk1=1\n; k\nk2=2\n"},
      {orden::kSetLine, "Port\\s", "Port 2222", 0, "Ports 1\n  Port 22\n",
       "Ports 1\nPort 2222\n"},
  };
  for (const casoregex& c : casos) Prueba(c);
}

TEST_F(Regex, WhatCannotBeDoneLeavesTheText) {
  const casoregex casos[] = {
      {orden::kSubst, "a(", "x", 0, "a(\n", nullptr},
      {orden::kDelLine, "[z", "", 0, "[z\n", nullptr},
      {orden::kSetLine, "(?<n", "x", 0, "x\n", nullptr},
      // No such group, and a "$" that names none.
      {orden::kSubst, "(a)", "$2", 0, "a\n", nullptr},
      {orden::kSubst, "a", "${nope}", 0, "a\n", nullptr},
      {orden::kSubst, "a", "5$", 0, "a\n", nullptr},
      {orden::kSubst, "a", "${1", 0, "a\n", nullptr},
      {orden::kRepLine, "a", "$1", 0, "a\n", nullptr},
      // (*UTF) is refused: the text is bytes.
      {orden::kSubst, "(*UTF)a", "b", 0, "a\n", nullptr},
  };
  for (const casoregex& c : casos) Prueba(c);
  Carga("x\n");
  fe_.Substituye("a(", "x", 0, kRegex);
  EXPECT_EQ(fe_.fallo,
            "the regular expression does not compile: missing closing "
            "parenthesis at offset 2");
}

// A match that runs into the matcher's limit on a later line fails the
// command before any line is deleted in place.
TEST_F(Regex, AMatchThatFailsChangesNothing) {
  const std::string antes = "ab\n" + std::string(40, 'a') + "c\nab\n";
  for (int16_t (*op)(fichedit&) :
       {+[](fichedit& f) {
          return f.EliminaLinea("(a+)+$", {.fl = {.regex = true}});
        },
        +[](fichedit& f) {
          return f.Substituye("(a+)+$", "", 0, {.regex = true});
        }}) {
    Carga(antes);
    // The interpreter's pattern, exponential on the long line.
    fe_.fallo.clear();
    EXPECT_EQ(op(fe_), 0);
    EXPECT_EQ(fe_.Texto(), antes);
    EXPECT_NE(fe_.fallo.find("the regular expression failed: "),
              std::string::npos)
        << fe_.fallo;
  }
}

}  // namespace
