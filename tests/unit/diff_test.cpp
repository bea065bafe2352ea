// The unified diff of a save: its exact form on small cases, and, on a
// table of cases, that the real `patch -p0` turns the old file into exactly
// the new bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "edited_file/diferencias.h"
#include "guion_prueba.h"

namespace {

std::string Lineas(int desde, int hasta, const char* fin = "\n") {
  std::string t;
  for (int i = desde; i <= hasta; ++i) t += "line " + std::to_string(i) + fin;
  return t;
}

int Hunks(const std::string& d) {
  int n = 0;
  for (size_t i = d.find("\n@@ "); i != std::string::npos;
       i = d.find("\n@@ ", i + 1)) {
    ++n;
  }
  return n;
}

TEST(Diff, EqualTextsGiveNothing) {
  EXPECT_EQ(DiferenciaUnificada("a.ini", "x\ny\n", "x\ny\n"), "");
  EXPECT_EQ(DiferenciaUnificada("a.ini", "", ""), "");
}

TEST(Diff, OneChangedLineWithThreeLinesOfContext) {
  std::string viejo = Lineas(1, 10);
  std::string nuevo = viejo;
  nuevo.replace(nuevo.find("line 5"), 6, "five");
  EXPECT_EQ(DiferenciaUnificada("conf/a.ini", viejo, nuevo),
            "diff --git conf/a.ini conf/a.ini\n"
            "--- conf/a.ini\n"
            "+++ conf/a.ini\n"
            "@@ -2,7 +2,7 @@\n"
            " line 2\n line 3\n line 4\n-line 5\n+five\n line 6\n line 7\n"
            " line 8\n");
}

TEST(Diff, MissingFinalLineEndIsMarked) {
  EXPECT_EQ(DiferenciaUnificada("a", "k=1\nv=2", "k=1\nv=3"),
            "diff --git a a\n--- a\n+++ a\n@@ -1,2 +1,2 @@\n k=1\n-v=2\n"
            "\\ No newline at end of file\n+v=3\n"
            "\\ No newline at end of file\n");
  // Adding the final line end changes the last line.
  EXPECT_EQ(DiferenciaUnificada("a", "k=1", "k=1\n"),
            "diff --git a a\n--- a\n+++ a\n@@ -1 +1 @@\n-k=1\n"
            "\\ No newline at end of file\n+k=1\n");
}

TEST(Diff, CarriageReturnsAreShownAsTheyAre) {
  EXPECT_EQ(DiferenciaUnificada("w.ini", "a\r\nb\r\n", "a\r\nc\r\n"),
            "diff --git w.ini w.ini\n--- w.ini\n+++ w.ini\n"
            "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n");
}

TEST(Diff, NamesThatPatchWouldCutAreQuoted) {
  EXPECT_EQ(DiferenciaUnificada("my file.ini", "j\n", "k\n"),
            "diff --git \"my file.ini\" \"my file.ini\"\n"
            "--- \"my file.ini\"\n+++ \"my file.ini\"\n"
            "@@ -1 +1 @@\n-j\n+k\n");
  const std::string raro = "\"a\\tb\\\"c\\\\d\\001\"";
  EXPECT_EQ(DiferenciaCreacion("a\tb\"c\\d\x01", "", 0644),
            "diff --git " + raro + " " + raro + "\nnew file mode 100644\n");
}

TEST(Diff, NewFileIsCreatedWithItsPermissionBits) {
  EXPECT_EQ(DiferenciaCreacion("new.ini", "[s]\nk=v\n", 0640),
            "diff --git new.ini new.ini\nnew file mode 100640\n"
            "--- new.ini\n+++ new.ini\n@@ -0,0 +1,2 @@\n+[s]\n+k=v\n");
  // An empty new file has no hunk: the git header alone creates it.
  EXPECT_EQ(DiferenciaCreacion("e.ini", "", 0600),
            "diff --git e.ini e.ini\nnew file mode 100600\n");
}

TEST(Diff, FarChangesMakeTwoHunksNearOnesOne) {
  std::string viejo = Lineas(1, 30);
  std::string lejos = viejo, cerca = viejo;
  lejos.replace(lejos.find("line 3\n"), 6, "THREE");
  lejos.replace(lejos.find("line 25\n"), 7, "TWENTY-FIVE");
  cerca.replace(cerca.find("line 3\n"), 6, "THREE");
  cerca.replace(cerca.find("line 10\n"), 7, "TEN");
  std::string d = DiferenciaUnificada("f", viejo, lejos);
  EXPECT_NE(d.find("@@ -1,6 +1,6 @@\n"), std::string::npos) << d;
  EXPECT_NE(d.find("@@ -22,7 +22,7 @@\n"), std::string::npos) << d;
  EXPECT_EQ(Hunks(d), 2) << d;
  // Six common lines between two changes still make one hunk.
  d = DiferenciaUnificada("f", viejo, cerca);
  EXPECT_NE(d.find("@@ -1,13 +1,13 @@\n"), std::string::npos) << d;
  EXPECT_EQ(Hunks(d), 1) << d;
}

TEST(Diff, LineNumbersDeepInABigText) {
  std::string viejo = Lineas(1, 200000);
  std::string nuevo = viejo;
  nuevo.insert(nuevo.find("line 150001\n"), "inserted\n");
  std::string d = DiferenciaUnificada("big", viejo, nuevo);
  EXPECT_EQ(d,
            "diff --git big big\n--- big\n+++ big\n"
            "@@ -149998,6 +149998,7 @@\n line 149998\n"
            " line 149999\n line 150000\n+inserted\n line 150001\n"
            " line 150002\n line 150003\n");
}

// Writes `viejo` as f.txt (none when `existe` is false: the diff creates
// it), applies the diff to `nuevo` with patch -p0 in that folder and yields
// what f.txt holds.
std::string Parchea(bool existe, const std::string& viejo,
                    const std::string& nuevo) {
  DirectorioPrueba d;
  if (existe) d.Escribe("f.txt", viejo);
  d.Escribe("cambio.diff", existe ? DiferenciaUnificada("f.txt", viejo, nuevo)
                                  : DiferenciaCreacion("f.txt", nuevo, 0644));
  std::string orden = "cd '" + d.Ruta() +
                      "' && patch -p0 -s --no-backup-if-mismatch "
                      "< cambio.diff > patch.out 2>&1";
  if (std::system(orden.c_str()) != 0) {
    return "patch failed: " + d.Lee("patch.out");
  }
  if (!std::filesystem::exists(d.Ruta("f.txt"))) return "no f.txt";
  return d.Lee("f.txt");
}

struct Caso {
  const char* nombre;
  bool existe;
  std::string viejo, nuevo;
};

TEST(Diff, PatchTurnsTheOldFileIntoTheNewOne) {
  const std::string diez = Lineas(1, 10);
  const std::string diez_crlf = Lineas(1, 10, "\r\n");
  const std::string repetidas = "a\na\na\na\na\n";
  const Caso casos[] = {
      {"a line changed", true, diez, Lineas(1, 4) + "new\n" + Lineas(6, 10)},
      {"CR LF lines", true, diez_crlf,
       Lineas(1, 4, "\r\n") + "new\r\n" + Lineas(6, 10, "\r\n")},
      {"a mixed line end", true, diez,
       Lineas(1, 4) + "line 5\r\n" + Lineas(6, 10)},
      {"no final line end, last line changed", true, "a\nb\nc", "a\nb\nd"},
      {"final line end taken off", true, "a\nb\n", "a\nb"},
      {"final line end added", true, "a\nb", "a\nb\n"},
      {"lines added at the end of a file without a line end", true, "a\nb",
       "a\nb\nc\nd"},
      {"first line changed", true, diez, "first\n" + Lineas(2, 10)},
      {"lines put before the first", true, diez, "x\ny\n" + diez},
      {"lines deleted", true, diez, Lineas(1, 3) + Lineas(8, 10)},
      {"repeated lines, one less", true, repetidas, "a\na\na\na\n"},
      {"repeated lines, one more", true, repetidas, repetidas + "a\n"},
      {"changes far apart", true, Lineas(1, 40),
       "one\n" + Lineas(2, 20) + "twenty-one\n" + Lineas(22, 39) + "end"},
      {"everything replaced", true, diez, "other\ntext\n"},
      {"a new file", false, "", "[s]\r\nk=v\r\n"},
      {"a new file without a final line end", false, "", "k=v"},
      {"a new empty file", false, "", ""},
      {"a file emptied", true, diez, ""},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(Parchea(c.existe, c.viejo, c.nuevo), c.nuevo) << c.nombre;
  }
}

// Every diff of a run, one after the other with other output between, as
// a run prints them: patch -p0 makes every file they create, the empty ones
// too, with their permission bits, and changes the others.  (Without the
// "diff --git" line of every diff, patch would take the headers of the
// diff after an empty file's for that empty file's.)
TEST(Diff, PatchMakesEveryFileOfARunTheEmptyOnesToo) {
  DirectorioPrueba d;
  d.Escribe("a.ini", "k=1\n");
  d.Escribe("b.ini", "x\ny\n");
  const std::string diffs = DiferenciaCreacion("empty.ini", "", 0600) +
                            "a PRINT line\n" +
                            DiferenciaUnificada("a.ini", "k=1\n", "k=2\n") +
                            DiferenciaCreacion("my empty.ini", "", 0644) +
                            DiferenciaCreacion("new.ini", "n\n", 0640) +
                            DiferenciaUnificada("b.ini", "x\ny\n", "") +
                            DiferenciaCreacion("last.ini", "", 0644);
  d.Escribe("run.diff", diffs);
  const std::string orden = "cd '" + d.Ruta() +
                            "' && patch -p0 -s --no-backup-if-mismatch "
                            "< run.diff > patch.out 2>&1";
  ASSERT_EQ(std::system(orden.c_str()), 0) << d.Lee("patch.out");
  const struct {
    const char* nombre;
    std::string bytes;
    unsigned permisos;
  } esperados[] = {
      {"empty.ini", "", 0600},    {"a.ini", "k=2\n", 0},
      {"my empty.ini", "", 0644}, {"new.ini", "n\n", 0640},
      {"b.ini", "", 0},           {"last.ini", "", 0644},
  };
  for (const auto& e : esperados) {
    ASSERT_TRUE(std::filesystem::exists(d.Ruta(e.nombre))) << e.nombre;
    EXPECT_EQ(d.Lee(e.nombre), e.bytes) << e.nombre;
    if (e.permisos == 0) continue;
    const auto p = std::filesystem::status(d.Ruta(e.nombre)).permissions();
    EXPECT_EQ(unsigned(p) & 0777, e.permisos) << e.nombre;
  }
}

}  // namespace
