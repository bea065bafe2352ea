// Edits at a line given by number, and appending.  Lines count from 1 over
// every line of the text; an empty text has no lines.  Every line of the
// result ends with an LF.  On 0 the text, its length and its block are as
// they were.
#include <cstring>

#include "edited_file/fichedit.h"
#include "edited_file/reconstruccion.h"

namespace {

using adoptador = void (fichedit::*)(char*, int64_t, int64_t);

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

// Rebuilds the text with the lines of [a, b) left out and, unless `nueva`
// is null, the new line written in their place.  The block grows by the new
// line and its LF, or shrinks by the dropped line without its LF.
int16_t Corta(fichedit& fe, adoptador adopta, const char* a, const char* b,
              const char* nueva) {
  const char* fin = fe.texto + fe.largo;
  const int64_t largo_nueva =
      nueva ? static_cast<int64_t>(std::strlen(nueva)) : 0;
  const int64_t cambio =
      nueva ? largo_nueva + 1 : -(b - a - (b[-1] == '\n' ? 1 : 0));
  return Entrega(fe, adopta, Reconstruye(fe.longitud, [&](auto& out) {
                   PonLineas(out, fe.texto, a);
                   if (nueva) PonLinea(out, nueva, largo_nueva);
                   PonLineas(out, b, fin);
                   return cambio;
                 }));
}

}  // namespace

int16_t fichedit::EliminaLineaNumero(int16_t n) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  const char* inicio = InicioDeLinea(texto, fin, n);
  if (inicio == nullptr || inicio == fin) return 0;
  return Corta(*this, &fichedit::Adopta, inicio, TrasLinea(inicio, fin),
               nullptr);
}

// Line N + 1 is the place after the last line, so the new line is appended.
int16_t fichedit::InsertaAntesNumero(int16_t n, const char* nueva) {
  if (texto == nullptr) return 0;
  const char* inicio = InicioDeLinea(texto, texto + largo, n);
  if (inicio == nullptr) return 0;
  return Corta(*this, &fichedit::Adopta, inicio, inicio, nueva);
}

int16_t fichedit::InsertaDespuesNumero(int16_t n, const char* nueva) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  const char* inicio = InicioDeLinea(texto, fin, n);
  if (inicio == nullptr || inicio == fin) return 0;
  const char* tras = TrasLinea(inicio, fin);
  return Corta(*this, &fichedit::Adopta, tras, tras, nueva);
}

int16_t fichedit::InsertaDespuesFinal(const char* nueva) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  return Corta(*this, &fichedit::Adopta, fin, fin, nueva);
}
