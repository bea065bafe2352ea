#include "platform/utf16.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/procesador.h"

namespace platform {
namespace {

// Code units are taken from and put to bytes one at a time, so the code
// does not depend on the byte order of the machine; the compiler turns the
// pair of byte moves into one 16-bit move where it can.
template <bool kBig>
inline unsigned Unidad(const unsigned char* p) {
  return kBig ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

template <bool kBig>
inline void PonUnidad(unsigned u, char*& d) {
  d[kBig ? 0 : 1] = char(u >> 8);
  d[kBig ? 1 : 0] = char(u & 0xFF);
  d += 2;
}

constexpr int kBloque = 16;

// The ASCII blocks at the start of the u code units at s, each unit written
// as one byte at d (which moves on); yields the count of units taken.  The
// compiler vectorises these plain loops with the x86-64 baseline's 16-byte
// vectors; where the processor has AVX2, the loops after them take twice
// the block, which makes an ASCII text three times as fast.
template <bool kBig>
int64_t UnidadesAscii(const unsigned char* s, int64_t u, char*& d) {
  int64_t i = 0;
  for (; u - i >= kBloque; i += kBloque) {
    unsigned todas = 0;
    for (int k = 0; k < kBloque; ++k) todas |= Unidad<kBig>(s + 2 * (i + k));
    if (todas >= 0x80) break;
    for (int k = 0; k < kBloque; ++k)
      d[k] = char(Unidad<kBig>(s + 2 * (i + k)));
    d += kBloque;
  }
  return i;
}

// The ASCII blocks at the start of the n bytes at s, each byte written as
// a code unit at d; yields the count of bytes taken.
template <bool kBig>
int64_t BytesAscii(const unsigned char* s, int64_t n, char*& d) {
  int64_t i = 0;
  for (; n - i >= kBloque; i += kBloque) {
    unsigned todas = 0;
    for (int k = 0; k < kBloque; ++k) todas |= s[i + k];
    if (todas >= 0x80) break;
    for (int k = 0; k < kBloque; ++k) {
      d[2 * k + (kBig ? 1 : 0)] = char(s[i + k]);
      d[2 * k + (kBig ? 0 : 1)] = 0;
    }
    d += 2 * kBloque;
  }
  return i;
}

#if defined(__x86_64__)

// These return at the first block that is not ASCII, rather than going on
// with the plain loops: code without AVX after AVX code that leaves the
// upper halves of the registers in use runs several times slower.
template <bool kBig>
__attribute__((target("avx2"))) int64_t UnidadesAsciiAvx2(
    const unsigned char* s, int64_t u, char*& d) {
  // Read as little-endian 16-bit lanes, a big-endian unit has its value's
  // high byte low: ASCII when the bits of 0x80FF are clear, the character
  // in the lane's high byte.
  const __m256i fuera = _mm256_set1_epi16(kBig ? 0x80FF : 0xFF80);
  int64_t i = 0;
  for (; u - i >= 32; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i));
    __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i + 32));
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), fuera)) break;
    if (kBig) {
      a = _mm256_srli_epi16(a, 8);
      b = _mm256_srli_epi16(b, 8);
    }
    // The pack interleaves the 128-bit halves of a and b; the permutation
    // puts them back in order.
    const __m256i bytes =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), bytes);
    d += 32;
  }
  return i;
}

template <bool kBig>
__attribute__((target("avx2"))) int64_t BytesAsciiAvx2(const unsigned char* s,
                                                       int64_t n, char*& d) {
  int64_t i = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (_mm256_movemask_epi8(v) != 0) break;
    __m256i bajo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    __m256i alto = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
    if (kBig) {
      bajo = _mm256_slli_epi16(bajo, 8);
      alto = _mm256_slli_epi16(alto, 8);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), bajo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), alto);
    d += 64;
  }
  return i;
}

#endif

using Prefijo = int64_t (*)(const unsigned char*, int64_t, char*&);

// The ASCII loops of one byte order: the AVX2 ones where `avx2` asks for
// them and the code was built with them.
struct Bucles {
  Prefijo unidades, bytes;
};

template <bool kBig>
Bucles BuclesAscii(bool avx2) {
#if defined(__x86_64__)
  if (avx2) return {UnidadesAsciiAvx2<kBig>, BytesAsciiAvx2<kBig>};
#endif
  (void)avx2;
  return {UnidadesAscii<kBig>, BytesAscii<kBig>};
}

// The decoding of one byte order: n is even.  Runs of ASCII go through the
// block loops; a block with anything else in it is done a unit at a time.
template <bool kBig>
int64_t DecodificaOrden(const unsigned char* s, int64_t n, char* d, bool avx2,
                        int64_t* fallo) {
  const Prefijo ascii = BuclesAscii<kBig>(avx2).unidades;
  char* inicio = d;
  const int64_t unidades = n / 2;
  int64_t i = 0;
  while (i < unidades) {
    i += ascii(s + 2 * i, unidades - i, d);
    const int64_t hasta = i + kBloque < unidades ? i + kBloque : unidades;
    while (i < hasta) {
      const unsigned u = Unidad<kBig>(s + 2 * i);
      if (u < 0x80) {
        *d++ = char(u);
      } else if (u < 0x800) {
        *d++ = char(0xC0 | u >> 6);
        *d++ = char(0x80 | (u & 0x3F));
      } else if (u < 0xD800 || u > 0xDFFF) {
        *d++ = char(0xE0 | u >> 12);
        *d++ = char(0x80 | (u >> 6 & 0x3F));
        *d++ = char(0x80 | (u & 0x3F));
      } else {
        const unsigned v = i + 1 < unidades ? Unidad<kBig>(s + 2 * (i + 1)) : 0;
        if (u > 0xDBFF || v < 0xDC00 || v > 0xDFFF) {
          *fallo = 2 * i;
          return -1;
        }
        const unsigned c = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        *d++ = char(0xF0 | c >> 18);
        *d++ = char(0x80 | (c >> 12 & 0x3F));
        *d++ = char(0x80 | (c >> 6 & 0x3F));
        *d++ = char(0x80 | (c & 0x3F));
        ++i;  // the pair may reach one unit past the block
      }
      ++i;
    }
  }
  return d - inicio;
}

// How long the UTF-8 sequence that byte b leads is; 0 when no valid
// sequence starts with b (a continuation byte, C0, C1, F5 to FF).
inline int LargoSecuencia(unsigned char b) {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

inline bool Continua(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool CodecUtf16::LeeMarca(const char* datos, int64_t n, Orden* orden) {
  if (n < 2) return false;
  const auto a = static_cast<unsigned char>(datos[0]);
  const auto b = static_cast<unsigned char>(datos[1]);
  if (a == 0xFF && b == 0xFE) {
    *orden = Orden::kLittle;
    return true;
  }
  if (a == 0xFE && b == 0xFF) {
    *orden = Orden::kBig;
    return true;
  }
  return false;
}

bool CodecUtf16::TextoDe(std::string_view bytes, std::string* texto) {
  Orden orden;
  if (!LeeMarca(bytes.data(), int64_t(bytes.size()), &orden)) return false;
  const int64_t n = int64_t(bytes.size()) - 2;
  std::string t(size_t(HuecoDecodificar(n)), '\0');
  const int64_t m = CodecUtf16(orden).Decodifica(bytes.data() + 2, n, t.data());
  if (m < 0) return false;
  t.resize(size_t(m));
  *texto = std::move(t);
  return true;
}

int64_t CodecUtf16::LargoCodificado(const char* s, int64_t n) {
  // Two bytes for every byte that begins a character, two more for every
  // one that begins a character beyond U+FFFF (a surrogate pair).  The
  // compiler vectorises the loop of a fixed 64 bytes, whose count fits in
  // a byte, and not one that runs to n.
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  auto cuenta = [](unsigned char b) {
    return ((b & 0xC0) != 0x80) + (b >= 0xF0);
  };
  int64_t total = 0;
  int64_t i = 0;
  for (; n - i >= 64; i += 64) {
    unsigned char bloque = 0;
    for (int k = 0; k < 64; ++k) bloque += cuenta(u[i + k]);
    total += bloque;
  }
  for (; i < n; ++i) total += cuenta(u[i]);
  return 2 * total;
}

const char* CodecUtf16::Marca() const {
  return orden_ == Orden::kLittle ? "\xFF\xFE" : "\xFE\xFF";
}

void CodecUtf16::Falla(Defecto d, int64_t posicion) {
  defecto_ = d;
  posicion_ = posicion;
}

bool CodecUtf16::DecodificaUnidades(const unsigned char* s, int64_t n, char** d,
                                    int64_t base) {
  int64_t fallo = 0;
  const int64_t r = orden_ == Orden::kBig
                        ? DecodificaOrden<true>(s, n, *d, avx2_, &fallo)
                        : DecodificaOrden<false>(s, n, *d, avx2_, &fallo);
  if (r < 0) {
    Falla(Defecto::kSustitutoSuelto, base + fallo);
    return false;
  }
  *d += r;
  return true;
}

int64_t CodecUtf16::Decodifica(const char* s, int64_t n, char* d) {
  const int64_t r = DecodificaTrozo(s, n, d);
  return r >= 0 && TerminaDecodificacion() ? r : -1;
}

int64_t CodecUtf16::DecodificaTrozo(const char* texto, int64_t n, char* d) {
  if (defecto_ != Defecto::kNinguno) return -1;
  const auto* s = reinterpret_cast<const unsigned char*>(texto);
  const bool big = orden_ == Orden::kBig;
  auto alto = [big](const unsigned char* p) {
    const unsigned u = big ? Unidad<true>(p) : Unidad<false>(p);
    return u >= 0xD800 && u <= 0xDBFF;
  };
  char* inicio = d;
  int64_t i = 0;
  // A unit or a pair begun in the piece before, completed a byte at a time;
  // a high surrogate waits for its partner.
  while (npendiente_ > 0 && i < n) {
    pendiente_[npendiente_++] = s[i++];
    if ((npendiente_ == 2 && !alto(pendiente_)) || npendiente_ == 4) {
      if (!DecodificaUnidades(pendiente_, npendiente_, &d, inicio_pendiente_))
        return -1;
      npendiente_ = 0;
    }
  }
  if (npendiente_ == 0) {
    // Whole units and pairs; a byte or a high surrogate cut off at the end
    // is held back.
    const int64_t resto = n - i;
    int64_t entero = resto - resto % 2;
    if (entero >= 2 && alto(s + i + entero - 2)) entero -= 2;
    if (!DecodificaUnidades(s + i, entero, &d, consumidos_ + i)) return -1;
    npendiente_ = int(resto - entero);
    inicio_pendiente_ = consumidos_ + i + entero;
    if (npendiente_ > 0)
      std::memcpy(pendiente_, s + i + entero, size_t(npendiente_));
  }
  consumidos_ += n;
  return d - inicio;
}

bool CodecUtf16::TerminaDecodificacion() {
  if (defecto_ != Defecto::kNinguno) return false;
  if (npendiente_ % 2 != 0) {
    Falla(Defecto::kLargoImpar, consumidos_ - 1);
  } else if (npendiente_ > 0) {
    Falla(Defecto::kSustitutoSuelto, inicio_pendiente_);
  }
  return npendiente_ == 0;
}

bool CodecUtf16::CodificaSecuencia(const unsigned char* s, int n,
                                   char** d) const {
  unsigned c;
  if (n == 2) {
    if (!Continua(s[1])) return false;
    c = (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
  } else if (n == 3) {
    // E0 would be overlong below A0; ED would encode a surrogate from A0.
    const unsigned char bajo = s[0] == 0xE0 ? 0xA0 : 0x80;
    const unsigned char alto = s[0] == 0xED ? 0x9F : 0xBF;
    if (s[1] < bajo || s[1] > alto || !Continua(s[2])) return false;
    c = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
  } else {
    // F0 would be overlong below 90; F4 would pass U+10FFFF from 90.
    const unsigned char bajo = s[0] == 0xF0 ? 0x90 : 0x80;
    const unsigned char alto = s[0] == 0xF4 ? 0x8F : 0xBF;
    if (s[1] < bajo || s[1] > alto || !Continua(s[2]) || !Continua(s[3]))
      return false;
    c = (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 |
        (s[3] & 0x3Fu);
  }
  const bool big = orden_ == Orden::kBig;
  auto pon = [&](unsigned u) {
    if (big) {
      PonUnidad<true>(u, *d);
    } else {
      PonUnidad<false>(u, *d);
    }
  };
  if (c < 0x10000) {
    pon(c);
  } else {
    c -= 0x10000;
    pon(0xD800 | c >> 10);
    pon(0xDC00 | (c & 0x3FF));
  }
  return true;
}

int64_t CodecUtf16::Codifica(const char* texto, int64_t n, char* d) {
  if (defecto_ != Defecto::kNinguno) return -1;
  const auto* s = reinterpret_cast<const unsigned char*>(texto);
  char* inicio = d;
  int64_t i = 0;
  if (npendiente_ > 0) {
    const int largo = LargoSecuencia(pendiente_[0]);
    while (npendiente_ < largo && i < n) pendiente_[npendiente_++] = s[i++];
    if (npendiente_ < largo) {
      consumidos_ += n;
      return 0;
    }
    if (!CodificaSecuencia(pendiente_, largo, &d)) {
      Falla(Defecto::kUtf8Invalido, consumidos_ + i - largo);
      return -1;
    }
    npendiente_ = 0;
  }
  const bool big = orden_ == Orden::kBig;
  const Prefijo ascii =
      big ? BuclesAscii<true>(avx2_).bytes : BuclesAscii<false>(avx2_).bytes;
  while (i < n) {
    i += ascii(s + i, n - i, d);
    // A block that is not all ASCII is done a sequence at a time.
    const int64_t hasta = i + kBloque < n ? i + kBloque : n;
    while (i < hasta) {
      const int largo = LargoSecuencia(s[i]);
      if (largo == 1) {
        if (big) {
          PonUnidad<true>(s[i], d);
        } else {
          PonUnidad<false>(s[i], d);
        }
        ++i;
        continue;
      }
      if (largo == 0) {
        Falla(Defecto::kUtf8Invalido, consumidos_ + i);
        return -1;
      }
      if (n - i < largo) {
        std::memcpy(pendiente_, s + i, size_t(n - i));
        npendiente_ = int(n - i);
        i = n;
        break;
      }
      if (!CodificaSecuencia(s + i, largo, &d)) {
        Falla(Defecto::kUtf8Invalido, consumidos_ + i);
        return -1;
      }
      i += largo;
    }
  }
  consumidos_ += n;
  return d - inicio;
}

bool CodecUtf16::Termina() {
  if (defecto_ != Defecto::kNinguno) return false;
  if (npendiente_ > 0) {
    Falla(Defecto::kUtf8Cortado, consumidos_ - npendiente_);
    return false;
  }
  return true;
}

const char* CodecUtf16::Describe(Defecto d) {
  switch (d) {
    case Defecto::kNinguno:
      return "no fault";
    case Defecto::kLargoImpar:
      return "an odd number of bytes";
    case Defecto::kSustitutoSuelto:
      return "an unpaired surrogate";
    case Defecto::kUtf8Invalido:
      return "text that is not UTF-8";
    case Defecto::kUtf8Cortado:
      return "text that ends inside a UTF-8 sequence";
  }
  return "";
}

}  // namespace platform
