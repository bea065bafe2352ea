// What a save does besides writing: a save of the bytes already there
// writes nothing, a dry run writes nothing and later loads see what it
// would have written, and every save that changes a file gives its diff.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "edited_file/fichedit.h"
#include "edited_file/guardado.h"
#include "guion_prueba.h"
#include "platform/ficheros.h"
#include "tests/util/fallos.h"

namespace {

namespace fs = std::filesystem;

struct Sello {
  ino_t inodo;
  time_t mtime;
  nlink_t enlaces;
};

// The file's inode, link count and modification time, after that time has
// been set well into the past so that a rewrite would show.
Sello Envejece(const std::string& ruta) {
  struct utimbuf t = {1000000000, 1000000000};
  ::utime(ruta.c_str(), &t);
  struct stat st;
  ::stat(ruta.c_str(), &st);
  return {st.st_ino, st.st_mtime, st.st_nlink};
}

Sello Mira(const std::string& ruta) {
  struct stat st;
  ::stat(ruta.c_str(), &st);
  return {st.st_ino, st.st_mtime, st.st_nlink};
}

void ExpectIntacto(const Sello& antes, const std::string& ruta,
                   const std::string& que) {
  Sello ahora = Mira(ruta);
  EXPECT_EQ(ahora.inodo, antes.inodo) << que;
  EXPECT_EQ(ahora.mtime, antes.mtime) << que;
  EXPECT_EQ(ahora.enlaces, antes.enlaces) << que;
}

// "100644" under the umask 022: what a diff gives a file a save creates.
std::string ModoNuevo() {
  const mode_t mascara = ::umask(022);
  ::umask(mascara);
  char modo[16];
  std::snprintf(modo, sizeof modo, "100%03o", unsigned(0666 & ~mascara));
  return modo;
}

bool HayTemporales(const DirectorioPrueba& d) {
  for (const std::string& n : d.Nombres()) {
    if (n.find(".varnek-") != std::string::npos) return true;
  }
  return false;
}

TEST(UnchangedSave, WritesNothingWhateverTheLineEnds) {
  const std::string kCasos[] = {
      "[s]\nk=v\n",
      "[s]\r\nk=v\r\n",
      "\xEF\xBB\xBF[s]\r\nk=v",
      "no line end at all",
      "",
      "a\r\nb\r\n\r\n",
      // UTF-16: the comparison is with the bytes as encoded again.
      std::string("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x3D\xD8\x00\xDE\r\0\n\0",
                  24),
      std::string("\xFE\xFF\0k\0=\0v", 8),
      "\xFF\xFE",
  };
  // The plain save compares as it reads; with diffs the old bytes are
  // read whole.
  enum Modo { kSimple, kDiferencias };
  for (Modo modo : {kSimple, kDiferencias}) {
    for (const std::string& bytes : kCasos) {
      const std::string que = std::to_string(modo) + ": " + bytes;
      DirectorioPrueba d;
      const std::string ruta = d.Escribe("a.ini", bytes);
      const Sello antes = Envejece(ruta);
      std::vector<std::string> diffs;
      clguardado g;
      g.diferencias = modo != kSimple;
      g.salida = [&](std::string_view s) { diffs.emplace_back(s); };
      fichedit f;
      f.guardado = &g;
      ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1) << que;
      EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1) << que;
      EXPECT_TRUE(g.Ultimo().hecho);
      EXPECT_FALSE(g.Ultimo().cambiado) << que;
      EXPECT_TRUE(diffs.empty()) << que;
      ExpectIntacto(antes, ruta, que);
      EXPECT_EQ(d.Lee("a.ini"), bytes);
    }
  }
}

TEST(UnchangedSave, AHardLinkStaysOneFile) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("a.ini", "k=v\n");
  fs::create_hard_link(ruta, d.Ruta("b.ini"));
  const Sello antes = Envejece(ruta);
  fichedit f;  // no run options: the plain save compares as well
  ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("b.ini").c_str()), 1);
  ExpectIntacto(antes, ruta, "hard link");
}

TEST(ChangingSave, OtherBytesOfTheSameSizeAreWritten) {
  // A file of bytes, and a UTF-16 one, which is compared as encoded again.
  const struct {
    std::string antes, despues;
  } casos[] = {
      {"k=1\n", "k=2\n"},
      {std::string("\xFF\xFEk\0=\0\x31\0", 8),
       std::string("\xFF\xFEk\0=\0\x32\0", 8)},
  };
  for (const auto& c : casos) {
    DirectorioPrueba d;
    const std::string ruta = d.Escribe("a.ini", c.antes);
    const Sello antes = Envejece(ruta);
    clguardado g;
    fichedit f;
    f.guardado = &g;
    ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
    ASSERT_EQ(f.Substituye("1", "2", 0), 1);
    EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1);
    EXPECT_TRUE(g.Ultimo().cambiado);
    EXPECT_EQ(d.Lee("a.ini"), c.despues);
    EXPECT_NE(Mira(ruta).mtime, antes.mtime);
  }
}

TEST(ChangingSave, ANewFileIsAChangeEvenWhenEmpty) {
  DirectorioPrueba d;
  d.Escribe("empty", "");
  clguardado g;
  fichedit f;
  f.guardado = &g;
  ASSERT_EQ(f.CargaFichero(d.Ruta("empty").c_str()), 1);
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("new").c_str()), 1);
  EXPECT_TRUE(g.Ultimo().cambiado);
  EXPECT_EQ(g.Ultimo().destino, d.Ruta("new"));
  EXPECT_TRUE(fs::exists(d.Ruta("new")));
}

TEST(ChangingSave, AReadFaultWhileComparingStillWritesTheFile) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("a.ini", "k=1\n");
  fichedit f;
  ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
  ASSERT_EQ(f.Substituye("1", "2", 0), 1);
  {
    platform::FalloPlaneado fallo(platform::Llamada::kLee, 1);
    EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1);
  }
  EXPECT_EQ(d.Lee("a.ini"), "k=2\n");
}

TEST(FailedSave, IsRecordedAsNotDone) {
  DirectorioPrueba d;
  clguardado g;
  fichedit f;
  f.guardado = &g;
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("a.ini").c_str()), 0);  // no text
  EXPECT_TRUE(g.Ultimo().intentado);
  EXPECT_FALSE(g.Ultimo().hecho);
  ASSERT_EQ(f.CargaMemoria("x\n", 2), 1);
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("no/such/a.ini").c_str()), 0);
  EXPECT_FALSE(g.Ultimo().cambiado);
  g.Olvida();
  EXPECT_FALSE(g.Ultimo().intentado);
}

// A dry run: nothing on disk changes, whatever the script saves.
class DryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g.ensayo = true;
    g.diferencias = true;
    g.salida = [this](std::string_view s) { diffs.emplace_back(s); };
    f.guardado = &g;
    ruta = d.Escribe("a.ini", "[s]\nk=1\n");
    antes = Envejece(ruta);
  }
  DirectorioPrueba d;
  clguardado g;
  fichedit f;
  std::string ruta;
  Sello antes;
  std::vector<std::string> diffs;
};

TEST_F(DryRun, SavesWriteNothingAndLaterLoadsSeeTheirText) {
  ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
  ASSERT_EQ(f.Substituye("k=1", "k=2", 0), 1);
  EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1);
  EXPECT_TRUE(g.Ultimo().cambiado);
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("copy.ini").c_str()), 1);
  EXPECT_TRUE(g.Ultimo().cambiado);
  ExpectIntacto(antes, ruta, "dry run");
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=1\n");
  EXPECT_FALSE(fs::exists(d.Ruta("copy.ini")));
  EXPECT_FALSE(HayTemporales(d));

  // Another spelling of the same file loads what the dry run saved.
  f.DescartaCambios();
  const std::string otra = d.Ruta("sub/../a.ini");
  fs::create_directory(d.Ruta("sub"));
  ASSERT_EQ(f.CargaFichero(otra.c_str()), 1);
  EXPECT_EQ(f.Texto(), "[s]\nk=2\n");
  EXPECT_EQ(f.nombre, otra);
  // Saving those bytes again would change nothing.
  EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1);
  EXPECT_FALSE(g.Ultimo().cambiado);

  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(diffs[0], "diff --git " + ruta + " " + ruta + "\n--- " + ruta +
                          "\n+++ " + ruta +
                          "\n@@ -1,2 +1,2 @@\n [s]\n-k=1\n+k=2\n");
  const std::string copia = d.Ruta("copy.ini");
  EXPECT_EQ(diffs[1], "diff --git " + copia + " " + copia + "\nnew file mode " +
                          ModoNuevo() + "\n--- " + copia + "\n+++ " + copia +
                          "\n@@ -0,0 +1,2 @@\n+[s]\n+k=2\n");
}

TEST_F(DryRun, FailsWhereTheRealSaveWould) {
  fs::create_directory(d.Ruta("folder"));
  EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 0);  // nothing loaded
  ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("missing/a.ini").c_str()), 0);
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("folder").c_str()), 0);
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("a.ini/x").c_str()), 0);
  EXPECT_FALSE(g.Ultimo().cambiado);
  EXPECT_TRUE(diffs.empty());
  ExpectIntacto(antes, ruta, "failed dry-run saves");
}

// A real save with diffs on; each diff it prints lands in `diffs`.
class DiffOfARealSave : public ::testing::Test {
 protected:
  void SetUp() override {
    g.diferencias = true;
    g.salida = [this](std::string_view s) { diffs.emplace_back(s); };
    f.guardado = &g;
  }
  DirectorioPrueba d;
  std::vector<std::string> diffs;
  clguardado g;
  fichedit f;
};

TEST_F(DiffOfARealSave, OnlyForSavesThatChangeBytes) {
  const std::string ruta = d.Escribe("a.ini", "k=1\n");
  ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
  EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1);
  EXPECT_TRUE(diffs.empty());
  ASSERT_EQ(f.InsertaDespuesFinal("j=2"), 1);
  EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1);
  EXPECT_EQ(d.Lee("a.ini"), "k=1\nj=2\n");
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(diffs[0], "diff --git " + ruta + " " + ruta + "\n--- " + ruta +
                          "\n+++ " + ruta + "\n@@ -1 +1,2 @@\n k=1\n+j=2\n");
  // A save that fails prints nothing.
  EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("missing/a.ini").c_str()), 0);
  EXPECT_EQ(diffs.size(), 1u);
}

TEST_F(DiffOfARealSave, OldBytesThatCannotBeReadFailTheSave) {
  // A read error of the old file (a disk or checksum error) fails the save
  // with the system's reason; nothing is written and no diff is printed.
  const std::string ruta = d.Escribe("a.ini", "[s]\nk=1\nj=1\n");
  const Sello antes = Envejece(ruta);
  ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
  ASSERT_EQ(f.Substituye("k=1", "k=2", 0), 1);
  {
    platform::FalloPlaneado fallo(platform::Llamada::kLee, 1);
    EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 0);
    EXPECT_EQ(platform::Llamadas(platform::Llamada::kLee), 1);
  }
  EXPECT_EQ(f.error.numero, EIO);
  EXPECT_FALSE(g.Ultimo().cambiado);
  EXPECT_TRUE(diffs.empty());
  ExpectIntacto(antes, ruta, "read error");
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=1\nj=1\n");
  EXPECT_FALSE(HayTemporales(d));
  // The next save reads again, and goes through.
  EXPECT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1);
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=2\nj=1\n");
  ASSERT_EQ(diffs.size(), 1u);
}

TEST_F(DiffOfARealSave, AFileThatChangesSizeWhileItIsReadFailsTheSave) {
  // Another program cuts the target short, or adds to it, right after the
  // save opened it to compare: the save fails and says why, and the file
  // keeps what the other program left.
  const struct {
    const char* que;
    std::string despues;  // what the other program leaves
  } casos[] = {
      {"cut short", "[t]\n"},
      {"emptied", ""},
      {"grown", "[t]\nx=1\ny=2\nz=3\n"},
  };
  for (const auto& c : casos) {
    DirectorioPrueba d2;
    const std::string a = d2.Escribe("a.ini", "[s]\nk=1\n");
    const std::string b = d2.Escribe("b.ini", "[t]\nx=1\n");
    ASSERT_EQ(f.CargaFichero(a.c_str()), 1);
    diffs.clear();
    {
      platform::FalloPlaneado plan;
      platform::AccionEn(platform::Llamada::kLee, 1,
                         [&] { d2.Escribe("b.ini", c.despues); });
      EXPECT_EQ(f.GrabaFicheroComo(b.c_str()), 0) << c.que;
    }
    EXPECT_EQ(f.error.numero, ESTALE) << c.que;
    EXPECT_EQ(f.error.Texto(), "it changed while it was read") << c.que;
    EXPECT_TRUE(diffs.empty()) << c.que;
    EXPECT_EQ(d2.Lee("b.ini"), c.despues) << c.que;
    EXPECT_FALSE(HayTemporales(d2)) << c.que;
    f.DescartaCambios();
  }
}

TEST(DiffOfASaveRaced, AFileCutShortAtAnyStepNeverEndsTheRun) {
  // Another program cuts the target to half its size right before each
  // system call of the save in turn (every kind, every call): the save is
  // done, or fails with a reason and leaves the file as the other program
  // made it; the process goes on either way (a mapped old file would die
  // of SIGBUS).
  std::string viejo = "[t]\n";
  for (int i = 0; viejo.size() < (256u << 10); ++i) {
    viejo += "key" + std::to_string(i) + "=some value to compare\n";
  }
  const std::string medio = viejo.substr(0, viejo.size() / 2);
  for (const TipoFallo& t : TiposFallo()) {
    if (t.memoria) continue;
    for (long k = 1;; ++k) {
      const std::string que = t.nombre + " " + std::to_string(k);
      DirectorioPrueba d;
      const std::string a = d.Escribe("a.ini", "[s]\nk=1\n");
      const std::string b = d.Escribe("b.ini", viejo);
      clguardado g;
      g.diferencias = true;
      g.salida = [](std::string_view) {};
      fichedit f;
      f.guardado = &g;
      ASSERT_EQ(f.CargaFichero(a.c_str()), 1);
      int16_t r;
      long llamadas;
      {
        platform::FalloPlaneado plan;
        platform::AccionEn(t.llamada, k,
                           [&] { fs::resize_file(b, medio.size()); });
        r = f.GrabaFicheroComo(b.c_str());
        llamadas = platform::Llamadas(t.llamada);
      }
      const std::string queda = d.Lee("b.ini");
      if (r == 1) {
        // The new bytes, or, cut after the save had put them there, the
        // new bytes cut (here: padded) to that size.
        std::string cortado = "[s]\nk=1\n";
        cortado.resize(medio.size(), '\0');
        EXPECT_TRUE(queda == "[s]\nk=1\n" || queda == cortado)
            << que << ": " << queda.size() << " bytes";
      } else {
        EXPECT_EQ(r, 0) << que;
        EXPECT_NE(f.error.numero, 0) << que;
        EXPECT_TRUE(queda == medio) << que << ": " << queda.size() << " bytes";
      }
      if (k >= llamadas) break;  // the cut came after the save's last call
    }
  }
}

}  // namespace
