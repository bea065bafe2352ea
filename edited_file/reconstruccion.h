// The rebuilds the line operations and the substitution share.  One pass
// over the text writes the new text to an output; a sizing pass with a
// medida, which only counts, comes first where the new text needs a
// larger block.  Untouched lines keep their bytes and line ends and are
// copied a whole run at a time; a line the operation writes (a new line,
// or a matching line next to which one is inserted) ends with a line end,
// the file's own for a new line.  An untouched last line without a line
// end stays without one, so an empty text left alone stays empty.
//
// Where the new text is written:
// - Deleting lines, and a substitution whose new text is no longer than the
//   old: in one pass inside the text's own block (enlugar), which keeps its
//   size.  Such an edit asks for no memory and cannot fail.
// - Inserting lines without the no-repeat check on the line above, and a
//   longer substitution: the text's block is resized to the counted size,
//   the text moved up by the growth, and the new text written from there
//   into the start of the block (enlugar again).
// - Replacing lines, and inserting before a line with the no-repeat check
//   (which looks back at the line above, already written over in place): a
//   new block of the old allocated size plus the change counted by each
//   operation's rule (copia).
// In every case the block holds the new text, its NUL and at least one
// spare byte more, and an in-place writer never passes the place its pass
// reads from, so what is still to be read is as it was.  The outputs assert
// both at the write that could break them.
#ifndef VARNEK_EDITED_FILE_RECONSTRUCCION_H_
#define VARNEK_EDITED_FILE_RECONSTRUCCION_H_

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "edited_file/coincidencia.h"
#include "edited_file/filtro.h"
#include "edited_file/memoria.h"

class expresion;
class reemplazo;

// A built text, ready to be adopted by the edited file (fichedit::Adopta);
// `bloque` null when the rebuild failed.
struct textonuevo {
  char* bloque = nullptr;  // ends in a NUL
  int64_t largo = 0;       // text length without the NUL
  int64_t longitud = 0;    // allocated size
  // `bloque` is the text's own block, written in place or resized (the old
  // pointer is then no longer to be released); otherwise a new block from
  // PedirMemoria, and the old one is released on adoption.
  bool propio = false;
};

// Output of the sizing pass: counts bytes only.
class medida {
 public:
  static constexpr bool kMide = true;
  void Pon(const char*, int64_t n) { largo += n; }
  void Leido(const char*) {}
  int64_t largo = 0;
};

// Output of the copying pass: writes into a new block sized by a medida,
// never past the counted end `fin`.
class copia {
 public:
  static constexpr bool kMide = false;
  copia(char* destino, char* fin) : p_(destino), fin_(fin) {}
  void Pon(const char* s, int64_t n) {
    if (n <= 0) return;
    assert(n <= fin_ - p_);
    std::memcpy(p_, s, static_cast<size_t>(n));
    p_ += n;
  }
  void Leido(const char*) {}
  char* Fin() const { return p_; }

 private:
  char* p_;
  [[maybe_unused]] char* fin_;
};

// Output of a rebuild in place, over the text [origen, fin) that lies in
// the same block from the write position on.  Each piece moves down to the
// write position, which never passes the place the pass reads from; a byte
// is only ever written over by one from further on, so what is still to be
// read (the last byte of the text included) stays as it was.  A piece from
// the text is read from where it lies; any other piece (a new line, the
// replacement text) may only fill room the pass has read already, which
// it tells with Leido when it passes over bytes it does not write.
class enlugar {
 public:
  static constexpr bool kMide = false;
  enlugar(char* destino, const char* origen, const char* fin)
      : p_(destino), origen_(origen), fin_(fin), leido_(origen) {}
  void Pon(const char* s, int64_t n) {
    if (n <= 0) return;
#ifndef NDEBUG
    if (s >= origen_ && s < fin_) {
      assert(p_ <= s);
      Leido(s + n);
    } else {
      assert(n <= leido_ - p_);
    }
#endif
    if (s != p_) std::memmove(p_, s, static_cast<size_t>(n));
    p_ += n;
  }
  // The pass has read the text up to `p` (kept only where assertions are
  // on).
  void Leido([[maybe_unused]] const char* p) {
#ifndef NDEBUG
    assert(p <= fin_);
    leido_ = std::max(leido_, p);
#endif
  }
  char* Fin() const { return p_; }

 private:
  char* p_;
  [[maybe_unused]] const char* origen_;
  [[maybe_unused]] const char* fin_;
  [[maybe_unused]] const char* leido_;  // what the pass has read, at least
};

// Writes one line (no line end of its own) and the line end `salto`.
template <class Salida>
void EscribeLinea(Salida& out, const char* l, int64_t n,
                  std::string_view salto) {
  out.Pon(l, n);
  out.Pon(salto.data(), static_cast<int64_t>(salto.size()));
}

// Runs `pasada(salida)` once with a medida, whose result is the counted size
// change, and once with a copia into a block of `longitud` plus that change
// (at least the new text plus two).  Nothing is allocated or written when
// the block cannot be had.
template <class Pasada>
textonuevo Reconstruye(int64_t longitud, Pasada&& pasada) {
  medida m;
  const int64_t cambio = pasada(m);
  const int64_t longitud_nueva = std::max(longitud + cambio, m.largo + 2);
  char* bloque = PedirMemoria(longitud_nueva);
  if (bloque == nullptr) return {};
  copia c(bloque, bloque + m.largo);
  pasada(c);
  assert(c.Fin() == bloque + m.largo);
  bloque[m.largo] = '\0';
  return {bloque, m.largo, longitud_nueva};
}

// What a line operation does to each line that matches.
enum class accion : uint8_t {
  kReemplaza,  // the line is replaced whole by the new line
  kElimina,    // the line and its line end are dropped
  kAntes,      // the new line is written before the line
  kDespues,    // the new line is written after the line
};

struct ordenlinea {
  const char* patron;
  alcance coincide;  // the match rule
  bool exacto;       // case of the match and of the neighbour comparison
  accion que;
  const char* nueva;  // unused by kElimina
  // kAntes, kDespues: no insertion where the line of the text on that side
  // (the empty string beyond either end) already is the new line.
  bool sin_repetir;
  std::string_view salto = "\n";  // the line end of the lines written
  // kAntes, kDespues, in place of `sin_repetir`: no insertion where the new
  // line already stands in the file, or in the section it would go into
  // when the matching line is a header (edited_file/presencia.h), the lines
  // inserted before it counted.
  bool en_todo = false;
  // A regular expression compiled for `coincide` in place of `patron`;
  // kReemplaza with `nueva_de`: each new line is that replacement of the
  // line's first match.
  const expresion* regex = nullptr;
  const reemplazo* nueva_de = nullptr;
  // The lines looked at (and, for en_todo, where the new line is looked
  // for); the others are copied as they are.
  tramoambito donde = {};
  // Told how far each pass over the text has got, when set.
  const avance_busqueda* avance = nullptr;
};

// Rebuilds the text [texto, texto + largo) (in a block of `longitud`
// bytes) doing `o` at every matching line; an empty text is taken as one
// empty line without a line end.  Deleting is done in place; inserting, except
// before a line with the no-repeat check, in the grown block; replacing lines
// in a new block.  Fails, with the text as it was, when `texto` is null,
// memory fails or a regular expression's match fails (before anything is
// written: its lines are all found first).
textonuevo ReconstruyeLineas(char* texto, int64_t largo, int64_t longitud,
                             const ordenlinea& o);

// Rebuilds the text with every occurrence of `buscado` replaced by `nuevo`,
// left to right and without overlap, each line on its own: no occurrence
// holds a line end or a part of one.  A replacement no longer than `buscado` is
// done in place, a longer one in the grown block.  Fails, with the text as it
// was, when `texto` is null, `buscado` is empty, or memory fails.
// Only the lines of `donde` are looked at; `avance`, when set, is told how
// far each pass has got.
textonuevo ReconstruyeSubstitucion(char* texto, int64_t largo, int64_t longitud,
                                   const char* buscado, const char* nuevo,
                                   bool exacto, tramoambito donde = {},
                                   const avance_busqueda* avance = nullptr);

// The same with every match of the regular expression `e` (compiled for
// kContiene) replaced by `r` of it, left to right; after an empty match the
// next may not be empty at the same place.  Always into a new block; fails,
// with the text as it was, also when a match fails (found in the sizing
// pass, before anything is written).
textonuevo ReconstruyeSubstitucionExpresion(char* texto, int64_t largo,
                                            int64_t longitud,
                                            const expresion& e,
                                            const reemplazo& r,
                                            tramoambito donde = {});

#endif  // VARNEK_EDITED_FILE_RECONSTRUCCION_H_
