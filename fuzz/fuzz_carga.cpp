// Fuzz target: load, save, load again, on arbitrary file bytes.
//
// What must hold for every input A:
// - The load refuses A exactly when A holds a NUL byte.  Loading from a
//   file (CargaFichero, here an in-memory file) and from memory
//   (CargaMemoria) give the same text and the same line-end state.
// - Let B be A without a leading UTF-8 byte-order mark: the text is B up
//   to its first Ctrl-Z, every CR and line end kept, and the file's line
//   end is CR LF exactly when the first LF of the text follows a CR.
// - Saving gives bytes S; loading S gives the same text, line-end style and
//   byte-order mark, and saving that again gives S once more.
// - S equals A exactly when B holds no Ctrl-Z: nothing else is taken from a
//   file or added to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "edited_file/fichedit.h"
#include "fuzz/memfd.h"

namespace {

// A without a leading byte-order mark.
std::string SinMarca(const std::string& a) {
  return a.compare(0, 3, "\xEF\xBB\xBF") == 0 ? a.substr(3) : a;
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
  const std::string b = SinMarca(a);
  const std::string t = f.Texto();
  Comprueba(f.bom == (b.size() < a.size()));
  Comprueba(t == b.substr(0, b.find('\x1A')));
  const size_t lf = t.find('\n');
  Comprueba(f.crlf == (lf != std::string::npos && lf > 0 && t[lf - 1] == '\r'));

  std::string s;
  Comprueba(f.GrabaMemoria(&s) == 1);
  fichedit h;
  Comprueba(h.CargaMemoria(s.data(), int64_t(s.size())) == 1);
  Comprueba(h.Texto() == t && h.bom == f.bom && h.crlf == f.crlf);
  std::string s2;
  Comprueba(h.GrabaMemoria(&s2) == 1);
  Comprueba(s2 == s);

  Comprueba((s == a) == (b.find('\x1A') == std::string::npos));
  return 0;
}
