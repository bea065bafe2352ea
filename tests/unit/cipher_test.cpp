#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cipher/clcifrado.h"

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

std::string Own(char* p) {
  std::string s = p ? p : "(null)";
  std::free(p);
  return s;
}

TEST(Cipher, RoundTripKeepsControlCharacters) {
  clcifrado k;
  ASSERT_EQ(k.IncluirClave(U("Vk3nT8qLw2Rx")), 1);
  ASSERT_EQ(k.IncluirClave(U("pD7mZ4sHc9J")), 2);
  const char* plain = "Hello, world {}|\n\tline two\n\nend";
  std::string enc = Own(k.Cifrado(U(plain)));
  EXPECT_NE(enc, plain);
  EXPECT_EQ(enc.size(), std::string(plain).size());
  for (size_t i = 0; plain[i] != 0; ++i) {
    if (static_cast<unsigned char>(plain[i]) < 32) {
      EXPECT_EQ(enc[i], plain[i]) << i;
    }
  }
  EXPECT_EQ(Own(k.Descifrado(enc.c_str())), plain);
}
}  // namespace
