// Fixed-text search and the two rules by which the line operations match a
// pattern against a line.  Without exact case only the letters A-Z and a-z
// are folded; every other byte, bytes above 127 included, compares exactly.
// Lines are given without their line ends (edited_file/fin_de_linea.h); no
// line ever holds an LF, so a pattern that holds one matches no line, and a
// pattern that ends in a CR never meets the CR of a CR LF line end.
#ifndef VARNEK_EDITED_FILE_COINCIDENCIA_H_
#define VARNEK_EDITED_FILE_COINCIDENCIA_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "edited_file/filtro.h"

class expresion;

// Finds a text of at least one byte in a buffer that ends at `fin`.
// The search tests many starts at once against the pattern's first and last
// bytes, folding letters on the fly, and compares the rest only where both
// pass; nothing is copied, so a walk over the stretch by repeated calls is
// one linear pass that reads no byte at or past `fin`.
// Told, now and then, how much of a text a long search has still to
// search: `queda` bytes to its end.
using avance_busqueda = std::function<void(int64_t queda)>;

class buscador {
 public:
  // With `avance`, a search tells it each time it passes a multiple of
  // kTrozoAvance bytes before the end.
  buscador(const char* patron, int64_t m, bool exacto, const char* fin,
           const avance_busqueda* avance = nullptr);
  static constexpr int64_t kTrozoAvance = int64_t(16) << 20;

  // The first occurrence that begins at or after `desde` (at most `fin`),
  // or null.  Occurrences are whole: they end by `fin`.
  const char* Busca(const char* desde) const;

  // Up to `cupo` occurrences from `desde` on, left to right and without
  // overlap, stored in `hallados`; yields how many.  Fewer than `cupo`
  // means there are no more; otherwise the walk goes on from the end of
  // the last one.
  int64_t Varias(const char* desde, const char** hallados, int64_t cupo) const;

  // Whether the text searched for ends in a CR, so that an occurrence may
  // end in the CR of a CR LF line end.
  bool TerminaEnRetorno() const { return patron_.back() == '\r'; }

 private:
  std::string patron_;  // folded unless the search is exact
  bool exacto_;
  const char* fin_;
  const avance_busqueda* avance_;
};

// How a line must meet the pattern: kInicio, it begins with the pattern;
// kEntera, it is the pattern; kContiene, the pattern occurs somewhere in it.
// An empty pattern begins and occurs in every line, and is only the empty
// line.
enum class alcance : uint8_t { kInicio, kEntera, kContiene };

// The matching lines of a text, found beforehand: each line's start and
// the end of its own bytes, as offsets from the text's start, in order.
struct lineahallada {
  int64_t ini;
  int64_t fin;
};
using lineashalladas = std::vector<lineahallada>;

// A pattern with its rule and case, ready to pick the matching lines out of
// a text [ini, fin) whose lines end in LF or CR LF.
class regla {
 public:
  // `ini` and `fin` may be null when only Coincide is used.
  regla(const char* patron, alcance m, bool exacto, const char* ini = nullptr,
        const char* fin = nullptr, const avance_busqueda* avance = nullptr);
  // The same with a regular expression compiled for its rule in place of
  // the fixed pattern (edited_file/expresion.h); `e` outlives the regla.
  // With `halladas`, the lines it matches in the text that starts at
  // `base` are those of the list, which Proxima hands out without
  // matching again.
  regla(const expresion* e, alcance m, const char* ini = nullptr,
        const char* fin = nullptr, const lineashalladas* halladas = nullptr,
        const char* base = nullptr);

  // True when the line (n bytes, no line end) matches.  For single lines;
  // the walk over a whole text goes through Proxima.
  bool Coincide(const char* linea, int64_t n) const;

  // The start of the first matching line that starts at or after `desde`,
  // which must be a line start of the text (or `fin`); null when there is
  // none.  `*fin_linea` receives the end of that line's own bytes: its
  // line end, or `fin`.
  const char* Proxima(const char* desde, const char** fin_linea);

  alcance Alcance() const { return alcance_; }
  // The fixed pattern's length (0 for a regular expression).
  int64_t Largo() const { return static_cast<int64_t>(patron_.size()); }
  const expresion* Expresion() const { return expresion_; }

  // Keeps Proxima to the stretches of `t` (EVERY section of a name) in the
  // text that starts at `base`; `t` outlives the regla.
  void Limita(const tramoambito* t, const char* base) {
    ambito_ = t;
    base_ambito_ = base;
  }

 private:
  const char* ProximaEn(const char* desde, const char** fin_linea);
  const char* ProximaExpresion(const char* desde, const char** fin_linea);

  std::string patron_;
  alcance alcance_;
  bool exacto_;
  const char* fin_;
  std::optional<buscador> busca_;  // none for an empty pattern or one with LF
  const expresion* expresion_ = nullptr;
  const lineashalladas* halladas_ = nullptr;
  const char* base_ = nullptr;
  size_t siguiente_ = 0;  // the first line of `halladas_` not handed out
  const tramoambito* ambito_ = nullptr;
  const char* base_ambito_ = nullptr;
};

// Every line of [ini, fin) that `r` matches (a regular expression's), in
// order, into `*halladas` as offsets from `base`; false when a match failed
// for a reason other than finding nothing (the expression's Error says it).
bool HallaLineas(regla& r, const char* base, const char* ini, const char* fin,
                 lineashalladas* halladas);

// True when the two lines are equal as whole lines: byte for byte with
// `exacto`, otherwise with A-Z folded.
bool MismaLinea(const char* a, int64_t na, const char* b, int64_t nb,
                bool exacto);

#endif  // VARNEK_EDITED_FILE_COINCIDENCIA_H_
