// Edits at a line given by number, and appending.  Lines count from 1 over
// every line of the text; an empty text has no lines.  The other lines keep
// their bytes and line ends.  On 0 the text, its length and its block are as
// they were; a deletion by number cannot fail once its line is found.
#include <cstring>
#include <string>

#include "edited_file/fichedit.h"
#include "edited_file/fichedit_interno.h"
#include "edited_file/fin_de_linea.h"
#include "edited_file/presencia.h"

namespace {

// The start of line k of [texto, fin): `fin` itself for k = N + 1 in a text
// of N lines, null for k < 1 or k > N + 1.
const char* InicioDeLinea(const char* texto, const char* fin, int64_t k) {
  if (k < 1) return nullptr;
  const char* p = texto;
  for (int64_t i = 1; i < k; ++i) {
    if (p == fin) return nullptr;
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(fin - p));
    p = lf ? static_cast<const char*>(lf) + 1 : fin;
  }
  return p;
}

// Leaves the lines of [a, b) out and, unless `nueva` is null, writes the
// new line with the file's line end in their place, in the text's own block
// (CambiaTramo): a deletion only moves the rest of the text down, an
// insertion grows the block by the new line and its line end.
int16_t Corta(fichedit& fe, const char* a, const char* b, const char* nueva) {
  const int64_t ia = a - fe.texto;
  const int64_t ib = b - fe.texto;
  std::string puesto;
  if (nueva) {
    // A line written after a last line without a line end needs one first.
    if (ia == fe.largo && fe.largo > 0 && fe.texto[fe.largo - 1] != '\n') {
      puesto = fe.Salto();
    }
    puesto += nueva;
    puesto += fe.Salto();
  }
  const int64_t longitud_nueva =
      fe.longitud + (nueva ? static_cast<int64_t>(std::strlen(nueva)) + 1 : 0);
  return fichedit_interno::CambiaTramo(fe, ia, ib, puesto, longitud_nueva) ? 1
                                                                           : 0;
}

// Whether `nueva` stands where a line inserted next to the line at
// `linea` (null: none, the file's end) would go: in the section it goes
// into when that line is a header, else anywhere in the text.
bool YaEsta(const fichedit& fe, const char* linea, bool despues,
            const char* nueva, int16_t mayusculas) {
  const char* fin = fe.texto + fe.largo;
  tramolineas donde{fe.texto, fin};
  if (linea != nullptr && linea < fin &&
      EsCabecera(linea, FinDeLinea(linea, fin))) {
    donde = SeccionDestino(fe.texto, fin, linea, despues);
  }
  return LineaPresente(donde, SinBlancos(nueva, nueva + std::strlen(nueva)),
                       mayusculas != 0);
}

}  // namespace

int16_t fichedit::EliminaLineaNumero(int64_t n) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  const char* inicio = InicioDeLinea(texto, fin, n);
  if (inicio == nullptr || inicio == fin) return 0;
  return Corta(*this, inicio, LineaSiguiente(inicio, fin), nullptr);
}

// Line N + 1 is the place after the last line, so the new line is appended.
int16_t fichedit::InsertaAntesNumero(int64_t n, const char* nueva) {
  if (texto == nullptr) return 0;
  const char* inicio = InicioDeLinea(texto, texto + largo, n);
  if (inicio == nullptr) return 0;
  return Corta(*this, inicio, inicio, nueva);
}

int16_t fichedit::InsertaDespuesNumero(int64_t n, const char* nueva) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  const char* inicio = InicioDeLinea(texto, fin, n);
  if (inicio == nullptr || inicio == fin) return 0;
  const char* tras = LineaSiguiente(inicio, fin);
  return Corta(*this, tras, tras, nueva);
}

int16_t fichedit::InsertaDespuesFinal(const char* nueva) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  return Corta(*this, fin, fin, nueva);
}

int16_t fichedit::InsertaAntesNumeroDondeSea(int64_t n, const char* nueva,
                                             int16_t mayusculas) {
  if (texto == nullptr) return 0;
  const char* inicio = InicioDeLinea(texto, texto + largo, n);
  if (inicio == nullptr) return 0;
  if (YaEsta(*this, inicio, false, nueva, mayusculas)) return 1;
  return Corta(*this, inicio, inicio, nueva);
}

int16_t fichedit::InsertaDespuesNumeroDondeSea(int64_t n, const char* nueva,
                                               int16_t mayusculas) {
  if (texto == nullptr) return 0;
  const char* fin = texto + largo;
  const char* inicio = InicioDeLinea(texto, fin, n);
  if (inicio == nullptr || inicio == fin) return 0;
  if (YaEsta(*this, inicio, true, nueva, mayusculas)) return 1;
  const char* tras = LineaSiguiente(inicio, fin);
  return Corta(*this, tras, tras, nueva);
}

int16_t fichedit::InsertaDespuesFinalDondeSea(const char* nueva,
                                              int16_t mayusculas) {
  if (texto == nullptr) return 0;
  if (YaEsta(*this, nullptr, true, nueva, mayusculas)) return 1;
  return InsertaDespuesFinal(nueva);
}

int16_t fichedit::InsertaPrimeraDondeSea(const char* nueva,
                                         int16_t mayusculas) {
  if (texto == nullptr) return 0;
  if (YaEsta(*this, nullptr, false, nueva, mayusculas)) return 1;
  return InsertaAntesNumero(1, nueva);
}
