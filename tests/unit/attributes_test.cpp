// Extended attributes across a save: the POSIX ACL, user.* attributes (and
// any other the user may read and set, such as the SELinux label) are
// given to the new file, and the group bits, which under an ACL are its
// mask, are not widened.  Where an attribute cannot be set on the new
// file, the save is made in place instead (the file keeps its inode and
// with it every attribute).  Needs setfacl, getfacl, setfattr and getfattr
// (Debian packages acl and attr) and a file system with ACLs and user
// attributes; skips otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "edited_file/fichedit.h"
#include "guion_prueba.h"
#include "platform/sistema.h"

namespace {

// Runs a shell command; yields its standard output, or "(failed)".
std::string Salida(const std::string& orden) {
  FILE* p = ::popen((orden + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return "(failed)";
  std::string s;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) s.append(buf, n);
  return ::pclose(p) == 0 ? s : "(failed)";
}

// The ACL and the user attributes of `ruta`, as the tools print them.
std::string Atributos(const std::string& ruta) {
  return Salida("getfacl --omit-header --absolute-names '" + ruta + "'") +
         Salida("getfattr --absolute-names -d -m '^user\\.' '" + ruta +
                "' | tail -n +2");
}

struct stat Estado(const std::string& ruta) {
  struct stat st = {};
  ::stat(ruta.c_str(), &st);
  return st;
}

class Attributes : public ::testing::Test {
 protected:
  void SetUp() override {
    ruta_ = d_.Escribe("a.ini", "[s]\nk=1\n");
    ::chmod(ruta_.c_str(), 0640);
    if (Salida("setfacl -m u:nobody:r-- '" + ruta_ + "' && echo ok") !=
            "ok\n" ||
        Salida("setfattr -n user.origin -v test '" + ruta_ + "' && echo ok") !=
            "ok\n") {
      GTEST_SKIP() << "setfacl or setfattr missing, or the file system "
                      "holds no ACLs or user attributes";
    }
    antes_ = Atributos(ruta_);
    ASSERT_NE(antes_.find("user:nobody:r--"), std::string::npos) << antes_;
    ASSERT_NE(antes_.find("user.origin=\"test\""), std::string::npos) << antes_;
  }
  int16_t Graba() {
    fichedit f;
    const std::string t = "[s]\nk=2\n";
    if (f.CargaMemoria(t.data(), int64_t(t.size())) != 1) return -1;
    return f.GrabaFicheroComo(ruta_.c_str());
  }
  DirectorioPrueba d_;
  std::string ruta_, antes_;
};

TEST_F(Attributes, TheNewFileGetsTheOldOnesAttributes) {
  const struct stat previo = Estado(ruta_);
  ASSERT_EQ(Graba(), 1);
  EXPECT_EQ(d_.Lee("a.ini"), "[s]\nk=2\n");
  EXPECT_NE(Estado(ruta_).st_ino, previo.st_ino) << "not saved by a rename";
  EXPECT_EQ(Atributos(ruta_), antes_);
  // Under an ACL the group bits are its mask: r--, as before, not rw-.
  EXPECT_EQ(Estado(ruta_).st_mode & 07777, previo.st_mode & 07777);
}

TEST_F(Attributes, AnAttributeThatCannotBeSetMeansASaveInPlace) {
  const struct stat previo = Estado(ruta_);
  // The attribute calls of a save, counted; the last one sets an
  // attribute on the new file.
  long llamadas = 0;
  {
    DirectorioPrueba otro;
    const std::string copia = otro.Escribe("a.ini", "[s]\nk=1\n");
    ASSERT_EQ(std::system(("cp -a '" + ruta_ + "' '" + copia + "'").c_str()),
              0);
    fichedit f;
    ASSERT_EQ(f.CargaMemoria("x\n", 2), 1);
    platform::FalloPlaneado cuenta;
    ASSERT_EQ(f.GrabaFicheroComo(copia.c_str()), 1);
    llamadas = platform::Llamadas(platform::Llamada::kAtributos);
  }
  ASSERT_GE(llamadas, 3);
  int16_t r;
  {
    platform::FalloPlaneado fallo(platform::Llamada::kAtributos, llamadas);
    r = Graba();
  }
  EXPECT_EQ(r, 1);
  EXPECT_EQ(d_.Lee("a.ini"), "[s]\nk=2\n");
  EXPECT_EQ(Estado(ruta_).st_ino, previo.st_ino) << "not saved in place";
  EXPECT_EQ(Atributos(ruta_), antes_);
  EXPECT_EQ(d_.Nombres().size(), 1u) << "a temporary file was left";
}

// A file a save creates is made like the loaded file: its ACL and user
// attributes too, so that a copy under a new name is open to no one else.
TEST_F(Attributes, ANewFileGetsTheLoadedFilesAttributes) {
  fichedit f;
  ASSERT_EQ(f.CargaFichero(ruta_.c_str()), 1);
  const std::string copia = d_.Ruta("a.BAK");
  ASSERT_EQ(f.GrabaFicheroComo(copia.c_str()), 1);
  EXPECT_EQ(Atributos(copia), antes_);
  EXPECT_EQ(Estado(copia).st_mode & 07777, Estado(ruta_).st_mode & 07777);
}

// A folder's default ACL opens no copy of a file that has no ACL.
TEST_F(Attributes, AFoldersDefaultAclDoesNotOpenANewFile) {
  const std::string origen = d_.Escribe("plain.ini", "[s]\n");
  ASSERT_EQ(::chmod(origen.c_str(), 0640), 0);
  const std::string carpeta = d_.Ruta("shared");
  ASSERT_EQ(::mkdir(carpeta.c_str(), 0755), 0);
  ASSERT_EQ(Salida("setfacl -d -m u:nobody:rwx '" + carpeta + "' && echo ok"),
            "ok\n");
  fichedit f;
  ASSERT_EQ(f.CargaFichero(origen.c_str()), 1);
  const std::string copia = carpeta + "/plain.BAK";
  ASSERT_EQ(f.GrabaFicheroComo(copia.c_str()), 1);
  EXPECT_EQ(Atributos(copia), Atributos(origen));
  EXPECT_EQ(Estado(copia).st_mode & 07777, 0640u);
}

// Whichever attribute call fails once, a new file is still made with all
// of them (the temporary file is dropped and the file made again in
// place), and no stray file is left.
TEST_F(Attributes, ANewFileGetsThemAllDespiteAFailure) {
  fichedit f;
  ASSERT_EQ(f.CargaFichero(ruta_.c_str()), 1);
  long llamadas = 0;
  {
    platform::FalloPlaneado cuenta;
    ASSERT_EQ(f.GrabaFicheroComo(d_.Ruta("count.BAK").c_str()), 1);
    llamadas = platform::Llamadas(platform::Llamada::kAtributos);
  }
  ASSERT_GE(llamadas, 3);
  for (long k = 1; k <= llamadas; ++k) {
    const std::string copia = d_.Ruta("a.BAK");
    int16_t r;
    {
      platform::FalloPlaneado fallo(platform::Llamada::kAtributos, k);
      r = f.GrabaFicheroComo(copia.c_str());
    }
    EXPECT_EQ(r, 1) << k;
    EXPECT_EQ(Atributos(copia), antes_) << k;
    EXPECT_EQ(Estado(copia).st_mode & 07777, 0640u) << k;
    EXPECT_EQ(d_.Nombres().size(), 3u) << k << ": a temporary file was left";
    ::unlink(copia.c_str());
  }
}

}  // namespace
