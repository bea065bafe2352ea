// UTF-16 files with a byte-order mark, edited as UTF-8: the text is decoded
// at load and encoded again at save, in the byte order the file had.
//
// Both directions are strict, so that a file comes back byte for byte or is
// not touched at all: an odd number of bytes or a surrogate without its
// partner refuses the decoding, and text that is not UTF-8 (a stray byte,
// an overlong form, an encoded surrogate, a code point beyond U+10FFFF, a
// sequence left cut at the end) refuses the encoding.  Nothing is replaced
// by U+FFFD.  Every other code point passes both ways unchanged, NUL and
// noncharacters included; what the text may hold is the caller's to judge.
//
// Runs of ASCII, most of an INI file, go 16 or 32 code units at a time.
#ifndef VARNEK_PLATFORM_UTF16_H_
#define VARNEK_PLATFORM_UTF16_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/procesador.h"

namespace platform {

class CodecUtf16 {
 public:
  enum class Orden { kLittle, kBig };
  enum class Defecto {
    kNinguno,
    kLargoImpar,       // UTF-16: the bytes do not make whole code units
    kSustitutoSuelto,  // UTF-16: a surrogate without its partner
    kUtf8Invalido,     // UTF-8: a byte that no valid sequence has there
    kUtf8Cortado,      // UTF-8: the text ends inside a sequence
  };

  // `avx2` false keeps to the plain loops, as on a processor without AVX2
  // (for the tests of that path).
  explicit CodecUtf16(Orden orden, bool avx2 = HayAvx2())
      : orden_(orden), avx2_(avx2) {}

  // True when the n bytes at `datos` begin with a UTF-16 byte-order mark
  // (FF FE little-endian, FE FF big-endian); `*orden` then names it.
  static bool LeeMarca(const char* datos, int64_t n, Orden* orden);
  // The two bytes of this codec's byte-order mark.
  const char* Marca() const;

  // The UTF-8 text of the whole UTF-16 file `bytes` (its mark first) in
  // `*texto`; false, with `*texto` untouched, when `bytes` is no such file.
  static bool TextoDe(std::string_view bytes, std::string* texto);

  // Room Decodifica or DecodificaTrozo needs at d for n bytes: 3 bytes for
  // every 2, and the 4 of a pair begun in the piece before.  Bounds the
  // whole text too, for the size of all its pieces.
  static int64_t HuecoDecodificar(int64_t n) { return n / 2 * 3 + 4; }
  // How many bytes Codifica writes for the n bytes of UTF-8 at s; the
  // counts of pieces add up, wherever the text is cut.  For text that is not
  // UTF-8 the figure is that of no encoding, and Codifica refuses the text.
  static int64_t LargoCodificado(const char* s, int64_t n);
  // Room Codifica needs at d for n bytes: 2 bytes for every byte, and the
  // up to 3 bytes of a sequence begun in the piece before.
  static int64_t HuecoCodificar(int64_t n) { return 2 * n + 8; }

  // Decodes the n bytes at s (the whole text after the mark) into UTF-8 at
  // d, which must not overlap s.  Yields the count written, or -1 with
  // defecto() and posicion() set, in which case d holds no particular
  // state.
  int64_t Decodifica(const char* s, int64_t n, char* d);
  // The same for a text that comes in pieces cut anywhere (a file read a
  // stretch at a time): a code unit or a surrogate pair cut between two
  // pieces is held back until the next.  TerminaDecodificacion, after the
  // last piece, is false when the text ended inside one.  A codec object
  // either decodes or encodes.
  int64_t DecodificaTrozo(const char* s, int64_t n, char* d);
  bool TerminaDecodificacion();

  // Encodes UTF-8 text that comes in any number of pieces, cut anywhere;
  // a sequence cut between two pieces is held back until the next.  Yields
  // the count written at d, or -1 with defecto() and posicion() set; after
  // -1 the codec stays failed.  Termina, after the last piece, is false
  // when the text ended inside a sequence.
  int64_t Codifica(const char* s, int64_t n, char* d);
  bool Termina();

  Defecto defecto() const { return defecto_; }
  // Offset from the start of the input (of all the pieces, when encoding)
  // of the byte where the fault begins: the last byte for an odd length,
  // the first byte of the surrogate's unit or of the UTF-8 sequence.
  int64_t posicion() const { return posicion_; }
  // An English phrase for a fault, for a diagnostic ("unpaired surrogate").
  static const char* Describe(Defecto d);

 private:
  // Decodes the n bytes at s, whole units and pairs; `base` is the offset
  // of s in the whole input, for the fault's position.
  bool DecodificaUnidades(const unsigned char* s, int64_t n, char** d,
                          int64_t base);
  // Encodes the one whole sequence at s (the lead byte tells its length n),
  // writing its code units at d; false when it is not valid UTF-8.
  bool CodificaSecuencia(const unsigned char* s, int n, char** d) const;
  void Falla(Defecto d, int64_t posicion);

  Orden orden_;
  bool avx2_;
  Defecto defecto_ = Defecto::kNinguno;
  int64_t posicion_ = 0;
  int64_t consumidos_ = 0;  // bytes of the pieces before the current one
  unsigned char pendiente_[4] = {};
  int npendiente_ = 0;            // bytes of a cut sequence or unit held back
  int64_t inicio_pendiente_ = 0;  // their offset in the whole input
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_UTF16_H_
