#include "edited_file/coincidencia.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace {

// Bytes folded per refill of the scratch copy: small enough to stay in the
// cache, large enough that the refills cost nothing beside the search.
constexpr int64_t kBloque = 256 * 1024;

bool EsLetra(char c) {
  const unsigned char b = static_cast<unsigned char>(c) | 0x20u;
  return b >= 'a' && b <= 'z';
}

// Folds n bytes from s into d, eight at a time: a byte is upper case when
// its low seven bits lie in A-Z and its top bit is clear; that byte then
// gains 0x20.
void PliegaBytes(const char* s, char* d, int64_t n) {
  constexpr uint64_t kUnos = 0x0101010101010101ull;
  constexpr uint64_t kAltos = 0x8080808080808080ull;
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, s + i, 8);
    const uint64_t siete = x & ~kAltos;
    const uint64_t desde_a = siete + (0x80 - 'A') * kUnos;
    const uint64_t tras_z = siete + (0x80 - 'Z' - 1) * kUnos;
    const uint64_t mayusculas = desde_a & ~tras_z & ~x & kAltos;
    x |= mayusculas >> 2;
    std::memcpy(d + i, &x, 8);
  }
  for (; i < n; ++i) d[i] = platform::Minuscula(s[i]);
}

// The first occurrence of p (m >= 1 bytes) in the n bytes at s, or null.
// Patterns mostly begin with a byte that is rare in the text, so the search
// jumps from one first byte to the next and compares there; where the
// first byte turns out to be common, the rest of the stretch goes to the
// library's search, whose set-up then pays off.
const char* BuscaFijo(const char* s, size_t n, const char* p, size_t m) {
  if (m > n) return nullptr;
  if (m == 1) return static_cast<const char*>(std::memchr(s, p[0], n));
  constexpr int kFallosAntesDeCambiar = 16;
  const char* ultimo = s + (n - m);  // the last place an occurrence can start
  for (int fallos = 0; fallos < kFallosAntesDeCambiar; ++fallos) {
    const void* h = std::memchr(s, p[0], static_cast<size_t>(ultimo - s) + 1);
    if (h == nullptr) return nullptr;
    const char* c = static_cast<const char*>(h);
    if (std::memcmp(c + 1, p + 1, m - 1) == 0) return c;
    if (c == ultimo) return nullptr;
    s = c + 1;
  }
  return static_cast<const char*>(
      memmem(s, static_cast<size_t>(ultimo - s) + m, p, m));
}

bool Iguales(const char* a, const char* b, int64_t n, bool exacto) {
  return exacto ? std::memcmp(a, b, static_cast<size_t>(n)) == 0
                : platform::IgualSinCasoN(a, b, static_cast<size_t>(n));
}

}  // namespace

buscador::buscador(const char* patron, int64_t m, bool exacto, const char* ini,
                   const char* fin)
    : patron_(patron, static_cast<size_t>(m)),
      exacto_(exacto || std::none_of(patron_.begin(), patron_.end(), EsLetra)),
      ini_(ini),
      fin_(fin) {
  if (!exacto_) platform::BajaAscii(patron_.data(), patron_.size());
}

void buscador::Pliega(const char* desde) {
  const int64_t m = static_cast<int64_t>(patron_.size());
  const int64_t bloque = std::max(kBloque, 2 * m);
  if (plegado_.empty()) plegado_.resize(static_cast<size_t>(bloque));
  base_ = desde - ini_;
  cubierto_ = std::min(bloque, fin_ - desde);
  PliegaBytes(desde, plegado_.data(), cubierto_);
}

const char* buscador::Busca(const char* desde) {
  const int64_t m = static_cast<int64_t>(patron_.size());
  if (fin_ - desde < m) return nullptr;
  if (exacto_) {
    return BuscaFijo(desde, static_cast<size_t>(fin_ - desde), patron_.data(),
                     patron_.size());
  }
  for (;;) {
    int64_t o = desde - ini_ - base_;
    if (cubierto_ == 0 || o < 0 || o + m > cubierto_) {
      Pliega(desde);
      o = 0;
      if (cubierto_ < m) return nullptr;
    }
    const char* r =
        BuscaFijo(plegado_.data() + o, static_cast<size_t>(cubierto_ - o),
                  patron_.data(), patron_.size());
    if (r) return ini_ + base_ + (r - plegado_.data());
    const char* hasta = ini_ + base_ + cubierto_;
    if (hasta == fin_) return nullptr;
    // Every start up to here was tried with the whole pattern in the copy.
    desde = hasta - m + 1;
  }
}

regla::regla(const char* patron, modo m, bool exacto, const char* ini,
             const char* fin)
    : patron_(patron), modo_(m), exacto_(exacto), fin_(fin) {
  if (!patron_.empty() && patron_.find('\n') == std::string::npos &&
      ini != nullptr) {
    busca_.emplace(patron_.data(), Largo(), exacto_, ini, fin);
  }
}

bool regla::Coincide(const char* linea, int64_t n) const {
  const int64_t m = Largo();
  switch (modo_) {
    case modo::kInicio:
      return n >= m && Iguales(linea, patron_.data(), m, exacto_);
    case modo::kEntera:
      return n == m && Iguales(linea, patron_.data(), m, exacto_);
    case modo::kContiene:
      for (int64_t i = 0; i + m <= n; ++i) {
        if (Iguales(linea + i, patron_.data(), m, exacto_)) return true;
      }
      return false;
  }
  return false;
}

const char* regla::FinDeLinea(const char* p) const {
  const void* lf = std::memchr(p, '\n', static_cast<size_t>(fin_ - p));
  return lf ? static_cast<const char*>(lf) : fin_;
}

const char* regla::Proxima(const char* desde, const char** fin_linea) {
  if (desde >= fin_) return nullptr;
  if (patron_.empty()) {
    if (modo_ != modo::kEntera || *desde == '\n') {
      *fin_linea = FinDeLinea(desde);
      return desde;
    }
    // The next empty line is the one after the next pair of LFs.
    const void* par =
        memmem(desde, static_cast<size_t>(fin_ - desde), "\n\n", 2);
    if (!par) return nullptr;
    *fin_linea = static_cast<const char*>(par) + 1;
    return *fin_linea;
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
    const char* fin = FinDeLinea(hallado);
    // The first occurrence at or after a line start also decides whether
    // that line begins with the pattern.
    const bool vale =
        modo_ == modo::kContiene ||
        (inicio == hallado && (modo_ == modo::kInicio || fin - inicio == m));
    if (vale) {
      *fin_linea = fin;
      return inicio;
    }
    if (fin == fin_) return nullptr;
    desde = fin + 1;
  }
  return nullptr;
}

bool MismaLinea(const char* a, int64_t na, const char* b, int64_t nb,
                bool exacto) {
  return na == nb && Iguales(a, b, na, exacto);
}
