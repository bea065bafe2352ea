// The lock a load takes: how long it waits for another process that holds
// it (--lock-timeout), what it says meanwhile and at the limit, the shared
// lock of a dry run, and many runs editing one file, each in its turn.
//
// The other process is stood in for by this one: a lock taken through
// another open of the file (flock locks belong to an open file, so two
// opens in one process exclude each other as two processes do).  What the
// waiting run does next is driven from its own callback, after it has
// said that it waits, so no case depends on how fast anything runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "edited_file/fichedit.h"
#include "edited_file/guardado.h"
#include "platform/ficheros.h"
#include "platform/sistema.h"
#include "tests/util/corre_varnek.h"
#include "tests/util/directorio_prueba.h"

namespace {

using platform::Llamada;

// A lock on `ruta` held through an open of its own, as another process
// would hold it, until Suelta or the end of the object.
class Tenedor {
 public:
  explicit Tenedor(const std::string& ruta, int modo = LOCK_EX) {
    fd_ = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, modo | LOCK_NB) != 0) Suelta();
  }
  ~Tenedor() { Suelta(); }
  Tenedor(const Tenedor&) = delete;
  Tenedor& operator=(const Tenedor&) = delete;
  bool Tiene() const { return fd_ >= 0; }
  void Suelta() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// True when an exclusive lock on `ruta` can be taken now: nobody holds
// any lock on the file the path names.
bool Libre(const std::string& ruta) {
  Tenedor t(ruta);
  return t.Tiene();
}

double Segundos(std::chrono::steady_clock::time_point desde) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - desde)
      .count();
}

// --- The reader's wait ------------------------------------------------------

TEST(Lock, NoWaitFailsAtOnceWithTheReason) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("c.ini", "[s]\n");
  Tenedor otro(ruta);
  ASSERT_TRUE(otro.Tiene());
  int avisos = 0;
  platform::Espera e;
  e.plazo = 0;
  e.aviso = [&] { ++avisos; };
  platform::FalloPlaneado cuenta;
  platform::Lector lector;
  EXPECT_FALSE(lector.Abre(ruta, &e));
  EXPECT_EQ(lector.Error().Texto(), "locked by another process");
  EXPECT_EQ(lector.Error().numero, EWOULDBLOCK);
  EXPECT_EQ(platform::Llamadas(Llamada::kBloqueo), 1) << "tried once only";
  EXPECT_EQ(avisos, 0);
}

TEST(Lock, WaitsToTheLimitSayingSoAfterASecond) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("c.ini", "[s]\n");
  Tenedor otro(ruta);
  ASSERT_TRUE(otro.Tiene());
  const auto inicio = std::chrono::steady_clock::now();
  double aviso_en = -1;
  int avisos = 0;
  platform::Espera e;
  e.plazo = 2;
  e.aviso = [&] {
    ++avisos;
    aviso_en = Segundos(inicio);
  };
  platform::Lector lector;
  EXPECT_FALSE(lector.Abre(ruta, &e));
  EXPECT_EQ(lector.Error().Texto(), "locked by another process");
  EXPECT_EQ(avisos, 1);
  EXPECT_GE(aviso_en, 1.0) << "said after a second of waiting";
  EXPECT_GE(Segundos(inicio), 2.0) << "waited to the limit";
}

TEST(Lock, ALockReleasedWithinTheLimitIsTaken) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("c.ini", "[s]\nk=1\n");
  Tenedor otro(ruta);
  ASSERT_TRUE(otro.Tiene());
  platform::Espera e;
  e.plazo = 60;
  int avisos = 0;
  e.aviso = [&] {
    ++avisos;
    otro.Suelta();
  };
  platform::Lector lector;
  ASSERT_TRUE(lector.Abre(ruta, &e)) << lector.Error().Texto();
  EXPECT_EQ(avisos, 1);
  EXPECT_FALSE(Libre(ruta)) << "the reader holds the lock now";
  EXPECT_EQ(lector.Tamano(), 8);
}

// The run that held the lock saved: the file the reader waited on is no
// longer the one the path names.  The reader opens the new one and waits
// for it in turn, however often that happens within the limit (a queue of
// runs editing one file replaces it once for each run ahead).
TEST(Lock, AFileReplacedByEachHolderInTurnIsFollowed) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("c.ini", "round 0\n");
  constexpr int kVueltas = 40;
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The file `fd` is, and whether another descriptor of this process (the
  // reader's) has it open: the reader is then waiting on it.
  auto abierto_por_otro = [](int propio) {
    struct stat mio;
    if (::fstat(propio, &mio) != 0) return false;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      const std::string nombre = e.path().filename().string();
      if (nombre == std::to_string(propio)) continue;
      struct stat st;
      if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == mio.st_dev &&
          st.st_ino == mio.st_ino) {
        return true;
      }
    }
    return false;
  };
  std::atomic<bool> hecho{false};
  std::atomic<bool> vuelto{false};  // the reader's Abre has returned
  // Until the reader has the holder's file open (true), or has given up.
  auto espera_lector = [&] {
    while (!abierto_por_otro(fd)) {
      if (vuelto) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  std::thread dueno([&] {
    for (int v = 1; v <= kVueltas; ++v) {
      if (!espera_lector()) break;
      // Writes the next file, locks it and renames it over the path, then
      // lets go of the old one: the holder's save, as a run makes it.
      const std::string nueva = d.Ruta("next");
      int n =
          ::open(nueva.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const std::string texto = "round " + std::to_string(v) + "\n";
      if (n < 0 || ::write(n, texto.data(), texto.size()) < 0 ||
          ::flock(n, LOCK_EX) != 0 || ::rename(nueva.c_str(), ruta.c_str())) {
        break;
      }
      ::close(fd);
      fd = n;
    }
    // The last holder ends once the reader waits on its file.
    hecho = espera_lector();
    ::close(fd);
  });
  platform::Espera e;
  e.plazo = 120;
  platform::Lector lector;
  const bool abierto = lector.Abre(ruta, &e);
  vuelto = true;
  dueno.join();
  ASSERT_TRUE(hecho);
  ASSERT_TRUE(abierto) << lector.Error().Texto();
  std::string texto(size_t(lector.Tamano()), '\0');
  int64_t n = 0;
  ASSERT_TRUE(lector.Lee(texto.data(), int64_t(texto.size()), &n));
  EXPECT_EQ(texto, "round " + std::to_string(kVueltas) + "\n");
}

// Something that replaces the file on and on, each time holding the new
// file's lock, keeps the reader no longer than the limit.
TEST(Lock, AFileReplacedOnAndOnIsGivenUpAtTheLimit) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("c.ini", "x\n");
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::atomic<bool> fin{false};
  std::thread atacante([&] {
    while (!fin) {
      const std::string nueva = d.Ruta("next");
      int n =
          ::open(nueva.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (n < 0) break;
      ::flock(n, LOCK_EX);
      ::rename(nueva.c_str(), ruta.c_str());
      ::close(fd);
      fd = n;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  });
  platform::Espera e;
  e.plazo = 1;
  platform::Lector lector;
  const auto inicio = std::chrono::steady_clock::now();
  const bool abierto = lector.Abre(ruta, &e);
  const double tardo = Segundos(inicio);
  fin = true;
  atacante.join();
  EXPECT_FALSE(abierto);
  EXPECT_NE(lector.Error().motivo, nullptr) << lector.Error().Texto();
  EXPECT_GE(tardo, 1.0);
}

TEST(Lock, ASharedLockWaitsOnlyForAnExclusiveOne) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("c.ini", "[s]\n");
  struct Caso {
    int otro;         // the lock the other process holds
    bool compartido;  // the reader's
    bool toma;
  } const casos[] = {
      {LOCK_SH, true, true},
      {LOCK_EX, true, false},
      {LOCK_SH, false, false},
      {LOCK_EX, false, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.otro == LOCK_SH ? "shared" : "exclusive") +
                 " held, " + (c.compartido ? "shared" : "exclusive") +
                 " asked");
    Tenedor otro(ruta, c.otro);
    ASSERT_TRUE(otro.Tiene());
    platform::Espera e;
    e.plazo = 0;
    e.compartido = c.compartido;
    platform::Lector lector;
    EXPECT_EQ(lector.Abre(ruta, &e), c.toma) << lector.Error().Texto();
  }
}

// A failure of the lock call itself (an I/O error) fails the open, with
// the system's reason; it is not taken for a held lock.
TEST(Lock, AFailingLockCallFailsTheOpen) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("c.ini", "[s]\n");
  platform::FalloPlaneado fallo(Llamada::kBloqueo, 1);
  platform::Espera e;
  platform::Lector lector;
  EXPECT_FALSE(lector.Abre(ruta, &e));
  EXPECT_EQ(lector.Error().numero, EIO);
  EXPECT_EQ(lector.Error().motivo, nullptr);
}

// --- The loaded file ---------------------------------------------------------

// A run that writes holds its lock from the load to the save; a dry run
// holds none once the file is read, so that it keeps no run waiting.  A
// UTF-16 file is held like any other.
TEST(Lock, HeldFromLoadToSaveExceptInADryRun) {
  DirectorioPrueba d;
  const std::string ascii = d.Escribe("c.ini", "[s]\nk=1\n");
  const std::string ancho =
      d.Escribe("w.ini", std::string("\xFF\xFE[\0s\0]\0\n\0", 10));
  for (const std::string& ruta : {ascii, ancho}) {
    for (bool ensayo : {false, true}) {
      SCOPED_TRACE(ruta + (ensayo ? " dry run" : ""));
      clguardado g;
      g.ensayo = ensayo;
      g.espera.compartido = ensayo;
      fichedit f;
      f.guardado = &g;
      ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
      EXPECT_EQ(Libre(ruta), ensayo);
      f.DescartaCambios();
      EXPECT_TRUE(Libre(ruta));
    }
  }
}

// A save whose closes are handed to worker threads (platform::Cierres)
// gives up the lock when it saves, not when a worker gets to the close: a
// copy of the descriptor (which shares its lock) outlives the close here,
// so the lock is free only if the save released it.  A file with two links
// is saved in place, so the path still names the locked file.
TEST(Lock, ASaveThatClosesLaterReleasesTheLockAtOnce) {
  DirectorioPrueba d;
  const std::string ruta = d.Escribe("c.ini", "[s]\nk=1\n");
  ASSERT_EQ(::link(ruta.c_str(), (d.Ruta() + "/other.ini").c_str()), 0);
  platform::Cierres cierres;
  clguardado g;
  g.cierres = &cierres;
  fichedit f;
  f.guardado = &g;
  ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
  const int copia = ::dup(f.cerrojo.Descriptor());
  ASSERT_GE(copia, 0);
  EXPECT_FALSE(Libre(ruta));
  ASSERT_EQ(f.Substituye("1", "2", 0), 1);
  ASSERT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1);
  cierres.Espera();
  EXPECT_TRUE(Libre(ruta));
  ::close(copia);
  EXPECT_EQ(d.Lee("c.ini"), "[s]\nk=2\n");
}

// --- Whole runs
// ----------------------------------------------------------------

// A run is started with its stderr on a pipe, the lock held elsewhere;
// what it prints is read as it comes.
class RunEsperando {
 public:
  RunEsperando(const DirectorioPrueba& d,
               const std::vector<std::string>& args) {
    int sale[2], err[2];
    if (::pipe2(sale, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = LanzaVarnek(d.Ruta(), args, {}, sale[1], err[1]);
    ::close(sale[1]);
    ::close(err[1]);
    salida_ = sale[0];
    error_ = err[0];
  }
  ~RunEsperando() {
    if (salida_ >= 0) ::close(salida_);
    if (error_ >= 0) ::close(error_);
  }
  // Reads stderr until it holds `texto`; false when it ends first, or
  // when a minute passes (a run that waits without a word; it is killed).
  bool EsperaError(const std::string& texto) {
    const auto inicio = std::chrono::steady_clock::now();
    char buf[512];
    while (s_.error.find(texto) == std::string::npos) {
      struct pollfd p = {error_, POLLIN, 0};
      if (Segundos(inicio) > 60 || ::poll(&p, 1, 1000) < 0) {
        ::kill(pid_, SIGKILL);
        return false;
      }
      if (p.revents == 0) continue;
      ssize_t n = ::read(error_, buf, sizeof buf);
      if (n <= 0) return false;
      s_.error.append(buf, size_t(n));
    }
    return true;
  }
  // Reads both streams to their ends and waits for the run.
  Salida Termina() {
    char buf[512];
    ssize_t n;
    while ((n = ::read(salida_, buf, sizeof buf)) > 0) s_.texto.append(buf, n);
    while ((n = ::read(error_, buf, sizeof buf)) > 0) s_.error.append(buf, n);
    if (pid_ > 0) EsperaVarnek(pid_, &s_);
    pid_ = -1;
    return s_;
  }

 private:
  pid_t pid_ = -1;
  int salida_ = -1, error_ = -1;
  Salida s_;
};

// A run's folder: c.ini, locked by another process, and other.ini, free;
// the script edits both.
struct Escena {
  DirectorioPrueba d;
  Tenedor otro;
  Escena() : otro(Prepara(d)) {}
  static std::string Prepara(const DirectorioPrueba& d) {
    d.Escribe("other.ini", "[s]\nk=1\n");
    d.Escribe("script.vk",
              "LOAD c.ini\nSETKEY s k 2\nSAVE\n"
              "LOAD other.ini\nSETKEY s k 2\nSAVE\nEND\n");
    return d.Escribe("c.ini", "[s]\nk=1\n");
  }
};

// At the limit the LOAD fails with its reason, in the diagnostics and
// the JSON report, and the run goes on to the next file; the word that
// the run waits comes after a second only.
TEST(LockRun, AtTheLimitTheLoadFailsAndTheRunGoesOn) {
  const std::string kFallo =
      "script.vk:1: error: LOAD c.ini: locked by another process\n"
      "script.vk:2: error: SETKEY: no file is loaded\n"
      "script.vk:3: error: SAVE: no file is loaded\n";
  struct Caso {
    std::vector<std::string> opciones;
    std::string error;
  } const casos[] = {
      {{"--lock-timeout", "0"}, kFallo},
      {{"--lock-timeout=1"},
       "script.vk:1: warning: LOAD: waiting for c.ini, locked by "
       "another process (for up to 1 second)\n" +
           kFallo},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opciones.back());
    Escena e;
    ASSERT_TRUE(e.otro.Tiene());
    std::vector<std::string> args = {"script.vk", "-o", "-d", "--json",
                                     "r.json"};
    args.insert(args.end(), c.opciones.begin(), c.opciones.end());
    Salida s = CorreVarnek(e.d.Ruta(), args);
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(s.texto,
              "LOAD [c.ini] FAILED\nSETKEY [s] [k] [2] FAILED\nSAVE FAILED\n"
              "LOAD [other.ini] OK\nSETKEY [s] [k] [2] OK\nSAVE OK\n");
    EXPECT_EQ(s.error, c.error);
    EXPECT_NE(e.d.Lee("r.json").find(
                  "{\"line\":1,\"error\":\"LOAD c.ini: locked by another "
                  "process\"}\n"),
              std::string::npos)
        << e.d.Lee("r.json");
    EXPECT_EQ(e.d.Lee("c.ini"), "[s]\nk=1\n");
    EXPECT_EQ(e.d.Lee("other.ini"), "[s]\nk=2\n");
  }
}

TEST(LockRun, ALockReleasedWithinTheLimitLetsTheLoadGoOn) {
  Escena e;
  ASSERT_TRUE(e.otro.Tiene());
  RunEsperando run(e.d, {"script.vk", "-o", "-d"});
  const std::string aviso =
      "script.vk:1: warning: LOAD: waiting for c.ini, locked by "
      "another process (for up to 30 seconds)\n";
  const bool avisado = run.EsperaError(aviso);
  e.otro.Suelta();
  Salida s = run.Termina();
  EXPECT_TRUE(avisado) << s.error;
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.error, aviso);
  EXPECT_EQ(s.texto,
            "LOAD [c.ini] OK\nSETKEY [s] [k] [2] OK\nSAVE OK\n"
            "LOAD [other.ini] OK\nSETKEY [s] [k] [2] OK\nSAVE OK\n");
  EXPECT_EQ(e.d.Lee("c.ini"), "[s]\nk=2\n");
}

// A batch goes on past a file locked elsewhere, with the reason, and so
// does a dry run; a dry run waits only for an exclusive lock.
TEST(LockRun, BatchAndDryRunGoOnPastALockedFile) {
  DirectorioPrueba d;
  d.Escribe("a.ini", "[s]\nk=1\n");
  d.Escribe("b.ini", "[s]\nk=1\n");
  d.Escribe("script.vk", "FOREACH \"*.ini\"\nSETKEY s k 2\nSAVEEACH\nEND\n");
  struct Caso {
    int otro;
    bool ensayo;
    bool espera;  // the locked file fails to load
  } const casos[] = {
      {LOCK_EX, false, true},
      {LOCK_SH, false, true},
      {LOCK_EX, true, true},
      {LOCK_SH, true, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.otro == LOCK_SH ? "shared" : "exclusive") +
                 (c.ensayo ? " lock, dry run" : " lock"));
    d.Escribe("a.ini", "[s]\nk=1\n");
    d.Escribe("b.ini", "[s]\nk=1\n");
    Tenedor otro(d.Ruta("a.ini"), c.otro);
    ASSERT_TRUE(otro.Tiene());
    std::vector<std::string> args = {"script.vk", "-o", "--lock-timeout", "0",
                                     "--diff"};
    if (c.ensayo) args.push_back("-n");
    Salida s = CorreVarnek(d.Ruta(), args);
    EXPECT_EQ(s.estado, 0);
    const bool a_fallo =
        s.error.find("a.ini") != std::string::npos &&
        s.error.find("locked by another process") != std::string::npos;
    EXPECT_EQ(a_fallo, c.espera) << s.error;
    EXPECT_EQ(s.texto.find("+++ a.ini") != std::string::npos, !c.espera)
        << s.texto;
    EXPECT_NE(s.texto.find("+++ b.ini"), std::string::npos) << s.texto;
    EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=1\n");
    EXPECT_EQ(d.Lee("b.ini"), c.ensayo ? "[s]\nk=1\n" : "[s]\nk=2\n");
  }
}

// Many runs started together, each appending its own line to one file:
// every run waits for its turn (however many saves replace the file while
// it waits) and no update is lost, with durable saves and with --no-sync.
TEST(LockRun, HundredRunsAppendingToOneFileEachGetTheirTurn) {
  constexpr int kRuns = 100;
  for (bool sin_sync : {false, true}) {
    SCOPED_TRACE(sin_sync ? "--no-sync" : "durable");
    DirectorioPrueba d;
    DirectorioPrueba salidas("varnek_unit_out");
    d.Escribe("shared.txt", "");
    for (int i = 0; i < kRuns; ++i) {
      d.Escribe("s" + std::to_string(i) + ".vk",
                "LOAD shared.txt\nINSEND \"line " + std::to_string(i) +
                    "\"\nSAVE\nEND\n");
    }
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i) {
      const std::string out = salidas.Ruta(std::to_string(i));
      int fd =
          ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      std::vector<std::string> args = {"s" + std::to_string(i) + ".vk", "-o",
                                       "--detailed-exitcode", "--lock-timeout",
                                       "600"};
      if (sin_sync) args.push_back("--no-sync");
      pids.push_back(LanzaVarnek(d.Ruta(), args, {}, fd, fd));
      ::close(fd);
    }
    int fallos = 0;
    for (int i = 0; i < kRuns; ++i) {
      Salida s;
      EsperaVarnek(pids[size_t(i)], &s);
      // A run that waited more than a second says so, and that is all it
      // may say.
      const std::string aviso = "s" + std::to_string(i) +
                                ".vk:1: warning: LOAD: waiting for "
                                "shared.txt, locked by another process (for "
                                "up to 600 seconds)\n";
      const std::string dicho = salidas.Lee(std::to_string(i));
      if (s.estado != 2 || (!dicho.empty() && dicho != aviso)) {
        ++fallos;
        ADD_FAILURE() << "run " << i << ": status " << s.estado << ": "
                      << dicho;
      }
    }
    EXPECT_EQ(fallos, 0);
    std::set<std::string> lineas;
    const std::string texto = d.Lee("shared.txt");
    size_t desde = 0;
    int cuenta = 0;
    for (size_t fin; (fin = texto.find('\n', desde)) != std::string::npos;
         desde = fin + 1) {
      lineas.insert(texto.substr(desde, fin - desde));
      ++cuenta;
    }
    EXPECT_EQ(cuenta, kRuns) << "lost updates: " << kRuns - cuenta;
    for (int i = 0; i < kRuns; ++i) {
      EXPECT_EQ(lineas.count("line " + std::to_string(i)), 1u) << i;
    }
  }
}

}  // namespace
