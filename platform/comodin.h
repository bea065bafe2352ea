// Comodin: a wildcard pattern matched against whole file names the way a
// Windows directory search matches them, A-Z/a-z alike.  The pattern is
// read as that search reads it: every '?' is a DOS question mark, a '*'
// right before a '.' a DOS star, a '.' at the end or right before a '?' or
// '*' a DOS dot, and "*.*" is the lone '*'.
//   '*'            any run of characters, dots included;
//   DOS star       any run of characters but the name's last dot;
//   DOS '?'        one character other than a dot, or nothing at a dot or
//                  past the end (`file?.txt` finds `file.txt`);
//   DOS dot        a dot, or nothing past the end (`*.` finds `README`);
//   other          that character.
// The pattern is translated once; each match runs the set of pattern steps
// reached so far over the name, one bit a step: linear in the name, never
// exponential.
#ifndef VARNEK_PLATFORM_COMODIN_H_
#define VARNEK_PLATFORM_COMODIN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

class Comodin {
 public:
  explicit Comodin(std::string_view patron);

  // True when the whole of `nombre` matches the pattern.
  bool Coincide(std::string_view nombre);

 private:
  using Bits = std::vector<uint64_t>;

  // Adds to `en` the steps reached without taking a character, before the
  // character `c` (`fin`: past the end of the name).
  void Cierra(Bits& en, char c, bool fin);

  size_t pasos_ = 0;     // steps of the pattern; bit pasos_ is the match
  size_t palabras_ = 0;  // 64-bit words of a set of steps
  // Steps by kind, and for each byte the literal steps that take it.
  Bits estrella_, estrella_dos_, interrogacion_, punto_;
  std::vector<uint64_t> letras_;  // 256 sets of palabras_ words
  Bits en_, luego_;               // scratch sets, kept to reuse their room
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_COMODIN_H_
