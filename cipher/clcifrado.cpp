/*
 * Shifts printable text by a list of keys and back, and prints the result as C source. Keys go in
 * first through IncluirClave; the text methods then apply every stored key to each run between
 * control characters. All of them end in AplicaClave, which handles one run with one key. With no
 * keys added, text comes back unchanged.
 */
#include "cipher/clcifrado.h"

#include <cstdlib>
#include <cstring>
#include <string>

int16_t clcifrado::IncluirClave(const unsigned char* clave) {
  size_t n = std::strlen(reinterpret_cast<const char*>(clave));
  // Refusing 255 or more leaves room in the slot for the terminator, which the n + 1 bytes copied
  // below include.
  if (n == 0 || n >= size_t(kLargoClave) || nclaves >= kMaxClaves) return 0;
  std::memcpy(claves[nclaves], clave, n + 1);
  return ++nclaves;
}

namespace {

// Moves each character of a run by the value of the key character on it
// (forwards to encipher, backwards to decipher), the key cycling.
void AplicaClave(const unsigned char* origen, unsigned char* destino,
                 const unsigned char* clave, bool cifrar) {
  size_t largo_clave = std::strlen(reinterpret_cast<const char*>(clave));
  size_t j = 0;
  size_t i = 0;
  for (; origen[i] != 0; ++i) {
    int s = origen[i];
    int k = largo_clave > 0 ? clave[j] : 32;  // an empty key moves nothing
    // Both forms are (s - 32) plus or minus (k - 32). For 'z' (122) and key 'B' (66), 124 % 94 +
    // 32 gives 62, '>'; back, 62 - 66 + 94 = 90 gives 122.
    int v = cifrar ? s + k - 64 : s - k + 94;
    // The inner + 94 corrects the negative remainder C++ gives for a negative v. The result stays
    // in 32 to 125, so no zero or control character appears inside a run.
    destino[i] = static_cast<unsigned char>((v % 94 + 94) % 94 + 32);
    if (++j == largo_clave) j = 0;
  }
  destino[i] = 0;
}

}  // namespace

void clcifrado::Cifrado(const unsigned char* origen, unsigned char* destino,
                        const unsigned char* clave) {
  AplicaClave(origen, destino, clave, true);
}

void clcifrado::Descifrado(const unsigned char* origen, unsigned char* destino,
                           const unsigned char* clave) {
  AplicaClave(origen, destino, clave, false);
}

unsigned char* clcifrado::CifraLinea(unsigned char* linea) {
  for (int i = 0; i < nclaves; ++i) {
    Cifrado(linea, linea, reinterpret_cast<const unsigned char*>(claves[i]));
  }
  return linea;
}

// The keys need no reversed order: shifts modulo 94 add up the same in any order.
unsigned char* clcifrado::DescifraLinea(unsigned char* linea) {
  for (int i = 0; i < nclaves; ++i) {
    Descifrado(linea, linea, reinterpret_cast<const unsigned char*>(claves[i]));
  }
  return linea;
}

char* clcifrado::TodoElTexto(const char* texto, bool cifrar) {
  size_t n = std::strlen(texto);
  char* resultado = static_cast<char*>(std::malloc(n + 5));
  if (resultado == nullptr) return nullptr;
  std::string tramo;  // a run of any length is handled whole
  size_t escrito = 0;
  // Writes out the pending run, enciphered or deciphered in place; the length never changes, so
  // `escrito` stays within n.
  auto vuelca = [&]() {
    if (tramo.empty()) return;
    unsigned char* p = reinterpret_cast<unsigned char*>(tramo.data());
    if (cifrar) {
      CifraLinea(p);
    } else {
      DescifraLinea(p);
    }
    std::memcpy(resultado + escrito, tramo.data(), tramo.size());
    escrito += tramo.size();
    tramo.clear();
  };
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 128 up join a run instead of passing for control characters.
    unsigned char c = static_cast<unsigned char>(texto[i]);
    if (c >= 32) {
      tramo.push_back(static_cast<char>(c));
    } else {
      vuelca();
      resultado[escrito++] = static_cast<char>(c);
    }
  }
  // The last run has no control character after it to trigger this.
  vuelca();
  resultado[escrito] = '\0';
  return resultado;
}

char* clcifrado::Cifrado(const unsigned char* texto) {
  return TodoElTexto(reinterpret_cast<const char*>(texto), true);
}

char* clcifrado::Descifrado(const char* texto) {
  return TodoElTexto(texto, false);
}

void clcifrado::Imprime(const char* texto, FILE* salida) {
  for (const char* p = texto; *p != '\0'; ++p) {
    switch (*p) {
      case '\b':
        std::fputs("\\b", salida);
        break;
      case '\t':
        std::fputs("\\t", salida);
        break;
      case '\n':
        std::fputs("\\n", salida);
        break;
      case '\v':
        std::fputs("\\v", salida);
        break;
      case '\f':
        std::fputs("\\f", salida);
        break;
      case '\r':
        std::fputs("\\r", salida);
        break;
      case '\\':
        std::fputs("\\\\", salida);
        break;
      case '"':
        std::fputs("\\\"", salida);
        break;
      default:
        std::fputc(*p, salida);
    }
  }
}

void clcifrado::PresentacionDefineCCifrado(const unsigned char* texto,
                                           const char* nombre, FILE* salida) {
  char* cifrado = Cifrado(texto);
  if (cifrado == nullptr) return;
  std::fprintf(salida, "#define %s \"", nombre);
  Imprime(cifrado, salida);
  std::fputs("\"\n", salida);
  std::fprintf(salida, "//      %s \"", nombre);
  // Escaped too, so a line feed in the text cannot end the // comment early.
  Imprime(reinterpret_cast<const char*>(texto), salida);
  std::fputs("\"\n", salida);
  std::free(cifrado);
}
