// clcifrado: the key list and the printable-range cipher that keeps the
// built-in words and texts unreadable in the executable.
//
// The alphabet is character codes 32 to 125 (94 characters).  A text is cut
// into runs at control characters (codes 1-31), which are never enciphered;
// each run is enciphered by itself, every key starting again at its first
// character at the start of every run, so a character moves by the sum of
// the key values (code - 32) that fall on its position, modulo 94.
#ifndef VARNEK_CIPHER_CLCIFRADO_H_
#define VARNEK_CIPHER_CLCIFRADO_H_

#include <cstdint>
#include <cstdio>

class clcifrado {
 public:
  static constexpr int kMaxClaves = 5;
  static constexpr int kLargoClave = 255;

  // Adds a key; yields the new number of keys, or 0 (list unchanged) for an
  // empty key, a key longer than 254 characters or a full list.
  int16_t IncluirClave(const unsigned char* clave);

  // A newly allocated copy (std::malloc; the caller frees it) with every run
  // enciphered (or deciphered) with the whole key list; null when memory is
  // exhausted.  The copy is as long as the text.
  char* Cifrado(const unsigned char* texto);
  char* Descifrado(const char* texto);

  // Enciphers (deciphers) one run in place with every key in turn.
  unsigned char* CifraLinea(unsigned char* linea);
  unsigned char* DescifraLinea(unsigned char* linea);

  // One run, one key; `destino` may be `origen`.
  void Cifrado(const unsigned char* origen, unsigned char* destino,
               const unsigned char* clave);
  void Descifrado(const unsigned char* origen, unsigned char* destino,
                  const unsigned char* clave);

  // Prints a text with C escapes for \b \t \n \v \f \r, backslash and quote.
  void Imprime(const char* texto, FILE* salida = stdout);

  // Prints a source definition of the enciphered text and, below it, a
  // comment with the plain text:  #define NAME "..."  and  //      NAME "...".
  void PresentacionDefineCCifrado(const unsigned char* texto,
                                  const char* nombre, FILE* salida = stdout);

  char claves[kMaxClaves][kLargoClave] = {};
  int16_t nclaves = 0;

 private:
  char* TodoElTexto(const char* texto, bool cifrar);
};

#endif  // VARNEK_CIPHER_CLCIFRADO_H_
