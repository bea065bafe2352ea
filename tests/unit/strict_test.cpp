// Strict runs through the real binary: a run that stops writes nothing
// (not a byte, an inode, a time or a temporary file), files written in
// place are written at the commit only, a file changed by another program
// before the commit fails the commit with nothing written, the loaded
// files stay locked until the commit, and a commit whose rollback fails
// names the file left new and where its old version is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/util/corre_varnek.h"
#include "tests/util/directorio_prueba.h"

namespace {

namespace fs = std::filesystem;

struct Sello {
  ino_t inodo = 0;
  time_t mtime = 0;
  std::string bytes;
  bool operator==(const Sello&) const = default;
};

// The file's inode, modification time (first set well into the past, so
// that a rewrite would show) and bytes.
Sello Envejece(const DirectorioPrueba& d, const std::string& nombre) {
  struct utimbuf t = {1000000000, 1000000000};
  ::utime(d.Ruta(nombre).c_str(), &t);
  struct stat st;
  ::stat(d.Ruta(nombre).c_str(), &st);
  return {st.st_ino, st.st_mtime, d.Lee(nombre)};
}

Sello Mira(const DirectorioPrueba& d, const std::string& nombre) {
  struct stat st;
  if (::stat(d.Ruta(nombre).c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_mtime, d.Lee(nombre)};
}

std::vector<std::string> Ordenados(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool HayStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Runs the binary under strace with `inyecciones` (each an -e argument),
// in `dir`; yields what it wrote on stderr and its status in `*estado`.
std::string ConStrace(const DirectorioPrueba& d,
                      const std::vector<std::string>& inyecciones,
                      const std::vector<std::string>& args, int* estado) {
  std::string orden = "cd '" + d.Ruta() + "' && ASAN_OPTIONS=detect_leaks=0 " +
                      "strace -f -qq -o /dev/null";
  for (const std::string& i : inyecciones) orden += " -e " + i;
  orden += std::string(" '") + VARNEK_BINARY + "'";
  for (const std::string& a : args) orden += " " + a;
  orden += " 2>err.txt >/dev/null";
  const int r = std::system(orden.c_str());
  *estado = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  std::string err = d.Lee("err.txt");
  fs::remove(d.Ruta("err.txt"));
  return err;
}

TEST(StrictRun, AnErrorAfterTwoSavesLeavesBothFilesAsTheyWere) {
  DirectorioPrueba d("varnek_strict");
  d.Escribe("a.ini", "[s]\nk=1\n");
  d.Escribe("b.ini", "[t]\nk=1\n");
  d.Escribe("s.vk",
            "LOAD a.ini\nSETKEY s k 2\nSAVE\nSAVEAS b.ini\nLOAD nosuch.ini\n");
  const Sello a = Envejece(d, "a.ini"), b = Envejece(d, "b.ini");
  const auto antes = Ordenados(d.Nombres());
  const Salida s = CorreVarnek(d.Ruta(), {"s.vk", "-o", "--strict"}, {});
  EXPECT_EQ(s.estado, 1);
  EXPECT_NE(s.error.find("nothing was written"), std::string::npos) << s.error;
  EXPECT_EQ(Mira(d, "a.ini"), a);
  EXPECT_EQ(Mira(d, "b.ini"), b);
  // No temporary file, no old version: the folder as it was.
  EXPECT_EQ(Ordenados(d.Nombres()), antes);
}

// A file with a second hard link is written in place: in a strict run only
// at the commit (its inode kept, both names showing the new text), and not
// at all when the run stops.
TEST(StrictRun, InPlaceTargetsAreWrittenAtTheCommitOnly) {
  DirectorioPrueba d("varnek_strict");
  d.Escribe("a.ini", "[s]\nk=1\n");
  fs::create_hard_link(d.Ruta("a.ini"), d.Ruta("link.ini"));
  d.Escribe("stop.vk", "LOAD a.ini\nSETKEY s k 2\nSAVE\nLOAD nosuch.ini\n");
  d.Escribe("go.vk", "LOAD a.ini\nSETKEY s k 2\nSAVE\nLOAD a.ini\n");
  const Sello a = Envejece(d, "a.ini");
  const auto antes = Ordenados(d.Nombres());
  Salida s = CorreVarnek(d.Ruta(), {"stop.vk", "-o", "--strict"}, {});
  EXPECT_EQ(s.estado, 1) << s.error;
  EXPECT_EQ(Mira(d, "a.ini"), a);
  EXPECT_EQ(Ordenados(d.Nombres()), antes);
  s = CorreVarnek(d.Ruta(), {"go.vk", "-o", "--strict"}, {});
  EXPECT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=2\n");
  EXPECT_EQ(d.Lee("link.ini"), "[s]\nk=2\n");
  EXPECT_EQ(Mira(d, "a.ini").inodo, a.inodo);
  EXPECT_EQ(Ordenados(d.Nombres()), antes);
}

// The run saves a.ini (staged) and then waits for the lock of b.ini, which
// the test holds.  Meanwhile a.ini is still locked by the run, and the test
// rewrites it as a program that takes no lock would; when the run goes on,
// its commit finds a.ini changed since it was loaded: nothing is written,
// and the other program's change stays.
TEST(StrictRun, AFileChangedBeforeTheCommitFailsItAndNothingIsWritten) {
  DirectorioPrueba d("varnek_strict");
  d.Escribe("a.ini", "[s]\nk=1\n");
  d.Escribe("b.ini", "[t]\nk=1\n");
  d.Escribe("new.ini", "[n]\nk=1\n");
  d.Escribe("s.vk",
            "LOAD new.ini\nSETKEY n k 2\nSAVE\n"
            "LOAD a.ini\nSETKEY s k 2\nSAVE\nLOAD b.ini\nSETKEY t k 2\n"
            "SAVE\n");
  const int b = ::open(d.Ruta("b.ini").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(b, LOCK_EX), 0);
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid =
      LanzaVarnek(d.Ruta(), {"s.vk", "-o", "--strict", "--lock-timeout", "30"},
                  {}, nulo, err[1]);
  ::close(nulo);
  ::close(err[1]);
  // The run says it is waiting once it has waited a second for b.ini: by
  // then a.ini's save is staged.
  std::string dicho;
  char buf[256];
  while (dicho.find("b.ini") == std::string::npos) {
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    dicho.append(buf, size_t(n));
  }
  ASSERT_NE(dicho.find("b.ini"), std::string::npos) << dicho;
  // a.ini is still locked by the run.
  const int a = ::open(d.Ruta("a.ini").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::flock(a, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ::close(a);
  d.Escribe("a.ini", "[s]\nk=other\n");
  ::flock(b, LOCK_UN);
  ::close(b);
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) {
    dicho.append(buf, size_t(n));
  }
  ::close(err[0]);
  int estado = 0;
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
  EXPECT_EQ(WEXITSTATUS(estado), 1) << dicho;
  EXPECT_NE(dicho.find("could not be committed: a.ini: changed on disk"),
            std::string::npos)
      << dicho;
  EXPECT_NE(dicho.find("nothing was written"), std::string::npos) << dicho;
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=other\n");
  EXPECT_EQ(d.Lee("b.ini"), "[t]\nk=1\n");
  // The save committed before a.ini's was put back.
  EXPECT_EQ(d.Lee("new.ini"), "[n]\nk=1\n");
  for (const std::string& n : d.Nombres()) EXPECT_NE(n[0], '.') << n;
}

// The commit's system calls made to fail in turn (strace injects EIO at the
// Nth link or exchange of names): every file is old after it, until a run meets
// no failure and commits all.
TEST(StrictRun, ACommitFailingAtEachOfItsCallsWritesNothing) {
  if (!HayStrace()) GTEST_SKIP() << "strace is not installed";
  DirectorioPrueba d("varnek_strict");
  const std::string guion =
      "LOAD a.ini\nSETKEY s k 2\nSAVE\nSAVEAS c.ini\n"
      "LOAD b.ini\nSETKEY t k 2\nSAVE\n";
  d.Escribe("s.vk", guion);
  for (const char* llamada : {"linkat", "renameat2", "syncfs"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(llamada) + " " + std::to_string(n));
      d.Escribe("a.ini", "[s]\nk=1\n");
      d.Escribe("b.ini", "[t]\nk=1\n");
      fs::remove(d.Ruta("c.ini"));
      int estado = 0;
      const std::string err =
          ConStrace(d,
                    {"inject=" + std::string(llamada) +
                     ":error=EIO:when=" + std::to_string(n)},
                    {"s.vk", "-o", "--strict"}, &estado);
      if (estado == 0) {
        EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=2\n");
        EXPECT_EQ(d.Lee("b.ini"), "[t]\nk=2\n");
        EXPECT_EQ(d.Lee("c.ini"), "[s]\nk=2\n");
        break;
      }
      EXPECT_EQ(estado, 1) << err;
      EXPECT_NE(err.find("could not be committed"), std::string::npos) << err;
      EXPECT_NE(err.find("nothing was written"), std::string::npos) << err;
      EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=1\n");
      EXPECT_EQ(d.Lee("b.ini"), "[t]\nk=1\n");
      EXPECT_FALSE(fs::exists(d.Ruta("c.ini")));
      for (const std::string& f : d.Nombres()) EXPECT_NE(f[0], '.') << f;
      ASSERT_LT(n, 20);
    }
  }
}

// The second file's commit (its exchange of names) fails, and so does the
// rollback's exchange of the first: the first is left new, and the message
// says so and names its old version, which is there whole.
TEST(StrictRun, ARollbackThatFailsNamesWhatIsLeft) {
  if (!HayStrace()) GTEST_SKIP() << "strace is not installed";
  DirectorioPrueba d("varnek_strict");
  d.Escribe("a.ini", "[s]\nk=1\n");
  d.Escribe("b.ini", "[t]\nk=1\n");
  d.Escribe("s.vk",
            "LOAD a.ini\nSETKEY s k 2\nSAVE\nLOAD b.ini\nSETKEY t k 2\n"
            "SAVE\n");
  int estado = 0;
  const std::string err = ConStrace(d, {"inject=renameat2:error=EIO:when=2..3"},
                                    {"s.vk", "-o", "--strict"}, &estado);
  EXPECT_EQ(estado, 1) << err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      err, m,
      std::regex(R"(a\.ini is left new; its old version is )"
                 R"((\.a\.ini\.varnek-[A-Za-z0-9]{6}) in its folder)")))
      << err;
  EXPECT_EQ(err.find("nothing was written"), std::string::npos) << err;
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=2\n");
  EXPECT_EQ(d.Lee(m[1].str()), "[s]\nk=1\n");
  EXPECT_EQ(d.Lee("b.ini"), "[t]\nk=1\n");
}

}  // namespace
