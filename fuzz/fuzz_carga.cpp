// Fuzz target: load, save, load again, on arbitrary file bytes.
//
// What must hold for every input A:
// - A that begins with a UTF-16 byte-order mark (FF FE, FE FF) is decoded:
//   let R be its text in UTF-8, decoded here on its own from the
//   definitions.  The load refuses A exactly when there is no R (an odd
//   length, a surrogate without its partner) or R holds a NUL.  For any
//   other A, R is A itself, refused exactly when it holds a NUL byte or a
//   Ctrl-Z with any other byte after it.
//   Loading from a file (CargaFichero, here an in-memory file) and from
//   memory (CargaMemoria) give the same text and the same line-end state.
// - Let B be R without a leading UTF-8 byte-order mark: the text is B up
//   to its first Ctrl-Z, which only more Ctrl-Z bytes follow (all of B
//   for UTF-16, where a Ctrl-Z is a character), every CR and line end
//   kept, and the file's line end is CR LF exactly when the first LF of
//   the text follows a CR.  A UTF-16 file
//   thus loads as its R would as a file of bytes, Ctrl-Z aside.
// - Saving gives bytes S; loading S gives the same text, line-end style,
//   byte-order mark and encoding, and saving that again gives S once more.
// - S equals A exactly when B holds no Ctrl-Z or A is UTF-16: nothing else
//   is taken from a file or added to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "edited_file/fichedit.h"
#include "fuzz/memfd.h"
#include "tests/util/unicode.h"

namespace {

// A without a leading byte-order mark.
std::string SinMarca(const std::string& a) {
  return a.compare(0, 3, "\xEF\xBB\xBF") == 0 ? a.substr(3) : a;
}

bool MarcaUtf16(const std::string& a) {
  return a.compare(0, 2, "\xFF\xFE") == 0 || a.compare(0, 2, "\xFE\xFF") == 0;
}

// The UTF-8 text of a UTF-16 file A (its mark first), or nothing when A is
// not UTF-16.
std::optional<std::string> Utf8De(const std::string& a) {
  if (a.size() % 2 != 0) return std::nullopt;
  const bool big = a[0] == '\xFE';
  auto unidad = [&](size_t i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(a[i + 1]);
    return big ? unsigned(x) << 8 | y : unsigned(y) << 8 | x;
  };
  std::string r;
  for (size_t i = 2; i < a.size(); i += 2) {
    unsigned c = unidad(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= a.size()) return std::nullopt;
      unsigned d = unidad(i + 2);
      if (d < 0xDC00 || d > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
      i += 2;
    }
    r += Utf8DeCodigo(c);
  }
  return r;
}

void Comprueba(bool cierto) {
  if (!cierto) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  const std::string a(reinterpret_cast<const char*>(datos), n);
  const bool ancho = MarcaUtf16(a);
  const std::optional<std::string> rr =
      ancho ? Utf8De(a) : std::optional<std::string>(a);
  bool carga = rr && rr->find('\0') == std::string::npos;
  if (carga && !ancho) {
    const size_t z = a.find('\x1A');
    carga = z == std::string::npos ||
            a.find_first_not_of('\x1A', z) == std::string::npos;
  }

  fichedit f;
  const int16_t r = f.CargaMemoria(a.data(), int64_t(n));
  Comprueba(r == (carga ? 1 : 0));
  {
    FicheroMemoria m(datos, n);
    fichedit g;
    Comprueba(g.CargaFichero(m.Ruta().c_str()) == r);
    Comprueba(g.nombre == m.Ruta());
    if (r == 0) {
      Comprueba(f.texto == nullptr && g.texto == nullptr);
      return 0;
    }
    Comprueba(g.Texto() == f.Texto() && g.crlf == f.crlf && g.bom == f.bom &&
              g.ultimo == f.ultimo);
  }
  Comprueba(f.largo == int64_t(std::strlen(f.texto)));
  Comprueba(f.longitud >= f.largo + 2);
  Comprueba(f.utf16 == ancho && f.utf16_be == (ancho && a[0] == '\xFE'));
  const std::string& rt = *rr;
  const std::string b = SinMarca(rt);
  const std::string t = f.Texto();
  const size_t ctrlz = b.find('\x1A');
  Comprueba(f.bom == (b.size() < rt.size()));
  Comprueba(t == (ancho ? b : b.substr(0, ctrlz)));
  const size_t lf = t.find('\n');
  Comprueba(f.crlf == (lf != std::string::npos && lf > 0 && t[lf - 1] == '\r'));
  if (ancho && ctrlz == std::string::npos) {
    fichedit u;
    Comprueba(u.CargaMemoria(rt.data(), int64_t(rt.size())) == 1);
    Comprueba(u.Texto() == t && u.crlf == f.crlf && u.bom == f.bom &&
              u.ultimo == f.ultimo && !u.utf16);
  }

  std::string s;
  Comprueba(f.GrabaMemoria(&s) == 1);
  fichedit h;
  Comprueba(h.CargaMemoria(s.data(), int64_t(s.size())) == 1);
  Comprueba(h.Texto() == t && h.bom == f.bom && h.crlf == f.crlf &&
            h.utf16 == f.utf16 && h.utf16_be == f.utf16_be);
  std::string s2;
  Comprueba(h.GrabaMemoria(&s2) == 1);
  Comprueba(s2 == s);

  Comprueba((s == a) == (ancho || ctrlz == std::string::npos));
  return 0;
}
