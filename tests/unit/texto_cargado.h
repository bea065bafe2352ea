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

// One call of any of the seventeen editing operations.
enum class op {
  kSubstituye,
  kReemplazaLinea,
  kReemplazaLineaContiene,
  kEliminaLinea,
  kEliminaLineaContiene,
  kInsertaAntes,
  kInsertaAntesContiene,
  kInsertaAntesSinRepetir,
  kInsertaAntesSinRepetirContiene,
  kInsertaDespues,
  kInsertaDespuesContiene,
  kInsertaDespuesSinRepetir,
  kInsertaDespuesSinRepetirContiene,
  kEliminaLineaNumero,
  kInsertaAntesNumero,
  kInsertaDespuesNumero,
  kInsertaDespuesFinal,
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
  const char* p = l.patron;
  const char* s = l.nueva;
  const int16_t c = l.mayusculas;
  const int16_t w = l.entera;
  switch (l.que) {
    case op::kSubstituye:
      return f.Substituye(p, s, c);
    case op::kReemplazaLinea:
      return f.ReemplazaLinea(p, s, c, w);
    case op::kReemplazaLineaContiene:
      return f.ReemplazaLineaContiene(p, s, c);
    case op::kEliminaLinea:
      return f.EliminaLinea(p, c, w);
    case op::kEliminaLineaContiene:
      return f.EliminaLineaContiene(p, c);
    case op::kInsertaAntes:
      return f.InsertaAntes(p, s, c, w);
    case op::kInsertaAntesContiene:
      return f.InsertaAntesContiene(p, s, c);
    case op::kInsertaAntesSinRepetir:
      return f.InsertaAntesSinRepetir(p, s, c, w);
    case op::kInsertaAntesSinRepetirContiene:
      return f.InsertaAntesSinRepetirContiene(p, s, c);
    case op::kInsertaDespues:
      return f.InsertaDespues(p, s, c, w);
    case op::kInsertaDespuesContiene:
      return f.InsertaDespuesContiene(p, s, c);
    case op::kInsertaDespuesSinRepetir:
      return f.InsertaDespuesSinRepetir(p, s, c, w);
    case op::kInsertaDespuesSinRepetirContiene:
      return f.InsertaDespuesSinRepetirContiene(p, s, c);
    case op::kEliminaLineaNumero:
      return f.EliminaLineaNumero(l.n);
    case op::kInsertaAntesNumero:
      return f.InsertaAntesNumero(l.n, s);
    case op::kInsertaDespuesNumero:
      return f.InsertaDespuesNumero(l.n, s);
    case op::kInsertaDespuesFinal:
      return f.InsertaDespuesFinal(s);
  }
  return -9;
}

inline const char* Nombre(op o) {
  static const char* const nombres[] = {
      "Substituye",
      "ReemplazaLinea",
      "ReemplazaLineaContiene",
      "EliminaLinea",
      "EliminaLineaContiene",
      "InsertaAntes",
      "InsertaAntesContiene",
      "InsertaAntesSinRepetir",
      "InsertaAntesSinRepetirContiene",
      "InsertaDespues",
      "InsertaDespuesContiene",
      "InsertaDespuesSinRepetir",
      "InsertaDespuesSinRepetirContiene",
      "EliminaLineaNumero",
      "InsertaAntesNumero",
      "InsertaDespuesNumero",
      "InsertaDespuesFinal",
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
