#include "platform/ascii.h"

namespace platform {

void BajaAscii(char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) s[i] = Minuscula(s[i]);
}

bool IgualSinCaso(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (Minuscula(*a) != Minuscula(*b)) return false;
    // Both bytes match here, so one test finds the end of both strings.
    if (*a == '\0') return true;
  }
}

bool IgualSinCasoN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  }
  return true;
}

bool Numero64(const char* s, int64_t* valor) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negativo = false;
  if (*s == '+' || *s == '-') negativo = (*s++ == '-');
  // The magnitude may reach 2^63 on the negative side only.
  const uint64_t limite = negativo ? uint64_t(1) << 63 : INT64_MAX;
  uint64_t m = 0;
  bool cabe = true;
  for (; *s >= '0' && *s <= '9'; ++s) {
    const uint64_t d = uint64_t(*s - '0');
    // Tested before multiplying, so m never passes limite: on the positive side 922337203685477580
    // may take a 7 but not an 8.
    if (m > (limite - d) / 10) {
      cabe = false;
      m = limite;
      break;
    }
    m = m * 10 + d;
  }
  *valor = negativo ? int64_t(0 - m) : int64_t(m);
  return cabe;
}

std::string Legible(std::string_view texto, bool barras) {
  std::string visto;
  visto.reserve(texto.size());
  for (const char c : texto) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127 && !(barras && c == '\\')) {
      visto += c;
      continue;
    }
    visto += '\\';
    switch (c) {
      case '\\':
        visto += '\\';
        break;
      case '\a':
        visto += 'a';
        break;
      case '\b':
        visto += 'b';
        break;
      case '\t':
        visto += 't';
        break;
      case '\n':
        visto += 'n';
        break;
      case '\v':
        visto += 'v';
        break;
      case '\f':
        visto += 'f';
        break;
      case '\r':
        visto += 'r';
        break;
      default: {
        static const char kCifras[] = "0123456789abcdef";
        visto += 'x';
        visto += kCifras[u >> 4];
        visto += kCifras[u & 15];
      }
    }
  }
  return visto;
}

}  // namespace platform
