// A save killed at random moments: the real varnek saves a large text over
// a file and is killed with SIGKILL after a random delay, again and again.
// Each time the file must hold the whole old text or the whole new one; a
// killed save may leave its temporary file behind, and such a file must be
// known by its name, ".NAME.varnek-" and six characters, beside the target.
//
// The size and the number of kills can be raised for a longer run by hand:
// VARNEK_CRASH_MB (default 20) and VARNEK_CRASH_KILLS (default 40).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "guion_prueba.h"
#include "platform/ficheros.h"
#include "platform/lote.h"
#include "platform/sistema.h"
#include "tests/util/corre_varnek.h"

namespace {

long Ajuste(const char* nombre, long omision) {
  const char* v = std::getenv(nombre);
  return v != nullptr && std::atol(v) > 0 ? std::atol(v) : omision;
}

// Lines that tell, at any point, which text and which line they belong to.
std::string Texto(const std::string& marca, size_t tam) {
  std::string t;
  t.reserve(tam + 64);
  for (long i = 0; t.size() < tam; ++i) {
    t += marca + " line " + std::to_string(i) + " = some value\n";
  }
  return t;
}

// Starts varnek on `guion` in `dir`, its output thrown away.
pid_t Lanza(const std::string& dir, const std::string& guion) {
  int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = LanzaVarnek(dir, {guion, "-o"}, {}, nulo);
  ::close(nulo);
  return pid;
}

// Lays the two texts and the scripts that save each over target.txt.
void Prepara(const DirectorioPrueba& d, const std::string (&textos)[2]) {
  d.Escribe("0.txt", textos[0]);
  d.Escribe("1.txt", textos[1]);
  d.Escribe("to0.vk", "LOAD 0.txt\nSAVE target.txt\n");
  d.Escribe("to1.vk", "LOAD 1.txt\nSAVE target.txt\n");
  d.Escribe("target.txt", textos[0]);
}

// Runs one whole save of text 1 and yields how long a run takes, in
// microseconds, with a fifth more: the range the kills are spread over.
long UnGuardadoEntero(const DirectorioPrueba& d) {
  auto inicio = std::chrono::steady_clock::now();
  int estado = 0;
  pid_t pid = Lanza(d.Ruta(), "to1.vk");
  if (pid <= 0 || ::waitpid(pid, &estado, 0) != pid || !WIFEXITED(estado) ||
      WEXITSTATUS(estado) != 0) {
    ADD_FAILURE() << "the whole save did not run: " << estado;
    return 1;
  }
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  const long micros = long(
      std::chrono::duration_cast<std::chrono::microseconds>(duracion).count() *
      12 / 10);
  return micros > 0 ? micros : 1;
}

// Starts the save of text `cual` and kills it after `micros`.
void GuardaYMata(const DirectorioPrueba& d, int cual, long micros) {
  pid_t pid = Lanza(d.Ruta(), "to" + std::to_string(cual) + ".vk");
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  ::kill(pid, SIGKILL);
  int estado = 0;
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
}

TEST(Crash, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  const size_t tam = size_t(Ajuste("VARNEK_CRASH_MB", 20)) << 20;
  const long muertes = Ajuste("VARNEK_CRASH_KILLS", 40);
  DirectorioPrueba d;
  const std::string textos[2] = {Texto("old", tam), Texto("NEW", tam + 4096)};
  Prepara(d, textos);
  const std::regex temporal(R"(\.target\.txt\.varnek-[A-Za-z0-9]{6})");

  // One whole save, to learn how long a run takes.
  const long micros = UnGuardadoEntero(d);
  ASSERT_TRUE(d.Lee("target.txt") == textos[1]);
  int actual = 1;  // which text the target holds
  const auto duracion = std::chrono::microseconds(micros * 10 / 12);

  std::mt19937 azar(20240607);
  std::uniform_int_distribution<long> retraso(0, micros);
  long viejos = 0, nuevos = 0;
  std::vector<std::string> sobrantes;
  for (long i = 0; i < muertes; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const int otro = 1 - actual;
    GuardaYMata(d, otro, retraso(azar));

    const std::string ahora = d.Lee("target.txt");
    if (ahora == textos[otro]) {
      actual = otro;
      ++nuevos;
    } else {
      ASSERT_TRUE(ahora == textos[actual])
          << "the target holds neither text whole: " << ahora.size()
          << " bytes";
      ++viejos;
    }
    for (const std::string& n : d.Nombres()) {
      if (n == "0.txt" || n == "1.txt" || n == "to0.vk" || n == "to1.vk" ||
          n == "target.txt") {
        continue;
      }
      ASSERT_TRUE(std::regex_match(n, temporal)) << "unexpected file " << n;
      sobrantes.push_back(n);
      std::filesystem::remove(d.Ruta(n));
    }
  }
  std::cout
      << "[ crash    ] " << muertes << " kills of a " << (tam >> 20)
      << " MiB save (a whole run takes "
      << std::chrono::duration_cast<std::chrono::milliseconds>(duracion).count()
      << " ms): old file kept " << viejos << ", new file whole " << nuevos
      << ", temporary files left " << sobrantes.size() << std::endl;
  for (const std::string& n : sobrantes) {
    std::cout << "[ crash    ]   left: " << n << std::endl;
  }
}

// The same kills during saves made in place (the target has a second hard
// link): the file then holds the old text, the new one, or, killed in the
// middle, the start of the new text followed by the rest of the old one,
// at the lengths between; never a byte of neither text and never a NUL.
TEST(Crash, KilledInPlaceSaveLeavesOnlyTheDocumentedStates) {
  const size_t tam = size_t(Ajuste("VARNEK_CRASH_MB", 20)) << 20;
  const long muertes = Ajuste("VARNEK_CRASH_KILLS", 40);
  DirectorioPrueba d;
  // Different lengths both ways, so that a kill before the final cut can
  // show the old text's tail.
  const std::string textos[2] = {Texto("old", tam + 8192), Texto("NEW", tam)};
  Prepara(d, textos);
  std::filesystem::create_hard_link(d.Ruta("target.txt"), d.Ruta("link.txt"));

  const long micros = UnGuardadoEntero(d);
  ASSERT_TRUE(d.Lee("link.txt") == textos[1]) << "not saved in place";
  int actual = 1;

  std::mt19937 azar(20251222);
  std::uniform_int_distribution<long> retraso(0, micros);
  long viejos = 0, nuevos = 0, mezclas = 0;
  for (long i = 0; i < muertes; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const int otro = 1 - actual;
    GuardaYMata(d, otro, retraso(azar));

    const std::string ahora = d.Lee("link.txt");
    const std::string& viejo = textos[actual];
    const std::string& nuevo = textos[otro];
    if (ahora == nuevo) {
      actual = otro;
      ++nuevos;
      continue;
    }
    if (ahora == viejo) {
      ++viejos;
      continue;
    }
    // new[0, k) + old[k, ...) for the k where the new text stops matching.
    size_t k = 0;
    while (k < ahora.size() && k < nuevo.size() && ahora[k] == nuevo[k]) ++k;
    const std::string resto = k < viejo.size() ? viejo.substr(k) : "";
    ASSERT_EQ(ahora.size(), std::max(k, viejo.size()))
        << "a mixed file of the wrong length";
    ASSERT_TRUE(ahora.compare(k, std::string::npos, resto) == 0)
        << "the file holds neither the new text's start nor the old rest, "
           "from byte "
        << k;
    ++mezclas;
    // The next round starts from a whole text.
    d.Escribe("target.txt", viejo);
    ASSERT_EQ(d.Lee("link.txt"), viejo);
  }
  for (const std::string& n : d.Nombres()) {
    EXPECT_TRUE(n == "0.txt" || n == "1.txt" || n == "to0.vk" ||
                n == "to1.vk" || n == "target.txt" || n == "link.txt")
        << "unexpected file " << n;
  }
  std::cout << "[ crash    ] " << muertes << " kills of a " << (tam >> 20)
            << " MiB save in place: old file kept " << viejos
            << ", new file whole " << nuevos << ", new start on old rest "
            << mezclas << std::endl;
}

// A batch killed part way: FOREACH over a few files, each saved over
// itself, with a report line after every command (-d).  Each file then
// holds its old text or its new one whole; the files saved are the first
// ones in the batch's order; and an OK line was written only for a file
// saved: the saves are committed in groups, and a save's OK line (with
// everything after it) is written only once its group's renames and folder
// syncs are done, so a kill during a commit leaves files saved whose OK
// lines never came, never an OK line for a file not saved.  Temporary
// files are only the documented ones.
//
// Strict (`estricto`): the batch runs with --strict, so its saves are all
// staged and committed at the end, in order; a kill during the commit
// leaves the files committed so far new (the first ones) and the rest old,
// with the old versions of those committed (".NAME.varnek-old-XXXXXX",
// the old text whole) beside them as well as the temporary files.  Its OK
// lines come before any file is written, so they tell nothing of it.
class LoteMatado {
 public:
  explicit LoteMatado(int ficheros, bool estricto = false,
                      bool respaldo = false)
      : ficheros_(ficheros), estricto_(estricto), respaldo_(respaldo) {
    // Larger than a save's buffer, so that a save is several writes.
    viejo_ = Texto("old", 3 << 19);
    nuevo_ = viejo_;
    for (size_t i = 0; (i = nuevo_.find("old", i)) != std::string::npos;) {
      nuevo_.replace(i, 3, "NEW");
    }
    d_.Escribe("batch.vk",
               "FOREACH \"b/*.txt\"\nSUBST old WITH NEW\nSAVEEACH\nEND\n");
  }
  const DirectorioPrueba& Dir() const { return d_; }
  // Every file back to its old text, and no backup.
  void Repone() const {
    for (int i = 0; i < ficheros_; ++i) d_.Escribe(Nombre(i), viejo_);
    for (const auto& e : std::filesystem::directory_iterator(d_.Ruta("b"))) {
      if (e.path().filename().string().find(".~") != std::string::npos) {
        std::filesystem::remove(e.path());
      }
    }
  }
  // Starts `programa` (the batch's command line, in the folder) with its
  // output into out.txt.
  pid_t Lanza(const std::vector<std::string>& previo = {}) const {
    int salida = ::open(d_.Ruta("out.txt").c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid;
    std::vector<std::string> args = {"batch.vk", "-d", "-o"};
    if (estricto_) args.push_back("--strict");
    if (respaldo_) args.push_back("--backup");
    if (previo.empty()) {
      pid = LanzaVarnek(d_.Ruta(), args, {}, salida);
    } else {
      pid = ::fork();
      if (pid == 0) {
        // The leak check of a sanitizer build cannot work under ptrace.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::dup2(salida, 1);
        if (::chdir(d_.Ruta().c_str()) != 0) ::_exit(126);
        std::vector<std::string> todo = previo;
        todo.push_back(VARNEK_BINARY);
        todo.insert(todo.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : todo) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
      }
    }
    ::close(salida);
    return pid;
  }
  // Checks the files and the output after a run, killed or not; yields how
  // many files were saved.
  int Comprueba() const {
    int guardados = 0;
    for (int i = 0; i < ficheros_; ++i) {
      const std::string ahora = d_.Lee(Nombre(i));
      EXPECT_TRUE(ahora == viejo_ || ahora == nuevo_)
          << Nombre(i) << " holds neither text whole: " << ahora.size()
          << " bytes";
      if (ahora == nuevo_) {
        EXPECT_EQ(guardados, i) << Nombre(i) << " saved after an unsaved file";
        ++guardados;
      }
      struct stat st;
      EXPECT_EQ(::stat(d_.Ruta(Nombre(i)).c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u) << Nombre(i) << " has a second name";
    }
    const std::string salida = d_.Lee("out.txt");
    int oks = 0;
    for (size_t i = 0;
         (i = salida.find("SAVEEACH OK\n", i)) != std::string::npos; ++i) {
      ++oks;
    }
    if (!estricto_) {
      EXPECT_LE(oks, guardados) << "an OK line for a file not saved";
    }
    const std::regex temporal(R"(\.f[0-9]{2}\.txt\.varnek-[A-Za-z0-9]{6})");
    const std::regex viejo(R"(\.f[0-9]{2}\.txt\.varnek-old-[A-Za-z0-9]{6})");
    const std::regex respaldo(R"(f[0-9]{2}\.txt\.~1~)");
    for (const auto& e : std::filesystem::directory_iterator(d_.Ruta("b"))) {
      const std::string n = e.path().filename().string();
      if (std::regex_match(n, temporal)) {
        std::filesystem::remove(e.path());
        continue;
      }
      if (respaldo_ && std::regex_match(n, respaldo)) {
        EXPECT_EQ(d_.Lee("b/" + n), viejo_) << n << " is not the old text";
        continue;
      }
      if (estricto_ && std::regex_match(n, viejo)) {
        EXPECT_EQ(d_.Lee("b/" + n), viejo_) << n << " is not the old text";
        std::filesystem::remove(e.path());
        continue;
      }
      EXPECT_TRUE(n.size() == 7 && n[0] == 'f') << "unexpected file " << n;
    }
    return guardados;
  }

 private:
  static std::string Nombre(int i) {
    return std::string("b/f") + char('0' + i / 10) + char('0' + i % 10) +
           ".txt";
  }
  int ficheros_;
  bool estricto_;
  bool respaldo_;
  DirectorioPrueba d_;
  std::string viejo_, nuevo_;
};

int Espera(pid_t pid) {
  int estado = 0;
  if (pid <= 0 || ::waitpid(pid, &estado, 0) != pid) return -1;
  return estado;
}

TEST(Crash, KilledBatchLeavesEachFileOldOrNewAndOkOnlyForSavedFiles) {
  constexpr int kFicheros = 12;
  const long muertes = std::max(1L, Ajuste("VARNEK_CRASH_KILLS", 40) / 2);
  LoteMatado l(kFicheros);
  l.Repone();
  const auto inicio = std::chrono::steady_clock::now();
  ASSERT_EQ(Espera(l.Lanza()), 0);
  const long micros =
      long(std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now() - inicio)
               .count());
  ASSERT_EQ(l.Comprueba(), kFicheros);

  std::mt19937 azar(20261225);
  std::uniform_int_distribution<long> retraso(0, std::max(1L, micros));
  long parciales = 0;
  for (long m = 0; m < muertes && !HasFailure(); ++m) {
    SCOPED_TRACE("kill " + std::to_string(m));
    l.Repone();
    pid_t pid = l.Lanza();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(retraso(azar)));
    ::kill(pid, SIGKILL);
    Espera(pid);
    const int guardados = l.Comprueba();
    if (guardados > 0 && guardados < kFicheros) ++parciales;
  }
  std::cout << "[ crash    ] " << muertes << " kills of a batch of "
            << kFicheros << " files (a whole run takes " << micros / 1000
            << " ms): killed part way " << parciales << std::endl;
}

// Kills the batch of `l` at every call of each kind of `llamadas` in turn
// (strace delivers SIGKILL at the Nth such call of the run and of its
// threads), until a run ends before its Nth call, which must have saved
// every file; checks the files after each kill.  Yields the kills, and in
// `*parciales` those that left some files new and some old.
long MataEnCadaLlamada(const LoteMatado& l, int ficheros,
                       const std::vector<const char*>& llamadas,
                       long* parciales) {
  long muertes = 0;
  *parciales = 0;
  for (const char* llamada : llamadas) {
    for (int n = 1; !::testing::Test::HasFailure(); ++n) {
      SCOPED_TRACE(std::string(llamada) + " " + std::to_string(n));
      l.Repone();
      const int estado =
          Espera(l.Lanza({"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                          "inject=" + std::string(llamada) +
                              ":signal=SIGKILL:when=" + std::to_string(n)}));
      const int guardados = l.Comprueba();
      // strace ends as the run did: killed by SIGKILL while the run has n
      // such calls, else with the run's exit status.
      if (!WIFSIGNALED(estado) || WTERMSIG(estado) != SIGKILL) {
        EXPECT_EQ(guardados, ficheros);
        break;
      }
      ++muertes;
      if (guardados > 0 && guardados < ficheros) ++*parciales;
      if (n >= 1000) {
        ADD_FAILURE() << "the run never ends";
        return muertes;
      }
    }
  }
  return muertes;
}

// The same batch killed at every call of each kind a save makes, in turn
// (the group's commit runs on a worker thread, which strace -f follows).
TEST(Crash, BatchKilledAtEachCallOfItsSaves) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  constexpr int kFicheros = 3;
  LoteMatado l(kFicheros);
  long parciales = 0;
  const long muertes = MataEnCadaLlamada(
      l, kFicheros, {"write", "fsync", "syncfs", "renameat2", "close"},
      &parciales);
  std::cout << "[ crash    ] a batch of " << kFicheros << " files killed at "
            << muertes << " calls in turn" << std::endl;
}

// A batch with --backup killed at every call of each kind its commit
// makes, in turn: besides the above, each file has its own name only
// (never a backup as its second name) and each backup is the old text.
TEST(Crash, BackupBatchKilledAtEachCallOfItsCommit) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  constexpr int kFicheros = 3;
  LoteMatado l(kFicheros, false, true);
  long parciales = 0;
  const long muertes = MataEnCadaLlamada(
      l, kFicheros, {"linkat", "renameat2", "newfstatat", "unlinkat"},
      &parciales);
  std::cout << "[ crash    ] a batch of " << kFicheros
            << " files with backups killed at " << muertes << " calls in turn"
            << std::endl;
}

// A strict batch killed at every call of each kind its commit makes, in
// turn: each file old or new whole, the new ones the first in the batch's
// order, and beside them only temporary files and old versions holding the
// old text.
TEST(Crash, StrictBatchKilledAtEachCallOfItsCommit) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  constexpr int kFicheros = 3;
  LoteMatado l(kFicheros, true);
  long parciales = 0;
  const long muertes = MataEnCadaLlamada(
      l, kFicheros,
      {"write", "fsync", "syncfs", "linkat", "renameat2", "unlinkat", "close"},
      &parciales);
  std::cout << "[ crash    ] a strict batch of " << kFicheros
            << " files killed at " << muertes << " calls in turn (" << parciales
            << " during its renames)" << std::endl;
}

}  // namespace

// --- A kill right before each call of a commit ------------------------------

// Two files of a folder, each with its old and new text, saved with
// --backup (each by rename): one save, a batch's group, a strict commit,
// or a strict commit whose second file was replaced since it was staged,
// so that the first is rolled back.
struct Copia {
  DirectorioPrueba d{"varnek_kill"};
  std::string a = d.Escribe("D/a.ini", "a old\n");
  std::string b = d.Escribe("D/b.ini", "b old\n");
};

enum class Comision { kUna, kGrupo, kEstricta, kDeshecha };

std::unique_ptr<platform::Escritor> ConRespaldo(const std::string& ruta,
                                                const std::string& texto,
                                                bool escalonado) {
  auto e = std::make_unique<platform::Escritor>(true);
  if (escalonado) e->Escalona();
  if (escalonado) e->SinNombre();
  e->Respaldo(true);
  if (!e->Abre(ruta)) return nullptr;
  e->Escribe(texto.data(), texto.size());
  if (escalonado && !e->Prepara(false)) return nullptr;
  return e;
}

// In a child process: lays out the commit `c`, then runs it with SIGKILL
// planned right before the k-th call of `l`.  Its exit status 0 tells that
// the commit ended before that call (the child was not killed).
pid_t MataComision(const Copia& f, Comision c, platform::Llamada l, long k) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  platform::ApagaFallos();
  auto matar = [] { ::raise(SIGKILL); };
  if (c == Comision::kUna) {
    platform::AccionEn(l, k, matar);
    auto e = ConRespaldo(f.a, "a new\n", false);
    if (e != nullptr) e->Termina();
    ::_exit(0);
  }
  platform::Lote lote(c != Comision::kGrupo);
  for (const auto& [ruta, texto] :
       {std::pair{f.a, "a new\n"}, std::pair{f.b, "b new\n"}}) {
    auto e = ConRespaldo(ruta, texto, true);
    if (e == nullptr || !lote.Agrega(std::move(e))) ::_exit(2);
  }
  if (c == Comision::kDeshecha) {
    const std::string otro = f.d.Escribe("D/other", "b other\n");
    if (::rename(otro.c_str(), f.b.c_str()) != 0) ::_exit(2);
  }
  platform::AccionEn(l, k, matar);
  lote.Confirma(true);
  lote.Abandona();
  ::_exit(0);
}

// After a kill: each file whole, old or new (b.ini: or the other
// program's), with one name only; each backup the old text whole and
// never the live file's inode; beside them only temporary files holding
// the old text or the start of the new one.
void ExpectCadaCualSuNombre(const Copia& f) {
  const std::string d = f.d.Ruta("D");
  std::map<std::string, ino_t> vivos;
  for (const char* n : {"a", "b"}) {
    const std::string ruta = d + "/" + n + ".ini";
    struct stat st;
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0) << ruta;
    EXPECT_EQ(st.st_nlink, 1u) << ruta << " shares its inode";
    const std::string t = f.d.Lee(std::string("D/") + n + ".ini");
    EXPECT_TRUE(t == std::string(n) + " old\n" ||
                t == std::string(n) + " new\n" || t == "b other\n")
        << ruta << ": " << t;
    vivos[n] = st.st_ino;
  }
  const std::regex respaldo(R"(([ab])\.ini\.~[0-9]+~)");
  const std::regex temporal(R"(\.([ab])\.ini\.varnek-[A-Za-z0-9]{6})");
  for (const auto& e : std::filesystem::directory_iterator(d)) {
    const std::string n = e.path().filename().string();
    std::smatch m;
    struct stat st;
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    const std::string t = f.d.Lee("D/" + n);
    if (std::regex_match(n, m, respaldo)) {
      EXPECT_EQ(t, m[1].str() + " old\n") << n << " is not the old text";
      EXPECT_NE(st.st_ino, vivos[m[1].str()]) << n << " is the live file";
    } else if (std::regex_match(n, m, temporal)) {
      // The old file after its commit, else the new text as far as written.
      const std::string nuevo = m[1].str() + " new\n";
      EXPECT_TRUE(t == m[1].str() + " old\n" || nuevo.rfind(t, 0) == 0)
          << n << ": " << t;
    } else {
      EXPECT_TRUE(n == "a.ini" || n == "b.ini") << "unexpected file " << n;
    }
  }
}

// A save with a backup, a batch's group and a strict commit with backups
// and a strict rollback, each killed right before every call the seam counts
// (the seam's hook raises SIGKILL there), kind by kind, until it ends before
// that call: never a live file with a second name, never a backup that is
// not the old text.
TEST(Crash, KilledBeforeEachCallOfACommitEachFileKeepsItsOwnName) {
  long muertes = 0;
  for (Comision c : {Comision::kUna, Comision::kGrupo, Comision::kEstricta,
                     Comision::kDeshecha}) {
    for (int i = 0; i < platform::kNumLlamadas; ++i) {
      const auto l = static_cast<platform::Llamada>(i);
      for (long k = 1; !HasFailure(); ++k) {
        SCOPED_TRACE(std::to_string(int(c)) + " " + platform::NombreLlamada(l) +
                     " " + std::to_string(k));
        Copia f;
        const int estado = Espera(MataComision(f, c, l, k));
        ExpectCadaCualSuNombre(f);
        if (WIFEXITED(estado)) {
          EXPECT_EQ(WEXITSTATUS(estado), 0);
          break;
        }
        ASSERT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL);
        ++muertes;
        ASSERT_LT(k, 200);
      }
    }
  }
  std::cout << "[ crash    ] a backup save, a group, a strict commit and a "
               "rollback killed before "
            << muertes << " calls in turn" << std::endl;
}
