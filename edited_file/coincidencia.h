// Fixed-text search and the two rules by which the line operations match a
// pattern against a line.  Without exact case only the letters A-Z and a-z
// are folded; every other byte, bytes above 127 included, compares exactly.
// Lines are given without their LF; no line ever holds an LF, so a pattern
// that holds one matches no line (except under the rules that an empty
// pattern meets).
#ifndef VARNEK_EDITED_FILE_COINCIDENCIA_H_
#define VARNEK_EDITED_FILE_COINCIDENCIA_H_

#include <cstdint>
#include <optional>
#include <string>

// Finds a text of at least one byte in the stretch [ini, fin) of a buffer.
// Exact patterns, and patterns without letters, are found by a plain byte
// search.  Otherwise the stretch is folded a block at a time into a scratch
// copy that is searched in its place, so a walk over the stretch by repeated
// calls stays one linear pass, without per-line work or per-call copies.
// The buffer must stay unchanged while the buscador is used.
class buscador {
 public:
  buscador(const char* patron, int64_t m, bool exacto, const char* ini,
           const char* fin);

  // The first occurrence that begins at or after `desde` (within
  // [ini, fin]), or null.  Occurrences are whole: they end by `fin`.
  const char* Busca(const char* desde);

 private:
  void Pliega(const char* desde);

  std::string patron_;  // folded unless the search is exact
  bool exacto_;
  const char* ini_;
  const char* fin_;
  std::string plegado_;   // folded copy of [base_, base_ + cubierto_)
  int64_t base_ = 0;      // offset of the copy from ini_
  int64_t cubierto_ = 0;  // bytes in the copy; 0 = none yet
};

// How a line must meet the pattern: kInicio, it begins with the pattern;
// kEntera, it is the pattern; kContiene, the pattern occurs somewhere in it.
// An empty pattern begins and occurs in every line, and is only the empty
// line.
enum class modo : uint8_t { kInicio, kEntera, kContiene };

// A pattern with its rule and case, ready to pick the matching lines out of
// a text [ini, fin) whose lines are separated by LF.
class regla {
 public:
  // `ini` and `fin` may be null when only Coincide is used.
  regla(const char* patron, modo m, bool exacto, const char* ini = nullptr,
        const char* fin = nullptr);

  // True when the line (n bytes, no LF) matches.  For single lines; the
  // walk over a whole text goes through Proxima.
  bool Coincide(const char* linea, int64_t n) const;

  // The start of the first matching line that starts at or after `desde`,
  // which must be a line start of the text (or `fin`); null when there is
  // none.  `*fin_linea` receives the end of that line: its LF, or `fin`.
  const char* Proxima(const char* desde, const char** fin_linea);

  modo Modo() const { return modo_; }
  int64_t Largo() const { return static_cast<int64_t>(patron_.size()); }

 private:
  const char* FinDeLinea(const char* p) const;

  std::string patron_;
  modo modo_;
  bool exacto_;
  const char* fin_;
  std::optional<buscador> busca_;  // none for an empty pattern or one with LF
};

// True when the two lines are equal as whole lines: byte for byte with
// `exacto`, otherwise with A-Z folded.
bool MismaLinea(const char* a, int64_t na, const char* b, int64_t nb,
                bool exacto);

#endif  // VARNEK_EDITED_FILE_COINCIDENCIA_H_
