// --backup at the save: the file a save replaces is kept beside it as
// NAME.~N~ with its mode, owner, group, attributes and times, by a hard
// link to the old inode when the save renames, by a copy when it writes in
// place; the next free number, never an existing file overwritten; and a
// backup that cannot be made fails the save with the file untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "edited_file/fichedit.h"
#include "edited_file/guardado.h"
#include "platform/sistema.h"
#include "tests/util/como_nadie.h"
#include "tests/util/directorio_prueba.h"
#include "tests/util/fallos.h"

namespace {

namespace fs = std::filesystem;
using platform::Llamada;

struct stat Estado(const std::string& ruta) {
  struct stat st = {};
  ::lstat(ruta.c_str(), &st);
  return st;
}

// The names of `dir` that are backups or temporary files of a save.
std::vector<std::string> Restos(const DirectorioPrueba& dir) {
  std::vector<std::string> r;
  for (const std::string& n : dir.Nombres()) {
    if (n.find(".~") != std::string::npos ||
        n.find(".varnek-") != std::string::npos) {
      r.push_back(n);
    }
  }
  std::sort(r.begin(), r.end());
  return r;
}

// The old file a.ini: mode 0640, given to nobody (as root), its times in
// 2020 (nanoseconds included), an attribute where the file system has them.
class Backup : public ::testing::Test {
 protected:
  void Prepara(bool enlace_duro) {
    ruta_ = dir_.Escribe("a.ini", "[s]\nk=old\n");
    if (enlace_duro) fs::create_hard_link(ruta_, dir_.Ruta("other.ini"));
    ::chmod(ruta_.c_str(), 0640);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(ruta_.c_str(), kNadie, kNadie), 0);
    }
    atributo_ = ::setxattr(ruta_.c_str(), "user.origin", "test", 4, 0) == 0;
    const struct timespec t[2] = {{1577934245, 123456789},
                                  {1577934246, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ruta_.c_str(), t, 0), 0);
    politica_.respaldo = true;
    f_.guardado = &politica_;
    ASSERT_EQ(f_.CargaFichero(ruta_.c_str()), 1);
    // As the save finds it: the load may have set its access time.
    antes_ = Estado(ruta_);
    ASSERT_EQ(antes_.st_mtim.tv_nsec, 987654321);
    ASSERT_EQ(f_.Substituye("old", "new", 0), 1);
  }
  // The backup holds the old bytes and has every attribute of the old
  // file but its change time.
  void CompruebaRespaldo(const std::string& nombre) {
    const std::string r = dir_.Ruta(nombre);
    EXPECT_EQ(dir_.Lee(nombre), "[s]\nk=old\n");
    const struct stat st = Estado(r);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, antes_.st_uid);
    EXPECT_EQ(st.st_gid, antes_.st_gid);
    EXPECT_EQ(st.st_mtim.tv_sec, antes_.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, antes_.st_mtim.tv_nsec);
    // The save's own reads of the old file may move its access time on
    // (relatime updates it when it is not after the change time, which the
    // fixture set in the same clock tick): never back to the fixture's
    // 2020.
    EXPECT_GE(st.st_atim.tv_sec, antes_.st_atim.tv_sec);
    if (atributo_) {
      char v[16] = {};
      EXPECT_EQ(::getxattr(r.c_str(), "user.origin", v, sizeof v), 4);
      EXPECT_STREQ(v, "test");
    }
  }
  DirectorioPrueba dir_;
  clguardado politica_;
  fichedit f_;
  std::string ruta_;
  struct stat antes_ = {};
  bool atributo_ = false;
};

TEST_F(Backup, ASaveByRenameKeepsTheOldInode) {
  Prepara(false);
  ASSERT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=new\n");
  CompruebaRespaldo("a.ini.~1~");
  EXPECT_EQ(Estado(dir_.Ruta("a.ini.~1~")).st_ino, antes_.st_ino);
  EXPECT_EQ(Estado(dir_.Ruta("a.ini.~1~")).st_nlink, 1u);
  EXPECT_EQ(Estado(ruta_).st_uid, antes_.st_uid);
  EXPECT_EQ(politica_.Ultimo().respaldo, dir_.Ruta("a.ini.~1~"));
  EXPECT_EQ(Restos(dir_), std::vector<std::string>{"a.ini.~1~"});
}

TEST_F(Backup, ASaveInPlaceKeepsACopy) {
  Prepara(true);  // two hard links: written in place
  ASSERT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  EXPECT_EQ(dir_.Lee("other.ini"), "[s]\nk=new\n");
  EXPECT_EQ(Estado(ruta_).st_ino, antes_.st_ino);
  CompruebaRespaldo("a.ini.~1~");
  EXPECT_NE(Estado(dir_.Ruta("a.ini.~1~")).st_ino, antes_.st_ino);
  EXPECT_EQ(Restos(dir_), std::vector<std::string>{"a.ini.~1~"});
}

// Where the kernel will not link the old file (fs.protected_hardlinks, a
// file system without hard links: EPERM), the backup is a copy.
TEST_F(Backup, ALinkRefusedMeansACopy) {
  Prepara(false);
  {
    platform::FalloPlaneado fallo(Llamada::kEnlaza, 1);
    ASSERT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  }
  CompruebaRespaldo("a.ini.~1~");
  EXPECT_NE(Estado(dir_.Ruta("a.ini.~1~")).st_ino, antes_.st_ino);
}

// The next number is one more than the highest; a name another program
// takes between the look and the link is never overwritten: the next one
// is used.
TEST_F(Backup, ANameTakenMeanwhileIsNeverOverwritten) {
  dir_.Escribe("a.ini.~1~", "one\n");
  dir_.Escribe("a.ini.~9~", "nine\n");
  dir_.Escribe("a.ini.~010~", "not a number\n");
  Prepara(false);
  platform::AccionEn(Llamada::kEnlaza, 1,
                     [&] { dir_.Escribe("a.ini.~10~", "theirs\n"); });
  ASSERT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  platform::ApagaFallos();
  EXPECT_EQ(dir_.Lee("a.ini.~10~"), "theirs\n");
  CompruebaRespaldo("a.ini.~11~");
  EXPECT_EQ(dir_.Lee("a.ini.~9~"), "nine\n");
}

// A backup number that cannot be counted past (2^64-1, or beyond 64 bits),
// which anyone who can write the folder may make, is left out of the
// numbering and named for a warning: the save still makes its backup under
// a free name and overwrites none.  Past the last number that can be
// counted past, the lowest free number is taken.
struct NumeroRaro {
  std::vector<std::string> hay;
  std::string hecho;
  std::vector<std::string> apartados;
};

class BackupOddNumber : public Backup,
                        public ::testing::WithParamInterface<NumeroRaro> {};

TEST_P(BackupOddNumber, IsLeftOutAndABackupStillMade) {
  const NumeroRaro& c = GetParam();
  for (const std::string& n : c.hay) dir_.Escribe(n, "theirs\n");
  Prepara(false);
  ASSERT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  CompruebaRespaldo(c.hecho);
  EXPECT_EQ(politica_.Ultimo().apartados, c.apartados);
  for (const std::string& n : c.hay) EXPECT_EQ(dir_.Lee(n), "theirs\n") << n;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BackupOddNumber,
    ::testing::Values(
        NumeroRaro{{"a.ini.~18446744073709551615~"},
                   "a.ini.~1~",
                   {"a.ini.~18446744073709551615~"}},
        NumeroRaro{{"a.ini.~3~", "a.ini.~99999999999999999999999~"},
                   "a.ini.~4~",
                   {"a.ini.~99999999999999999999999~"}},
        NumeroRaro{{"a.ini.~18446744073709551614~"}, "a.ini.~1~", {}},
        NumeroRaro{
            {"a.ini.~1~", "a.ini.~2~", "a.ini.~18446744073709551614~",
             "a.ini.~18446744073709551615~", "b.ini.~18446744073709551615~"},
            "a.ini.~3~",
            {"a.ini.~18446744073709551615~"}}));

// A run lists a folder once for its backup numbers, however many saves back
// up into it (a batch over a large folder would otherwise list it once per
// file); the numbers go on from the highest it saw or made, and a name
// another program takes meanwhile is still never overwritten.
TEST_F(Backup, AFolderIsListedOncePerRun) {
  Prepara(false);
  ASSERT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  {
    // A listing of the folder now would fail the save.
    platform::FalloPlaneado fallo(Llamada::kDirectorio, 1);
    ASSERT_EQ(f_.Substituye("new", "newer", 0), 1);
    ASSERT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
    dir_.Escribe("a.ini.~3~", "theirs\n");
    ASSERT_EQ(f_.Substituye("newer", "newest", 0), 1);
    ASSERT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  }
  EXPECT_EQ(dir_.Lee("a.ini.~1~"), "[s]\nk=old\n");
  EXPECT_EQ(dir_.Lee("a.ini.~2~"), "[s]\nk=new\n");
  EXPECT_EQ(dir_.Lee("a.ini.~3~"), "theirs\n");
  EXPECT_EQ(dir_.Lee("a.ini.~4~"), "[s]\nk=newer\n");
  EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=newest\n");
}

// Every call of the save with its backup made to fail in turn: the save
// either succeeds whole (new text, one backup of the old) or fails with the
// file as it was, no backup and no temporary file left.
class BackupFailure : public Backup,
                      public ::testing::WithParamInterface<bool> {};

TEST_P(BackupFailure, EachCallFailedLeavesAllOrNothing) {
  const bool en_sitio = GetParam();
  Prepara(en_sitio);
  // A text not loaded from the file, so that every save finds a file that
  // it does not know as loaded, whatever the save before did.
  fichedit g;
  g.guardado = &politica_;
  const std::string nuevo = "[s]\nk=new\n";
  ASSERT_EQ(g.CargaMemoria(nuevo.data(), int64_t(nuevo.size())), 1);
  CadaLlamadaFallada(
      [&] {
        for (const std::string& n : Restos(dir_)) fs::remove(dir_.Ruta(n));
        dir_.Escribe("a.ini", "[s]\nk=old\n");
        // Each turn is a run of its own: it has seen no folder yet.
        politica_.numeros_respaldo = platform::NumerosRespaldo();
      },
      [&] { return g.GrabaFicheroComo(ruta_.c_str()); },
      [&](int16_t r) {
        if (r == 1) {
          EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=new\n");
          ASSERT_EQ(Restos(dir_), std::vector<std::string>{"a.ini.~1~"});
          EXPECT_EQ(dir_.Lee("a.ini.~1~"), "[s]\nk=old\n");
        } else {
          EXPECT_NE(g.error.numero, 0);
          EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=old\n");
          EXPECT_EQ(Restos(dir_), std::vector<std::string>{});
        }
      });
}

INSTANTIATE_TEST_SUITE_P(Ways, BackupFailure, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "InPlace"
                                                         : "ByRename");
                         });

// A failed backup says why.
TEST_F(Backup, AFailedBackupTellsWhy) {
  Prepara(true);
  {
    // The listing of the folder, the backup's first step.
    platform::FalloPlaneado fallo(Llamada::kDirectorio, 1);
    ASSERT_EQ(f_.GrabaFicheroPropio(), 0);
  }
  EXPECT_EQ(f_.error.Texto(),
            "no backup of it can be made: " + std::string(std::strerror(EIO)));
  EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=old\n");
  EXPECT_EQ(Restos(dir_), std::vector<std::string>{});
}

// Through a symbolic link the file the link names is replaced, so its
// backup stands beside it, in the folder the link led the save to, and is
// told by that folder; the link stays a link.
TEST_F(Backup, ThroughALinkBesideTheFileItNames) {
  dir_.Escribe("real/a.ini", "[s]\nk=old\n");
  fs::create_symlink("real/a.ini", dir_.Ruta("link.ini"));
  fichedit f;
  politica_.respaldo = true;
  f.guardado = &politica_;
  ASSERT_EQ(f.CargaFichero(dir_.Ruta("link.ini").c_str()), 1);
  ASSERT_EQ(f.Substituye("old", "new", 0), 1);
  ASSERT_EQ(f.GrabaFicheroPropio(), 1) << f.error.Texto();
  EXPECT_TRUE(fs::is_symlink(dir_.Ruta("link.ini")));
  EXPECT_EQ(dir_.Lee("real/a.ini"), "[s]\nk=new\n");
  EXPECT_EQ(dir_.Lee("real/a.ini.~1~"), "[s]\nk=old\n");
  EXPECT_EQ(politica_.Ultimo().respaldo, dir_.Ruta("real/a.ini.~1~"));
  EXPECT_FALSE(politica_.Ultimo().respaldo_junto);
  EXPECT_FALSE(fs::exists(dir_.Ruta("link.ini.~1~")));
}

// Where the backup cannot be made, the save fails with the reason and the
// file keeps its bytes: a folder that takes no new name (the save is made
// in place there), old bytes that cannot be read (a 0200 file).
TEST(BackupRefused, NoNewNameOrNoOldBytes) {
  DirectorioPrueba dir;
  const std::string cerrada = dir.Escribe("closed/a.ini", "old\n");
  const std::string abierta = dir.Escribe("open/a.ini", "old\n");
  ::chmod(cerrada.c_str(), 0666);
  ::chmod(abierta.c_str(), 0200);
  ::chmod(dir.Ruta("open").c_str(), 0777);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(abierta.c_str(), kNadie, kNadie), 0);
  } else {
    ::chmod(dir.Ruta("closed").c_str(), 0555);
  }
  ::chmod(dir.Ruta().c_str(), 0755);
  auto graba = [](const std::string& ruta, bool respaldo) {
    return ComoNadie([&]() -> std::string {
      clguardado politica;
      politica.respaldo = respaldo;
      fichedit f;
      f.guardado = &politica;
      const std::string t = "new\n";
      if (f.CargaMemoria(t.data(), int64_t(t.size())) != 1) return "(load)";
      return f.GrabaFicheroComo(ruta.c_str()) == 1 ? "saved" : f.error.Texto();
    });
  };
  for (const std::string& ruta : {cerrada, abierta}) {
    const std::string r = graba(ruta, true);
    if (r == "(skip)") GTEST_SKIP() << "root cannot become nobody";
    EXPECT_EQ(r, ruta == cerrada ? "no backup of it can be made: "
                                   "Permission denied"
                                 : "no backup of it can be made: it cannot "
                                   "be read")
        << ruta;
    const mode_t modo = ruta == cerrada ? 0666 : 0200;
    ::chmod(ruta.c_str(), 0644);
    EXPECT_EQ(dir.Lee(ruta.substr(dir.Ruta().size())), "old\n") << ruta;
    EXPECT_FALSE(fs::exists(ruta + ".~1~")) << ruta;
    // Without a backup the same save is made.
    ::chmod(ruta.c_str(), modo);
    EXPECT_EQ(graba(ruta, false), "saved") << ruta;
    ::chmod(ruta.c_str(), 0644);
    EXPECT_EQ(dir.Lee(ruta.substr(dir.Ruta().size())), "new\n") << ruta;
  }
  ::chmod(dir.Ruta("closed").c_str(), 0755);
}

// A save that creates its file, and one to a device, replace no file.
TEST_F(Backup, NoneForANewFileOrADevice) {
  Prepara(false);
  ASSERT_EQ(f_.GrabaFicheroComo(dir_.Ruta("b.ini").c_str()), 1);
  ASSERT_EQ(f_.GrabaFicheroComo("/dev/null"), 1);
  EXPECT_EQ(politica_.Ultimo().respaldo, "");
  EXPECT_EQ(Restos(dir_), std::vector<std::string>{});
}

}  // namespace
