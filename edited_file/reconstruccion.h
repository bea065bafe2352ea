// The two-pass rebuild shared by the line operations: a sizing pass that
// counts the new text, one allocation through PedirMemoria, and a copying
// pass that writes it.  Untouched lines keep their bytes and line ends and
// are copied a whole run at a time; a line the operation writes (a new
// line, or a matching line next to which one is inserted) ends with a line
// end, the file's own for a new line.  An untouched last line without a
// line end stays without one, so an empty text left alone stays empty.
//
// The new block is the old allocated size plus the size change the sizing
// pass counts by each operation's rule, and never less than the new text
// plus two bytes, so the text always keeps two spare bytes.
//
// An operation whose output can never run ahead of its input (deleting
// lines, replacing a text by one no longer) is done instead in one pass
// inside the text's own block, which keeps its size: no memory is asked
// for, so it cannot fail once the text is there, and no fresh block has to
// be zeroed by the system and filled.  An operation that only adds (inserting
// lines without looking back at the line above, a replacement longer than
// the text it replaces) grows the text's block instead of asking for a new
// one, moves the text up by the growth the sizing pass counted and writes
// the new text from there into the start of the block: its output then
// never runs ahead of its input either.
#ifndef VARNEK_EDITED_FILE_RECONSTRUCCION_H_
#define VARNEK_EDITED_FILE_RECONSTRUCCION_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "edited_file/coincidencia.h"
#include "edited_file/memoria.h"

// A built text, ready to be adopted by the edited file; `bloque` null when
// the rebuild failed.
struct textonuevo {
  char* bloque = nullptr;  // from PedirMemoria, or the old block (resized
                           // or not) when the rebuild was done in place;
                           // ends in a NUL
  int64_t largo = 0;       // text length without the NUL
  int64_t longitud = 0;    // allocated size
  bool reubicado = false;  // the old block was resized into `bloque`
};

// Makes `fe` adopt a built text: 1, or 0 with `fe` untouched when the
// rebuild failed.  `adopta` is the edited file's private Adopta, which only
// its members can hand over.
template <class Fichero>
int16_t Entrega(Fichero& fe, void (Fichero::*adopta)(char*, int64_t, int64_t),
                const textonuevo& r) {
  if (r.bloque == nullptr) return 0;
  // A resized block is the old one: there is nothing left to release.
  if (r.reubicado) fe.texto = r.bloque;
  (fe.*adopta)(r.bloque, r.largo, r.longitud);
  return 1;
}

// Output of the sizing pass: counts bytes only.
class medida {
 public:
  static constexpr bool kMide = true;
  void Pon(const char*, int64_t n) { largo += n; }
  int64_t largo = 0;
};

// Output of the copying pass: writes into a block sized by a medida.
class copia {
 public:
  static constexpr bool kMide = false;
  explicit copia(char* destino) : p_(destino) {}
  void Pon(const char* s, int64_t n) {
    if (n <= 0) return;
    std::memcpy(p_, s, static_cast<size_t>(n));
    p_ += n;
  }

 private:
  char* p_;
};

// Output of a rebuild in place: each piece moves down to the write
// position, which never passes the place the pass reads from; a byte is
// only ever written over by one from further on, so what is still to be
// read (the last byte of the text included) stays as it was.
class enlugar {
 public:
  static constexpr bool kMide = false;
  explicit enlugar(char* texto) : p_(texto) {}
  void Pon(const char* s, int64_t n) {
    if (n <= 0) return;
    if (s != p_) std::memmove(p_, s, static_cast<size_t>(n));
    p_ += n;
  }
  char* Fin() const { return p_; }

 private:
  char* p_;
};

// Writes one line (no line end of its own) and the line end `salto`.
template <class Salida>
void PonLinea(Salida& out, const char* l, int64_t n, std::string_view salto) {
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
  copia c(bloque);
  pasada(c);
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
};

// Rebuilds the text [texto, texto + largo) (in a block of `longitud`
// bytes) doing `o` at every matching line; an empty text is taken as one
// empty line without a line end.  Deleting is done in place; inserting, except
// before a line with the no-repeat check, in the grown block; replacing lines
// in a new block.  Fails, with the text as it was, when `texto` is null or
// memory fails.
textonuevo ReconstruyeLineas(char* texto, int64_t largo, int64_t longitud,
                             const ordenlinea& o);

// Rebuilds the text with every occurrence of `buscado` replaced by `nuevo`,
// left to right and without overlap, each line on its own: no occurrence
// holds a line end or a part of one.  A replacement no longer than `buscado` is
// done in place, a longer one in the grown block.  Fails, with the text as it
// was, when `texto` is null, `buscado` is empty, or memory fails.
textonuevo ReconstruyeSubstitucion(char* texto, int64_t largo, int64_t longitud,
                                   const char* buscado, const char* nuevo,
                                   bool exacto);

#endif  // VARNEK_EDITED_FILE_RECONSTRUCCION_H_
