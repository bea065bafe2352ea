// Bad inputs that a case file cannot lay out, run through the real varnek:
// huge files and scripts, FIFOs, symbolic link loops, files without
// permission, a file changed between LOAD and SAVE, two runs saving the
// same file at once.  Each states what the user sees.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "guion_prueba.h"
#include "tests/util/ajuste_enlaces.h"
#include "tests/util/corre_varnek.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Runs `guion` as script.vk in `d` with report lines.
Salida Guion(const DirectorioPrueba& d, const std::string& guion,
             const OpcionesCorrida& o = {}) {
  d.Escribe("script.vk", guion);
  return CorreVarnek(d.Ruta(), {"script.vk", "-d", "-o"}, o);
}

// Bytes of memory the system can still give, from /proc/meminfo.
long long MemoriaLibre() {
  std::ifstream in("/proc/meminfo");
  std::string clave;
  long long kb = 0;
  while (in >> clave >> kb) {
    if (clave == "MemAvailable:") return kb * 1024;
    in.ignore(256, '\n');
  }
  return 0;
}

long long DiscoLibre(const std::string& ruta) {
  struct statvfs v;
  return ::statvfs(ruta.c_str(), &v) == 0
             ? (long long)v.f_bavail * (long long)v.f_frsize
             : 0;
}

// A text of `n` bytes of numbered lines, each 16 bytes long.
void EscribeLineas(const std::string& ruta, long long n) {
  std::ofstream out(ruta, std::ios::binary);
  std::string bloque;
  // Room for any long long, though the numbers here have ten digits.
  char linea[32];
  for (long long i = 0; i < n; i += 16) {
    std::snprintf(linea, sizeof linea, "line %010lld\n", i / 16);
    bloque.append(linea, 16);
    if (bloque.size() >= (1u << 20)) {
      out << bloque;
      bloque.clear();
    }
  }
  out << bloque;
}

// True when the file at `a` begins with the whole file at `b`, and then
// holds exactly `resto`.
bool EmpiezaConYSigue(const std::string& a, const std::string& b,
                      const std::string& resto) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  while (fb) {
    fb.read(y.data(), std::streamsize(y.size()));
    std::streamsize n = fb.gcount();
    fa.read(x.data(), n);
    if (fa.gcount() != n || !std::equal(x.begin(), x.begin() + n, y.begin())) {
      return false;
    }
  }
  std::string cola((std::istreambuf_iterator<char>(fa)), {});
  return cola == resto;
}

TEST(BadInputs, FiftyMegabyteSingleLine) {
  DirectorioPrueba d;
  std::string linea(50u << 20, 'x');
  linea[1000] = '=';
  d.Escribe("one.txt", linea);
  Salida s = Guion(d, "LOAD one.txt\nSETKEY s k v\nSAVE out.txt\nEND\n");
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto,
            "LOAD [one.txt] OK\nSETKEY [s] [k] [v] OK\nSAVE [out.txt] OK\n");
  // The new key takes the form of the file's only key line.
  EXPECT_TRUE(d.Lee("out.txt") == linea + "\n[s]\nk=v");
}

// A 1 GiB file, when memory and disk allow: loaded, edited and saved whole.
TEST(BadInputs, OneGigabyteFile) {
  DirectorioPrueba d;
  const long long tam = 1ll << 30;
  if (MemoriaLibre() < 6 * tam)
    GTEST_SKIP() << "less than 6 GiB of memory free";
  if (DiscoLibre(d.Ruta()) < 3 * tam)
    GTEST_SKIP() << "less than 3 GiB of disk free";
  EscribeLineas(d.Ruta("big.txt"), tam);
  Salida s = Guion(d, "LOAD big.txt\nSETKEY new k v\nSAVE out.txt\nEND\n",
                   {.limite_segundos = 300});
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto,
            "LOAD [big.txt] OK\nSETKEY [new] [k] [v] OK\nSAVE [out.txt] OK\n");
  EXPECT_TRUE(
      EmpiezaConYSigue(d.Ruta("out.txt"), d.Ruta("big.txt"), "[new]\nk = v\n"));
}

// Where memory does not allow a file, the load fails (0) and the run goes
// on: here the run may use 256 MiB of address space and the file is 512 MiB
// (sparse, so it costs no disk).
TEST(BadInputs, FileLargerThanMemoryFailsTheLoad) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  DirectorioPrueba d;
  d.Escribe("big.txt", "");
  fs::resize_file(d.Ruta("big.txt"), 512u << 20);
  Salida s =
      Guion(d, "LOAD big.txt\nSAVE out.txt\nPRINT \"still running\"\nEND\n",
            {0, 256u << 20, 60});
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto,
            "LOAD [big.txt] FAILED\nSAVE [out.txt] FAILED\nstill running\n"
            "PRINT [still running] OK\n");
  EXPECT_FALSE(fs::exists(d.Ruta("out.txt")));
}

// A file-size limit below the text's size: the save fails (the write meets
// EFBIG instead of a SIGXFSZ that would kill the run), leaves neither the
// target nor a temporary file, and the run goes on.
TEST(BadInputs, FileSizeLimitFailsTheSaveNotTheRun) {
  DirectorioPrueba d;
  std::string texto;
  while (texto.size() < (1u << 20)) texto += "key = a value of the big file\n";
  d.Escribe("big.txt", texto);
  d.Escribe("old.txt", "old\n");
  OpcionesCorrida o;
  o.tamano_maximo = 64u << 10;
  Salida s = Guion(d,
                   "LOAD big.txt\nSAVE out.txt\nSAVE old.txt\n"
                   "PRINT \"still running\"\nEND\n",
                   o);
  EXPECT_EQ(s.senal, 0);
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto,
            "LOAD [big.txt] OK\nSAVE [out.txt] FAILED\nSAVE [old.txt] FAILED\n"
            "still running\nPRINT [still running] OK\n");
  EXPECT_FALSE(fs::exists(d.Ruta("out.txt")));
  EXPECT_EQ(d.Lee("old.txt"), "old\n");
  std::vector<std::string> nombres = d.Nombres();
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(nombres,
            (std::vector<std::string>{"big.txt", "old.txt", "script.vk"}));
}

// 200,000 lines: a block around the whole script and one at its end; every
// jump lands on its line.
TEST(BadInputs, TwoHundredThousandLineScript) {
  DirectorioPrueba d;
  std::string guion = "REPEAT 2\n";
  for (int i = 1; i < 199990; ++i)
    guion += "' filler " + std::to_string(i) + "\n";
  guion += "PRINT whole\nREPEAT 3\nPRINT end\nENDREPEAT\nENDREPEAT\n";
  d.Escribe("script.vk", guion);
  Salida s = CorreVarnek(d.Ruta(), {"script.vk", "-o"});
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto, "whole\nend\nend\nend\nwhole\nend\nend\nend\n");
}

// Lines of 10,000 characters are read whole: the value is saved entire and
// printed entire.
TEST(BadInputs, TenThousandCharacterScriptLines) {
  DirectorioPrueba d;
  d.Escribe("a.ini", "[s]\n");
  const std::string valor(10000, 'v');
  const std::string impreso(10000, 'p');
  Salida s = Guion(d, "LOAD a.ini\nSETKEY s k " + valor + "\nPRINT " + impreso +
                          "\nSAVE\nEND\n");
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto, "LOAD [a.ini] OK\nSETKEY [s] [k] [" + valor + "] OK\n" +
                         impreso + "\nPRINT [" + impreso + "] OK\nSAVE OK\n");
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk = " + valor + "\n");
}

TEST(BadInputs, FifoNeitherLoadsNorBlocksButIsReadAsScript) {
  DirectorioPrueba d;
  ASSERT_EQ(::mkfifo(d.Ruta("pipe").c_str(), 0600), 0);
  d.Escribe("a.ini", "[s]\n");
  // No reader: the save is refused at once instead of waiting for one.
  Salida s = Guion(d, "LOAD pipe\nLOAD a.ini\nSAVE pipe\nEND\n",
                   {.limite_segundos = 20});
  EXPECT_FALSE(s.colgado);
  EXPECT_EQ(s.texto,
            "LOAD [pipe] FAILED\nLOAD [a.ini] OK\nSAVE [pipe] FAILED\n");
  EXPECT_TRUE(fs::is_fifo(d.Ruta("pipe")));
  // A FIFO given as the script is read whole once a writer comes.
  std::thread escritor([&] {
    int fd = ::open(d.Ruta("pipe").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const char guion[] = "REPEAT 2\nPRINT x\nENDREPEAT\n";
    EXPECT_EQ(::write(fd, guion, sizeof guion - 1), ssize_t(sizeof guion - 1));
    ::close(fd);
  });
  s = CorreVarnek(d.Ruta(), {"pipe", "-o"}, {.limite_segundos = 20});
  escritor.join();
  EXPECT_FALSE(s.colgado);
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto, "x\nx\n");
}

// A FIFO whose reader goes away in the middle of a save: the save fails
// and the run goes on (it is not ended by SIGPIPE).
TEST(BadInputs, FifoReaderLeavesDuringTheSave) {
  DirectorioPrueba d;
  ASSERT_EQ(::mkfifo(d.Ruta("pipe").c_str(), 0600), 0);
  std::string texto = "[s]\n";
  while (texto.size() < (1u << 20)) texto += "k=v\n";
  d.Escribe("a.ini", texto);
  int fd = ::open(d.Ruta("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  d.Escribe("script.vk", "LOAD a.ini\nSAVE pipe\nPRINT after\nEND\n");
  Salida s;
  std::thread corre([&] {
    s = CorreVarnek(d.Ruta(), {"script.vk", "-d", "-o"},
                    {.limite_segundos = 30});
  });
  struct pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 20000), 1);
  char buf[100];
  EXPECT_GT(::read(fd, buf, sizeof buf), 0);
  ::close(fd);
  corre.join();
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto,
            "LOAD [a.ini] OK\nSAVE [pipe] FAILED\nafter\nPRINT [after] OK\n");
}

TEST(BadInputs, SymbolicLinkLoop) {
  DirectorioPrueba d;
  fs::create_symlink("loop2", d.Ruta("loop1"));
  fs::create_symlink("loop1", d.Ruta("loop2"));
  d.Escribe("a.ini", "[s]\n");
  Salida s = Guion(d, "LOAD loop1\nLOAD a.ini\nSAVE loop1\nCD loop1\nEND\n");
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto,
            "LOAD [loop1] FAILED\nLOAD [a.ini] OK\nSAVE [loop1] FAILED\n"
            "CD [loop1] FAILED\n");
  EXPECT_EQ(d.Nombres().size(), 4u);  // a.ini, script.vk and the two links
}

// In a sticky, world-writable folder, with fs.protected_symlinks on, the
// kernel refuses to follow another user's link even for root, so the
// batch cannot read what it is: it leaves that one entry out, with a
// warning naming it and the reason, and edits the other files.  The file
// the link names is not touched.
TEST(BadInputs, ALinkTheKernelRefusesIsLeftOutOfTheBatch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link away";
  DirectorioPrueba d;
  d.Escribe("secret.ini", "[s]\nk=1\n");
  fs::create_directory(d.Ruta("tmp"));
  ASSERT_EQ(::chmod(d.Ruta("tmp").c_str(), 01777), 0);
  d.Escribe("tmp/own.ini", "[s]\nk=1\n");
  fs::create_symlink(d.Ruta("secret.ini"), d.Ruta("tmp/evil.ini"));
  ASSERT_EQ(::lchown(d.Ruta("tmp/evil.ini").c_str(), 65534, 65534), 0);
  d.Escribe("script.vk", "FOREACH \"tmp\\*.ini\"\nSETKEY s k 2\nSAVEEACH\n");
  Salida s;
  {
    AjusteEnlaces protegido(1);
    if (!protegido.bien()) {
      GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
    }
    s = CorreVarnek(d.Ruta(), {"script.vk", "-d", "-o", "--detailed-exitcode"},
                    {});
  }
  EXPECT_EQ(s.texto,
            "FOREACH [tmp\\*.ini] OK\nSETKEY [s] [k] [2] OK\nSAVEEACH OK\n");
  EXPECT_EQ(s.error,
            "script.vk:1: warning: FOREACH tmp\\*.ini: tmp\\evil.ini "
            "is left out: Permission denied\n");
  EXPECT_EQ(s.estado, 2);
  EXPECT_EQ(d.Lee("tmp/own.ini"), "[s]\nk=2\n");
  EXPECT_EQ(d.Lee("secret.ini"), "[s]\nk=1\n");
  EXPECT_TRUE(fs::is_symlink(d.Ruta("tmp/evil.ini")));
}

// Permissions, for a user who is not root (root may read and write any
// file): the run drops to the user nobody.
class Permissions : public ::testing::Test {
 protected:
  static constexpr uid_t kNadie = 65534;
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root, to run varnek as another user";
    }
    ::chmod(d.Ruta().c_str(), 0777);
    d.Escribe("ok.vk", "END\n");
    ::chmod(d.Ruta("ok.vk").c_str(), 0644);
    Salida s = CorreVarnek(d.Ruta(), {"ok.vk", "-o"},
                           {.usuario = kNadie, .limite_segundos = 30});
    if (s.estado == 125 || s.estado == 127) {
      GTEST_SKIP() << "the user nobody cannot run " << VARNEK_BINARY;
    }
  }
  // Writes `bytes` to NAME, owned by root with permission bits `modo`.
  void Fichero(const std::string& nombre, const std::string& bytes,
               mode_t modo) {
    d.Escribe(nombre, bytes);
    ASSERT_EQ(::chmod(d.Ruta(nombre).c_str(), modo), 0);
  }
  Salida ComoNadie(const std::string& guion) {
    Fichero("script.vk", guion, 0644);
    return CorreVarnek(d.Ruta(), {"script.vk", "-d", "-o"},
                       {.usuario = kNadie, .limite_segundos = 30});
  }
  DirectorioPrueba d;
};

TEST_F(Permissions, UnreadableFileDoesNotLoad) {
  Fichero("secret.ini", "[s]\n", 0600);
  Salida s = ComoNadie("LOAD secret.ini\nSAVE\nEND\n");
  EXPECT_EQ(s.texto, "LOAD [secret.ini] FAILED\nSAVE FAILED\n");
  EXPECT_EQ(d.Lee("secret.ini"), "[s]\n");
}

TEST_F(Permissions, ReadOnlyFileIsNotSavedOver) {
  Fichero("ro.ini", "[s]\nk=1\n", 0644);
  Salida s = ComoNadie("LOAD ro.ini\nSETKEY s k 2\nSAVE\nSAVE copy.ini\nEND\n");
  EXPECT_EQ(s.texto,
            "LOAD [ro.ini] OK\nSETKEY [s] [k] [2] OK\nSAVE FAILED\n"
            "SAVE [copy.ini] OK\n");
  EXPECT_EQ(d.Lee("ro.ini"), "[s]\nk=1\n");
  EXPECT_EQ(d.Lee("copy.ini"), "[s]\nk=2\n");
  EXPECT_EQ(d.Nombres().size(), 4u);  // no temporary file left
}

// A directory the user cannot write: no temporary file can be made there,
// so a writable file in it is written in place, and a new file fails.
TEST_F(Permissions, UnwritableDirectory) {
  fs::create_directory(d.Ruta("ro"));
  Fichero("ro/f.ini", "[s]\nk=1\n", 0666);
  ASSERT_EQ(::chmod(d.Ruta("ro").c_str(), 0755), 0);
  Salida s =
      ComoNadie("LOAD ro/f.ini\nSETKEY s k 2\nSAVE\nSAVE ro/new.ini\nEND\n");
  EXPECT_EQ(s.texto,
            "LOAD [ro/f.ini] OK\nSETKEY [s] [k] [2] OK\nSAVE OK\n"
            "SAVE [ro/new.ini] FAILED\n");
  EXPECT_EQ(d.Lee("ro/f.ini"), "[s]\nk=2\n");
  EXPECT_FALSE(fs::exists(d.Ruta("ro/new.ini")));
}

TEST_F(Permissions, UnreadableScript) {
  Fichero("script.vk", "PRINT hello\n", 0600);
  Salida s = CorreVarnek(d.Ruta(), {"script.vk", "-o"},
                         {.usuario = kNadie, .limite_segundos = 30});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.texto, "");
  EXPECT_EQ(s.error, "varnek: script.vk: Permission denied\n");
}

// The file is deleted, replaced by another, edited in place, or swapped for
// a link to another user's file, while the script runs between its LOAD
// and its SAVE.  The save would lose that change (or, for the link, write
// a file the script never loaded): it fails ("changed on disk since it was
// loaded"), and whatever is on disk stays as it is; a save under another
// name still writes the text.  To stop the run between the two, the script
// first saves to a FIFO that the test reads from only once it has changed
// the file.
TEST(BadInputs, FileDeletedOrReplacedBetweenLoadAndSave) {
  for (int modo : {0, 1, 2, 3}) {
    const bool reemplaza = modo == 1, edita = modo == 2, enlaza = modo == 3;
    SCOPED_TRACE(reemplaza ? "replaced"
                 : edita   ? "edited in place"
                 : enlaza  ? "swapped for a link to another file"
                           : "deleted");
    DirectorioPrueba d;
    std::string texto = "[s]\nk0=v\n";
    while (texto.size() < (1u << 20))
      texto += "k" + std::to_string(texto.size()) + "=v\n";
    d.Escribe("a.ini", texto);
    ASSERT_EQ(::mkfifo(d.Ruta("pipe").c_str(), 0600), 0);
    // Open for reading first, so the script's save to the FIFO finds a
    // reader; its writes then wait while the pipe is full.
    int fd = ::open(d.Ruta("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    d.Escribe(
        "script.vk",
        "LOAD a.ini\nSETKEY s k0 new\nSAVE pipe\nSAVE\nSAVE b.ini\nEND\n");
    Salida s;
    std::thread corre([&] {
      s = CorreVarnek(d.Ruta(), {"script.vk", "-d", "-o"},
                      {.limite_segundos = 30});
    });
    // The first bytes in the FIFO: the load is done and the run waits.
    struct pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 20000), 1);
    if (edita) {
      std::ofstream(d.Ruta("a.ini"), std::ios::app) << "added=elsewhere\n";
    } else {
      fs::remove(d.Ruta("a.ini"));
    }
    if (reemplaza) {
      d.Escribe("a.ini", "another file\n");
      ::chmod(d.Ruta("a.ini").c_str(), 0604);
    }
    if (enlaza) {
      d.Escribe("victim.txt", "someone else's\n");
      fs::create_symlink("victim.txt", d.Ruta("a.ini"));
    }
    ::fcntl(fd, F_SETFL, 0);
    std::string tubo;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      tubo.append(buf, size_t(n));
    }
    ::close(fd);
    corre.join();
    EXPECT_EQ(s.texto,
              "LOAD [a.ini] OK\nSETKEY [s] [k0] [new] OK\nSAVE [pipe] OK\n"
              "SAVE FAILED\nSAVE [b.ini] OK\n");
    std::string esperado = texto;
    esperado.replace(4, std::string("k0=v\n").size(), "k0=new\n");
    EXPECT_TRUE(tubo == esperado);
    EXPECT_TRUE(d.Lee("b.ini") == esperado);
    if (edita) {
      EXPECT_TRUE(d.Lee("a.ini") == texto + "added=elsewhere\n");
    } else if (enlaza) {
      EXPECT_TRUE(fs::is_symlink(d.Ruta("a.ini")));
      EXPECT_EQ(d.Lee("victim.txt"), "someone else's\n");
    } else if (reemplaza) {
      EXPECT_EQ(d.Lee("a.ini"), "another file\n");
      struct stat st;
      ASSERT_EQ(::stat(d.Ruta("a.ini").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0604u);
    } else {
      EXPECT_FALSE(fs::exists(d.Ruta("a.ini")));
    }
  }
}

// Two runs edit the same file at once, each adding its own key: the second
// waits for the first to save (the lock taken at LOAD) and then loads the
// first one's result, so that no round loses either update.
TEST(BadInputs, TwoRunsEditingOneFileLoseNoUpdate) {
  DirectorioPrueba d;
  std::string texto = "[s]\n";
  while (texto.size() < (4u << 20)) {
    texto += "k" + std::to_string(texto.size()) + "=v\n";
  }
  d.Escribe("a.vk", "LOAD c.ini\nSETKEY s from_a 1\nSAVE\nEND\n");
  d.Escribe("b.vk", "LOAD c.ini\nSETKEY s from_b 1\nSAVE\nEND\n");
  for (int ronda = 0; ronda < 10; ++ronda) {
    SCOPED_TRACE("round " + std::to_string(ronda));
    d.Escribe("c.ini", texto);
    Salida s[2];
    std::thread a([&] { s[0] = CorreVarnek(d.Ruta(), {"a.vk", "-o", "-d"}); });
    std::thread b([&] { s[1] = CorreVarnek(d.Ruta(), {"b.vk", "-o", "-d"}); });
    a.join();
    b.join();
    for (const Salida& x : s) {
      EXPECT_EQ(x.estado, 0);
      EXPECT_EQ(x.texto.find("FAILED"), std::string::npos) << x.texto;
    }
    const std::string c = d.Lee("c.ini");
    EXPECT_NE(c.find("from_a=1\n"), std::string::npos) << "lost update";
    EXPECT_NE(c.find("from_b=1\n"), std::string::npos) << "lost update";
  }
}

// A lock that another process holds: the run waits at the LOAD while it is
// held (within --lock-timeout, 30 seconds), and goes on once it is
// released.
TEST(BadInputs, LoadWaitsForALockHeldElsewhere) {
  DirectorioPrueba d;
  d.Escribe("c.ini", "[s]\nk=1\n");
  d.Escribe("script.vk", "LOAD c.ini\nSETKEY s k 2\nSAVE\nEND\n");
  int fd = ::open(d.Ruta("c.ini").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  Salida s;
  std::atomic<bool> acabado{false};
  std::thread corre([&] {
    s = CorreVarnek(d.Ruta(), {"script.vk", "-o", "-d"});
    acabado = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(acabado) << "the run did not wait for the lock";
  EXPECT_EQ(d.Lee("c.ini"), "[s]\nk=1\n");
  ::close(fd);  // releases the lock
  corre.join();
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.texto, "LOAD [c.ini] OK\nSETKEY [s] [k] [2] OK\nSAVE OK\n");
  EXPECT_EQ(d.Lee("c.ini"), "[s]\nk=2\n");
}

// Two runs save their own large text over the same file, again and again,
// at the same time.  Whenever the file is read it is one whole text, never
// a mix, and no temporary file stays.
TEST(BadInputs, TwoRunsSavingTheSameFile) {
  DirectorioPrueba d;
  std::string textos[2];
  for (int t = 0; t < 2; ++t) {
    while (textos[t].size() < (8u << 20)) {
      textos[t] += "run " + std::to_string(t) + " line " +
                   std::to_string(textos[t].size()) + "\n";
    }
    d.Escribe(std::to_string(t) + ".txt", textos[t]);
    d.Escribe(std::to_string(t) + ".vk",
              "LOAD " + std::to_string(t) +
                  ".txt\nREPEAT 20\nSAVE shared.txt\n"
                  "ENDREPEAT\nEND\n");
  }
  d.Escribe("shared.txt", "before\n");
  Salida s[2];
  std::atomic<int> terminados{0};
  std::thread corren[2];
  for (int t = 0; t < 2; ++t) {
    corren[t] = std::thread([&, t] {
      s[t] = CorreVarnek(d.Ruta(), {std::to_string(t) + ".vk", "-o"},
                         {.limite_segundos = 120});
      ++terminados;
    });
  }
  int mezclas = 0, lecturas = 0;
  while (terminados < 2) {
    std::string ahora = d.Lee("shared.txt");
    ++lecturas;
    if (ahora != "before\n" && ahora != textos[0] && ahora != textos[1]) {
      ++mezclas;
    }
  }
  for (auto& c : corren) c.join();
  EXPECT_EQ(s[0].estado, 0);
  EXPECT_EQ(s[1].estado, 0);
  EXPECT_EQ(mezclas, 0) << "of " << lecturas << " reads";
  std::string final = d.Lee("shared.txt");
  EXPECT_TRUE(final == textos[0] || final == textos[1]);
  EXPECT_EQ(d.Nombres().size(), 5u);  // the two texts, scripts and shared.txt
}

}  // namespace
