// A save that creates a file makes it like the file the text was loaded
// from, as a copy that keeps modes would: its permission bits, owner and
// group (where they can be given), never open to anyone the loaded file
// was not.  A target that exists keeps its own, and a text loaded from
// no file makes a file of 0666 less the umask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "edited_file/fichedit.h"
#include "platform/ficheros.h"
#include "tests/unit/guion_prueba.h"
#include "tests/util/corre_varnek.h"

namespace {

constexpr uid_t kNadie = 65534;

struct stat Estado(const std::string& ruta) {
  struct stat st = {};
  ::stat(ruta.c_str(), &st);
  return st;
}

mode_t Modo(const std::string& ruta) { return Estado(ruta).st_mode & 07777; }

// The umask set for the life of a scope.
class Mascara {
 public:
  explicit Mascara(mode_t m) : antes_(::umask(m)) {}
  ~Mascara() { ::umask(antes_); }
  Mascara(const Mascara&) = delete;
  Mascara& operator=(const Mascara&) = delete;

 private:
  mode_t antes_;
};

TEST(NewFileAccess, TakesTheLoadedFilesBits) {
  Mascara mascara(022);
  for (mode_t modo : {0600, 0640, 0400, 0666, 0751, 02750}) {
    DirectorioPrueba d;
    const std::string origen = d.Escribe("secret.ini", "[s]\nk=1\n");
    ASSERT_EQ(::chmod(origen.c_str(), modo), 0);
    fichedit f;
    ASSERT_EQ(f.CargaFichero(origen.c_str()), 1) << std::oct << modo;
    ASSERT_EQ(f.GrabaFicheroComo(d.Ruta("secret.BAK").c_str()), 1);
    EXPECT_EQ(Modo(d.Ruta("secret.BAK")), modo) << std::oct << modo;
    EXPECT_EQ(Modo(origen), modo);
  }
}

TEST(NewFileAccess, AnExistingTargetKeepsItsOwnBits) {
  Mascara mascara(022);
  DirectorioPrueba d;
  const std::string origen = d.Escribe("secret.ini", "[s]\nk=1\n");
  ASSERT_EQ(::chmod(origen.c_str(), 0600), 0);
  const std::string otro = d.Escribe("public.ini", "old\n");
  ASSERT_EQ(::chmod(otro.c_str(), 0664), 0);
  fichedit f;
  ASSERT_EQ(f.CargaFichero(origen.c_str()), 1);
  ASSERT_EQ(f.GrabaFicheroComo(otro.c_str()), 1);
  EXPECT_EQ(d.Lee("public.ini"), "[s]\nk=1\n");
  EXPECT_EQ(Modo(otro), 0664u);
}

TEST(NewFileAccess, ATextLoadedFromNoFileTakesTheUmask) {
  Mascara mascara(027);
  DirectorioPrueba d;
  fichedit f;
  ASSERT_EQ(f.CargaMemoria("k=1\n", 4), 1);
  ASSERT_EQ(f.GrabaFicheroComo(d.Ruta("new.ini").c_str()), 1);
  EXPECT_EQ(Modo(d.Ruta("new.ini")), 0640u);
}

// The batch the fault was found with: every backup as closed as its file.
TEST(NewFileAccess, EveryBackupOfABatchIsAsClosedAsItsFile) {
  DirectorioPrueba d;
  d.Escribe("secret.ini", "[s]\nk=1\n");
  d.Escribe("open.ini", "[s]\nk=1\n");
  ASSERT_EQ(::chmod(d.Ruta("secret.ini").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(d.Ruta("open.ini").c_str(), 0644), 0);
  d.Escribe("script.vk",
            "FOREACH \"*.ini\"\nSETKEY s k 2\nSAVEEACH \"*.BAK\"\n");
  Salida s = CorreVarnek(d.Ruta(), {"script.vk", "-d", "-o"});
  ASSERT_EQ(s.estado, 0) << s.texto << s.error;
  EXPECT_EQ(d.Lee("secret.BAK"), "[s]\nk=2\n");
  EXPECT_EQ(Modo(d.Ruta("secret.BAK")), 0600u);
  EXPECT_EQ(Modo(d.Ruta("open.BAK")), 0644u);
  // Once the loaded file is saved over (its lock given up), a later copy
  // is made like it all the same.
  d.Escribe("later.vk",
            "LOAD secret.ini\nSETKEY s k 3\nSAVE\nSAVE later.BAK\n");
  s = CorreVarnek(d.Ruta(), {"later.vk", "-d", "-o"});
  EXPECT_EQ(s.texto,
            "LOAD [secret.ini] OK\nSETKEY [s] [k] [3] OK\nSAVE OK\n"
            "SAVE [later.BAK] OK\n");
  EXPECT_EQ(Modo(d.Ruta("later.BAK")), 0600u);
}

TEST(NewFileAccess, RootGivesTheLoadedFilesOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  DirectorioPrueba d;
  const std::string origen = d.Escribe("app.ini", "[s]\n");
  ASSERT_EQ(::chown(origen.c_str(), kNadie, kNadie), 0);
  ASSERT_EQ(::chmod(origen.c_str(), 0640), 0);
  fichedit f;
  ASSERT_EQ(f.CargaFichero(origen.c_str()), 1);
  ASSERT_EQ(f.GrabaFicheroComo(d.Ruta("app.BAK").c_str()), 1);
  const struct stat st = Estado(d.Ruta("app.BAK"));
  EXPECT_EQ(st.st_uid, kNadie);
  EXPECT_EQ(st.st_gid, kNadie);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A runner who may not give the loaded file's group keeps his own, and the
// group's bits, which would open the copy to his group, are left out.
TEST(NewFileAccess, AGroupThatCannotBeGivenGetsNoRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody";
  DirectorioPrueba d;
  ASSERT_EQ(::chmod(d.Ruta().c_str(), 0777), 0);
  const std::string origen = d.Escribe("app.ini", "[s]\n");
  ASSERT_EQ(::chown(origen.c_str(), kNadie, 0), 0);
  ASSERT_EQ(::chmod(origen.c_str(), 02664), 0);
  d.Escribe("script.vk", "LOAD app.ini\nSAVE app.BAK\n");
  Salida s = CorreVarnek(d.Ruta(), {"script.vk", "-d", "-o"},
                         {.usuario = kNadie, .limite_segundos = 30});
  if (s.estado == 125 || s.estado == 127) {
    GTEST_SKIP() << "the user nobody cannot run " << VARNEK_BINARY;
  }
  EXPECT_EQ(s.texto, "LOAD [app.ini] OK\nSAVE [app.BAK] OK\n");
  const struct stat st = Estado(d.Ruta("app.BAK"));
  EXPECT_EQ(st.st_uid, kNadie);
  EXPECT_EQ(st.st_gid, kNadie);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// A model whose attributes cannot be read (here, through a descriptor that
// reads none) might have an ACL whose mask its group bits are: the new
// file is made without them (in place, once the temporary file could not
// be given everything), never with the group's rights.
TEST(NewFileAccess, AModelWhoseAttributesCannotBeReadGivesNoGroupRights) {
  Mascara mascara(022);
  for (mode_t modo : {0640, 0604, 02770}) {
    DirectorioPrueba d;
    const std::string origen = d.Escribe("secret.ini", "[s]\n");
    ASSERT_EQ(::chmod(origen.c_str(), modo), 0);
    const int sonda = ::open(origen.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(sonda, 0);
    platform::Escritor w;
    w.Modelo(Estado(origen), sonda);
    ASSERT_TRUE(w.Abre(d.Ruta("secret.BAK")));
    w.Escribe("[s]\n", 4);
    EXPECT_TRUE(w.Termina());
    ::close(sonda);
    EXPECT_EQ(Modo(d.Ruta("secret.BAK")), modo & 0707) << std::oct << modo;
    EXPECT_EQ(d.Nombres().size(), 2u) << "a temporary file was left";
  }
}

// LOAD ... MODE, OWNER: a file a save creates gets the bits asked for,
// whatever the umask or the loaded file's bits; a target that exists
// keeps its own.
TEST(NewFileAccess, TheModeAskedForIsTheNewFilesWhateverTheUmask) {
  Mascara mascara(0);
  DirectorioPrueba d;
  const std::string abierto = d.Escribe("open.ini", "[s]\n");
  ASSERT_EQ(::chmod(abierto.c_str(), 0666), 0);
  const std::string viejo = d.Escribe("old.ini", "x\n");
  ASSERT_EQ(::chmod(viejo.c_str(), 0644), 0);
  fichedit f;
  ASSERT_EQ(f.CargaFicheroOCrea(d.Ruta("sudoers").c_str()), 1);
  f.acceso = {.con_modo = true, .modo = 0440};
  ASSERT_EQ(f.GrabaFicheroComo(d.Ruta("sudoers").c_str()), 1);
  EXPECT_EQ(Modo(d.Ruta("sudoers")), 0440u);
  f.DescartaCambios();
  ASSERT_EQ(f.CargaFichero(abierto.c_str()), 1);
  f.acceso = {.con_modo = true, .modo = 0400};
  ASSERT_EQ(f.GrabaFicheroComo(d.Ruta("copy.ini").c_str()), 1);
  EXPECT_EQ(Modo(d.Ruta("copy.ini")), 0400u);
  ASSERT_EQ(f.GrabaFicheroComo(viejo.c_str()), 1);
  EXPECT_EQ(Modo(viejo), 0644u);
}

// The bits are the temporary file's before it is named: right before the
// rename that makes it the target, it has them already, and the target is
// not there.
TEST(NewFileAccess, TheNewFileIsNeverThereWithWiderBits) {
  Mascara mascara(0);
  DirectorioPrueba d;
  fichedit f;
  ASSERT_EQ(f.CargaFicheroOCrea(d.Ruta("app").c_str()), 1);
  f.acceso = {.con_modo = true, .modo = 0440};
  std::vector<mode_t> vistos;
  platform::AccionEn(platform::Llamada::kRenombra, 1, [&] {
    for (const std::string& n : d.Nombres()) {
      vistos.push_back(Modo(d.Ruta(n)));
    }
  });
  ASSERT_EQ(f.GrabaFicheroComo(d.Ruta("app").c_str()), 1);
  platform::ApagaFallos();
  EXPECT_EQ(vistos, std::vector<mode_t>{0440});
  EXPECT_EQ(Modo(d.Ruta("app")), 0440u);
}

TEST(NewFileAccess, RootGivesTheOwnerAskedFor) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  DirectorioPrueba d;
  fichedit f;
  ASSERT_EQ(f.CargaFicheroOCrea(d.Ruta("app").c_str()), 1);
  f.acceso = {.con_modo = true, .modo = 0640, .dueno = kNadie, .grupo = kNadie};
  ASSERT_EQ(f.GrabaFicheroComo(d.Ruta("app").c_str()), 1);
  const struct stat st = Estado(d.Ruta("app"));
  EXPECT_EQ(st.st_uid, kNadie);
  EXPECT_EQ(st.st_gid, kNadie);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An owner that cannot be given fails the save, which creates nothing: no
// file made in place without it, no temporary file left.  The first
// attribute call gives the temporary file its owner's bits, the second
// its owner.
TEST(NewFileAccess, AnOwnerThatCannotBeGivenCreatesNothing) {
  DirectorioPrueba d;
  fichedit f;
  ASSERT_EQ(f.CargaFicheroOCrea(d.Ruta("app").c_str()), 1);
  f.acceso = {.con_modo = true, .modo = 0440, .dueno = kNadie};
  {
    platform::FalloPlaneado fallo(platform::Llamada::kAtributos, 2);
    EXPECT_EQ(f.GrabaFicheroComo(d.Ruta("app").c_str()), 0);
  }
  EXPECT_EQ(f.error.numero, EPERM);
  EXPECT_NE(f.error.Texto().find("only root"), std::string::npos)
      << f.error.Texto();
  EXPECT_TRUE(d.Nombres().empty());
}

// The words of MODE and OWNER, as a script writes them.
TEST(NewFileAccess, ReadsModesAndOwners) {
  const struct {
    const char* texto;
    bool bien;
    mode_t modo;
  } modos[] = {{"0440", true, 0440}, {"644", true, 0644}, {"0", true, 0},
               {"0777", true, 0777}, {"4755", false, 0},  {"999", false, 0},
               {"", false, 0},       {"07770", false, 0}, {"u+r", false, 0}};
  for (const auto& m : modos) {
    mode_t modo = 01;
    std::string motivo;
    EXPECT_EQ(platform::LeeModo(m.texto, &modo, &motivo), m.bien) << m.texto;
    if (m.bien) {
      EXPECT_EQ(modo, m.modo) << m.texto;
    }
    EXPECT_EQ(motivo.empty(), m.bien) << m.texto;
  }
  const struct {
    const char* texto;
    bool bien;
    uid_t dueno;
    gid_t grupo;
  } duenos[] = {
      {"root:root", true, 0, 0},
      {"root", true, 0, gid_t(-1)},
      {":0", true, uid_t(-1), 0},
      {"65534:65534", true, kNadie, kNadie},
      {":", false, 0, 0},
      {"no-such-user-here", false, 0, 0},
      {"root:no-such-group-here", false, 0, 0},
      {"4294967295", false, 0, 0},
  };
  for (const auto& o : duenos) {
    uid_t u = 7;
    gid_t g = 7;
    std::string motivo;
    EXPECT_EQ(platform::LeeDueno(o.texto, &u, &g, &motivo), o.bien) << o.texto;
    if (o.bien) {
      EXPECT_EQ(u, o.dueno) << o.texto;
      EXPECT_EQ(g, o.grupo) << o.texto;
    }
    EXPECT_EQ(motivo.empty(), o.bien) << o.texto << ": " << motivo;
  }
}

}  // namespace
