#include "platform/ascii.h"

namespace platform {

void BajaAscii(char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) s[i] = Minuscula(s[i]);
}

bool IgualSinCaso(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (Minuscula(*a) != Minuscula(*b)) return false;
    if (*a == '\0') return true;
  }
}

bool IgualSinCasoN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  }
  return true;
}

int16_t Numero16(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negativo = false;
  if (*s == '+' || *s == '-') negativo = (*s++ == '-');
  uint32_t valor = 0;
  for (; *s >= '0' && *s <= '9'; ++s) valor = valor * 10u + uint32_t(*s - '0');
  if (negativo) valor = 0u - valor;
  return static_cast<int16_t>(static_cast<uint16_t>(valor & 0xFFFFu));
}

}  // namespace platform
