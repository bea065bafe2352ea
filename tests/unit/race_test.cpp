// Saves raced by another program: the file swapped for a link or rewritten
// while a save is under way.  Every race is put into its window by the
// system-call seam (platform::AccionEn): the other program's move runs
// right before the k-th call of a kind, for every call the save makes, so
// that no moment of the save goes untried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "edited_file/fichedit.h"
#include "edited_file/guardado.h"
#include "guion_prueba.h"
#include "platform/ficheros.h"
#include "platform/lote.h"
#include "platform/sistema.h"
#include "tests/util/preparados.h"

namespace {

namespace fs = std::filesystem;
using platform::Llamada;

// Every kind of system call of the seam, so that a kind added there is
// raced too.
std::vector<Llamada> Todas() {
  std::vector<Llamada> v;
  for (int i = 0; i < platform::kNumLlamadas; ++i) {
    v.push_back(static_cast<Llamada>(i));
  }
  return v;
}

// The folder of another user's: its file app.ini that the run loads,
// edits and saves, and beside the folder a file that only the runner may
// write.
struct Escena {
  DirectorioPrueba d;
  fichedit f;
  std::string app = d.Ruta("D/app.ini");
  std::string secreto = d.Ruta("secret.ini");

  // `en_sitio`: app.ini has a second hard link, so the save writes it in
  // place instead of renaming a new file over it.
  explicit Escena(bool en_sitio) {
    d.Escribe("D/app.ini", "k=old\n");
    d.Escribe("secret.ini", "root only\n");
    if (en_sitio) fs::create_hard_link(app, d.Ruta("D/other.ini"));
    EXPECT_EQ(f.CargaFichero(app.c_str()), 1);
    EXPECT_EQ(f.Substituye("old", "new", 0), 1);
  }
};

// The calls of each kind that one save makes.
std::map<Llamada, long> LlamadasDeUnaGrabacion(bool en_sitio) {
  Escena e(en_sitio);
  std::map<Llamada, long> n;
  platform::FalloPlaneado cuenta;
  EXPECT_EQ(e.f.GrabaFicheroPropio(), 1);
  for (Llamada l : Todas()) n[l] = platform::Llamadas(l);
  return n;
}

// The moments the docs leave open: a save written in place, between its
// last look at the target and its first change to the file (the
// reservation of room for the new text, and its first write).  A save by
// rename leaves none: it exchanges the names, then looks at the old file.
bool EnLaVentana(bool en_sitio, Llamada l, long k) {
  if (k != 1) return false;
  return en_sitio && (l == Llamada::kReserva || l == Llamada::kEscribe);
}

// Runs `mueve` (the other program's move) before each call of the save in
// turn; `comprueba` judges each run: the save's result, whether the save
// had already put its bytes in the file when the move came, and the
// moment (kind, k).
void Barre(bool en_sitio, const std::function<void(Escena&)>& mueve,
           const std::function<void(Escena&, int16_t r, bool tras_guardar,
                                    Llamada, long)>& comprueba) {
  const std::map<Llamada, long> total = LlamadasDeUnaGrabacion(en_sitio);
  long corridas = 0;
  for (Llamada l : Todas()) {
    for (long k = 1; k <= total.at(l); ++k, ++corridas) {
      SCOPED_TRACE(std::string(platform::NombreLlamada(l)) + " " +
                   std::to_string(k));
      Escena e(en_sitio);
      bool tras_guardar = false;
      int16_t r;
      {
        platform::FalloPlaneado guarda;
        platform::AccionEn(l, k, [&] {
          tras_guardar = e.d.Lee("D/app.ini") == "k=new\n";
          mueve(e);
        });
        r = e.f.GrabaFicheroPropio();
      }
      comprueba(e, r, tras_guardar, l, k);
    }
  }
  EXPECT_GT(corridas, 10);
}

// The folder's owner swaps the loaded file for a link to a file it may
// not write, at any moment of a save: nothing outside the folder is
// written, and a save that had not yet put its bytes in place fails with
// the reason.
TEST(Race, ALinkSwappedInDuringTheSaveIsNeverWrittenThrough) {
  for (bool en_sitio : {false, true}) {
    SCOPED_TRACE(en_sitio ? "in place" : "by rename");
    Barre(
        en_sitio,
        [](Escena& e) {
          fs::remove(e.app);
          fs::create_symlink(e.secreto, e.app);
        },
        [=](Escena& e, int16_t r, bool tras_guardar, Llamada l, long k) {
          EXPECT_EQ(e.d.Lee("secret.ini"), "root only\n");
          if (r == 0 && tras_guardar && !en_sitio) {
            // Right after the exchange of names, before its look: the link
            // cannot be told from one put at the temporary name before it,
            // so the exchange is undone, the link then standing at the
            // temporary name.
            EXPECT_EQ(e.f.error.Texto(), platform::kTemporalAjeno);
            EXPECT_EQ(e.d.Lee("D/app.ini"), "k=old\n");
            for (const auto& n : e.d.Nombres()) {
              if (n.find(".varnek-") == std::string::npos) continue;
              EXPECT_TRUE(fs::is_symlink(e.d.Ruta(n))) << n;
            }
            return;
          }
          if (r == 0) {
            EXPECT_EQ(e.f.error.Texto(), platform::kCambiadoEnDisco);
            EXPECT_TRUE(fs::is_symlink(e.app));
          } else {
            EXPECT_TRUE(tras_guardar || EnLaVentana(en_sitio, l, k));
          }
          for (const auto& n : e.d.Nombres()) {
            EXPECT_EQ(n.find(".varnek-"), std::string::npos) << n;
          }
        });
  }
}

// A program that takes no lock rewrites the file in place (same inode)
// during the save: its change is kept and the save fails, except in the
// one window the docs name for a save written in place, between its last
// look and its first change to the file.
TEST(Race, AChangeInPlaceDuringTheSaveIsNotLostSilently) {
  struct Caso {
    const char* nombre;
    const char* otro;  // what the other program writes
    bool otra_hora;    // and it gives the file another modification time
  } const kCasos[] = {
      {"another size", "k=other\n", false},
      {"same size, another time", "k=OTH\n", true},
  };
  for (const Caso& c : kCasos) {
    for (bool en_sitio : {false, true}) {
      SCOPED_TRACE(std::string(c.nombre) + (en_sitio ? ", in place" : ""));
      Barre(
          en_sitio,
          [&](Escena& e) {
            int fd = ::open(e.app.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const std::string otro = c.otro;
            ASSERT_EQ(::write(fd, otro.data(), otro.size()),
                      ssize_t(otro.size()));
            ASSERT_EQ(::ftruncate(fd, off_t(otro.size())), 0);
            if (c.otra_hora) {
              const struct timespec t[2] = {{1000000000, 5}, {1000000000, 5}};
              ASSERT_EQ(::futimens(fd, t), 0);
            }
            ::close(fd);
          },
          [&](Escena& e, int16_t r, bool tras_guardar, Llamada l, long k) {
            const bool ventana = EnLaVentana(en_sitio, l, k);
            if (r == 0) {
              EXPECT_EQ(e.f.error.Texto(), platform::kCambiadoEnDisco);
              EXPECT_EQ(e.d.Lee("D/app.ini"), c.otro);
            } else {
              EXPECT_TRUE(tras_guardar || ventana)
                  << "the other program's change was lost, and the save "
                     "said OK";
            }
          });
    }
  }
}

// A preview (dry run with diffs) raced the same way: the diff never shows
// the bytes of the file the link names, and the save fails as changed on
// disk instead.
TEST(Race, APreviewNeverShowsTheFileALinkSwappedInNames) {
  long corridas = 0;
  for (Llamada l : Todas()) {
    for (long k = 1; k <= 12; ++k) {
      SCOPED_TRACE(std::string(platform::NombreLlamada(l)) + " " +
                   std::to_string(k));
      Escena e(false);
      clguardado g;
      g.ensayo = true;
      g.diferencias = true;
      std::string diff;
      g.salida = [&](std::string_view d) { diff += d; };
      e.f.guardado = &g;
      int16_t r;
      bool movido = false;
      {
        platform::FalloPlaneado guarda;
        platform::AccionEn(l, k, [&] {
          movido = true;
          fs::remove(e.app);
          fs::create_symlink(e.secreto, e.app);
        });
        r = e.f.GrabaFicheroPropio();
      }
      e.f.guardado = nullptr;
      if (!movido) break;  // past the save's last call of this kind
      ++corridas;
      EXPECT_EQ(diff.find("root only"), std::string::npos) << diff;
      if (r == 0) {
        EXPECT_EQ(e.f.error.Texto(), platform::kCambiadoEnDisco);
      }
      EXPECT_EQ(e.d.Lee("secret.ini"), "root only\n");
    }
  }
  EXPECT_GT(corridas, 3);
}

}  // namespace

// --- The temporary name swapped right before the commit -------------------

// Puts a file of "hers" (another text, another inode) at every temporary
// name of `carpeta`, as the folder's owner can do at any moment.
void CambiaTemporales(const DirectorioPrueba& d, const std::string& carpeta) {
  std::vector<fs::path> temporales;
  for (const auto& e : fs::directory_iterator(d.Ruta(carpeta))) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.' && n.find(".varnek-") != std::string::npos) {
      temporales.push_back(e.path());
    }
  }
  for (const fs::path& t : temporales) {
    fs::rename(d.Escribe(carpeta + "/hers", "k=hers\n"), t);
  }
}

// A save into a folder whose owner swaps the temporary file for her own
// right before the commit (the seam runs the swap before the commit's
// rename call): the target never becomes her file.  The save fails with
// the reason and the target keeps its old file, in every way a save
// commits: one save synced or not, a batch's group (its unnamed temporary
// file named right before), and a strict run's all-or-nothing commit.
// Where the file system has no exchange of names, the swap is found after
// the rename and told, the file then holding hers.
TEST(Race, ATemporaryFileSwappedBeforeTheCommitIsNeverCommitted) {
  enum class Modo { kUno, kUnoSinSync, kGrupo, kEstricto };
  for (bool intercambio : {true, false}) {
    for (Modo modo :
         {Modo::kUno, Modo::kUnoSinSync, Modo::kGrupo, Modo::kEstricto}) {
      SCOPED_TRACE(std::to_string(int(modo)) +
                   (intercambio ? " with exchange" : " without exchange"));
      DirectorioPrueba d("varnek_race_tmp");
      const std::string ruta = d.Escribe("D/a.ini", "k=old\n");
      struct stat antes;
      ASSERT_EQ(::stat(ruta.c_str(), &antes), 0);
      bool bien;
      std::string motivo;
      {
        platform::FalloPlaneado plan;
        platform::SinIntercambio(!intercambio);
        platform::AccionEn(Llamada::kRenombra, 1,
                           [&] { CambiaTemporales(d, "D"); });
        if (modo == Modo::kUno || modo == Modo::kUnoSinSync) {
          platform::Escritor e(modo == Modo::kUno);
          ASSERT_TRUE(e.Abre(ruta));
          e.Escribe("k=new\n", 6);
          bien = e.Termina();
          motivo = e.Error().Texto();
        } else {
          platform::Lote lote(modo == Modo::kEstricto);
          ASSERT_TRUE(lote.Agrega(
              Preparado(ruta, "k=new\n", true, modo == Modo::kGrupo)));
          bien = lote.Confirma(true);
          motivo = lote.Error().Texto();
        }
        platform::SinIntercambio(false);
      }
      EXPECT_FALSE(bien);
      if (intercambio) {
        EXPECT_EQ(motivo, platform::kTemporalAjeno);
        EXPECT_EQ(d.Lee("D/a.ini"), "k=old\n");
        struct stat ahora;
        ASSERT_EQ(::stat(ruta.c_str(), &ahora), 0);
        EXPECT_EQ(ahora.st_ino, antes.st_ino);
        EXPECT_EQ(ahora.st_nlink, 1u);
      } else {
        EXPECT_EQ(motivo, platform::kTemporalAjenoPerdido);
      }
    }
  }
}

// A strict run's rollback whose old version was swapped for her file
// meanwhile (right before the rollback's exchange): her file is not put
// back as the old version; the file is left new, and the note says so.
TEST(Race, AnOldVersionSwappedBeforeTheRollbackIsNotPutBack) {
  DirectorioPrueba d("varnek_race_old");
  const std::string a = d.Escribe("D/a.ini", "a old\n");
  const std::string b = d.Escribe("D/b.ini", "b old\n");
  platform::Lote lote(true);
  ASSERT_TRUE(lote.Agrega(Preparado(a, "a new\n")));
  ASSERT_TRUE(lote.Agrega(Preparado(b, "b new\n")));
  // b.ini replaced since it was staged: its commit fails, a.ini's is undone.
  const std::string otro = d.Escribe("D/other", "b other\n");
  fs::rename(otro, b);
  {
    platform::FalloPlaneado plan;
    platform::AccionEn(Llamada::kRenombra, 2,
                       [&] { CambiaTemporales(d, "D"); });
    EXPECT_FALSE(lote.Confirma(true));
  }
  ASSERT_EQ(lote.Quedan().size(), 1u);
  EXPECT_EQ(lote.Quedan()[0],
            a + " is left new; its old version was replaced by another "
                "program");
  EXPECT_EQ(d.Lee("D/a.ini"), "a new\n");
  EXPECT_EQ(d.Lee("D/b.ini"), "b other\n");
}

// A strict run's commit of a loaded file that another program replaces by
// a rename (as sed -i does) or removes right before a call of the commit:
// the commit fails with the true reason, not with what the move made a
// call meet (a link of a name just replaced fails with ENOENT), and the
// file is as the other program left it.  With the exchange of names: the
// move before the naming of the temporary file or before the exchange;
// without it: before the naming or before the old version's link.
TEST(Race, AStrictCommitOfAFileReplacedUnderItSaysItChanged) {
  for (bool intercambio : {true, false}) {
    for (bool quita : {false, true}) {
      const std::vector<std::pair<Llamada, long>> momentos = {
          {Llamada::kEnlaza, 1},
          intercambio ? std::pair{Llamada::kRenombra, 1L}
                      : std::pair{Llamada::kEnlaza, 2L}};
      for (const auto& [l, k] : momentos) {
        SCOPED_TRACE(std::string(intercambio ? "exchange " : "rename ") +
                     (quita ? "removed " : "replaced ") +
                     platform::NombreLlamada(l) + " " + std::to_string(k));
        DirectorioPrueba d("varnek_race_strict");
        const std::string ruta = d.Escribe("t.ini", "[s]\nk=1\n");
        platform::Lote lote(true);
        clguardado g;
        g.lote = &lote;
        fichedit f;
        f.guardado = &g;
        ASSERT_EQ(f.CargaFichero(ruta.c_str()), 1);
        ASSERT_EQ(f.Substituye("k=1", "k=2", 0), 1);
        ASSERT_EQ(f.GrabaFicheroPropio(), 1) << f.error.Texto();
        bool bien;
        {
          platform::FalloPlaneado plan;
          platform::SinIntercambio(!intercambio);
          platform::AccionEn(l, k, [&] {
            if (quita) {
              fs::remove(ruta);
            } else {
              fs::rename(d.Escribe("sed", "[s]\nk=sed\n"), ruta);
            }
          });
          bien = lote.Confirma(true);
          platform::SinIntercambio(false);
        }
        EXPECT_FALSE(bien);
        EXPECT_EQ(lote.Error().Texto(), platform::kCambiadoEnDisco);
        if (quita) {
          EXPECT_FALSE(fs::exists(ruta));
        } else {
          EXPECT_EQ(d.Lee("t.ini"), "[s]\nk=sed\n");
        }
      }
    }
  }
}

// The folder's owner swaps the temporary name before the commit and again
// before the exchange is undone: the file then holds her file, and the
// save fails saying so, never that it is done.
TEST(Race, ASecondSwapWhileTheCommitIsUndoneIsTold) {
  DirectorioPrueba d("varnek_race_twice");
  const std::string ruta = d.Escribe("D/a.ini", "k=old\n");
  platform::Escritor e;
  bool bien;
  {
    platform::FalloPlaneado plan;
    platform::AccionEn(Llamada::kRenombra, 1, [&] {
      CambiaTemporales(d, "D");
      // The next rename call: the exchange that undoes the commit.
      platform::AccionEn(Llamada::kRenombra, 1,
                         [&] { CambiaTemporales(d, "D"); });
    });
    ASSERT_TRUE(e.Abre(ruta));
    e.Escribe("k=new\n", 6);
    bien = e.Termina();
  }
  EXPECT_FALSE(bien);
  EXPECT_EQ(e.Error().Texto(), platform::kTemporalAjenoPuesto);
  EXPECT_EQ(d.Lee("D/a.ini"), "k=hers\n");
}
