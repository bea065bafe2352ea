// Test fixture: a fichedit holding a given text as a load leaves it (the
// bytes, ten spare bytes), loaded from memory, with `ultimo` the text's
// last byte (0 for an empty text).
#ifndef VARNEK_TESTS_UNIT_TEXTO_CARGADO_H_
#define VARNEK_TESTS_UNIT_TEXTO_CARGADO_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "edited_file/fichedit.h"
#include "edited_file/memoria.h"

inline void PonTexto(fichedit* f, std::string_view bytes) {
  f->DescartaCambios();
  ASSERT_EQ(f->CargaMemoria(bytes.data(), int64_t(bytes.size())), 1);
  ASSERT_EQ(f->Texto(), bytes);
  f->ultimo = bytes.empty() ? '\0' : bytes.back();
}

// Checks what every operation keeps: the length is exact, the text ends in
// a NUL with two spare bytes, and the fields of the load are untouched.
inline void ExpectSano(const fichedit& f, char ultimo, const std::string& que,
                       bool crlf = false) {
  ASSERT_NE(f.texto, nullptr) << que;
  EXPECT_EQ(static_cast<int64_t>(std::strlen(f.texto)), f.largo) << que;
  EXPECT_GE(f.longitud, f.largo + 2) << que;
  EXPECT_EQ(f.ultimo, ultimo) << que;
  EXPECT_EQ(f.nombre, "a.txt") << que;
  EXPECT_EQ(f.crlf, crlf) << que;
  EXPECT_FALSE(f.bom) << que;
}

// Every editing operation of the line model, once: its name and its call
// on the fichedit `f` with the fields of a llamada `l` (`p` the pattern,
// `s` the new text, `c` the case flag, `w` the whole-line flag, `l.n` the
// line number; PonLineaTrasAncla sets the line `s`, added after the last
// line beginning with `p`).  The operation codes `op`, `Llama`, `Nombre` and
// `kOperaciones` all come from this one list, so an operation added here
// is called, named and swept by every test that loops over them.
#define VARNEK_OPERACIONES(X)                                                  \
  X(Substituye, f.Substituye(p, s, c))                                         \
  X(ReemplazaLinea,                                                            \
    f.ReemplazaLinea(p, s,                                                     \
                     {.regla = InicioOEntera(w), .mayusculas = bool(c)}))      \
  X(ReemplazaLineaContiene,                                                    \
    f.ReemplazaLinea(p, s,                                                     \
                     {.regla = alcance::kContiene, .mayusculas = bool(c)}))    \
  X(EliminaLinea,                                                              \
    f.EliminaLinea(p, {.regla = InicioOEntera(w), .mayusculas = bool(c)}))     \
  X(EliminaLineaContiene,                                                      \
    f.EliminaLinea(p, {.regla = alcance::kContiene, .mayusculas = bool(c)}))   \
  X(InsertaAntes,                                                              \
    f.InsertaLinea(lado::kAntes, p, s,                                         \
                   {.regla = InicioOEntera(w), .mayusculas = bool(c)}))        \
  X(InsertaAntesContiene,                                                      \
    f.InsertaLinea(lado::kAntes, p, s,                                         \
                   {.regla = alcance::kContiene, .mayusculas = bool(c)}))      \
  X(InsertaAntesSinRepetir, f.InsertaLinea(lado::kAntes, p, s,                 \
                                           {.regla = InicioOEntera(w),         \
                                            .mayusculas = bool(c),             \
                                            .repite = repeticion::kVecina}))   \
  X(InsertaAntesSinRepetirContiene,                                            \
    f.InsertaLinea(lado::kAntes, p, s,                                         \
                   {.regla = alcance::kContiene,                               \
                    .mayusculas = bool(c),                                     \
                    .repite = repeticion::kVecina}))                           \
  X(InsertaDespues,                                                            \
    f.InsertaLinea(lado::kDespues, p, s,                                       \
                   {.regla = InicioOEntera(w), .mayusculas = bool(c)}))        \
  X(InsertaDespuesContiene,                                                    \
    f.InsertaLinea(lado::kDespues, p, s,                                       \
                   {.regla = alcance::kContiene, .mayusculas = bool(c)}))      \
  X(InsertaDespuesSinRepetir, f.InsertaLinea(lado::kDespues, p, s,             \
                                             {.regla = InicioOEntera(w),       \
                                              .mayusculas = bool(c),           \
                                              .repite = repeticion::kVecina})) \
  X(InsertaDespuesSinRepetirContiene,                                          \
    f.InsertaLinea(lado::kDespues, p, s,                                       \
                   {.regla = alcance::kContiene,                               \
                    .mayusculas = bool(c),                                     \
                    .repite = repeticion::kVecina}))                           \
  X(EliminaLineaNumero, f.EliminaLineaNumero(l.n))                             \
  X(InsertaAntesNumero, f.InsertaAntesNumero(l.n, s))                          \
  X(InsertaDespuesNumero, f.InsertaDespuesNumero(l.n, s))                      \
  X(InsertaDespuesFinal, f.InsertaDespuesFinal(s))                             \
  X(InsertaAntesDondeSea, f.InsertaLinea(lado::kAntes, p, s,                   \
                                         {.regla = InicioOEntera(w),           \
                                          .mayusculas = bool(c),               \
                                          .repite = repeticion::kEnTodo}))     \
  X(InsertaAntesDondeSeaContiene,                                              \
    f.InsertaLinea(lado::kAntes, p, s,                                         \
                   {.regla = alcance::kContiene,                               \
                    .mayusculas = bool(c),                                     \
                    .repite = repeticion::kEnTodo}))                           \
  X(InsertaDespuesDondeSea, f.InsertaLinea(lado::kDespues, p, s,               \
                                           {.regla = InicioOEntera(w),         \
                                            .mayusculas = bool(c),             \
                                            .repite = repeticion::kEnTodo}))   \
  X(InsertaDespuesDondeSeaContiene,                                            \
    f.InsertaLinea(lado::kDespues, p, s,                                       \
                   {.regla = alcance::kContiene,                               \
                    .mayusculas = bool(c),                                     \
                    .repite = repeticion::kEnTodo}))                           \
  X(InsertaAntesNumeroDondeSea, f.InsertaAntesNumeroDondeSea(l.n, s, c))       \
  X(InsertaDespuesNumeroDondeSea, f.InsertaDespuesNumeroDondeSea(l.n, s, c))   \
  X(InsertaDespuesFinalDondeSea, f.InsertaDespuesFinalDondeSea(s, c))          \
  X(InsertaPrimeraDondeSea, f.InsertaPrimeraDondeSea(s, c))                    \
  X(PonLinea, f.PonLinea(p, s, nullptr, 0, c, w))                              \
  X(PonLineaTrasAncla, f.PonLinea(s, s, p, 1, c, w))

// One call of any of the editing operations.
enum class op {
#define VARNEK_CODIGO_OP(nombre, llamada) k##nombre,
  VARNEK_OPERACIONES(VARNEK_CODIGO_OP)
#undef VARNEK_CODIGO_OP
};

// Every operation, in the list's order.
inline constexpr op kOperaciones[] = {
#define VARNEK_TODAS_OP(nombre, llamada) op::k##nombre,
    VARNEK_OPERACIONES(VARNEK_TODAS_OP)
#undef VARNEK_TODAS_OP
};

struct llamada {
  op que;
  const char* patron = "";  // search text or pattern
  const char* nueva = "";   // replacement or new line
  int16_t mayusculas = 0;
  int16_t entera = 0;
  int64_t n = 0;  // line number
};

inline int16_t Llama(fichedit& f, const llamada& l) {
  [[maybe_unused]] const char* p = l.patron;
  [[maybe_unused]] const char* s = l.nueva;
  [[maybe_unused]] const int16_t c = l.mayusculas;
  [[maybe_unused]] const int16_t w = l.entera;
  switch (l.que) {
#define VARNEK_LLAMA_OP(nombre, llamada) \
  case op::k##nombre:                    \
    return llamada;
    VARNEK_OPERACIONES(VARNEK_LLAMA_OP)
#undef VARNEK_LLAMA_OP
  }
  return -9;
}

inline const char* Nombre(op o) {
  static const char* const nombres[] = {
#define VARNEK_NOMBRE_OP(nombre, llamada) #nombre,
      VARNEK_OPERACIONES(VARNEK_NOMBRE_OP)
#undef VARNEK_NOMBRE_OP
  };
  return nombres[static_cast<int>(o)];
}

// Names a call and the text it ran on, for failure messages.
inline std::string Describe(const llamada& l, std::string_view texto) {
  std::string s = Nombre(l.que);
  s += "(\"" + std::string(l.patron) + "\", \"" + l.nueva + "\"";
  if (l.mayusculas) s += ", case";
  if (l.entera) s += ", whole";
  if (l.n) s += ", n=" + std::to_string(l.n);
  s += ") on \"" + std::string(texto) + "\"";
  return s;
}

// A call, the text it runs on, and what it must leave.
struct caso {
  llamada l;
  const char* antes;
  const char* despues;  // null: the call yields 0 and changes nothing
};

class TextoCargado : public ::testing::Test {
 protected:
  void SetUp() override {
    FallarMemoriaEn(0);
    fe_.nombre = "a.txt";
  }
  void TearDown() override { FallarMemoriaEn(0); }

  void Carga(std::string_view bytes) { PonTexto(&fe_, bytes); }
  void ExpectSanoTras(std::string_view original, const std::string& que) {
    ExpectSano(fe_, original.empty() ? '\0' : original.back(), que);
  }

  // Runs the case on its text and checks result, text and fields.
  void Comprueba(const caso& c) {
    const std::string que = Describe(c.l, c.antes);
    Carga(c.antes);
    const char* bloque = fe_.texto;
    const int64_t longitud = fe_.longitud;
    const int16_t r = Llama(fe_, c.l);
    if (c.despues == nullptr) {
      EXPECT_EQ(r, 0) << que;
      EXPECT_EQ(fe_.texto, bloque) << que;
      EXPECT_EQ(fe_.longitud, longitud) << que;
      EXPECT_EQ(fe_.Texto(), c.antes) << que;
    } else {
      EXPECT_EQ(r, 1) << que;
      EXPECT_EQ(fe_.Texto(), c.despues) << que;
    }
    ExpectSanoTras(c.antes, que);
  }

  fichedit fe_;
};

#endif  // VARNEK_TESTS_UNIT_TEXTO_CARGADO_H_
