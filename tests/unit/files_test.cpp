// The file layer: script paths, reading whole files, and saves that never
// lose the old content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "edited_file/fichedit.h"
#include "edited_file/guardado.h"
#include "guion_prueba.h"
#include "platform/destino.h"
#include "platform/ficheros.h"
#include "platform/restos.h"
#include "tests/util/ajuste_enlaces.h"

namespace {

namespace fs = std::filesystem;
using platform::Llamada;

mode_t Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Saves `text` (as a loaded LF file) to `path`; the result of the save.
int16_t Save(const std::string& text, const std::string& path) {
  fichedit f;
  if (f.CargaMemoria(text.data(), int64_t(text.size())) != 1) return -1;
  return f.GrabaFicheroComo(path.c_str());
}

bool HasTemporaryFiles(const DirectorioPrueba& dir) {
  for (const std::string& n : dir.Nombres()) {
    if (n.find(".varnek-") != std::string::npos) return true;
  }
  return false;
}

TEST(Paths, BackslashBecomesSlash) {
  struct {
    const char* script;
    const char* system;
  } const kCases[] = {
      {"dir\\sub\\f.ini", "dir/sub/f.ini"},
      {"dir/sub\\f.ini", "dir/sub/f.ini"},
      {"\\\\", "//"},
      {"C:\\win.ini", "C:/win.ini"},
      {"caf\xE9 *?.ini", "caf\xE9 *?.ini"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::RutaSistema(c.script), c.system) << c.script;
  }
}

TEST(Reader, ReadsTheWholeFile) {
  DirectorioPrueba dir;
  std::string big(3 << 20, 'x');
  big[12345] = '\n';
  dir.Escribe("big", big);
  platform::Lector lector;
  ASSERT_TRUE(lector.Abre(dir.Ruta("big")));
  ASSERT_EQ(lector.Tamano(), int64_t(big.size()));
  std::string buf(big.size(), '\0');
  int64_t n = -1;
  ASSERT_TRUE(lector.Lee(buf.data(), int64_t(buf.size()), &n));
  EXPECT_EQ(n, int64_t(big.size()));
  EXPECT_TRUE(buf == big);
}

TEST(Reader, RefusesAllButRegularFiles) {
  DirectorioPrueba dir;
  ASSERT_EQ(::mkfifo(dir.Ruta("fifo").c_str(), 0600), 0);
  platform::Lector lector;
  EXPECT_FALSE(
      lector.Abre(dir.Ruta("fifo")));  // and does not wait for a writer
  EXPECT_FALSE(lector.Abre(dir.Ruta()));
  EXPECT_FALSE(lector.Abre("/dev/zero"));
  EXPECT_FALSE(lector.Abre(dir.Ruta("missing")));
}

TEST(Save, NewFileTakesTheUmask) {
  DirectorioPrueba dir;
  mode_t old = ::umask(027);
  EXPECT_EQ(Save("a\n", dir.Ruta("new")), 1);
  ::umask(old);
  EXPECT_EQ(dir.Lee("new"), "a\n");
  EXPECT_EQ(Mode(dir.Ruta("new")), mode_t(0640));
  EXPECT_FALSE(HasTemporaryFiles(dir));
}

TEST(Save, ExistingFileKeepsItsPermissionBits) {
  DirectorioPrueba dir;
  for (mode_t m : {0600, 0644, 0755, 0660}) {
    dir.Escribe("f", "old\n");
    ASSERT_EQ(::chmod(dir.Ruta("f").c_str(), m), 0);
    EXPECT_EQ(Save("new\n", dir.Ruta("f")), 1);
    EXPECT_EQ(dir.Lee("f"), "new\n");
    EXPECT_EQ(Mode(dir.Ruta("f")), m) << std::oct << m;
  }
  EXPECT_FALSE(HasTemporaryFiles(dir));
}

TEST(Save, SymbolicLinkIsFollowedAndKept) {
  DirectorioPrueba dir;
  fs::create_directory(dir.Ruta("real"));
  dir.Escribe("real/target.ini", "old\n");
  fs::create_symlink("real/target.ini", dir.Ruta("link.ini"));
  EXPECT_EQ(Save("new\n", dir.Ruta("link.ini")), 1);
  EXPECT_TRUE(fs::is_symlink(dir.Ruta("link.ini")));
  EXPECT_EQ(fs::read_symlink(dir.Ruta("link.ini")), "real/target.ini");
  EXPECT_EQ(dir.Lee("real/target.ini"), "new\n");
  EXPECT_FALSE(HasTemporaryFiles(dir));

  // A link to a file not yet there creates that file.
  fs::create_symlink("real/later.ini", dir.Ruta("dangling"));
  EXPECT_EQ(Save("made\n", dir.Ruta("dangling")), 1);
  EXPECT_TRUE(fs::is_symlink(dir.Ruta("dangling")));
  EXPECT_EQ(dir.Lee("real/later.ini"), "made\n");
}

// A chain of links, each relative to the folder it lies in: the file at
// the end is replaced in its own folder, and every link stays.  A loop of
// links, which the kernel refuses, fails the save and writes nothing.
TEST(Save, LinksAreFollowedStepByStepAndALoopIsRefused) {
  DirectorioPrueba dir;
  dir.Escribe("d/e.ini", "old\n");
  fs::create_directory(dir.Ruta("sub"));
  fs::create_symlink("../d/e.ini", dir.Ruta("sub/b.ini"));
  fs::create_symlink("sub/b.ini", dir.Ruta("a.ini"));
  EXPECT_EQ(Save("new\n", dir.Ruta("a.ini")), 1);
  EXPECT_EQ(dir.Lee("d/e.ini"), "new\n");
  EXPECT_EQ(fs::read_symlink(dir.Ruta("a.ini")), "sub/b.ini");
  EXPECT_EQ(fs::read_symlink(dir.Ruta("sub/b.ini")), "../d/e.ini");
  EXPECT_FALSE(HasTemporaryFiles(dir));

  fs::create_symlink("loop2", dir.Ruta("loop1"));
  fs::create_symlink("loop1", dir.Ruta("loop2"));
  EXPECT_EQ(Save("x\n", dir.Ruta("loop1")), 0);
  EXPECT_TRUE(fs::is_symlink(dir.Ruta("loop1")));
  EXPECT_TRUE(fs::is_symlink(dir.Ruta("loop2")));
  EXPECT_FALSE(HasTemporaryFiles(dir));
}

// A kernel setting (/proc/sys/fs/NAME) set for the life of a scope and put
// back after; for one that no other test relies on (fs.protected_symlinks
// has AjusteEnlaces, which the tests that rely on it share).  Valid() is false
// where it cannot be set (not root, a read-only /proc).
class Ajuste {
 public:
  Ajuste(const std::string& nombre, int valor)
      : ruta_("/proc/sys/fs/" + nombre) {
    std::ifstream in(ruta_);
    if (!(in >> previo_)) return;
    std::ofstream out(ruta_);
    valido_ = bool(out << valor << '\n');
  }
  ~Ajuste() {
    if (valido_) std::ofstream(ruta_) << previo_ << '\n';
  }
  bool Valido() const { return valido_; }

 private:
  std::string ruta_;
  int previo_ = 0;
  bool valido_ = false;
};

// In a sticky folder that anyone may write (the attack on the system's
// temporary folder), a link is followed (to save or to load) only when it
// belongs to the runner or to the folder's owner, and a file with several hard
// links is not written in place: the save fails and the file the link names is
// not touched, whatever the kernel's settings.
TEST(Save, ALinkOfAnotherUserInAStickyFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the links";
  for (int ajuste : {0, 1}) {
    SCOPED_TRACE("fs.protected_symlinks and fs.protected_hardlinks = " +
                 std::to_string(ajuste));
    const AjusteEnlaces simbolicos(ajuste);  // other tests wait meanwhile
    Ajuste duros("protected_hardlinks", ajuste);
    if (!simbolicos.bien() || !duros.Valido()) {
      GTEST_SKIP() << "the kernel settings cannot be changed here";
    }
    DirectorioPrueba dir;
    dir.Escribe("secret.ini", "root's own\n");
    fs::create_directory(dir.Ruta("tmp"));
    ASSERT_EQ(::chmod(dir.Ruta("tmp").c_str(), 01777), 0);
    fs::create_symlink(dir.Ruta("secret.ini"), dir.Ruta("tmp/app.ini"));
    ASSERT_EQ(::lchown(dir.Ruta("tmp/app.ini").c_str(), 65534, 65534), 0);
    EXPECT_EQ(Save("planted\n", dir.Ruta("tmp/app.ini")), 0);
    // Nor is it read through: a load would show the file's lines to the
    // script's output and its diffs.
    fichedit f;
    EXPECT_EQ(f.CargaFichero(dir.Ruta("tmp/app.ini").c_str()), 0);
    EXPECT_EQ(f.error.Texto(),
              "it is a link of another user's in a folder anyone may write");
    fs::create_hard_link(dir.Ruta("secret.ini"), dir.Ruta("tmp/hard.ini"));
    EXPECT_EQ(Save("planted\n", dir.Ruta("tmp/hard.ini")), 0);
    EXPECT_EQ(dir.Lee("secret.ini"), "root's own\n");
    EXPECT_TRUE(fs::is_symlink(dir.Ruta("tmp/app.ini")));
    EXPECT_EQ(fs::hard_link_count(dir.Ruta("secret.ini")), 2u);
    EXPECT_FALSE(HasTemporaryFiles(dir));
    // The runner's own link there, and a link of the folder's owner, are
    // followed.
    fs::create_symlink(dir.Ruta("secret.ini"), dir.Ruta("tmp/own.ini"));
    EXPECT_EQ(Save("root's own\nmore\n", dir.Ruta("tmp/own.ini")), 1);
    EXPECT_EQ(dir.Lee("secret.ini"), "root's own\nmore\n");
    ASSERT_EQ(::chown(dir.Ruta("tmp").c_str(), 65534, 65534), 0);
    fs::create_symlink(dir.Ruta("other.ini"), dir.Ruta("tmp/owner.ini"));
    ASSERT_EQ(::lchown(dir.Ruta("tmp/owner.ini").c_str(), 65534, 65534), 0);
    EXPECT_EQ(Save("x\n", dir.Ruta("tmp/owner.ini")), 1);
    EXPECT_EQ(dir.Lee("other.ini"), "x\n");
  }
}

// The loaded file saved through another path, a link to it: the link is
// followed (the file is the loaded one, unchanged), and the link kept.
TEST(Save, ALinkToTheLoadedFileIsFollowed) {
  DirectorioPrueba dir;
  dir.Escribe("a.ini", "k=old\n");
  fs::create_symlink("a.ini", dir.Ruta("link.ini"));
  fichedit f;
  ASSERT_EQ(f.CargaFichero(dir.Ruta("a.ini").c_str()), 1);
  ASSERT_EQ(f.Substituye("old", "new", 0), 1);
  EXPECT_EQ(f.GrabaFicheroComo(dir.Ruta("link.ini").c_str()), 1)
      << f.error.Texto();
  EXPECT_EQ(dir.Lee("a.ini"), "k=new\n");
  EXPECT_TRUE(fs::is_symlink(dir.Ruta("link.ini")));
  // The save over the loaded file afterwards finds it as this run left it.
  ASSERT_EQ(f.Substituye("new", "newer", 0), 1);
  EXPECT_EQ(f.GrabaFicheroPropio(), 1) << f.error.Texto();
  EXPECT_EQ(dir.Lee("a.ini"), "k=newer\n");
}

TEST(Save, OwnerIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  DirectorioPrueba dir;
  dir.Escribe("f", "old\n");
  ASSERT_EQ(::chown(dir.Ruta("f").c_str(), 65534, 65534), 0);
  EXPECT_EQ(Save("new\n", dir.Ruta("f")), 1);
  struct stat st;
  ASSERT_EQ(::stat(dir.Ruta("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST(Save, HardLinkedFileIsWrittenInPlace) {
  DirectorioPrueba dir;
  dir.Escribe("one", "old\n");
  fs::create_hard_link(dir.Ruta("one"), dir.Ruta("two"));
  EXPECT_EQ(Save("new\n", dir.Ruta("one")), 1);
  EXPECT_EQ(dir.Lee("two"), "new\n");
  EXPECT_EQ(fs::hard_link_count(dir.Ruta("one")), 2u);
}

TEST(Save, UnwritableDirectoryIsWrittenInPlace) {
  DirectorioPrueba dir;
  fs::create_directory(dir.Ruta("ro"));
  dir.Escribe("ro/f", "old\n");
  ASSERT_EQ(::chmod(dir.Ruta("ro").c_str(), 0555), 0);
  EXPECT_EQ(Save("new\n", dir.Ruta("ro/f")), 1);
  EXPECT_EQ(dir.Lee("ro/f"), "new\n");
  // A file not there yet cannot be made.
  if (::geteuid() != 0) {
    EXPECT_EQ(Save("x\n", dir.Ruta("ro/g")), 0);
  }
  ::chmod(dir.Ruta("ro").c_str(), 0755);
  // No temporary file was left behind.
  auto entries = fs::directory_iterator(dir.Ruta("ro"));
  EXPECT_EQ(std::distance(fs::begin(entries), fs::end(entries)), 1);
}

TEST(Save, ReadOnlyFileIsNotOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  DirectorioPrueba dir;
  dir.Escribe("f", "old\n");
  ASSERT_EQ(::chmod(dir.Ruta("f").c_str(), 0444), 0);
  EXPECT_EQ(Save("new\n", dir.Ruta("f")), 0);
  EXPECT_EQ(dir.Lee("f"), "old\n");
  EXPECT_FALSE(HasTemporaryFiles(dir));
}

TEST(Save, DevicesAreWrittenInPlace) {
  EXPECT_EQ(Save("a\n", "/dev/full"), 0);
  EXPECT_EQ(Save("", "/dev/full"), 1);  // nothing to write, nothing fails
  EXPECT_EQ(Save("a\n", "/dev/null"), 1);
}

TEST(Save, TargetsThatCannotBeWritten) {
  DirectorioPrueba dir;
  EXPECT_EQ(Save("a\n", dir.Ruta("missing/f")), 0);
  EXPECT_FALSE(fs::exists(dir.Ruta("missing")));
  EXPECT_EQ(Save("a\n", dir.Ruta()), 0);
  EXPECT_EQ(Save("a\n", ""), 0);
  dir.Escribe("file", "x");
  EXPECT_EQ(Save("a\n", dir.Ruta("file/f")), 0);
  EXPECT_EQ(dir.Lee("file"), "x");
  EXPECT_FALSE(HasTemporaryFiles(dir));
}

TEST(Save, TemporaryFileSitsBesideTheTarget) {
  DirectorioPrueba dir;
  dir.Escribe("a.ini", "old\n");
  {
    platform::Escritor w;
    ASSERT_TRUE(w.Abre(dir.Ruta("a.ini")));
    w.Escribe("new\n", 4);
    bool seen = false;
    for (const std::string& n : dir.Nombres()) {
      seen = seen || n.rfind(".a.ini.varnek-", 0) == 0;
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(dir.Lee("a.ini"), "old\n");
    // Dropped without Termina: the save is abandoned.
  }
  EXPECT_EQ(dir.Lee("a.ini"), "old\n");
  EXPECT_FALSE(HasTemporaryFiles(dir));
}

TEST(Save, LargeCrLfTextStreamsOut) {
  std::string dos;
  for (int i = 0; i < 200000; ++i) {
    std::string line = "key" + std::to_string(i) + " = value";
    dos += line + "\r\n";
  }
  DirectorioPrueba dir;
  dir.Escribe("big.ini", dos);
  fichedit f;
  ASSERT_EQ(f.CargaFichero(dir.Ruta("big.ini").c_str()), 1);
  ASSERT_EQ(f.GrabaFicheroComo(dir.Ruta("copy.ini").c_str()), 1);
  EXPECT_TRUE(dir.Lee("copy.ini") == dos);
}

// Each call of each kind made to fail in turn, on a text large enough to
// need several writes: the save yields 0 and the old file stays whole.  A
// save that waits for no disk (--no-sync) makes no fsync at all and is just
// as atomic.
class SaveFailure : public ::testing::TestWithParam<bool> {};

TEST_P(SaveFailure, AnyFailureKeepsTheOldFile) {
  const bool sync = GetParam();
  std::string text;
  while (text.size() < (3u << 20)) text += "line of the new text\r\n";
  const Llamada kOps[] = {Llamada::kAbre, Llamada::kEscribe,
                          Llamada::kSincroniza, Llamada::kRenombra,
                          Llamada::kCierra};
  const char* kNames[] = {"open", "write", "fsync", "rename", "close"};
  DirectorioPrueba dir;
  clguardado politica;
  politica.sincroniza = sync;
  fichedit f;
  f.guardado = &politica;
  ASSERT_EQ(f.CargaMemoria(text.data(), int64_t(text.size())), 1);
  for (int i = 0; i < 5; ++i) {
    dir.Escribe("f", "old\n");
    long calls = 0;
    {
      platform::FalloPlaneado cuenta;
      ASSERT_EQ(f.GrabaFicheroComo(dir.Ruta("f").c_str()), 1);
      calls = platform::Llamadas(kOps[i]);
    }
    ASSERT_EQ(dir.Lee("f"), text) << kNames[i];
    if (!sync && kOps[i] == Llamada::kSincroniza) {
      EXPECT_EQ(calls, 0) << "a save without sync made an fsync";
      continue;
    }
    ASSERT_GE(calls, 1) << kNames[i];
    for (long k = 1; k <= calls; ++k) {
      dir.Escribe("f", "old\n");
      {
        platform::FalloPlaneado fallo(kOps[i], k);
        EXPECT_EQ(f.GrabaFicheroComo(dir.Ruta("f").c_str()), 0)
            << kNames[i] << " " << k;
      }
      EXPECT_NE(f.error.numero, 0) << kNames[i] << " " << k;
      EXPECT_EQ(dir.Lee("f"), "old\n") << kNames[i] << " " << k;
      EXPECT_FALSE(HasTemporaryFiles(dir)) << kNames[i] << " " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sync, SaveFailure, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "Synced" : "NoSync");
                         });

}  // namespace

namespace {

// A save removes only the leftovers no live run holds and no other user
// owns: one whose lock another process holds (a run between its commit
// and letting its old file go) and one of another user's are left, as is
// everything when no Restos is given.
TEST(Leftovers, OnlyTheRunnersUnlockedOnesAreRemoved) {
  DirectorioPrueba d("varnek_restos");
  const std::string ruta = d.Escribe("a.ini", "k=1\n");
  const std::string suelto = d.Escribe(".a.ini.varnek-Free01", "x\n");
  const std::string tomado = d.Escribe(".a.ini.varnek-Held01", "x\n");
  const std::string ajeno = d.Escribe(".a.ini.varnek-old-Else01", "x\n");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(ajeno.c_str(), 65534, 65534), 0);
  }
  const int fd = ::open(tomado.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    // Another process's lock, held until it is killed.
    ::flock(fd, LOCK_EX);
    ::pause();
    ::_exit(0);
  }
  ::close(fd);
  // Until the child holds it: a try from here then fails.
  for (int i = 0; i < 1000; ++i) {
    const int t = ::open(tomado.c_str(), O_RDONLY | O_CLOEXEC);
    const bool libre = ::flock(t, LOCK_EX | LOCK_NB) == 0;
    ::close(t);
    if (!libre) break;
    ::usleep(1000);
  }
  {
    platform::Escritor sin;
    ASSERT_TRUE(sin.Abre(ruta));
    sin.Escribe("k=2\n", 4);
    ASSERT_TRUE(sin.Termina());
    EXPECT_TRUE(sin.Quitados().empty());
    EXPECT_TRUE(fs::exists(suelto));
  }
  platform::Restos restos;
  platform::Escritor e;
  e.LimpiaRestos(&restos);
  ASSERT_TRUE(e.Abre(ruta));
  e.Escribe("k=3\n", 4);
  ASSERT_TRUE(e.Termina());
  ::kill(hijo, SIGKILL);
  ::waitpid(hijo, nullptr, 0);
  EXPECT_EQ(e.Quitados(), std::vector<std::string>{".a.ini.varnek-Free01"});
  EXPECT_FALSE(fs::exists(suelto));
  EXPECT_TRUE(fs::exists(tomado));
  EXPECT_EQ(fs::exists(ajeno), root);
  EXPECT_EQ(d.Lee("a.ini"), "k=3\n");
}

// A save's target has one name however its path is spelt (the key of a
// dry run's and a strict run's records), and keeps the name it had when a
// step first asked for it: a link moved during the save does not split
// the save between two files.  Nothing is looked up until a step asks.
TEST(Target, OneNameForEverySpellingKeptOnceAsked) {
  DirectorioPrueba d("varnek_destino");
  d.Escribe("a.ini", "k=1\n");
  d.Escribe("b.ini", "k=2\n");
  d.Escribe("sub/c.ini", "k=3\n");
  fs::create_symlink("a.ini", d.Ruta("l.ini"));
  const std::string a = fs::canonical(d.Ruta("a.ini")).string();
  const std::string real = fs::canonical(d.Ruta()).string();
  struct Caso {
    std::string ruta, nombre;
  } casos[] = {
      {d.Ruta("a.ini"), a},
      {d.Ruta() + "/./a.ini", a},
      {d.Ruta("sub/../a.ini"), a},
      {d.Ruta("l.ini"), a},
      {d.Ruta("new.ini"), real + "/new.ini"},
      {d.Ruta("nodir/x.ini"), d.Ruta("nodir/x.ini")},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(platform::Destino(c.ruta).Canonica(), c.nombre) << c.ruta;
  }

  long miradas = 0;
  {
    platform::FalloPlaneado cuenta;
    const platform::Destino sin_pedir(d.Ruta("l.ini"));
    EXPECT_EQ(sin_pedir.Sistema(), d.Ruta("l.ini"));
    miradas = platform::Llamadas(platform::Llamada::kConsulta);
  }
  EXPECT_EQ(miradas, 0);

  const platform::Destino destino(d.Ruta("l.ini"));
  ASSERT_EQ(destino.Canonica(), a);
  fs::remove(d.Ruta("l.ini"));
  fs::create_symlink("b.ini", d.Ruta("l.ini"));
  EXPECT_EQ(destino.Canonica(), a);
  EXPECT_EQ(platform::Destino(d.Ruta("l.ini")).Canonica(),
            fs::canonical(d.Ruta("b.ini")).string());
}

}  // namespace
