/*
 * Checks the clcifrado cipher in both directions, and the keyword and word tables that are
 * deciphered with it. Texts are enciphered either with one key passed in the call or with the keys
 * added to the object beforehand, then compared with known values or turned back. Strings the
 * cipher allocates go through Own, which frees them. The table test prepares the shared kripto
 * tables before reading them, while the last test searches the bytes of the built executable for
 * words that must not stand there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "cipher/clcifrado.h"
#include "cipher/tablas_cifradas.h"
#include "command_file/tablas.h"
#include "driver/globales.h"

namespace {

const unsigned char* U(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

// Takes ownership of `p`: the text is copied first and then freed, so the caller must not use the
// pointer again. A null yields "(null)", which makes a comparison fail instead of crashing.
std::string Own(char* p) {
  std::string s = p ? p : "(null)";
  std::free(p);
  return s;
}

// Everything a function wrote to a FILE*, as a string.
template <typename F>
std::string Captured(F f) {
  FILE* tmp = std::tmpfile();
  f(tmp);
  std::fflush(tmp);
  // A stream that was written to must be repositioned before it is read.
  std::rewind(tmp);
  std::string out;
  // `c` is an int so that a byte of 255 is not mistaken for EOF.
  for (int c; (c = std::fgetc(tmp)) != EOF;) out += char(c);
  std::fclose(tmp);
  return out;
}

clcifrado TwoKeys(const char* a, const char* b) {
  clcifrado k;
  k.IncluirClave(U(a));
  k.IncluirClave(U(b));
  return k;
}

TEST(Cipher, RoundTripKeepsControlCharacters) {
  clcifrado k = TwoKeys("Vk3nT8qLw2Rx", "pD7mZ4sHc9J");
  const char* plain = "Hello, world {}|\n\tline two\n\nend";
  std::string enc = Own(k.Cifrado(U(plain)));
  EXPECT_NE(enc, plain);
  ASSERT_EQ(enc.size(), std::strlen(plain));
  for (size_t i = 0; plain[i] != 0; ++i) {
    if (static_cast<unsigned char>(plain[i]) < 32) {
      EXPECT_EQ(enc[i], plain[i]) << i;
    } else {
      // Enciphered characters stay within 32 to 125, so they can never turn into a control
      // character and be taken for the end of a run.
      EXPECT_GE(enc[i], 32) << i;
      EXPECT_LE(enc[i], 125) << i;
    }
  }
  EXPECT_EQ(Own(k.Descifrado(enc.c_str())), plain);
}

TEST(Cipher, EachRunStartsTheKeysAfresh) {
  clcifrado k = TwoKeys("Vk3nT8qLw2Rx", "pD7mZ4sHc9J");
  std::string enc = Own(k.Cifrado(U("same run\nsame run")));
  // The newline at index 8 parts the runs, so the second one starts at 9; equal halves mean the
  // keys began again there.
  EXPECT_EQ(enc.substr(0, 8), enc.substr(9, 8));
  EXPECT_NE(enc.substr(0, 8), "same run");
}

TEST(Cipher, KeyOrderDoesNotMatter) {
  clcifrado ab = TwoKeys("Vk3nT8qLw2Rx", "pD7mZ4sHc9J");
  clcifrado ba = TwoKeys("pD7mZ4sHc9J", "Vk3nT8qLw2Rx");
  const char* plain = "INSBEFORECONTAINING and more text";
  EXPECT_EQ(Own(ab.Cifrado(U(plain))), Own(ba.Cifrado(U(plain))));
}

TEST(Cipher, OneKeyKnownValuesAndSpaceKey) {
  clcifrado k;
  unsigned char out[8];
  // 'A' (value 33) moved by 'B' (value 34) gives 99 'c'; '}' (93) wraps to 'A'.
  k.Cifrado(U("A}"), out, U("B"));
  // Values count from the blank, 32, and wrap at 94: 33 + 34 = 67 is character 99, and 93 + 34 =
  // 127 less 94 is 33, 'A' again.
  EXPECT_STREQ(reinterpret_cast<char*>(out), "cA");
  // Source and destination are the same buffer, so deciphering must work in place.
  k.Descifrado(out, out, U("B"));
  EXPECT_STREQ(reinterpret_cast<char*>(out), "A}");
  k.Cifrado(U("xyz"), out, U(" "));  // a blank key character moves nothing
  EXPECT_STREQ(reinterpret_cast<char*>(out), "xyz");
}

TEST(Cipher, EmptyAndControlOnlyTexts) {
  clcifrado k = TwoKeys("Vk3nT8qLw2Rx", "pD7mZ4sHc9J");
  EXPECT_EQ(Own(k.Cifrado(U(""))), "");
  EXPECT_EQ(Own(k.Cifrado(U("\n\t\n"))), "\n\t\n");
}

TEST(Cipher, RunsLongerThan255AreHandledWhole) {
  clcifrado k = TwoKeys("Vk3nT8qLw2Rx", "pD7mZ4sHc9J");
  // With no control character in it, the text is a single run of 1000, more than a one-byte
  // counter could hold.
  std::string plain(1000, 'q');
  std::string enc = Own(k.Cifrado(U(plain.c_str())));
  ASSERT_EQ(enc.size(), plain.size());
  EXPECT_EQ(Own(k.Descifrado(enc.c_str())), plain);
}

TEST(Cipher, KeyListRefusesEmptyAndSixthKey) {
  clcifrado k;
  // 0 means refused; a key taken yields the new number of keys, and a refusal leaves nclaves as it
  // was.
  EXPECT_EQ(k.IncluirClave(U("")), 0);
  EXPECT_EQ(k.nclaves, 0);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(k.IncluirClave(U("key")), i);
  EXPECT_EQ(k.IncluirClave(U("sixth")), 0);
  EXPECT_EQ(k.nclaves, 5);
}

TEST(Cipher, NoKeysLeavesRunsUnchanged) {
  clcifrado k;
  EXPECT_EQ(Own(k.Cifrado(U("plain"))), "plain");
}

TEST(Cipher, ImprimeEscapes) {
  clcifrado k;
  std::string out =
      Captured([&](FILE* f) { k.Imprime("a\"b\\c\b\t\n\v\f\rz", f); });
  EXPECT_EQ(out, "a\\\"b\\\\c\\b\\t\\n\\v\\f\\rz");
}

TEST(Cipher, PresentacionPrintsDefinitionAndComment) {
  clcifrado k;
  k.IncluirClave(U("B"));
  std::string out = Captured(
      [&](FILE* f) { k.PresentacionDefineCCifrado(U("A\n"), "TXT", f); });
  // The definition carries the enciphered text, the remark below it the plain one, both with the
  // newline escaped.
  EXPECT_EQ(out, "#define TXT \"c\\n\"\n//      TXT \"A\\n\"\n");
}

// The index of the first keyword of `codigo` in stcodi, wherever the list
// puts it; kNumPalabrasClave when it has none.
int Primera(int16_t codigo) {
  // The bound is tested before codi is read, so an unknown code ends the search without reading
  // past the table. Callers must check the result before using it as an index.
  int i = 0;
  while (i < kNumPalabrasClave && codi[i] != codigo) ++i;
  return i;
}

TEST(Tables, DecipherToTheCommandLanguage) {
  PreparaTablas(kripto);
  PreparaTablas(kripto);  // a second call must not decipher again
  EXPECT_STREQ(stcodi[0], "SAVE");
  const int antes = Primera(kCodAntesContiene);
  ASSERT_LT(antes, kNumPalabrasClave);
  EXPECT_STREQ(stcodi[antes], "INSBEFORECONTAINING");
  EXPECT_EQ(codi[antes], 510);
  const int fin = Primera(kCodFin);
  // Leaves room for the synonym too, since the entry after the first keyword is read below.
  ASSERT_LT(fin + 1, kNumPalabrasClave);
  EXPECT_STREQ(stcodi[fin], "END");
  EXPECT_STREQ(stcodi[fin + 1], "EXIT");
  EXPECT_STREQ(staux[kPalMayusculas], "CASE");
  // Offsets from a role reach the words listed right after it, so moving those words in the list
  // breaks these checks.
  EXPECT_STREQ(staux[kPalSinRepetir + 1], "NOREPEAT");
  EXPECT_STREQ(staux[kPalEntera + 2], "FULLLINE");
  EXPECT_STREQ(staux[kPalReemplazo], "WITH");
  EXPECT_STREQ(staux[kPalInsercion + 1], "TEXT");
  EXPECT_STREQ(staux[kPalExito], " OK");
  EXPECT_STREQ(staux[kPalFallo], " FAILED");
  EXPECT_STREQ(staux[3], "");
}

// The executable must not hold the command language or its texts in plain.
TEST(Tables, BinaryHoldsNoPlainWords) {
  std::ifstream in(VARNEK_BINARY, std::ios::binary);
  ASSERT_TRUE(in) << VARNEK_BINARY;
  std::string image((std::istreambuf_iterator<char>(in)), {});
  // An image read empty or cut short would pass every search below without proving anything.
  ASSERT_GT(image.size(), 10000u);
  for (const char* word : {"INSBEFORECONTAINING", "DELSECTION", "ENDREPEAT",
                           "SETKEY", "NOREPEAT", "WHOLELINE", "MATCHCASE",
                           " FAILED", "Usage: varnek", "edits text and INI"}) {
    EXPECT_EQ(image.find(word), std::string::npos) << word;
  }
}

}  // namespace
