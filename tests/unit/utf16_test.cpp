// UTF-16 to UTF-8 and back: known encodings, random texts of every short
// length around the 16- and 32-unit blocks the ASCII fast paths take,
// pieces cut anywhere both ways, and every kind of input the codec must
// refuse; each
// through the plain loops and, where the processor has it, through AVX2.
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/procesador.h"
#include "tests/util/unicode.h"

namespace {

using platform::CodecUtf16;
using Orden = CodecUtf16::Orden;
using Defecto = CodecUtf16::Defecto;

// The paths to try: the plain loops, and AVX2 where it runs.
std::vector<bool> Caminos() {
  std::vector<bool> v{false};
  if (platform::HayAvx2()) v.push_back(true);
  return v;
}

// The UTF-16 encoding of a code point, written out from its definition.
std::string Utf16De(char32_t c, Orden orden) {
  std::vector<unsigned> unidades;
  if (c < 0x10000) {
    unidades.push_back(c);
  } else {
    unidades.push_back(0xD800 + ((c - 0x10000) >> 10));
    unidades.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  std::string r;
  for (unsigned u : unidades) {
    char alto = char(u >> 8), bajo = char(u & 0xFF);
    r += orden == Orden::kBig ? alto : bajo;
    r += orden == Orden::kBig ? bajo : alto;
  }
  return r;
}

// Decodes `s` whole (trozo 0) or in pieces of `trozo` bytes.
std::string Decodifica(const std::string& s, CodecUtf16* c, size_t trozo = 0) {
  std::string d(size_t(CodecUtf16::HuecoDecodificar(int64_t(s.size()))), '?');
  if (trozo == 0) {
    const int64_t n = c->Decodifica(s.data(), int64_t(s.size()), d.data());
    if (n < 0) return "<refused>";
    d.resize(size_t(n));
    return d;
  }
  std::string r;
  for (size_t i = 0; i < s.size(); i += trozo) {
    const size_t k = std::min(trozo, s.size() - i);
    std::string p(size_t(CodecUtf16::HuecoDecodificar(int64_t(k))), '?');
    const int64_t n = c->DecodificaTrozo(s.data() + i, int64_t(k), p.data());
    if (n < 0) return "<refused>";
    r.append(p, 0, size_t(n));
  }
  return c->TerminaDecodificacion() ? r : "<refused>";
}

// Encodes `s` in pieces of `trozo` bytes (the whole at once for 0).
std::string Codifica(const std::string& s, CodecUtf16* c, size_t trozo = 0) {
  if (trozo == 0) trozo = s.size() + 1;
  std::string r;
  for (size_t i = 0; i < s.size() || i == 0; i += trozo) {
    const size_t k = std::min(trozo, s.size() - i);
    std::string d(size_t(CodecUtf16::HuecoCodificar(int64_t(k))), '?');
    const int64_t n = c->Codifica(s.data() + i, int64_t(k), d.data());
    if (n < 0) return "<refused>";
    r.append(d, 0, size_t(n));
    if (s.empty()) break;
  }
  return c->Termina() ? r : "<refused>";
}

TEST(Utf16, ByteOrderMark) {
  Orden o = Orden::kBig;
  EXPECT_TRUE(CodecUtf16::LeeMarca("\xFF\xFE", 2, &o));
  EXPECT_EQ(o, Orden::kLittle);
  EXPECT_TRUE(CodecUtf16::LeeMarca("\xFE\xFF[\0", 4, &o));
  EXPECT_EQ(o, Orden::kBig);
  EXPECT_FALSE(CodecUtf16::LeeMarca("\xEF\xBB\xBF", 3, &o));
  EXPECT_FALSE(CodecUtf16::LeeMarca("\xFF\xFF", 2, &o));
  EXPECT_FALSE(CodecUtf16::LeeMarca("\xFF", 1, &o));
  EXPECT_FALSE(CodecUtf16::LeeMarca("", 0, &o));
  EXPECT_EQ(std::string(CodecUtf16(Orden::kLittle).Marca(), 2), "\xFF\xFE");
  EXPECT_EQ(std::string(CodecUtf16(Orden::kBig).Marca(), 2), "\xFE\xFF");
}

// Known encodings, at each end of every range of code points.
TEST(Utf16, KnownEncodings) {
  struct Caso {
    std::string utf8, le, be;
  };
  const Caso casos[] = {
      {"", "", ""},
      {"A", std::string("A\0", 2), std::string("\0A", 2)},
      {"\x7F", std::string("\x7F\0", 2), std::string("\0\x7F", 2)},
      {"\xC2\x80", std::string("\x80\0", 2), std::string("\0\x80", 2)},
      {"\xC3\xA9", std::string("\xE9\0", 2), std::string("\0\xE9", 2)},
      {"\xDF\xBF", "\xFF\x07", "\x07\xFF"},
      {"\xE0\xA0\x80", std::string("\0\x08", 2), std::string("\x08\0", 2)},
      {"\xE2\x82\xAC", "\xAC\x20", "\x20\xAC"},  // euro sign
      {"\xED\x9F\xBF", "\xFF\xD7", "\xD7\xFF"},  // below the surrogates
      {"\xEE\x80\x80", std::string("\0\xE0", 2), std::string("\xE0\0", 2)},
      {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"},  // a mark inside the text
      {"\xEF\xBF\xBF", "\xFF\xFF", "\xFF\xFF"},
      {"\xF0\x90\x80\x80", std::string("\0\xD8\0\xDC", 4),
       std::string("\xD8\0\xDC\0", 4)},
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\0\xDE", 4),
       std::string("\xD8\x3D\xDE\0", 4)},
      {"\xF4\x8F\xBF\xBF", "\xFF\xDB\xFF\xDF", "\xDB\xFF\xDF\xFF"},
      {std::string("a\0b", 3), std::string("a\0\0\0b\0", 6),
       std::string("\0a\0\0\0b", 6)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.utf8);
    for (bool avx2 : Caminos())
      for (Orden o : {Orden::kLittle, Orden::kBig}) {
        const std::string& bytes = o == Orden::kLittle ? c.le : c.be;
        CodecUtf16 dec(o, avx2), enc(o, avx2);
        EXPECT_EQ(Decodifica(bytes, &dec), c.utf8);
        EXPECT_EQ(Codifica(c.utf8, &enc), bytes);
      }
  }
}

// Random texts of ASCII with code points of every length mixed in, more
// or less often, so that blocks of ASCII, blocks with one other character
// and pairs across a block's end all occur.
TEST(Utf16, RandomTextsBothWays) {
  std::mt19937 azar(18);
  const char32_t otros[] = {0xE9,    0x7FF,    0x800,  0x20AC,  0xD7FF,
                            0xE000,  0xFFFD,   0xFFFF, 0x10000, 0x1F600,
                            0x2A6D6, 0x10FFFF, 0x0A,   0x0D};
  std::vector<size_t> largos;
  for (size_t n = 0; n <= 80; ++n) largos.push_back(n);
  largos.insert(largos.end(), {1000, 4099});
  for (int ritmo : {0, 2, 17, 100}) {
    for (size_t largo : largos) {
      std::string utf8, le, be;
      for (size_t i = 0; i < largo; ++i) {
        char32_t c = ritmo > 0 && azar() % ritmo == 0
                         ? otros[azar() % std::size(otros)]
                         : char32_t(0x20 + azar() % 0x5F);
        utf8 += Utf8DeCodigo(c);
        le += Utf16De(c, Orden::kLittle);
        be += Utf16De(c, Orden::kBig);
      }
      SCOPED_TRACE(testing::Message()
                   << "ritmo " << ritmo << " largo " << largo);
      for (bool avx2 : Caminos())
        for (Orden o : {Orden::kLittle, Orden::kBig}) {
          const std::string& bytes = o == Orden::kLittle ? le : be;
          for (size_t trozo : {0, 1, 2, 3, 5, 16, 17}) {
            CodecUtf16 dec(o, avx2);
            ASSERT_EQ(Decodifica(bytes, &dec, trozo), utf8)
                << "trozo " << trozo;
          }
          for (size_t trozo : {0, 1, 2, 3, 5, 16, 17}) {
            CodecUtf16 enc(o, avx2);
            ASSERT_EQ(Codifica(utf8, &enc, trozo), bytes) << "trozo " << trozo;
          }
          EXPECT_EQ(
              CodecUtf16::LargoCodificado(utf8.data(), int64_t(utf8.size())),
              int64_t(bytes.size()));
        }
    }
  }
}

// Every way a UTF-16 text can be broken, in the middle of a long ASCII run
// too, where the fast path must notice it; the offset names the fault.
TEST(Utf16, DecodingRefusals) {
  struct Caso {
    const char* nombre;
    std::string bytes;  // little-endian
    Defecto defecto;
    int64_t posicion;
  };
  std::string run;  // 40 units of "a"
  for (int i = 0; i < 40; ++i) run += std::string("a\0", 2);
  const Caso casos[] = {
      {"one byte", "a", Defecto::kLargoImpar, 0},
      {"three bytes", std::string("a\0b", 3), Defecto::kLargoImpar, 2},
      {"odd after a long run", run + "x", Defecto::kLargoImpar, 80},
      {"high surrogate at the end", std::string("a\0\x3D\xD8", 4),
       Defecto::kSustitutoSuelto, 2},
      {"high surrogate before a letter",
       std::string("\x3D\xD8"
                   "a\0",
                   4),
       Defecto::kSustitutoSuelto, 0},
      {"two high surrogates", std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6),
       Defecto::kSustitutoSuelto, 0},
      {"low surrogate alone", std::string("\x00\xDE", 2),
       Defecto::kSustitutoSuelto, 0},
      {"pair in the wrong order", std::string("\x00\xDE\x3D\xD8", 4),
       Defecto::kSustitutoSuelto, 0},
      {"low surrogate inside a long run",
       run.substr(0, 50) + std::string("\x00\xDC", 2) + run,
       Defecto::kSustitutoSuelto, 50},
      {"high surrogate as the last unit of a block",
       run.substr(0, 30) + std::string("\xFF\xDB", 2) + run,
       Defecto::kSustitutoSuelto, 30},
  };
  for (const Caso& c : casos)
    for (bool avx2 : Caminos())
      for (size_t trozo : {0, 1, 3, 16}) {
        SCOPED_TRACE(testing::Message() << c.nombre << ", pieces of " << trozo);
        CodecUtf16 dec(Orden::kLittle, avx2);
        EXPECT_EQ(Decodifica(c.bytes, &dec, trozo), "<refused>");
        EXPECT_EQ(dec.defecto(), c.defecto);
        EXPECT_EQ(dec.posicion(), c.posicion);
        // The same fault in big-endian order.
        std::string be = c.bytes;
        for (size_t i = 0; i + 1 < be.size(); i += 2)
          std::swap(be[i], be[i + 1]);
        CodecUtf16 dec_be(Orden::kBig, avx2);
        EXPECT_EQ(Decodifica(be, &dec_be, trozo), "<refused>");
        EXPECT_EQ(dec_be.defecto(), c.defecto);
        EXPECT_EQ(dec_be.posicion(), c.posicion);
      }
}

// Text that is not UTF-8 cannot be written as UTF-16 and is refused, never
// replaced; also when the bad sequence is cut between two pieces.
TEST(Utf16, EncodingRefusals) {
  struct Caso {
    const char* nombre;
    std::string texto;
    Defecto defecto;
    int64_t posicion;
  };
  const std::string run(40, 'a');
  const Caso casos[] = {
      {"continuation byte alone", "a\x80", Defecto::kUtf8Invalido, 1},
      {"overlong NUL", "\xC0\x80", Defecto::kUtf8Invalido, 0},
      {"overlong two-byte", "\xC1\xBF", Defecto::kUtf8Invalido, 0},
      {"overlong three-byte", "\xE0\x9F\xBF", Defecto::kUtf8Invalido, 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", Defecto::kUtf8Invalido, 0},
      {"encoded high surrogate", "\xED\xA0\x80", Defecto::kUtf8Invalido, 0},
      {"encoded low surrogate", "\xED\xBF\xBF", Defecto::kUtf8Invalido, 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", Defecto::kUtf8Invalido, 0},
      {"lead byte F5", "\xF5\x80\x80\x80", Defecto::kUtf8Invalido, 0},
      {"byte FF", "\xFF", Defecto::kUtf8Invalido, 0},
      {"Latin-1 letter in a long run", run + "\xE9t\xE9" + run,
       Defecto::kUtf8Invalido, 40},
      {"sequence broken by a letter", "ab\xE2\x82z", Defecto::kUtf8Invalido, 2},
      {"text ends inside a sequence", "ab\xE2\x82", Defecto::kUtf8Cortado, 2},
      {"text ends after a lead byte", run + "\xF0", Defecto::kUtf8Cortado, 40},
  };
  for (const Caso& c : casos) {
    for (size_t trozo : {0, 1, 3}) {
      SCOPED_TRACE(testing::Message() << c.nombre << ", pieces of " << trozo);
      for (bool avx2 : Caminos())
        for (Orden o : {Orden::kLittle, Orden::kBig}) {
          CodecUtf16 enc(o, avx2);
          EXPECT_EQ(Codifica(c.texto, &enc, trozo), "<refused>");
          EXPECT_EQ(enc.defecto(), c.defecto);
          EXPECT_EQ(enc.posicion(), c.posicion);
        }
    }
  }
}

TEST(Utf16, StaysFailedAfterARefusal) {
  CodecUtf16 enc(Orden::kLittle);
  char d[64];
  EXPECT_EQ(enc.Codifica("\xFF", 1, d), -1);
  EXPECT_EQ(enc.Codifica("abc", 3, d), -1);
  EXPECT_FALSE(enc.Termina());
  EXPECT_EQ(enc.defecto(), Defecto::kUtf8Invalido);
}

}  // namespace
