#include "platform/comodin.h"

#include <algorithm>

#include "platform/ascii.h"

namespace platform {

namespace {

void Pon(std::vector<uint64_t>& b, size_t k) {
  b[k / 64] |= uint64_t(1) << (k % 64);
}

bool Tiene(const std::vector<uint64_t>& b, size_t k) {
  return (b[k / 64] >> (k % 64)) & 1;
}

}  // namespace

Comodin::Comodin(std::string_view p) {
  const bool todo = p == "*.*";
  const size_t np = todo ? 1 : p.size();
  pasos_ = np;
  palabras_ = (np + 1 + 63) / 64;
  estrella_.assign(palabras_, 0);
  estrella_dos_ = interrogacion_ = punto_ = estrella_;
  letras_.assign(256 * palabras_, 0);
  en_ = luego_ = estrella_;
  if (todo) {
    Pon(estrella_, 0);
    return;
  }
  for (size_t i = 0; i < np; ++i) {
    const char c = p[i], sigue = i + 1 < np ? p[i + 1] : '\0';
    if (c == '?') {
      Pon(interrogacion_, i);
    } else if (c == '*') {
      Pon(sigue == '.' ? estrella_dos_ : estrella_, i);
    } else if (c == '.' && (i + 1 == np || sigue == '?' || sigue == '*')) {
      Pon(punto_, i);
    } else {
      // A letter step takes the byte in either ASCII case.
      for (int b = 0; b < 256; ++b) {
        if (Minuscula(char(b)) == Minuscula(c)) {
          Pon(letras_, size_t(b) * 64 * palabras_ + i);
        }
      }
    }
  }
}

void Comodin::Cierra(Bits& en, char c, bool fin) {
  // The steps that may take nothing here: every star, a DOS '?' at a dot or
  // past the end, a DOS dot past the end.  Steps taken in a row: each round
  // reaches at least one step further, until none is new.
  for (bool nuevo = true; nuevo;) {
    nuevo = false;
    uint64_t arrastre = 0;
    for (size_t w = 0; w < palabras_; ++w) {
      const uint64_t puede = estrella_[w] | estrella_dos_[w] |
                             ((fin || c == '.') ? interrogacion_[w] : 0) |
                             (fin ? punto_[w] : 0);
      const uint64_t v = en[w] & puede;
      const uint64_t y = (v << 1) | arrastre;
      arrastre = v >> 63;
      nuevo = nuevo || (y & ~en[w]) != 0;
      en[w] |= y;
    }
  }
}

bool Comodin::Coincide(std::string_view n) {
  const size_t ultimo_punto = n.rfind('.');
  std::fill(en_.begin(), en_.end(), 0);
  Pon(en_, 0);
  for (size_t j = 0; j < n.size(); ++j) {
    const char c = n[j];
    Cierra(en_, c, false);
    // A star stays on its step; a DOS star too, but on the name's last dot.
    // A DOS '?' takes a character but a dot, a DOS dot takes a dot, a
    // letter step its letter: each goes on to the next step.
    const bool dos_sigue = c != '.' || j != ultimo_punto;
    const uint64_t* letra =
        letras_.data() + size_t(static_cast<unsigned char>(c)) * palabras_;
    const Bits& uno = c != '.' ? interrogacion_ : punto_;
    bool alguno = false;
    uint64_t arrastre = 0;
    for (size_t w = 0; w < palabras_; ++w) {
      const uint64_t v = en_[w] & (letra[w] | uno[w]);
      luego_[w] = (en_[w] & estrella_[w]) |
                  (dos_sigue ? en_[w] & estrella_dos_[w] : 0) | (v << 1) |
                  arrastre;
      arrastre = v >> 63;
      alguno = alguno || luego_[w] != 0;
    }
    if (!alguno) return false;
    en_.swap(luego_);
  }
  Cierra(en_, '\0', true);
  return Tiene(en_, pasos_);
}

}  // namespace platform
