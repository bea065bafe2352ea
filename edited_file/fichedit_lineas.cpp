// Substitution and the operations on matching lines.  Each rebuilds the
// whole text into one new block (edited_file/reconstruccion.h) and adopts
// it; on 0 the text, its length and its block are as they were.  Matching
// looks only at the raw line; a flag value other than 0 means set.
#include "edited_file/fichedit.h"
#include "edited_file/reconstruccion.h"

namespace {

alcance InicioOEntera(int16_t entera) {
  return entera ? alcance::kEntera : alcance::kInicio;
}

// Adopta is private; the members hand it over.  The lines written take the
// file's line end.
int16_t Lineas(fichedit& fe, void (fichedit::*adopta)(char*, int64_t, int64_t),
               ordenlinea o) {
  o.salto = fe.Salto();
  return Entrega(fe, adopta,
                 ReconstruyeLineas(fe.texto, fe.largo, fe.longitud, o));
}

}  // namespace

int16_t fichedit::Substituye(const char* buscado, const char* nuevo,
                             int16_t mayusculas) {
  return Entrega(*this, &fichedit::Adopta,
                 ReconstruyeSubstitucion(texto, largo, longitud, buscado, nuevo,
                                         mayusculas != 0));
}

int16_t fichedit::ReemplazaLinea(const char* patron, const char* nueva,
                                 int16_t mayusculas, int16_t entera) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, InicioOEntera(entera), mayusculas != 0,
                 accion::kReemplaza, nueva, false});
}

int16_t fichedit::ReemplazaLineaContiene(const char* patron, const char* nueva,
                                         int16_t mayusculas) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, alcance::kContiene, mayusculas != 0,
                 accion::kReemplaza, nueva, false});
}

int16_t fichedit::EliminaLinea(const char* patron, int16_t mayusculas,
                               int16_t entera) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, InicioOEntera(entera), mayusculas != 0,
                 accion::kElimina, "", false});
}

int16_t fichedit::EliminaLineaContiene(const char* patron, int16_t mayusculas) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, alcance::kContiene, mayusculas != 0, accion::kElimina,
                 "", false});
}

// The eight insertion members: side x match rule x no-repeat check.

int16_t fichedit::InsertaAntes(const char* patron, const char* nueva,
                               int16_t mayusculas, int16_t entera) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, InicioOEntera(entera), mayusculas != 0, accion::kAntes,
                 nueva, false});
}

int16_t fichedit::InsertaAntesContiene(const char* patron, const char* nueva,
                                       int16_t mayusculas) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, alcance::kContiene, mayusculas != 0, accion::kAntes,
                 nueva, false});
}

int16_t fichedit::InsertaAntesSinRepetir(const char* patron, const char* nueva,
                                         int16_t mayusculas, int16_t entera) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, InicioOEntera(entera), mayusculas != 0, accion::kAntes,
                 nueva, true});
}

int16_t fichedit::InsertaAntesSinRepetirContiene(const char* patron,
                                                 const char* nueva,
                                                 int16_t mayusculas) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, alcance::kContiene, mayusculas != 0, accion::kAntes,
                 nueva, true});
}

int16_t fichedit::InsertaDespues(const char* patron, const char* nueva,
                                 int16_t mayusculas, int16_t entera) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, InicioOEntera(entera), mayusculas != 0,
                 accion::kDespues, nueva, false});
}

int16_t fichedit::InsertaDespuesContiene(const char* patron, const char* nueva,
                                         int16_t mayusculas) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, alcance::kContiene, mayusculas != 0, accion::kDespues,
                 nueva, false});
}

int16_t fichedit::InsertaDespuesSinRepetir(const char* patron,
                                           const char* nueva,
                                           int16_t mayusculas, int16_t entera) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, InicioOEntera(entera), mayusculas != 0,
                 accion::kDespues, nueva, true});
}

int16_t fichedit::InsertaDespuesSinRepetirContiene(const char* patron,
                                                   const char* nueva,
                                                   int16_t mayusculas) {
  return Lineas(*this, &fichedit::Adopta,
                {patron, alcance::kContiene, mayusculas != 0, accion::kDespues,
                 nueva, true});
}
