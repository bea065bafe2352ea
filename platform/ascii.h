// ASCII-only text helpers that stand in for the DOS C library's case-blind
// comparisons and number conversion.  Only the letters A-Z and a-z are
// folded; every other byte (including bytes above 127) compares exactly.
#ifndef VARNEK_PLATFORM_ASCII_H_
#define VARNEK_PLATFORM_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline bool EsLetra(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A blank: a space or a tab, what separates words inside a line.
inline bool EsBlanco(char c) { return c == ' ' || c == '\t'; }

// Any white space of the C locale: a blank, or LF, VT, FF, CR.
inline bool EsEspacio(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline char Minuscula(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Lowers A-Z to a-z in place over n bytes.
void BajaAscii(char* s, size_t n);

// True when a and b are equal as whole strings, A-Z folded to a-z.
bool IgualSinCaso(const char* a, const char* b);

// True when the n bytes at a and b are equal, A-Z folded to a-z.
bool IgualSinCasoN(const char* a, const char* b, size_t n);

// Reads a decimal number as the dispatcher does: leading white space, an
// optional sign, digits up to the first other character (none gives 0), so
// "12abc" is 12 and "-1" is -1.  The value is kept whole in 64 bits; false
// when the digits stand for a number beyond them (*valor is then the end of
// the range on its side), which no command accepts.
bool Numero64(const char* s, int64_t* valor);

// `texto` as it is shown to people: each control character (codes 0 to 31
// and 127) as a C escape, \n \t \r \a \b \f \v or \xHH, so that a name
// can neither break a line of the output nor drive the terminal.  With
// `barras` a backslash is shown as \\, so that an escape cannot be told
// from the same characters in the name itself; without it a backslash
// stands as it is (a folder separator of a DOS path).  Bytes of 128 and
// above are not touched: they are the name's UTF-8.
std::string Legible(std::string_view texto, bool barras);

}  // namespace platform

#endif  // VARNEK_PLATFORM_ASCII_H_
