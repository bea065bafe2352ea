// SETLINE (fichedit::PonLinea): set in place, uncommented, or added; and a
// second call on its own result changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/texto_cargado.h"
#include "tests/util/fallos.h"

namespace {

struct ponlinea {
  const char* prefijo;
  const char* nueva;
  const char* ancla;  // null: at the end
  int16_t lado;
  int16_t mayusculas;
  int16_t entera;
  const char* antes;
  const char* despues;  // null: 0 and nothing changed
};

class PonLineaTest : public TextoCargado {
 protected:
  void Prueba(const ponlinea& c) {
    const std::string que = std::string("SETLINE ") + c.prefijo + " LINE " +
                            c.nueva + " on \"" + c.antes + "\"";
    Carga(c.antes);
    const int16_t r = fe_.PonLinea(c.prefijo, c.nueva, c.ancla, c.lado,
                                   c.mayusculas, c.entera);
    if (c.despues == nullptr) {
      EXPECT_EQ(r, 0) << que;
      EXPECT_EQ(fe_.Texto(), c.antes) << que;
      return;
    }
    EXPECT_EQ(r, 1) << que;
    EXPECT_EQ(fe_.Texto(), c.despues) << que;
    const std::string antes = c.antes;
    const size_t lf = antes.find('\n');
    ExpectSano(fe_, antes.empty() ? '\0' : antes.back(), que,
               lf != std::string::npos && lf > 0 && antes[lf - 1] == '\r');
    // Again on its own result: nothing changes, not even the block.
    const char* bloque = fe_.texto;
    EXPECT_EQ(fe_.PonLinea(c.prefijo, c.nueva, c.ancla, c.lado, c.mayusculas,
                           c.entera),
              1)
        << que << ", again";
    EXPECT_EQ(fe_.Texto(), c.despues) << que << ", again";
    EXPECT_EQ(fe_.texto, bloque) << que << ", again";
  }
};

TEST_F(PonLineaTest, SetsUncommentsOrAdds) {
  const ponlinea casos[] = {
      // Every line that begins with the prefix, after its blanks; each
      // keeps its own line end.
      {"Port", "Port 2222", nullptr, 0, 0, 0, "Port 22\nX 1\n  Port 23\r\n",
       "Port 2222\nX 1\nPort 2222\r\n"},
      // Only those: a commented-out line stays when one is set.
      {"Port", "Port 2", nullptr, 0, 0, 0, "#Port 22\nPort 3\n",
       "#Port 22\nPort 2\n"},
      // Letters fold unless CASE.
      {"port", "Port 2", nullptr, 0, 0, 0, "PORT 1\n", "Port 2\n"},
      {"port", "Port 2", nullptr, 0, 1, 0, "PORT 1\n", "PORT 1\nPort 2\n"},
      // WHOLE: the line, after its blanks, is the prefix.
      {"UsePAM", "UsePAM yes", nullptr, 0, 0, 1, "UsePAM\nUsePAMx\n",
       "UsePAM yes\nUsePAMx\n"},
      // Commented out with #, ; or //, blanks after the mark: the first.
      {"PermitRootLogin", "PermitRootLogin no", nullptr, 0, 0, 0,
       "# PermitRootLogin yes\n#PermitRootLogin prohibit-password\n",
       "PermitRootLogin no\n#PermitRootLogin prohibit-password\n"},
      {"extension", "extension=gd", nullptr, 0, 0, 0,
       "[PHP]\n;extension=bz2\n  ;  extension=gd\n",
       "[PHP]\nextension=gd\n  ;  extension=gd\n"},
      {"max", "max = 3", nullptr, 0, 0, 0, "// max = 1\nx\n", "max = 3\nx\n"},
      // A new line that is not of the prefix, already there: nothing more.
      {"PermitRootLogin yes", "PermitRootLogin no", nullptr, 0, 0, 0,
       "a\n  PermitRootLogin no \n", "a\n  PermitRootLogin no \n"},
      // Added at the end, after a last line without a line end; to an
      // empty text; with the file's line end.
      {"MaxAuthTries", "MaxAuthTries 3", nullptr, 0, 0, 0, "a\nb",
       "a\nb\nMaxAuthTries 3\n"},
      {"k", "k=1", nullptr, 0, 0, 0, "", "k=1\n"},
      {"k", "k=1", nullptr, 0, 0, 0, "a\r\n", "a\r\nk=1\r\n"},
      // Before the first anchor line, after the last, or at the end.
      {"MaxAuthTries", "MaxAuthTries 3", "Match", -1, 0, 0,
       "A 1\nMatch User a\n X 1\nMatch all\n",
       "A 1\nMaxAuthTries 3\nMatch User a\n X 1\nMatch all\n"},
      {"Environment=", "Environment=B=2", "ExecStart", -1, 0, 0,
       "[Service]\nEnvironmentFile=/e\nExecStart=/x\n",
       "[Service]\nEnvironmentFile=/e\nEnvironment=B=2\nExecStart=/x\n"},
      {"Wants", "Wants=b", "After", 1, 0, 0, "[Unit]\nAfter=a\nAfter=c\n[I]\n",
       "[Unit]\nAfter=a\nAfter=c\nWants=b\n[I]\n"},
      {"Wants", "Wants=b", "After", 1, 0, 0, "[Unit]\n  After=a",
       "[Unit]\n  After=a\nWants=b\n"},
      {"Wants", "Wants=b", "Before", -1, 0, 0, "[Unit]\nAfter=a\n",
       "[Unit]\nAfter=a\nWants=b\n"},
      {"Wants", "Wants=b", "after", 1, 1, 0, "After=a\nx\n",
       "After=a\nx\nWants=b\n"},
      // An empty prefix would match every line: refused.
      {"", "x", nullptr, 0, 0, 0, "a\n", nullptr},
  };
  for (const ponlinea& c : casos) Prueba(c);
}

// A line found in place and already the new line: no memory asked for.
TEST_F(PonLineaTest, AlreadySetAsksForNothing) {
  Carga("Port 22\n#Port 1\n");
  FalloMemoria fallo(1);
  EXPECT_EQ(fe_.PonLinea("Port", "Port 22", nullptr, 0, 0, 0), 1);
  EXPECT_EQ(LlamadasMemoria(), 0);
  EXPECT_EQ(fe_.Texto(), "Port 22\n#Port 1\n");
}

// An empty line set in place of a last line without a line end: the line
// before keeps its own line end in the saved bytes, as it stood.
TEST_F(PonLineaTest, EmptiedLastLineKeepsTheLineEndBefore) {
  const struct {
    const char *antes, *prefijo, *grabado;
  } casos[] = {
      {"a\n\nx", "x", "a\n\n"},
      {"a\r\n#x", "x", "a\r\n"},  // a commented-out line set in place
      {"x\na", "x", "\na"},       // not the last line: nothing else moves
  };
  for (const auto& c : casos) {
    Carga(c.antes);
    ASSERT_EQ(fe_.PonLinea(c.prefijo, "", nullptr, 0, 0, 0), 1) << c.antes;
    std::string grabado;
    ASSERT_EQ(fe_.GrabaMemoria(&grabado), 1);
    EXPECT_EQ(grabado, c.grabado) << c.antes;
  }
}

// The lines set in place are one edit: when its memory fails, none is.
TEST_F(PonLineaTest, FailedMemorySetsNoLine) {
  Carga("a 1\nb\na 2\n");
  {
    FalloMemoria fallo(1);
    EXPECT_EQ(fe_.PonLinea("a", "a longer", nullptr, 0, 0, 0), 0);
  }
  EXPECT_EQ(fe_.Texto(), "a 1\nb\na 2\n");
  EXPECT_EQ(fe_.PonLinea("a", "a longer", nullptr, 0, 0, 0), 1);
  EXPECT_EQ(fe_.Texto(), "a longer\nb\na longer\n");
}

}  // namespace
