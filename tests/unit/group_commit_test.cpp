// The batch's group commit: a failure at any call of a group's commit
// fails the save it belongs to and no other (the group's one sync, shared
// by all, fails them all), on the caller's thread or on the worker; saves
// beyond a group are committed in order with the descriptors bounded; a
// load waits for a held save of its file.  Then the real binary: a batch
// whose save fails inside its group tells every line, diagnostic and JSON
// line in the order of the commands.  A load of a file a held save writes
// commits the group first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "edited_file/fichedit.h"
#include "edited_file/guardado.h"
#include "platform/grupo.h"
#include "platform/sistema.h"
#include "tests/util/directorio_prueba.h"
#include "tests/util/fallos.h"
#include "tests/util/preparados.h"

namespace {

namespace fs = std::filesystem;

std::string Nombre(int i) { return "f" + std::to_string(i) + ".ini"; }

// Files 0 .. n-1 of a folder, each "old I"; file n-1 does not exist yet
// (the group creates it).
struct Carpeta {
  DirectorioPrueba dir{"varnek_grupo"};
  int n;
  explicit Carpeta(int ficheros) : n(ficheros) {
    for (int i = 0; i + 1 < n; ++i) {
      dir.Escribe(Nombre(i), "old " + std::to_string(i) + "\n");
    }
  }
  // Each save prepared and handed to `g`, with a lock of its file; with
  // `sin_nombre`, their temporary files have no name until the commit.
  void Llena(platform::Grupo* g, bool sin_nombre = false) {
    for (int i = 0; i < n; ++i) {
      const std::string ruta = dir.Ruta(Nombre(i));
      auto e =
          Preparado(ruta, "new " + std::to_string(i) + "\n", true, sin_nombre);
      ASSERT_NE(e, nullptr);
      int cerrojo = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
      if (cerrojo >= 0) {
        ASSERT_EQ(::flock(cerrojo, LOCK_EX), 0);
      }
      struct stat st = {};
      if (cerrojo >= 0) ::fstat(cerrojo, &st);
      ASSERT_TRUE(
          g->Agrega(std::move(e), cerrojo, platform::IdentidadDe(st), 6));
    }
  }
  // Each file new where its save succeeded, else as it was; nothing else
  // in the folder.
  void Comprueba(const std::deque<platform::Grupo::Hecho>& h,
                 const std::string& que) const {
    ASSERT_EQ(h.size(), size_t(n)) << que;
    for (int i = 0; i < n; ++i) {
      const std::string nuevo = "new " + std::to_string(i) + "\n";
      if (h[i].bien) {
        EXPECT_EQ(dir.Lee(Nombre(i)), nuevo) << que << ": " << i;
      } else if (i + 1 < n) {
        EXPECT_EQ(dir.Lee(Nombre(i)), "old " + std::to_string(i) + "\n")
            << que << ": " << i;
        EXPECT_NE(h[i].error.numero, 0) << que << ": " << i;
      } else {
        EXPECT_FALSE(fs::exists(dir.Ruta(Nombre(i)))) << que;
      }
    }
    for (const std::string& nombre : dir.Nombres()) {
      EXPECT_NE(nombre[0], '.') << que << ": " << nombre << " is left";
    }
  }
};

TEST(Grupo, ACommitFailingAtAnyCallFailsOnlyThatSave) {
  for (int modo = 0; modo < 4; ++modo) {
    const bool en_hilo = modo & 1;
    const bool sin_nombre = modo & 2;
    for (const TipoFallo& tipo : TiposFallo()) {
      if (tipo.memoria) continue;
      for (long k = 1;; ++k) {
        const std::string que = std::string(en_hilo ? "worker, " : "") +
                                (sin_nombre ? "unnamed, " : "") + tipo.nombre +
                                " #" + std::to_string(k);
        Carpeta c(4);
        platform::Cierres cierres;
        std::deque<platform::Grupo::Hecho> hechos;
        long llamadas = 0;
        {
          platform::Grupo g(true, en_hilo, &cierres);
          c.Llena(&g, sin_nombre);
          ASSERT_EQ(g.Pendientes(), 4u);
          FalloPrueba fallo(tipo, k);
          g.Confirma();
          g.Recoge(&hechos);
          cierres.Espera();
          llamadas = LlamadasDe(tipo);
          EXPECT_EQ(g.Pendientes(), 0u) << que;
        }
        c.Comprueba(hechos, que);
        int fallidos = 0;
        for (const auto& h : hechos) fallidos += h.bien ? 0 : 1;
        // The group's one sync is every save's; a failure of any other
        // call fails at most the one save it belongs to (one that cannot
        // harm the saves, such as a folder's sync after the renames or a
        // close of a replaced file, fails none).
        if (tipo.llamada == platform::Llamada::kSincroniza && k == 1) {
          EXPECT_EQ(fallidos, 4) << que;
        } else {
          EXPECT_LE(fallidos, 1) << que;
        }
        if (k >= llamadas) break;
        ASSERT_LT(k, 100) << que;
      }
    }
  }
}

// 150 saves: three groups, the first two sent when full while the next
// gathers.  Every save committed, the outcomes in order, never more than
// two groups' descriptors open.
TEST(Grupo, SavesBeyondAGroupAreCommittedInOrderWithinBounds) {
  constexpr int kFicheros = 150;
  Carpeta c(kFicheros);
  platform::Cierres cierres;
  std::deque<platform::Grupo::Hecho> hechos;
  const int antes = Descriptores();
  int mayor = antes;
  {
    platform::Grupo g(true, true, &cierres);
    for (int i = 0; i < kFicheros; ++i) {
      const std::string ruta = c.dir.Ruta(Nombre(i));
      auto e = Preparado(ruta, "new " + std::to_string(i) + "\n");
      ASSERT_NE(e, nullptr);
      const int cerrojo = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_TRUE(g.Agrega(std::move(e), cerrojo, {}, 6));
      mayor = std::max(mayor, Descriptores());
      g.Recoge(&hechos);
    }
    g.Confirma();
    g.Recoge(&hechos);
    cierres.Espera();
  }
  c.Comprueba(hechos, "150 saves");
  for (const auto& h : hechos) EXPECT_TRUE(h.bien);
  // Two groups of locks and the folders' descriptors (one a group), the
  // closer's queue.
  EXPECT_LE(mayor - antes, int(2 * platform::Grupo::kMaxFicheros) + 8 +
                               int(platform::Cierres::kMaximo));
  EXPECT_EQ(Descriptores(), antes);
}

TEST(Grupo, AHeldSaveIsFoundByItsTargetAndByItsLockedFile) {
  Carpeta c(3);
  fs::create_symlink(Nombre(0), c.dir.Ruta("link.ini"));
  platform::Cierres cierres;
  platform::Grupo g(true, true, &cierres);
  c.Llena(&g);
  EXPECT_TRUE(g.Apunta(c.dir.Ruta(Nombre(1))));
  EXPECT_TRUE(g.Apunta(c.dir.Ruta(Nombre(2))));   // created by the group
  EXPECT_TRUE(g.Apunta(c.dir.Ruta("link.ini")));  // the file locked
  EXPECT_FALSE(g.Apunta(c.dir.Ruta("other.ini")));
  std::deque<platform::Grupo::Hecho> hechos;
  g.Confirma();
  g.Recoge(&hechos);
  EXPECT_FALSE(g.Apunta(c.dir.Ruta(Nombre(1))));
  c.Comprueba(hechos, "held");
}

// A save handed to the group leaves its file as it was until the commit;
// a load of that file (by its path or by a link to it) commits the group
// first and reads the new text, and the lock the save held is released.
TEST(Grupo, ALoadOfAFileAHeldSaveWritesCommitsFirst) {
  for (const bool por_enlace : {false, true}) {
    DirectorioPrueba d("varnek_grupo_carga");
    const std::string a = d.Escribe("a.ini", "[s]\nk=old\n");
    fs::create_symlink("a.ini", d.Ruta("link.ini"));
    platform::Cierres cierres;
    platform::Grupo grupo(true, true, &cierres);
    clguardado g;
    g.cierres = &cierres;
    g.grupo = &grupo;
    g.espera.plazo = 2;  // a load left waiting for the held lock fails soon
    int confirmados = 0;
    std::deque<platform::Grupo::Hecho> hechos;
    g.confirma = [&] {
      ++confirmados;
      grupo.Confirma();
      grupo.Recoge(&hechos);
    };
    fichedit f;
    f.guardado = &g;
    ASSERT_EQ(f.CargaFichero(a.c_str()), 1);
    ASSERT_EQ(f.InsertaValor("s", "k", "new"), 1);
    g.agrupa = true;
    ASSERT_EQ(f.GrabaFicheroComo(a.c_str()), 1);
    g.agrupa = false;
    EXPECT_TRUE(g.Ultimo().pendiente);
    EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=old\n");
    ASSERT_EQ(f.DescartaCambios(), 1);
    const std::string otra = d.Ruta(por_enlace ? "link.ini" : "a.ini");
    ASSERT_EQ(f.CargaFichero(otra.c_str()), 1);
    EXPECT_EQ(confirmados, 1);
    ASSERT_EQ(hechos.size(), 1u);
    EXPECT_TRUE(hechos[0].bien);
    std::string bytes;
    ASSERT_EQ(f.GrabaMemoria(&bytes), 1);
    EXPECT_EQ(bytes, "[s]\nk=new\n");
    // The load took the lock the save held until its rename.
    EXPECT_TRUE(f.cerrojo.Bloqueado());
  }
}

// A batch run in this process, on the caller's thread: the saves of `f`
// join `grupo`, and `g.confirma` commits what is held and collects the
// outcomes into `hechos`.
struct Tanda {
  platform::Cierres cierres;
  platform::Grupo grupo;
  clguardado g;
  std::deque<platform::Grupo::Hecho> hechos;
  fichedit f;
  explicit Tanda(bool sincroniza, bool agrupa = true)
      : grupo(sincroniza, false, &cierres) {
    g.cierres = &cierres;
    g.grupo = &grupo;
    g.agrupa = agrupa;
    g.confirma = [this] {
      grupo.Confirma();
      grupo.Recoge(&hechos);
    };
    f.guardado = &g;
  }
};

// What a batch's file costs in system calls, load to commit, on one
// thread: the load opens the file once and reads it to its size; the save
// compares with the bytes the load read, opens only the folder and the
// temporary file, and looks at the target in the folder once.  A change
// that adds a call to every file of every batch fails here.
TEST(Grupo, ABatchFileCostsAFewCallsOfEachKind) {
  constexpr int kFicheros = 20;
  DirectorioPrueba d("varnek_grupo_llamadas");
  std::vector<std::string> rutas;
  for (int i = 0; i < kFicheros; ++i) {
    rutas.push_back(d.Escribe(
        Nombre(i), "[s]\nk=old " + std::to_string(i) + "\nother=1\n"));
  }
  Tanda t(false);
  fichedit& f = t.f;
  long abre = 0, consulta = 0, lee = 0, escribe = 0;
  {
    platform::FalloPlaneado cuenta;
    for (const std::string& ruta : rutas) {
      ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
      ASSERT_EQ(f.Substituye("old", "new", 0), 1);
      ASSERT_EQ(f.GrabaFicheroComo(ruta.c_str()), 1) << f.error.Texto();
      ASSERT_EQ(f.DescartaCambios(), 1);
    }
    t.g.confirma();
    using platform::Llamada;
    abre = platform::Llamadas(Llamada::kAbre);
    consulta = platform::Llamadas(Llamada::kConsulta);
    lee = platform::Llamadas(Llamada::kLee);
    escribe = platform::Llamadas(Llamada::kEscribe);
  }
  t.cierres.Espera();
  ASSERT_EQ(t.hechos.size(), size_t(kFicheros));
  for (int i = 0; i < kFicheros; ++i) {
    EXPECT_TRUE(t.hechos[size_t(i)].bien) << i;
    EXPECT_EQ(d.Lee(Nombre(i)),
              "[s]\nk=new " + std::to_string(i) + "\nother=1\n");
  }
  // Per file: the load's open, the folder's and the temporary file's.
  EXPECT_LE(abre, 3 * kFicheros);
  // The load: the group's look for a held save, its open, after the lock,
  // the path; the save: the first look, the target in the folder, the
  // folder, the check that the target may be written, the temporary file;
  // the commit: the last look, then what the exchange put at each name.
  EXPECT_LE(consulta, 12 * kFicheros);
  EXPECT_LE(lee, 2 * kFicheros);
  EXPECT_EQ(escribe, kFicheros);
}

// A batch's held save leaves nothing in its folder until its commit: its
// temporary file has no name until then, so a run stopped before the
// commit leaves no temporary file behind.
TEST(Grupo, AHeldSaveLeavesNoNameInItsFolderUntilItsCommit) {
  DirectorioPrueba d("varnek_grupo_sin_nombre");
  const std::string a = d.Escribe("a.ini", "[s]\nk=old\n");
  Tanda t(true);
  ASSERT_TRUE(t.grupo.SinNombre());  // /proc/self/fd is there
  ASSERT_EQ(t.f.CargaFichero(a.c_str()), 1);
  ASSERT_EQ(t.f.Substituye("old", "new", 0), 1);
  ASSERT_EQ(t.f.GrabaFicheroComo(a.c_str()), 1) << t.f.error.Texto();
  EXPECT_TRUE(t.g.Ultimo().pendiente);
  EXPECT_EQ(d.Nombres(), std::vector<std::string>{"a.ini"});
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=old\n");
  t.g.confirma();
  ASSERT_EQ(t.hechos.size(), 1u);
  EXPECT_TRUE(t.hechos[0].bien);
  EXPECT_EQ(d.Nombres(), std::vector<std::string>{"a.ini"});
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=new\n");
}

// A file saved, edited back to the text it was loaded with and saved
// again holds that text: the second save is compared with the file as
// the first one left it, not with the bytes the load read.
TEST(Grupo, ASaveBackToTheLoadedTextIsWritten) {
  DirectorioPrueba d("varnek_grupo_vuelta");
  const std::string a = d.Escribe("a.ini", "[s]\nk=old\n");
  for (const bool agrupa : {false, true}) {
    d.Escribe("a.ini", "[s]\nk=old\n");
    Tanda t(false, agrupa);
    fichedit& f = t.f;
    clguardado& g = t.g;
    ASSERT_EQ(f.CargaFichero(a.c_str()), 1);
    ASSERT_EQ(f.Substituye("old", "new", 0), 1);
    ASSERT_EQ(f.GrabaFicheroComo(a.c_str()), 1) << f.error.Texto();
    g.confirma();
    EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=new\n") << agrupa;
    ASSERT_EQ(f.Substituye("new", "old", 0), 1);
    ASSERT_EQ(f.GrabaFicheroComo(a.c_str()), 1) << f.error.Texto();
    g.confirma();
    EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=old\n") << agrupa;
  }
}

std::string Lee(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The real binary over a batch whose save number `falla` fails at its
// commit (strace injects EIO at its exchange of names, renameat2): that file
// alone keeps its old text, and the output, the diagnostics and the JSON lines
// are those of saves made one by one, in the commands' order.  70 files make
// two groups, the first committed on the worker while the second gathers.
TEST(Grupo, ABatchTellsItsSavesInOrderWhenOneFailsInItsGroup) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  for (const auto& [ficheros, falla] :
       std::vector<std::pair<int, int>>{{4, 2}, {70, 66}, {70, 3}}) {
    const std::string que = std::to_string(ficheros) + " files, save " +
                            std::to_string(falla) + " failing";
    DirectorioPrueba d("varnek_grupo_e2e");
    fs::create_directory(d.Ruta("b"));
    auto nombre = [](int i) {
      return std::string("b/f") + char('0' + i / 10) + char('0' + i % 10) +
             ".txt";
    };
    for (int i = 1; i <= ficheros; ++i) d.Escribe(nombre(i), "old\n");
    d.Escribe("batch.vk",
              "FOREACH \"b/*.txt\"\nSUBST old WITH NEW\nSAVEEACH\n"
              "PRINT \"done\"\nEND\n");
    // The leak check of a sanitizer build cannot work under ptrace.
    const std::string orden =
        "cd " + d.Ruta() +
        " && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e "
        "inject=renameat2:error=EIO:when=" +
        std::to_string(falla) + " " + VARNEK_BINARY +
        " batch.vk -d --json r.json > out.txt 2> err.txt";
    ASSERT_EQ(std::system(orden.c_str()), 0) << que;
    std::string salida = "FOREACH [b/*.txt] OK\n";
    std::string error;
    std::string json =
        "{\"line\":1,\"keyword\":\"FOREACH\",\"args\":[\"b/*.txt\"],"
        "\"ok\":true,";
    for (int i = 1; i <= ficheros; ++i) {
      const bool bien = i != falla;
      salida += "SUBST [old] [WITH] [NEW] OK\n";
      salida += bien ? "SAVEEACH OK\n" : "SAVEEACH FAILED\n";
      EXPECT_EQ(d.Lee(nombre(i)), bien ? "NEW\n" : "old\n") << que << " " << i;
      if (!bien) {
        error = "batch.vk:3: error: SAVEEACH " + nombre(i) +
                ": Input/output error\nbatch.vk:3: warning: "
                "SAVEEACH: the edits of " +
                nombre(i) + " are dropped, never saved (the last at line 2)\n";
      }
    }
    salida += "done\nPRINT [done] OK\n";
    const std::string out = Lee(d.Ruta("out.txt"));
    ASSERT_GE(out.size(), salida.size()) << que;
    EXPECT_EQ(out.substr(out.size() - salida.size()), salida) << que;
    EXPECT_EQ(Lee(d.Ruta("err.txt")), error) << que;
    // The JSON lines: each command's in turn, the failure's diagnostics
    // right before its SAVEEACH's line.
    std::istringstream r(Lee(d.Ruta("r.json")));
    std::vector<std::string> lineas;
    for (std::string l; std::getline(r, l);) lineas.push_back(l);
    ASSERT_EQ(lineas.size(), size_t(1 + 2 * ficheros + 2 + 1 + 1)) << que;
    EXPECT_EQ(lineas[0].substr(0, json.size()), json) << que;
    size_t j = 1;
    for (int i = 1; i <= ficheros; ++i) {
      EXPECT_NE(lineas[j++].find("\"keyword\":\"SUBST\""), std::string::npos)
          << que << " " << i;
      if (i == falla) {
        EXPECT_NE(lineas[j++].find("\"error\":\"SAVEEACH"), std::string::npos)
            << que;
        EXPECT_NE(lineas[j++].find("\"warning\":"), std::string::npos) << que;
      }
      const std::string& s = lineas[j++];
      EXPECT_NE(s.find("\"keyword\":\"SAVEEACH\""), std::string::npos) << que;
      EXPECT_NE(s.find(i == falla ? "\"ok\":false" : "\"ok\":true"),
                std::string::npos)
          << que << " " << i << ": " << s;
      if (i != falla) {
        EXPECT_NE(s.find("\"target\":\"" + nombre(i) + "\""), std::string::npos)
            << que << ": " << s;
      }
    }
    EXPECT_NE(lineas[j++].find("\"keyword\":\"PRINT\""), std::string::npos);
    EXPECT_EQ(lineas[j].rfind("{\"exit\":0,", 0), 0u) << que;
  }
}

}  // namespace
