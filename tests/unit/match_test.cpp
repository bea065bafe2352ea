// The two line match rules and the fixed-text search under them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "edited_file/coincidencia.h"
#include "platform/ascii.h"

namespace {

const char* Nombre(alcance m) {
  switch (m) {
    case alcance::kInicio:
      return "begins";
    case alcance::kEntera:
      return "whole";
    case alcance::kContiene:
      return "contains";
  }
  return "?";
}

struct CasoRegla {
  const char* patron;
  alcance m;
  bool exacto;
  const char* linea;
  bool coincide;
};

TEST(MatchRules, SingleLines) {
  const CasoRegla casos[] = {
      // Line start: a prefix of the pattern's length, ASCII case folded.
      {"files", alcance::kInicio, false, "Files=30", true},
      {"FILES", alcance::kInicio, false, "files", true},
      {"files", alcance::kInicio, false, "  files=30", false},
      {"files", alcance::kInicio, false, "file", false},
      {"files", alcance::kInicio, true, "Files=30", false},
      {"Files", alcance::kInicio, true, "Files=30", true},
      // Whole line.
      {"ab", alcance::kEntera, false, "AB", true},
      {"ab", alcance::kEntera, false, "abc", false},
      {"ab", alcance::kEntera, true, "aB", false},
      {"ab", alcance::kEntera, true, "ab", true},
      // Contains.
      {"dos", alcance::kContiene, false, "Shell=DOS", true},
      {"dos", alcance::kContiene, true, "Shell=DOS", false},
      {"=3", alcance::kContiene, false, "a=3", true},
      {"abc", alcance::kContiene, false, "ab", false},
      // An empty pattern begins and occurs everywhere, and is the empty
      // line only.
      {"", alcance::kInicio, false, "x", true},
      {"", alcance::kInicio, true, "", true},
      {"", alcance::kContiene, true, "x", true},
      {"", alcance::kEntera, false, "", true},
      {"", alcance::kEntera, false, " ", false},
      // Bytes above 127 never fold: E-acute upper (C9) and lower (E9).
      {"\xe9t", alcance::kInicio, false, "\xc9t", false},
      {"\xe9t", alcance::kInicio, false, "\xe9T", true},
      {"\xe9", alcance::kContiene, false, "x\xc9", false},
      {"\xe9", alcance::kEntera, true, "\xe9", true},
      // No line holds an LF.
      {"a\nb", alcance::kContiene, false, "a", false},
  };
  for (const CasoRegla& c : casos) {
    regla r(c.patron, c.m, c.exacto);
    EXPECT_EQ(r.Coincide(c.linea, static_cast<int64_t>(std::strlen(c.linea))),
              c.coincide)
        << Nombre(c.m) << (c.exacto ? " exact" : "") << " \"" << c.patron
        << "\" in \"" << c.linea << '"';
  }
}

// The lines of a non-empty text as offset and length.
std::vector<std::pair<int64_t, int64_t>> Lineas(const std::string& t) {
  std::vector<std::pair<int64_t, int64_t>> v;
  size_t p = 0;
  while (p < t.size()) {
    size_t lf = t.find('\n', p);
    if (lf == std::string::npos) lf = t.size();
    v.emplace_back(p, lf - p);
    p = lf + 1;
  }
  return v;
}

// Walking a text with Proxima picks exactly the lines Coincide accepts.
TEST(MatchRules, WalkPicksTheSameLinesAsSingleMatches) {
  const std::string textos[] = {
      "a",          "a\n",
      "\n\nab\n",   "Abc\nabc\n  abc\nxabc\nab\n\xc9t\n\xe9t\nAB",
      "x\n\nx\n\n", "abab ab\nba\nabAB\n\n",
  };
  const char* patrones[] = {"", "ab", "AB", "abc", "\xe9t", "b\na", "t", "b"};
  const alcance modos[] = {alcance::kInicio, alcance::kEntera,
                           alcance::kContiene};
  for (const std::string& t : textos) {
    for (const char* p : patrones) {
      for (alcance m : modos) {
        for (bool exacto : {false, true}) {
          regla sola(p, m, exacto);
          std::vector<std::pair<int64_t, int64_t>> esperado, hallado;
          for (auto [o, n] : Lineas(t)) {
            if (sola.Coincide(t.data() + o, n)) esperado.emplace_back(o, n);
          }
          regla r(p, m, exacto, t.data(), t.data() + t.size());
          const char* desde = t.data();
          const char* fin = t.data() + t.size();
          while (desde < fin) {
            const char* fl;
            const char* i = r.Proxima(desde, &fl);
            if (i == nullptr) break;
            hallado.emplace_back(i - t.data(), fl - i);
            desde = fl < fin ? fl + 1 : fin;
          }
          EXPECT_EQ(hallado, esperado) << Nombre(m) << (exacto ? " exact" : "")
                                       << " \"" << p << "\" in \"" << t << '"';
        }
      }
    }
  }
}

// Non-overlapping occurrences, left to right, by the plain definition.
std::vector<int64_t> Ocurrencias(const std::string& t, const std::string& p,
                                 bool exacto) {
  std::vector<int64_t> v;
  for (size_t i = 0; i + p.size() <= t.size();) {
    bool igual =
        exacto ? t.compare(i, p.size(), p) == 0
               : platform::IgualSinCasoN(t.data() + i, p.data(), p.size());
    if (igual) {
      v.push_back(static_cast<int64_t>(i));
      i += p.size();
    } else {
      ++i;
    }
  }
  return v;
}

// A text of several folding blocks, so that occurrences lie across the
// borders where the case-blind search refills its folded copy.
TEST(FixedTextSearch, AgreesWithPlainSearchOverLargeText) {
  std::mt19937 azar(7);
  const char letras[] = "aAbB\n=\xc1";
  std::string t(700 * 1024, ' ');
  for (char& c : t) c = letras[azar() % (sizeof letras - 1)];
  std::string largo(300, 'a');
  for (size_t i = 0; i < largo.size(); i += 3) largo[i] = 'B';
  // Plant the long pattern in mixed case around each block border.
  for (size_t borde = 256 * 1024; borde < t.size(); borde += 256 * 1024) {
    std::string plantado = largo;
    plantado[1] = 'A';
    t.replace(borde - 150, plantado.size(), plantado);
  }
  const std::string patrones[] = {"ab", "a", "AbA", "=\xc1", "=", largo};
  for (const std::string& p : patrones) {
    for (bool exacto : {false, true}) {
      buscador b(p.data(), static_cast<int64_t>(p.size()), exacto,
                 t.data() + t.size());
      std::vector<int64_t> hallado;
      const char* desde = t.data();
      while (const char* h = b.Busca(desde)) {
        hallado.push_back(h - t.data());
        desde = h + p.size();
      }
      EXPECT_EQ(hallado, Ocurrencias(t, p, exacto))
          << "pattern of " << p.size() << " bytes" << (exacto ? " exact" : "");
    }
  }
}

// Short texts of every length around the widths the search tests at once,
// each in a block of exactly its size (so a read past the end shows under
// AddressSanitizer), with bytes that differ from letters only in the 0x20
// bit ('@' and '`', '[' and '{', 0xC1 and 0xE1), which must never match.
TEST(FixedTextSearch, AgreesWithPlainSearchOnEveryShortLength) {
  std::mt19937 azar(11);
  const char bytes[] = "aA@`[{\xc1\xe1zZ:\n";
  const std::string patrones[] = {
      "a",  "A",   "@",   "[",   "\xc1",       "az",
      "A`", "aza", "Z:a", "{a[", "aaaaaaaaaa", "zAz@zAz@zAz@zAz@z"};
  for (int n = 0; n <= 100; ++n) {
    for (int vuelta = 0; vuelta < 20; ++vuelta) {
      std::string t(static_cast<size_t>(n), ' ');
      for (char& c : t) c = bytes[azar() % (sizeof bytes - 1)];
      auto bloque =
          std::make_unique<char[]>(static_cast<size_t>(n > 0 ? n : 1));
      std::memcpy(bloque.get(), t.data(), t.size());
      const char* ini = bloque.get();
      for (const std::string& p : patrones) {
        for (bool exacto : {false, true}) {
          buscador b(p.data(), static_cast<int64_t>(p.size()), exacto, ini + n);
          std::vector<int64_t> hallado;
          const char* desde = ini;
          while (const char* h = b.Busca(desde)) {
            hallado.push_back(h - ini);
            desde = h + p.size();
          }
          EXPECT_EQ(hallado, Ocurrencias(t, p, exacto))
              << '"' << p << "\" in \"" << t << '"' << (exacto ? " exact" : "");
        }
      }
    }
  }
}

TEST(FixedTextSearch, ExactCaseKeepsLettersApart) {
  const std::string t = "Shell=DOS dos Dos";
  buscador exacto("dos", 3, true, t.data() + t.size());
  buscador plegado("dos", 3, false, t.data() + t.size());
  EXPECT_EQ(exacto.Busca(t.data()) - t.data(), 10);
  EXPECT_EQ(plegado.Busca(t.data()) - t.data(), 6);
  EXPECT_EQ(plegado.Busca(t.data() + 7) - t.data(), 10);
  EXPECT_EQ(exacto.Busca(t.data() + 11), nullptr);
}

TEST(MatchRules, NeighbourLinesCompareWhole) {
  EXPECT_TRUE(MismaLinea("New", 3, "nEW", 3, false));
  EXPECT_FALSE(MismaLinea("New", 3, "nEW", 3, true));
  EXPECT_FALSE(MismaLinea("New", 3, "News", 4, false));
  EXPECT_TRUE(MismaLinea("", 0, "", 0, true));
  EXPECT_FALSE(MismaLinea("\xc9", 1, "\xe9", 1, false));
}

}  // namespace
