#include "edited_file/coincidencia.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "edited_file/expresion.h"
#include "edited_file/fin_de_linea.h"
#include "platform/ascii.h"
#include "platform/procesador.h"

namespace {

// The candidate test: a text byte x stands for the pattern byte `b` when
// (x | o) == b, where b is the pattern byte (folded) and o is 0x20 for a
// letter and 0 otherwise.  For a letter exactly its two cases pass, for any
// other byte only itself, so a candidate is wrong only in the bytes between
// the first and the last.
struct sonda {
  unsigned char b;
  unsigned char o;
};

sonda Sonda(char c, bool exacto) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (exacto || !platform::EsLetra(c)) return {u, 0};
  return {static_cast<unsigned char>(u | 0x20u), 0x20};
}

bool Pasa(char x, sonda s) {
  return (static_cast<unsigned char>(x) | s.o) == s.b;
}

// Folds the upper-case letters of eight bytes: a byte is upper case when its
// low seven bits lie in A-Z and its top bit is clear; it then gains 0x20.
uint64_t Pliega8(uint64_t x) {
  constexpr uint64_t kUnos = 0x0101010101010101ull;
  constexpr uint64_t kAltos = 0x8080808080808080ull;
  const uint64_t siete = x & ~kAltos;
  const uint64_t desde_a = siete + (0x80 - 'A') * kUnos;
  const uint64_t tras_z = siete + (0x80 - 'Z' - 1) * kUnos;
  const uint64_t mayusculas = desde_a & ~tras_z & ~x & kAltos;
  return x | (mayusculas >> 2);
}

// True when the n bytes of text at t, folded, equal the n bytes of folded
// pattern at p; eight at a time, so that even a text made of candidates
// (one letter over and over) costs little per start.
inline __attribute__((always_inline)) bool IgualPlegado(const char* t,
                                                        const char* p,
                                                        int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, t + i, 8);
    std::memcpy(&y, p + i, 8);
    if (Pliega8(x) != y) return false;
  }
  for (; i < n; ++i) {
    if (platform::Minuscula(t[i]) != p[i]) return false;
  }
  return true;
}

// The search proper, collecting up to `cupo` occurrences, left to right and
// without overlap (the next is looked for from the end of the one before),
// into `hallados`.  Every start whose first and last bytes pass is checked
// whole; 32 starts at a time where AVX2 is present, 16 with SSE2, one at a
// time elsewhere and for the last few.  Taking many occurrences per call
// keeps the per-occurrence cost to the check itself.
struct busqueda {
  const char* p;  // the pattern, folded unless exact
  int64_t m;
  bool exacto;
  sonda primera;
  sonda ultima;
  const char** hallados;
  int64_t cupo;
  int64_t n = 0;  // occurrences collected

  __attribute__((always_inline)) bool Confirma(const char* c) const {
    if (m <= 2) return true;
    return exacto ? std::memcmp(c + 1, p + 1, static_cast<size_t>(m - 2)) == 0
                  : IgualPlegado(c + 1, p + 1, m - 2);
  }

  // Records the occurrence at c; false when the quota is full.
  __attribute__((always_inline)) bool Toma(const char* c) {
    hallados[n++] = c;
    return n < cupo;
  }

  void Escalar(const char* s, const char* ultimo) {
    while (s <= ultimo) {
      if (Pasa(s[0], primera) && Pasa(s[m - 1], ultima) && Confirma(s)) {
        if (!Toma(s)) return;
        s += m;
      } else {
        ++s;
      }
    }
  }

  // Takes the occurrences among the candidate starts `bits` of the block
  // of `ancho` starts at s; false when the quota is full.  `*sigue` is
  // where the walk goes on: past the block, or past the last occurrence
  // when that reaches beyond it.
  __attribute__((always_inline)) bool TomaBloque(const char* s, uint32_t bits,
                                                 int64_t ancho,
                                                 const char** sigue) {
    *sigue = s + ancho;
    while (bits != 0) {
      const int64_t i = __builtin_ctz(bits);
      if (!Confirma(s + i)) {
        bits &= bits - 1;
        continue;
      }
      if (!Toma(s + i)) return false;
      // The next occurrence begins at the end of this one at the earliest.
      const int64_t tras = i + m;
      *sigue = std::max(*sigue, s + tras);
      bits = tras < ancho ? bits & (~0u << tras) : 0;
    }
    return true;
  }
};

#if defined(__x86_64__)

void BuscaSse2(busqueda& q, const char* s, const char* ultimo) {
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(q.primera.b));
  const __m128i o0 = _mm_set1_epi8(static_cast<char>(q.primera.o));
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(q.ultima.b));
  const __m128i o1 = _mm_set1_epi8(static_cast<char>(q.ultima.o));
  // A block of 16 starts reads up to ultimo + m - 1, the end of the stretch.
  while (ultimo - s >= 15) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i z =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q.m - 1));
    const __m128i e = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, o0), b0),
                                    _mm_cmpeq_epi8(_mm_or_si128(z, o1), b1));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(e));
    if (!q.TomaBloque(s, bits, 16, &s)) return;
  }
  q.Escalar(s, ultimo);
}

__attribute__((target("avx2"))) void BuscaAvx2(busqueda& q, const char* s,
                                               const char* ultimo) {
  const __m256i b0 = _mm256_set1_epi8(static_cast<char>(q.primera.b));
  const __m256i o0 = _mm256_set1_epi8(static_cast<char>(q.primera.o));
  const __m256i b1 = _mm256_set1_epi8(static_cast<char>(q.ultima.b));
  const __m256i o1 = _mm256_set1_epi8(static_cast<char>(q.ultima.o));
  while (ultimo - s >= 31) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i z =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + q.m - 1));
    const __m256i e =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, o0), b0),
                         _mm256_cmpeq_epi8(_mm256_or_si256(z, o1), b1));
    const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(e));
    if (!q.TomaBloque(s, bits, 32, &s)) return;
  }
  BuscaSse2(q, s, ultimo);
}

void BuscaEn(busqueda& q, const char* s, const char* ultimo) {
  if (platform::HayAvx2()) {
    BuscaAvx2(q, s, ultimo);
  } else {
    BuscaSse2(q, s, ultimo);
  }
}

#else

void BuscaEn(busqueda& q, const char* s, const char* ultimo) {
  q.Escalar(s, ultimo);
}

#endif

bool Iguales(const char* a, const char* b, int64_t n, bool exacto) {
  return exacto ? std::memcmp(a, b, static_cast<size_t>(n)) == 0
                : platform::IgualSinCasoN(a, b, static_cast<size_t>(n));
}

}  // namespace

buscador::buscador(const char* patron, int64_t m, bool exacto, const char* fin,
                   const avance_busqueda* avance)
    : patron_(patron, static_cast<size_t>(m)),
      exacto_(exacto ||
              std::none_of(patron_.begin(), patron_.end(), platform::EsLetra)),
      fin_(fin),
      avance_(avance != nullptr && *avance ? avance : nullptr) {
  if (!exacto_) platform::BajaAscii(patron_.data(), patron_.size());
}

int64_t buscador::Varias(const char* desde, const char** hallados,
                         int64_t cupo) const {
  const int64_t m = static_cast<int64_t>(patron_.size());
  if (fin_ - desde < m || cupo <= 0) return 0;
  busqueda q{patron_.data(),
             m,
             exacto_,
             Sonda(patron_[0], exacto_),
             Sonda(patron_[m - 1], exacto_),
             hallados,
             cupo};
  const char* ultimo = fin_ - m;
  if (avance_ == nullptr) {
    BuscaEn(q, desde, ultimo);
    return q.n;
  }
  // The search goes a stretch at a time, each ending where the bytes left
  // to the end are a multiple of kTrozoAvance, which it then tells: as
  // often however the calls fall, whether the occurrences lie close or
  // none at all.  An occurrence only starts in its stretch, so the
  // stretches find what one search finds.
  const char* s = desde;
  while (s <= ultimo) {
    const int64_t marca = (fin_ - s - 1) / kTrozoAvance * kTrozoAvance;
    const char* hasta = std::min(ultimo, fin_ - marca - 1);
    const int64_t antes = q.n;
    BuscaEn(q, s, hasta);
    if (q.n == cupo) break;
    s = hasta + 1;
    if (q.n > antes) s = std::max(s, hallados[q.n - 1] + m);
    (*avance_)(fin_ - s);
  }
  return q.n;
}

const char* buscador::Busca(const char* desde) const {
  const int64_t m = static_cast<int64_t>(patron_.size());
  if (exacto_ && m == 1 && avance_ == nullptr) {
    if (desde >= fin_) return nullptr;
    return static_cast<const char*>(
        std::memchr(desde, patron_[0], static_cast<size_t>(fin_ - desde)));
  }
  const char* hallado = nullptr;
  return Varias(desde, &hallado, 1) == 1 ? hallado : nullptr;
}

regla::regla(const char* patron, alcance m, bool exacto, const char* ini,
             const char* fin, const avance_busqueda* avance)
    : patron_(patron), alcance_(m), exacto_(exacto), fin_(fin) {
  if (!patron_.empty() && patron_.find('\n') == std::string::npos &&
      ini != nullptr) {
    busca_.emplace(patron_.data(), Largo(), exacto_, fin, avance);
  }
}

regla::regla(const expresion* e, alcance m, const char* ini, const char* fin,
             const lineashalladas* halladas, const char* base)
    : alcance_(m),
      exacto_(true),
      fin_(fin),
      expresion_(e),
      halladas_(halladas),
      base_(base) {
  const expresion::pista p = e->Pista();
  if (p.hay && ini != nullptr && halladas == nullptr) {
    busca_.emplace(&p.byte, 1, !platform::EsLetra(p.byte), fin);
  }
}

bool regla::Coincide(const char* linea, int64_t n) const {
  if (expresion_ != nullptr) return expresion_->Coincide(linea, n);
  const int64_t m = Largo();
  switch (alcance_) {
    case alcance::kInicio:
      return n >= m && Iguales(linea, patron_.data(), m, exacto_);
    case alcance::kEntera:
      return n == m && Iguales(linea, patron_.data(), m, exacto_);
    case alcance::kContiene:
      for (int64_t i = 0; i + m <= n; ++i) {
        if (Iguales(linea + i, patron_.data(), m, exacto_)) return true;
      }
      return false;
  }
  return false;
}

// The lines of the list from `desde` on; else each line that holds the
// byte every match holds (each line when none is known) is matched.
const char* regla::ProximaExpresion(const char* desde, const char** fin_linea) {
  if (halladas_ != nullptr) {
    const lineashalladas& h = *halladas_;
    // A new pass over the text starts from the list's start again.
    if (siguiente_ > 0 && base_ + h[siguiente_ - 1].ini >= desde) {
      siguiente_ = 0;
    }
    while (siguiente_ < h.size() && base_ + h[siguiente_].ini < desde) {
      ++siguiente_;
    }
    if (siguiente_ == h.size() || base_ + h[siguiente_].ini >= fin_) {
      return nullptr;
    }
    *fin_linea = base_ + h[siguiente_].fin;
    return base_ + h[siguiente_++].ini;
  }
  const char* linea = desde;
  while (linea < fin_) {
    if (busca_) {
      const char* hallado = busca_->Busca(linea);
      if (hallado == nullptr) return nullptr;
      if (hallado > linea) {
        const void* lf =
            memrchr(linea, '\n', static_cast<size_t>(hallado - linea));
        if (lf) linea = static_cast<const char*>(lf) + 1;
      }
    }
    const char* fin = FinDeLinea(linea, fin_);
    if (expresion_->Coincide(linea, fin - linea)) {
      *fin_linea = fin;
      return linea;
    }
    if (expresion_->Fallo()) return nullptr;
    linea = TrasSalto(fin, fin_);
  }
  return nullptr;
}

bool HallaLineas(regla& r, const char* base, const char* ini, const char* fin,
                 lineashalladas* halladas) {
  halladas->clear();
  const char* resto = ini;
  while (resto < fin) {
    const char* fin_linea;
    const char* inicio = r.Proxima(resto, &fin_linea);
    if (inicio == nullptr) break;
    halladas->push_back({inicio - base, fin_linea - base});
    resto = TrasSalto(fin_linea, fin);
  }
  return r.Expresion() == nullptr || !r.Expresion()->Fallo();
}

// Within stretches: a line found outside them sends the search on to the
// next one.
const char* regla::Proxima(const char* desde, const char** fin_linea) {
  if (ambito_ == nullptr) return ProximaEn(desde, fin_linea);
  for (;;) {
    const int64_t q = ambito_->EnOTras(desde - base_ambito_);
    if (q < 0) return nullptr;
    const char* hallada = ProximaEn(base_ambito_ + q, fin_linea);
    if (hallada == nullptr) return nullptr;
    const int64_t h = ambito_->EnOTras(hallada - base_ambito_);
    if (h == hallada - base_ambito_) return hallada;
    if (h < 0) return nullptr;
    desde = base_ambito_ + h;
  }
}

const char* regla::ProximaEn(const char* desde, const char** fin_linea) {
  if (desde >= fin_) return nullptr;
  if (expresion_ != nullptr) return ProximaExpresion(desde, fin_linea);
  if (patron_.empty()) {
    // Every line begins with the empty pattern and holds it; it is only the
    // empty line.
    for (const char* p = desde; p < fin_; p = TrasSalto(*fin_linea, fin_)) {
      *fin_linea = FinDeLinea(p, fin_);
      if (alcance_ != alcance::kEntera || *fin_linea == p) return p;
    }
    return nullptr;
  }
  if (!busca_) return nullptr;
  const int64_t m = Largo();
  while (const char* hallado = busca_->Busca(desde)) {
    const char* inicio = desde;
    if (hallado > desde) {
      const void* lf =
          memrchr(desde, '\n', static_cast<size_t>(hallado - desde));
      if (lf) inicio = static_cast<const char*>(lf) + 1;
    }
    const char* fin = FinDeLinea(hallado, fin_);
    // The first occurrence at or after a line start also decides whether
    // that line begins with the pattern, and whether it holds it: one that
    // reaches into the line end leaves no room for another further on.
    const bool vale = hallado + m <= fin &&
                      (alcance_ == alcance::kContiene ||
                       (inicio == hallado &&
                        (alcance_ == alcance::kInicio || fin - inicio == m)));
    if (vale) {
      *fin_linea = fin;
      return inicio;
    }
    desde = TrasSalto(fin, fin_);
    if (desde == fin_) return nullptr;
  }
  return nullptr;
}

bool MismaLinea(const char* a, int64_t na, const char* b, int64_t nb,
                bool exacto) {
  return na == nb && Iguales(a, b, na, exacto);
}
