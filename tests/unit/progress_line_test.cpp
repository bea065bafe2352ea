// The live progress line: what it draws and erases, and when, on a clock
// of the test's own; and the edits and loads that tell it, which must do
// exactly what they do untold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "edited_file/coincidencia.h"
#include "edited_file/fichedit.h"
#include "output/progreso.h"

namespace {

constexpr int64_t kMs = 1000000;

// A progreso writing into a string, on a clock the test moves.
class Linea : public ::testing::Test {
 protected:
  void SetUp() override {
    destino_ = open_memstream(&datos_, &largo_);
    ASSERT_NE(destino_, nullptr);
    p.reloj = [this] { return ahora; };
    p.Activa(destino_, 100);
  }
  void TearDown() override {
    std::fclose(destino_);
    std::free(datos_);
  }
  // What was written since the last call.
  std::string Escrito() {
    std::fflush(destino_);
    std::string t(datos_, largo_);
    std::string nuevo = t.substr(leido_);
    leido_ = t.size();
    return nuevo;
  }

  progreso p;
  int64_t ahora = 1000 * kMs;

 private:
  FILE* destino_ = nullptr;
  char* datos_ = nullptr;
  size_t largo_ = 0;
  size_t leido_ = 0;
};

TEST_F(Linea, ABatchShowsAfterHalfASecondAndIsErasedAtItsEnd) {
  p.Tanda(0, 100);
  ahora += 400 * kMs;
  p.Tanda(40, 100);
  EXPECT_EQ(Escrito(), "");  // too soon: nothing shows
  ahora += 100 * kMs;
  p.Tanda(50, 100);
  EXPECT_EQ(Escrito(),
            "\rvarnek: 50 of 100 files, 100 files/s, 1 s left\x1b[K");
  // A few times a second, however often it is told.
  ahora += 100 * kMs;
  p.Tanda(60, 100);
  EXPECT_EQ(Escrito(), "");
  ahora += 100 * kMs;
  p.Tanda(70, 100);
  EXPECT_EQ(Escrito(),
            "\rvarnek: 70 of 100 files, 100 files/s, 0 s left\x1b[K");
  p.FinTanda();
  EXPECT_EQ(Escrito(), "\r\x1b[K");
  p.FinTanda();
  EXPECT_EQ(Escrito(), "");
}

TEST_F(Linea, AStepShowsItsBytesAndRate) {
  const int64_t mib = 1 << 20;
  p.Bytes("LOAD big.log", 0, 1024 * mib);
  ahora += 1000 * kMs;
  p.Bytes("LOAD big.log", 256 * mib, 1024 * mib);
  EXPECT_EQ(Escrito(),
            "\rvarnek: LOAD big.log: 256.0 MiB of 1.0 GiB, 256.0 MiB/s, 3 s "
            "left\x1b[K");
  // A step that ends before half a second shows nothing, even in a batch.
  p.FinPaso();
  EXPECT_EQ(Escrito(), "\r\x1b[K");
  p.Bytes("SAVE big.log", 10, 20);
  p.FinPaso();
  EXPECT_EQ(Escrito(), "");
}

TEST_F(Linea, AStepInABatchLeavesTheBatchsPartWhenItEnds) {
  p.Tanda(3, 9);
  ahora += 500 * kMs;
  p.Bytes("SAVEEACH a.ini", 5, 0);
  EXPECT_EQ(Escrito(), "\rvarnek: 3 of 9 files, 6 files/s, 1 s left\x1b[K");
  ahora += 500 * kMs;
  p.Bytes("SAVEEACH a.ini", 2048, 0);
  EXPECT_EQ(Escrito(),
            "\rvarnek: 3 of 9 files, 3 files/s, 2 s left; SAVEEACH a.ini: "
            "2.0 KiB, 4.0 KiB/s\x1b[K");
  p.FinPaso();
  EXPECT_EQ(Escrito(), "\rvarnek: 3 of 9 files, 3 files/s, 2 s left\x1b[K");
}

TEST_F(Linea, OtherOutputErasesItAndARowOfDotsKeepsItsPlace) {
  p.Tanda(0, 10);
  ahora += 600 * kMs;
  p.Tanda(1, 10);
  Escrito();
  p.Borra();
  EXPECT_EQ(Escrito(), "\r\x1b[K");
  p.Borra();
  EXPECT_EQ(Escrito(), "");
  // Three dots are out: the line goes below them, and the cursor back to
  // the row's end.
  p.Columna(3);
  ahora += 300 * kMs;
  p.Tanda(2, 10);
  EXPECT_EQ(Escrito(),
            "\n\rvarnek: 2 of 10 files, 2 files/s, 4 s left\x1b[K\x1b[A\r"
            "\x1b[3C");
  p.Borra();
  EXPECT_EQ(Escrito(), "\n\r\x1b[K\x1b[A\r\x1b[3C");
}

TEST_F(Linea, NeverWiderThanTheTerminal) {
  p.Bytes(std::string(150, 'x'), 1, 0);
  ahora += 600 * kMs;
  p.Bytes(std::string(150, 'x'), 2, 0);
  // \r, 99 columns of 100, ESC [ K
  EXPECT_EQ(Escrito(), "\r" + ("varnek: " + std::string(91, 'x')) + "\x1b[K");
}

TEST_F(Linea, InactiveItWritesNothing) {
  p.Activa(nullptr, 0);
  p.Tanda(1, 2);
  ahora += 600 * kMs;
  p.Tanda(2, 2);
  p.Bytes("LOAD x", 1, 2);
  p.Borra();
  p.FinPaso();
  EXPECT_FALSE(p.Activo());
  EXPECT_EQ(Escrito(), "");
}

// A text of `n` bytes of lines "key=value" with `patron` at chosen places,
// some across the points where a watched search tells its progress.
std::string Texto(int64_t n, const std::string& patron,
                  const std::vector<int64_t>& en) {
  std::string t;
  while (int64_t(t.size()) < n) t += "key=value\n";
  t.resize(size_t(n));
  for (int64_t i : en) t.replace(size_t(i), patron.size(), patron);
  return t;
}

TEST(AvanceBusqueda, FindsWhatAnUnwatchedSearchFinds) {
  const int64_t trozo = buscador::kTrozoAvance;
  const std::string patron = "NEEDLE";
  // At the start, just before, across and just after a point, and at the
  // very end.
  const int64_t n = 2 * trozo + 100;
  const std::string t = Texto(
      n, patron,
      {0, n - trozo - 6, n - trozo - 3, n - trozo, n - 2 * trozo - 1, n - 6});
  const char* fin = t.data() + t.size();
  std::vector<int64_t> quedan;
  const avance_busqueda avance = [&](int64_t q) { quedan.push_back(q); };
  for (int64_t cupo : {int64_t(1), int64_t(2), int64_t(256)}) {
    SCOPED_TRACE(cupo);
    for (bool exacto : {true, false}) {
      const buscador solo(patron.data(), 6, exacto, fin);
      const buscador visto(patron.data(), 6, exacto, fin, &avance);
      std::vector<const char*> a(static_cast<size_t>(cupo)),
          b(static_cast<size_t>(cupo));
      const char* desde = t.data();
      for (;;) {
        const int64_t na = solo.Varias(desde, a.data(), cupo);
        const int64_t nb = visto.Varias(desde, b.data(), cupo);
        ASSERT_EQ(na, nb);
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + na, b.begin()));
        if (na < cupo) break;
        desde = a[size_t(na - 1)] + 6;
      }
    }
  }
  // Told as the walks pass the points, always of what is left.
  ASSERT_FALSE(quedan.empty());
  for (int64_t q : quedan) {
    EXPECT_GE(q, 0);
    EXPECT_LT(q, n);
  }
}

TEST(AvanceEdicion, ASubstitutionToldDoesWhatOneUntoldDoes) {
  const int64_t trozo = buscador::kTrozoAvance;
  const std::string t = Texto(trozo + trozo / 2, "value", {});
  for (const char* nuevo : {"v", "a longer value"}) {
    SCOPED_TRACE(nuevo);
    fichedit solo, visto;
    ASSERT_EQ(solo.CargaMemoria(t.data(), int64_t(t.size())), 1);
    ASSERT_EQ(visto.CargaMemoria(t.data(), int64_t(t.size())), 1);
    std::vector<std::pair<int64_t, int64_t>> dicho;
    visto.avance = [&](int64_t hecho, int64_t total) {
      dicho.emplace_back(hecho, total);
    };
    ASSERT_EQ(solo.Substituye("value", nuevo, 0), 1);
    ASSERT_EQ(visto.Substituye("value", nuevo, 0), 1);
    ASSERT_EQ(std::string(visto.texto, size_t(visto.largo)),
              std::string(solo.texto, size_t(solo.largo)));
    // Bytes of all the passes, only forward, within the total.
    ASSERT_FALSE(dicho.empty());
    const int64_t pasadas = std::string(nuevo).size() <= 5 ? 1 : 2;
    for (size_t i = 0; i < dicho.size(); ++i) {
      EXPECT_EQ(dicho[i].second, pasadas * int64_t(t.size()));
      EXPECT_LE(dicho[i].first, dicho[i].second);
      if (i > 0) {
        EXPECT_GE(dicho[i].first, dicho[i - 1].first);
      }
    }
    EXPECT_GT(dicho.back().first, (pasadas - 1) * int64_t(t.size()));
  }
}

}  // namespace
