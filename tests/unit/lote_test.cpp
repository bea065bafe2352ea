// The group of prepared saves: nothing changes before its commit, the
// commit is all or nothing (the files committed before a failure are put
// back, whatever call fails), a rollback that fails says what is left, and
// a staged save holds no descriptor of its own.
#include "platform/lote.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ficheros.h"
#include "platform/sistema.h"
#include "tests/util/directorio_prueba.h"
#include "tests/util/fallos.h"
#include "tests/util/preparados.h"

namespace {

namespace fs = std::filesystem;

ino_t Inodo(const std::string& ruta) {
  struct stat st;
  return ::stat(ruta.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Three files of a folder: two that exist (one of them with a second hard
// link, written in place) and one that the group creates.
struct Tres {
  DirectorioPrueba dir{"varnek_lote"};
  std::string a = dir.Escribe("a.ini", "a old\n");
  std::string b = dir.Escribe("b.ini", "b old\n");
  std::string c = dir.Ruta("c.ini");
  ino_t ia = Inodo(a), ib = Inodo(b);
  Tres() { fs::create_hard_link(b, dir.Ruta("b.link")); }

  bool Llena(platform::Lote* lote) {
    for (const auto& [ruta, bytes] :
         std::vector<std::pair<std::string, std::string>>{
             {a, "a new\n"}, {b, "b new\n"}, {c, "c new\n"}}) {
      auto e = Preparado(ruta, bytes);
      if (e == nullptr || !lote->Agrega(std::move(e))) return false;
    }
    return true;
  }
  void ExpectViejos(const std::string& que) const {
    EXPECT_EQ(dir.Lee("a.ini"), "a old\n") << que;
    EXPECT_EQ(Inodo(a), ia) << que;
    EXPECT_EQ(dir.Lee("b.ini"), "b old\n") << que;
    EXPECT_EQ(dir.Lee("b.link"), "b old\n") << que;
    EXPECT_FALSE(fs::exists(c)) << que;
  }
  void ExpectNuevos(const std::string& que) const {
    EXPECT_EQ(dir.Lee("a.ini"), "a new\n") << que;
    EXPECT_EQ(dir.Lee("b.ini"), "b new\n") << que;
    EXPECT_EQ(Inodo(b), ib) << que;  // written in place
    EXPECT_EQ(dir.Lee("b.link"), "b new\n") << que;
    EXPECT_EQ(dir.Lee("c.ini"), "c new\n") << que;
  }
  // Nothing but the three files and the link: no temporary file, no old
  // version.
  void ExpectSinRestos(const std::string& que) const {
    for (const std::string& n : dir.Nombres()) {
      EXPECT_NE(n[0], '.') << que << ": " << n << " is left";
    }
  }
};

TEST(Lote, NothingChangesBeforeTheCommitAndAllAfterIt) {
  Tres t;
  {
    platform::Lote lote;
    ASSERT_TRUE(t.Llena(&lote));
    t.ExpectViejos("staged");
    ASSERT_TRUE(lote.Confirma(true));
    for (size_t i = 0; i < lote.Cuantos(); ++i) EXPECT_TRUE(lote.Confirmado(i));
  }
  t.ExpectNuevos("committed");
  t.ExpectSinRestos("committed");
}

TEST(Lote, AGroupGivenUpChangesNothing) {
  Tres t;
  {
    platform::Lote lote;
    ASSERT_TRUE(t.Llena(&lote));
  }
  t.ExpectViejos("given up");
  t.ExpectSinRestos("given up");
}

TEST(Lote, StagedBytesCanBeReadBack) {
  Tres t;
  platform::Lote lote;
  ASSERT_TRUE(t.Llena(&lote));
  for (size_t i = 0; i < lote.Cuantos(); ++i) {
    const int fd = lote.Entrada(i).AbrePreparado();
    ASSERT_GE(fd, 0) << i;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)).substr(1), " new\n") << i;
  }
  EXPECT_EQ(lote.Busca(lote.Entrada(2).IdCarpeta(), "c.ini"), 2);
  EXPECT_EQ(lote.Busca(lote.Entrada(2).IdCarpeta(), "d.ini"), -1);
}

// Whatever call of the commit fails, every file is old again after it, and
// nothing is left beside them; a commit that meets no failure is whole.
TEST(Lote, ACommitFailingAtAnyCallPutsEveryFileBack) {
  for (const TipoFallo& tipo : TiposFallo()) {
    if (tipo.memoria) continue;
    for (long k = 1;; ++k) {
      Tres t;
      const std::string que = tipo.nombre + " #" + std::to_string(k);
      platform::Lote lote;
      ASSERT_TRUE(t.Llena(&lote)) << que;
      bool bien;
      {
        FalloPrueba fallo(tipo, k);
        bien = lote.Confirma(true);
      }
      if (bien) {
        t.ExpectNuevos(que);
        t.ExpectSinRestos(que);
        break;
      }
      EXPECT_TRUE(lote.Quedan().empty()) << que << ": " << lote.Quedan()[0];
      EXPECT_NE(lote.Error().numero, 0) << que;
      t.ExpectViejos(que);
      t.ExpectSinRestos(que);
      ASSERT_LT(k, 100) << que;
    }
  }
}

// Whatever call or allocation of the staging fails (the opens, writes and
// closes of the saves, their folders shared), the group given up leaves
// every file old and nothing beside them.
TEST(Lote, StagingFailingAtAnyCallLeavesEveryFileOld) {
  for (const TipoFallo& tipo : TiposFallo()) {
    for (long k = 1;; ++k) {
      Tres t;
      const std::string que = tipo.nombre + " #" + std::to_string(k);
      bool llena;
      long llamadas;
      {
        platform::Lote lote;
        {
          FalloPrueba fallo(tipo, k);
          llena = t.Llena(&lote);
          llamadas = LlamadasDe(tipo);
        }
        if (llena && llamadas < k) {
          ASSERT_TRUE(lote.Confirma(false)) << que;
          t.ExpectNuevos(que);
          t.ExpectSinRestos(que);
          break;
        }
      }
      t.ExpectViejos(que);
      t.ExpectSinRestos(que);
      ASSERT_LT(k, 200) << que;
    }
  }
}

// The third save fails (its target was replaced since it was staged) and
// the rollback of the second (its exchange of names) fails too: the note
// names that file and where its old version is, which is left in place;
// the first is put back.
TEST(Lote, ARollbackThatFailsSaysWhatIsLeft) {
  DirectorioPrueba dir("varnek_lote");
  std::vector<std::string> rutas;
  for (const char* n : {"uno", "dos", "tres"}) {
    rutas.push_back(dir.Escribe(n, std::string(n) + " old\n"));
  }
  auto propio = std::make_unique<platform::Lote>();
  platform::Lote& lote = *propio;
  for (const std::string& r : rutas) {
    ASSERT_TRUE(lote.Agrega(Preparado(r, "new\n")));
  }
  const std::string otro = dir.Escribe("otro", "tres other\n");
  ASSERT_EQ(std::rename(otro.c_str(), rutas[2].c_str()), 0);
  {
    // The commits of uno and dos, then the rollback of dos.
    platform::FalloPlaneado plan(platform::Llamada::kRenombra, 3);
    EXPECT_FALSE(lote.Confirma(true));
  }
  EXPECT_EQ(lote.Fallido(), 2);
  ASSERT_EQ(lote.Quedan().size(), 1u);
  const std::string& nota = lote.Quedan()[0];
  EXPECT_NE(nota.find(rutas[1] + " is left new; its old version is .dos"),
            std::string::npos)
      << nota;
  EXPECT_EQ(dir.Lee("uno"), "uno old\n");
  EXPECT_EQ(dir.Lee("dos"), "new\n");
  EXPECT_EQ(dir.Lee("tres"), "tres other\n");
  // The old version named is there, whole.
  const size_t desde = nota.find(".dos");
  const std::string viejo = nota.substr(desde, nota.find(' ', desde) - desde);
  EXPECT_EQ(dir.Lee(viejo), "dos old\n");
  // Nor does the group's end remove it.
  propio.reset();
  EXPECT_EQ(dir.Lee(viejo), "dos old\n");
}

// Staged saves into one folder hold one descriptor between them, however
// many they are; an in-place one holds its unnamed file too.
TEST(Lote, StagedSavesHoldOneDescriptorPerFolder) {
  DirectorioPrueba dir("varnek_lote");
  platform::Lote lote;
  const int antes = Descriptores();
  for (int i = 0; i < 200; ++i) {
    const std::string r = dir.Escribe("f" + std::to_string(i), "old\n");
    ASSERT_TRUE(lote.Agrega(Preparado(r, "new\n")));
  }
  EXPECT_EQ(Descriptores(), antes + 1);
  ASSERT_TRUE(lote.Confirma(true));
  EXPECT_EQ(dir.Lee("f199"), "new\n");
}

// A second save of the same target replaces the first one's staged bytes.
TEST(Lote, ASaveReplacedLeavesOnlyTheLastOne) {
  DirectorioPrueba dir("varnek_lote");
  const std::string r = dir.Escribe("f", "old\n");
  {
    platform::Lote lote;
    ASSERT_TRUE(lote.Agrega(Preparado(r, "first\n")));
    auto e = Preparado(r, "second\n");
    ASSERT_NE(e, nullptr);
    const long i = lote.Busca(e->IdCarpeta(), e->Nombre());
    ASSERT_EQ(i, 0);
    ASSERT_TRUE(lote.Reemplaza(size_t(i), std::move(e)));
    ASSERT_TRUE(lote.Confirma(false));
  }
  EXPECT_EQ(dir.Lee("f"), "second\n");
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"f"});
}

// A target the group would have to write in place and could not put back
// (a FIFO, no regular file) is refused when it is staged, untouched.
TEST(Lote, AnInPlaceTargetThatCannotBePutBackIsRefused) {
  DirectorioPrueba dir("varnek_lote");
  const std::string r = dir.Ruta("fifo");
  ASSERT_EQ(::mkfifo(r.c_str(), 0600), 0);
  platform::Escritor e;
  e.Escalona();
  EXPECT_FALSE(e.Abre(r));
  EXPECT_NE(e.Error().Texto().find("could not put it back"), std::string::npos)
      << e.Error().Texto();
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"fifo"});
}

}  // namespace
