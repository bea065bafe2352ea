// Fuzz target: load, save, load again, on arbitrary file bytes.
//
// What must hold for every input A:
// - A that begins with a UTF-16 byte-order mark (FF FE, FE FF) is decoded:
//   the load refuses it exactly when the rest is not UTF-16 (an odd length,
//   a surrogate without its partner) or its text holds a NUL, and it then
//   loads as the UTF-8 text R would as a file of bytes, except that a
//   Ctrl-Z is kept; R is decoded here on its own, from the definitions.
// - Any other A is refused exactly when it holds a NUL byte.  Loading from
//   a file (CargaFichero, here an in-memory file) and from memory
//   (CargaMemoria) give the same text and the same line-end state.
// - Saving gives bytes S; loading S gives the same text, line-end style,
//   byte-order mark and encoding, and saving that again gives S once more.
// - S equals A exactly when the load took nothing from A: let B be A's text
//   bytes (R for UTF-16) without a leading UTF-8 byte-order mark; then B
//   holds no Ctrl-Z (unless A is UTF-16), every CR in B is directly
//   followed by an LF, and either every LF in B follows a CR (a CR LF file,
//   told by its first line end) or none does.  Any other input loses
//   something at the load (a CR, the text after a Ctrl-Z, a line end of the
//   other kind), so S then differs from A.
// Two texts cannot come back whole: one that begins with the three bytes of
// a UTF-8 byte-order mark although the file had none (as "\xEF\r\xBB\xBF"
// loads) is saved as a file that begins with a mark, and the second load
// takes those bytes as the mark; the saved bytes still come back the same.
// And a text of bytes that begins with a UTF-16 mark although the file did
// not (as "\xFF\r\xFE" loads) is saved as a file that begins with one, and
// the second load decodes it or refuses it.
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

// `a` is the text bytes of the file; `ctrlz` whether a Ctrl-Z ends them.
bool SinCambios(const std::string& a, bool ctrlz) {
  std::string b = a.compare(0, 3, "\xEF\xBB\xBF") == 0 ? a.substr(3) : a;
  if (ctrlz && b.find('\x1A') != std::string::npos) return false;
  bool primero = true, crlf = false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == '\r' && (i + 1 == b.size() || b[i + 1] != '\n')) return false;
    if (b[i] != '\n') continue;
    bool tras_cr = i > 0 && b[i - 1] == '\r';
    if (primero) crlf = tras_cr;
    primero = false;
    if (tras_cr != crlf) return false;
  }
  return true;
}

void Comprueba(bool cierto) {
  if (!cierto) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  const std::string a(reinterpret_cast<const char*>(datos), n);
  const bool ancho = MarcaUtf16(a);
  const std::optional<std::string> texto =
      ancho ? Utf8De(a) : std::optional<std::string>(a);
  const bool carga = texto && texto->find('\0') == std::string::npos;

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
  Comprueba(f.utf16 == ancho && f.utf16_be == (ancho && a[0] == '\xFE'));
  // A UTF-16 file loads as its UTF-8 text would, Ctrl-Z aside (UTF-8 has
  // no FF or FE byte, so that text is never taken for UTF-16 itself).
  if (ancho && texto->find('\x1A') == std::string::npos) {
    fichedit u;
    Comprueba(u.CargaMemoria(texto->data(), int64_t(texto->size())) == 1);
    Comprueba(u.Texto() == f.Texto() && u.crlf == f.crlf && u.bom == f.bom &&
              u.ultimo == f.ultimo && !u.utf16);
  }
  Comprueba(f.largo == int64_t(std::strlen(f.texto)));
  Comprueba(f.longitud >= f.largo + 2);

  std::string s;
  Comprueba(f.GrabaMemoria(&s) == 1);
  const std::string t = f.Texto();
  fichedit h;
  if (!f.utf16 && !f.bom && MarcaUtf16(t)) {
    // Saved as a file that begins with a UTF-16 mark: decoded or refused.
    h.CargaMemoria(s.data(), int64_t(s.size()));
    return 0;
  }
  Comprueba(h.CargaMemoria(s.data(), int64_t(s.size())) == 1);
  Comprueba(h.utf16 == f.utf16 && h.utf16_be == f.utf16_be);
  if (!f.bom && t.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    Comprueba(h.bom && h.Texto() == t.substr(3));
  } else {
    Comprueba(h.Texto() == t && h.bom == f.bom);
  }
  // The line-end style is told by the first line end, so it survives
  // only where the text has one.
  if (t.find('\n') != std::string::npos) Comprueba(h.crlf == f.crlf);
  std::string s2;
  Comprueba(h.GrabaMemoria(&s2) == 1);
  Comprueba(s2 == s);

  Comprueba((s == a) == SinCambios(*texto, !ancho));
  return 0;
}
