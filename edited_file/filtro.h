// How a line command reads its pattern and which lines of the text it
// looks at: one small value beside the command's own words.
//
// The scope: without one, every line of the text.  `IN SECTION name` keeps
// the lines of that section below its header (the empty name: the lines
// above the first header), the first section of that name, as the section
// commands find it.  `FROM a` keeps the lines after the first line that
// begins with `a`, `UNTIL b` those before the first line, after that,
// that begins with `b`: the anchor lines themselves are outside, so that
// markers are never edited as the lines between them.  Anchors are matched
// after a line's leading blanks, in the command's case, and are regular
// expressions when the pattern is one (matched at that place).  A section
// or FROM anchor that is not in the text leaves no line; an UNTIL anchor
// that is not there leaves the lines to the end.
#ifndef VARNEK_EDITED_FILE_FILTRO_H_
#define VARNEK_EDITED_FILE_FILTRO_H_

#include <cstdint>
#include <string>
#include <vector>

// Which section of a name the section commands and IN SECTION work on
// when a file holds several of that name (WireGuard's [Peer], git's
// [remote "x"] written twice): by default the first, with the headers of
// that name right below it (the sections' rule); given `numero` (from 1)
// the n-th header of that name, and given `clave`, the first (or the n-th,
// when it qualifies) whose key `clave` has the value `valor` exactly.
// Such a section runs from its header to the next header of any name.
struct eleccion_seccion {
  int64_t numero = 0;
  bool por_valor = false;
  std::string clave;
  std::string valor;

  bool EsPrimera() const { return numero == 0 && !por_valor; }
};

struct ambito {
  bool en_seccion = false;  // IN SECTION `seccion`
  std::string seccion;
  eleccion_seccion cual = {};  // which one of that name
  bool cada = false;           // EVERY: each section of that name
  bool hay_desde = false;      // FROM `desde`
  std::string desde;
  bool hay_hasta = false;  // UNTIL `hasta`
  std::string hasta;

  bool EsTodo() const { return !en_seccion && !hay_desde && !hay_hasta; }
};

struct filtro {
  // The pattern (and the scope's anchors) is a regular expression
  // (edited_file/expresion.h) instead of a fixed text.
  bool regex = false;
  ambito donde = {};
};

// A scope found in a text: the whole lines [ini, fin) (offsets; `fin` -1
// for the text's end), or none (`falta`: its section or FROM anchor is
// not in the text).
struct rango {
  int64_t ini;
  int64_t fin;
};

struct tramoambito {
  int64_t ini = 0;
  int64_t fin = -1;
  bool falta = false;
  // EVERY section of a name: their lines, in the text's order, between
  // `ini` and `fin`; empty for one stretch.
  std::vector<rango> secciones = {};

  // The first offset at or after `p` that lies in the scope's stretches
  // (`p` itself when it does); -1 when none is left.  The one stretch
  // [ini, fin) is the caller's to keep to.
  int64_t EnOTras(int64_t p) const {
    if (secciones.empty()) return p;
    for (const rango& r : secciones) {
      if (p < r.fin) return p >= r.ini ? p : r.ini;
    }
    return -1;
  }

  int64_t Fin(int64_t largo) const { return fin < 0 ? largo : fin; }
  // The whole text: an empty text is one empty line inside it.
  bool EsTodo() const { return !falta && ini == 0 && fin < 0; }
};

#endif  // VARNEK_EDITED_FILE_FILTRO_H_
