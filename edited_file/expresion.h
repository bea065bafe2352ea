// A regular expression (PCRE2, 8-bit, with its JIT where the processor has
// one), matched against one line at a time: the subject is the line's own
// bytes without its line end, so no match ever reaches into or across a
// line end, and "$" is the end of the line.
//
// Bytes, not characters: the pattern and the text are taken as bytes
// (no UTF mode, and (*UTF) and (*UCP) are refused), so "." is one byte,
// \w, \d and \s are ASCII classes, and without exact case only A-Z and a-z
// are folded, as everywhere in the tool; bytes above 127 compare exactly.
// A line of UTF-8 text is matched as its bytes: an accented letter is two
// of them.
//
// Its memory comes from operator new (nothrow), so a run out of memory
// fails the match or the compilation and is counted (FallosMemoria).
#ifndef VARNEK_EDITED_FILE_EXPRESION_H_
#define VARNEK_EDITED_FILE_EXPRESION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "edited_file/coincidencia.h"

class expresion {
 public:
  // Compiles `patron` for the rule `a`: kInicio, the expression must match
  // at the line's start; kEntera, it must match the whole line; kContiene,
  // anywhere in it.  `exacto` false folds A-Z.  Compilada() tells whether
  // it compiled; Error() why not.
  expresion(std::string_view patron, alcance a, bool exacto);
  ~expresion();
  expresion(const expresion&) = delete;
  expresion& operator=(const expresion&) = delete;

  bool Compilada() const { return codigo_ != nullptr; }
  // Why the expression did not compile ("missing closing parenthesis at
  // offset 4"), or why its last match failed for a reason other than
  // finding nothing (a limit of the matcher, memory); empty otherwise.
  const std::string& Error() const { return error_; }
  // A match has failed for a reason other than finding nothing since the
  // expression was compiled.
  bool Fallo() const { return fallo_; }
  // Compiling or matching ran out of memory (counted by FallosMemoria).
  bool SinMemoria() const { return sin_memoria_; }

  // Whether the line (n bytes, no line end) matches under the rule.
  bool Coincide(const char* linea, int64_t n) const;

  // The first match in the line that starts at or after byte `desde` of
  // it, as [*ini, *fin) offsets into the line; `no_vacia` refuses an empty
  // match at `desde` (the one a walk over the line has just taken).  Its
  // groups stay readable through Grupo until the next match.
  bool Busca(const char* linea, int64_t n, int64_t desde, bool no_vacia,
             int64_t* ini, int64_t* fin) const;
  // Group k of the last match (0 the whole match): false when it took no
  // part in it.
  bool Grupo(int k, int64_t* ini, int64_t* fin) const;
  // The number of capturing groups.
  int Grupos() const { return grupos_; }
  // The number of the group named `nombre`, or -1.
  int NumeroDe(const std::string& nombre) const;

  // A byte every match holds, for a quick look for the lines that may
  // match: `hay` false when there is none known.  A letter is looked for
  // in both cases (the pattern may fold it in a part of its own).
  struct pista {
    bool hay = false;
    char byte = 0;
  };
  pista Pista() const { return pista_; }

 private:
  bool Resultado(int r) const;

  struct contextos;  // PCRE2's contexts, with the allocator
  std::unique_ptr<contextos> ctx_;
  void* codigo_ = nullptr;  // pcre2_code_8
  void* datos_ = nullptr;   // pcre2_match_data_8
  bool jit_ = false;
  int grupos_ = 0;
  uint32_t minimo_ = 0;  // the shortest match, in bytes
  // For a match at the line's start: the bytes a match can begin with
  // (null: any), and the one byte it must begin with when there is one.
  const uint8_t* primeros_ = nullptr;
  pista inicial_;
  pista pista_;
  alcance alcance_;
  mutable bool fallo_ = false;
  mutable bool sin_memoria_ = false;
  mutable std::string error_;
};

// The replacement of a substitution by a regular expression: its text with
// "$1" ... "$99", "${1}", "${name}" for the groups of the match and "$$"
// for a "$".  A group that took no part in the match gives nothing.
class reemplazo {
 public:
  // Parses `texto` against the groups of `e`; false, with the reason in
  // *error, for a "$" not followed by a group or "$", a group the
  // expression does not have, or a "${" left open.
  bool Prepara(std::string_view texto, const expresion& e, std::string* error);

  // Calls `pon(p, n)` for each piece of the replacement of the last match
  // of `e` in the line `linea`.
  template <class Pon>
  void Expande(const char* linea, const expresion& e, Pon&& pon) const {
    for (const pieza& p : piezas_) {
      if (p.grupo < 0) {
        pon(texto_.data() + p.ini, p.largo);
        continue;
      }
      int64_t a, b;
      if (e.Grupo(p.grupo, &a, &b)) pon(linea + a, b - a);
    }
  }
  // The length of that replacement.
  int64_t Largo(const expresion& e) const;

 private:
  struct pieza {
    int grupo;  // -1: literal text texto_[ini, ini + largo)
    int64_t ini;
    int64_t largo;
  };
  std::string texto_;
  std::vector<pieza> piezas_;
};

#endif  // VARNEK_EDITED_FILE_EXPRESION_H_
