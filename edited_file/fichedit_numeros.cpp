// Edits at a line given by number, and appending.  Lines count from 1 over
// every line of the text; an empty text has no lines.  Every line of the
// result ends with an LF.  On 0 the text, its length and its block are as
// they were; a deletion by number cannot fail once its line is found.
#include <algorithm>
#include <cstring>

#include "edited_file/fichedit.h"
#include "edited_file/memoria.h"

namespace {

// The start of line k of [texto, fin): `fin` itself for k = N + 1 in a text
// of N lines, null for k < 1 or k > N + 1.
const char* InicioDeLinea(const char* texto, const char* fin, int16_t k) {
  if (k < 1) return nullptr;
  const char* p = texto;
  for (int16_t i = 1; i < k; ++i) {
    if (p == fin) return nullptr;
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(fin - p));
    p = lf ? static_cast<const char*>(lf) + 1 : fin;
  }
  return p;
}

// Past the line that starts at `inicio` and its LF.
const char* TrasLinea(const char* inicio, const char* fin) {
  const void* lf = std::memchr(inicio, '\n', static_cast<size_t>(fin - inicio));
  return lf ? static_cast<const char*>(lf) + 1 : fin;
}

// Changes the text in its own block: the lines of [a, b) are left out and,
// unless `nueva` is null, the new line is written in their place.  Every
// line of the result ends with an LF.  A deletion moves the rest of the
// text down and keeps the block; an insertion grows the block (by the new
// line and its LF, and never to less than the new text plus two) through
// ReubicarMemoria, which usually has the room already, and moves the rest
// of the text up: no edit by number copies the whole text into a new block.
int16_t Corta(fichedit& fe, const char* a, const char* b, const char* nueva) {
  const int64_t ia = a - fe.texto;
  const int64_t ib = b - fe.texto;
  const int64_t largo = fe.largo;
  // A line written at the end of a last line without LF needs one first;
  // a last line kept without LF gains one.
  const bool lf_antes = ia == largo && largo > 0 && fe.texto[largo - 1] != '\n';
  const bool lf_final = ib < largo && fe.texto[largo - 1] != '\n';
  const int64_t largo_nueva =
      nueva ? static_cast<int64_t>(std::strlen(nueva)) : 0;
  const int64_t puesto = nueva ? lf_antes + largo_nueva + 1 : 0;
  const int64_t n = ia + puesto + (largo - ib) + lf_final;
  if (nueva) {
    const int64_t tam = std::max(fe.longitud + largo_nueva + 1, n + 2);
    char* bloque = ReubicarMemoria(fe.texto, tam);
    if (bloque == nullptr) return 0;
    fe.texto = bloque;
    fe.longitud = tam;
  }
  char* t = fe.texto;
  std::memmove(t + ia + puesto, t + ib, static_cast<size_t>(largo - ib));
  if (nueva) {
    char* p = t + ia;
    if (lf_antes) *p++ = '\n';
    std::memcpy(p, nueva, static_cast<size_t>(largo_nueva));
    p[largo_nueva] = '\n';
  }
  if (lf_final) t[n - 1] = '\n';
  t[n] = '\0';
  fe.largo = n;
  fe.actual = nullptr;
  return 1;
}

}  // namespace

int16_t fichedit::EliminaLineaNumero(int16_t n) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  const char* inicio = InicioDeLinea(texto, fin, n);
  if (inicio == nullptr || inicio == fin) return 0;
  return Corta(*this, inicio, TrasLinea(inicio, fin), nullptr);
}

// Line N + 1 is the place after the last line, so the new line is appended.
int16_t fichedit::InsertaAntesNumero(int16_t n, const char* nueva) {
  if (texto == nullptr) return 0;
  const char* inicio = InicioDeLinea(texto, texto + largo, n);
  if (inicio == nullptr) return 0;
  return Corta(*this, inicio, inicio, nueva);
}

int16_t fichedit::InsertaDespuesNumero(int16_t n, const char* nueva) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  const char* inicio = InicioDeLinea(texto, fin, n);
  if (inicio == nullptr || inicio == fin) return 0;
  const char* tras = TrasLinea(inicio, fin);
  return Corta(*this, tras, tras, nueva);
}

int16_t fichedit::InsertaDespuesFinal(const char* nueva) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  return Corta(*this, fin, fin, nueva);
}
