// Fuzz target: load, save, load again, on arbitrary file bytes.
//
// What must hold for every input A:
// - The load refuses A exactly when A holds a NUL byte.  Loading from a
//   file (CargaFichero, here an in-memory file) and from memory
//   (CargaMemoria) give the same text and the same line-end state.
// - Saving gives bytes S; loading S gives the same text, line-end style and
//   byte-order mark, and saving that again gives S once more.
// - S equals A exactly when the load took nothing from A: let B be A
//   without a leading UTF-8 byte-order mark; then B holds no Ctrl-Z, every
//   CR in B is directly followed by an LF, and either every LF in B follows
//   a CR (a CR LF file, told by its first line end) or none does.  Any other
//   input loses something at the load (a CR, the text after a Ctrl-Z, a
//   line end of the other kind), so S then differs from A.
// One text cannot come back whole: a text that begins with the three bytes
// of a byte-order mark although the file had none (as "\xEF\r\xBB\xBF"
// loads) is saved as a file that begins with a mark, and the second load
// takes those bytes as the mark.  The saved bytes still come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "edited_file/fichedit.h"
#include "fuzz/memfd.h"

namespace {

bool SinCambios(const std::string& a) {
  std::string b = a.compare(0, 3, "\xEF\xBB\xBF") == 0 ? a.substr(3) : a;
  if (b.find('\x1A') != std::string::npos) return false;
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
  const bool tiene_nul = a.find('\0') != std::string::npos;

  fichedit f;
  const int16_t r = f.CargaMemoria(a.data(), int64_t(n));
  Comprueba(r == (tiene_nul ? 0 : 1));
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

  std::string s;
  Comprueba(f.GrabaMemoria(&s) == 1);
  fichedit h;
  Comprueba(h.CargaMemoria(s.data(), int64_t(s.size())) == 1);
  const std::string t = f.Texto();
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

  Comprueba((s == a) == SinCambios(a));
  return 0;
}
