// The CR bytes taken out at load and put back at save, against the plain
// definition, on every short length around the 32-byte blocks the fast
// path works in, with CRs and LFs sparse, dense and in runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/finales.h"

namespace {

std::string SinRetornos(const std::string& t) {
  std::string r;
  for (char c : t) {
    if (c != '\r') r += c;
  }
  return r;
}

std::string ConRetornos(const std::string& t) {
  std::string r;
  for (char c : t) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

// Texts of every length up to 300 bytes (and a few long ones), drawn from
// alphabets in which CR and LF are rare, common or most of the bytes.
std::vector<std::string> Textos() {
  std::mt19937 azar(5);
  const std::string alfabetos[] = {
      "abcdefghijklmnopqrstuvwxyz\r\n", "ab\r\n", "\r\r\r\n", "\r", "\n", "xy"};
  std::vector<std::string> v;
  for (const std::string& a : alfabetos) {
    for (size_t n = 0; n <= 300; ++n) {
      std::string t(n, ' ');
      for (char& c : t) c = a[azar() % a.size()];
      v.push_back(t);
    }
    std::string largo(100000, ' ');
    for (char& c : largo) c = a[azar() % a.size()];
    v.push_back(largo);
  }
  return v;
}

TEST(LineEnds, CarriageReturnsTakenOut) {
  for (const std::string& t : Textos()) {
    // In place, and moved down by a byte-order mark's three bytes, in a
    // block of exactly the bytes involved.
    for (size_t delante : {0, 3}) {
      const size_t total = t.size() + delante;
      auto bloque = std::make_unique<char[]>(total > 0 ? total : 1);
      std::memcpy(bloque.get() + delante, t.data(), t.size());
      const int64_t n = platform::QuitaRetornos(
          bloque.get() + delante, int64_t(t.size()), bloque.get());
      EXPECT_EQ(std::string(bloque.get(), size_t(n)), SinRetornos(t))
          << "length " << t.size() << " moved by " << delante;
    }
  }
}

TEST(LineEnds, CarriageReturnsPutBack) {
  for (const std::string& t : Textos()) {
    auto fuente = std::make_unique<char[]>(t.size() > 0 ? t.size() : 1);
    std::memcpy(fuente.get(), t.data(), t.size());
    std::string destino(2 * t.size() + 32, '\0');
    const int64_t n =
        platform::PoneRetornos(fuente.get(), int64_t(t.size()), destino.data());
    EXPECT_EQ(destino.substr(0, size_t(n)), ConRetornos(t))
        << "length " << t.size();
  }
}

}  // namespace
