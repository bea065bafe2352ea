// Memory that runs out anywhere in a command: every allocation a command
// makes through operator new (strings, vectors, the save's buffers) and
// through the text's own memory functions is made to fail in turn, with the
// command run through the dispatch as a script runs it.  The command yields
// 0 and leaves the text and the disk as they were, or is done exactly as
// without the fault; no exception ever leaves the dispatch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/diagnostico.h"
#include "driver/ejecucion.h"
#include "driver/globales.h"
#include "driver/informe.h"
#include "edited_file/guardado.h"
#include "edited_file/memoria.h"
#include "guion_prueba.h"
#include "tests/unit/ejemplos.h"
#include "tests/util/foto.h"

namespace {

// The plan for operator new: inert (0) unless a test arms it.
long fallo_new = 0;
long llamadas_new = 0;

void* Reserva(std::size_t n) {
  ++llamadas_new;
  if (fallo_new > 0 && llamadas_new == fallo_new) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Replaced for the whole test binary; the plan keeps them inert outside
// the sweep.  Delete is replaced too, so that every block is the C heap's.
void* operator new(std::size_t n) { return Reserva(n); }
void* operator new[](std::size_t n) { return Reserva(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms fail as the plain ones do, with a null instead of a
// throw, and their blocks are the C heap's too.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Reserva(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

// A text of two sections, CR LF, larger than the save's 1 MiB stretch, so
// that a save builds several converted stretches; its lines are too long
// for a string's own small buffer, so that copying one allocates.
std::string Texto() {
  std::string t = "[s]\r\n";
  for (int i = 0; t.size() < (3u << 19); ++i) {
    t += "key" + std::to_string(i) + " = value " + std::to_string(i % 97) +
         " and words enough to need a block of its own\r\n";
  }
  return t + "[t]\r\nx=1\r\n";
}

const std::string kTexto = Texto();

// Both kinds of allocation counted from zero; `k` > 0 fails the k-th of
// operator new (`de_new`) or of the memory functions.
struct Plan {
  Plan(bool de_new, long k) {
    llamadas_new = 0;
    fallo_new = de_new ? k : 0;
    FallarMemoriaEn(de_new ? 0 : k);
  }
  ~Plan() {
    fallo_new = 0;
    FallarMemoriaEn(0);
  }
};

struct Vista {
  int16_t r;
  std::string texto;  // "none" when nothing is loaded
  Foto foto;
};

class AllocationSweep : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { PreparaTablas(kripto); }

  // Lays the directory, loads the text into fe, and brings fc to the
  // script's one command.
  void Prepara(const DirectorioPrueba& d) {
    fe.DescartaCambios();
    d.Escribe("a.ini", kTexto);
    d.Escribe("s.vk", "LOAD a.ini\n" + GetParam() + "\n");
    fc.Cierra();
    ASSERT_EQ(fc.CargaFichero(d.Ruta("s.vk").c_str()), 1);
    fe.CargaFichero(d.Ruta("a.ini").c_str());
    ASSERT_NE(fe.texto, nullptr);
    ASSERT_EQ(fc.SiguienteComando(), fc.codigo);  // the command under test
  }

  Vista Corre(const DirectorioPrueba& d, bool de_new, long k, long* cuenta) {
    int16_t r;
    {
      Plan plan(de_new, k);
      r = Despacha().codigo;
      if (cuenta != nullptr)
        *cuenta = de_new ? llamadas_new : LlamadasMemoria();
    }
    return {r, fe.texto ? fe.Texto() : "none", FotoDe(d.Ruta())};
  }
};

TEST_P(AllocationSweep, FailsTheCommandOnly) {
  for (bool de_new : {true, false}) {
    SCOPED_TRACE(de_new ? "operator new" : "memory functions");
    long total = 0;
    Vista bien;
    {
      DirectorioPrueba d;
      Prepara(d);
      bien = Corre(d, de_new, 0, &total);
      ASSERT_EQ(bien.r, 1);
    }
    for (long k = 1; k <= total; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      DirectorioPrueba d;
      Prepara(d);
      const Vista antes = {0, fe.Texto(), FotoDe(d.Ruta())};
      const Vista ahora = Corre(d, de_new, k, nullptr);
      if (ahora.r == 1) {
        EXPECT_EQ(ahora.texto, bien.texto);
        EXPECT_EQ(ahora.foto, bien.foto);
        continue;
      }
      ASSERT_EQ(ahora.r, 0);
      EXPECT_EQ(ahora.texto, antes.texto);
      EXPECT_EQ(ahora.foto, antes.foto);
    }
  }
  fe.DescartaCambios();
  fc.Cierra();
}

// A save with diffs on whose memory runs out anywhere (reading the old
// file, building the new bytes or the diff) fails, and its diagnostic says
// why: none is the bare "SAVE b.ini".
TEST(AllocationSweepDiagnostics, ASaveWithDiffsSaysItRanOutOfMemory) {
  PreparaTablas(kripto);
  clguardado g;
  g.diferencias = true;
  g.salida = [](std::string_view) {};
  fe.guardado = &g;
  for (bool de_new : {true, false}) {
    SCOPED_TRACE(de_new ? "operator new" : "memory functions");
    int fallidas = 0;
    for (long k = 1;; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      // A small text: a diff of many lines would make the sweep long.
      const std::string viejo = "[s]\nk=1\nj=2\n";
      DirectorioPrueba d;
      d.Escribe("a.ini", viejo);
      const std::string b = d.Escribe("b.ini", viejo);
      d.Escribe("s.vk",
                "LOAD " + d.Ruta("a.ini") + "\nSETKEY s k 2\nSAVE " + b + "\n");
      FILE* salida = std::tmpfile();
      informe inf("s.vk", salida);
      int16_t r;
      long llamadas;
      {
        diagnostico diag(&inf);
        fc.Cierra();
        fe.DescartaCambios();
        ASSERT_EQ(fc.CargaFichero(d.Ruta("s.vk").c_str()), 1);
        diag.Empieza();
        ASSERT_EQ(PasoGuion(false, true, nullptr, &diag), 1);  // LOAD
        ASSERT_EQ(PasoGuion(false, true, nullptr, &diag), 1);  // SUBST
        Plan plan(de_new, k);
        r = PasoGuion(false, true, nullptr, &diag);  // SAVE
        llamadas = de_new ? llamadas_new : LlamadasMemoria();
      }
      std::rewind(salida);
      std::string dicho;
      for (int c; (c = std::fgetc(salida)) != EOF;) dicho += char(c);
      std::fclose(salida);
      if (r == 1) {
        EXPECT_EQ(dicho, "");
        EXPECT_EQ(d.Lee("b.ini"), fe.Texto());
      } else {
        ++fallidas;
        EXPECT_EQ(r, 0);
        const std::string sin = "s.vk:3: error: SAVE " + b;
        EXPECT_EQ(dicho.substr(0, sin.size() + 2), sin + ": ") << dicho;
        EXPECT_EQ(d.Lee("b.ini"), viejo);
      }
      if (k >= llamadas) break;
    }
    EXPECT_GT(fallidas, 0);
  }
  fe.guardado = nullptr;
  fe.DescartaCambios();
  fc.Cierra();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AllocationSweep,
    ::testing::Values(
        "SETKEY s key3 changed", "SETKEY new k v", "DELKEY s key3",
        "DELSECTION t", "ADDSECTION other", "SETKEY s key3 v LAST UNIQUE",
        "SETKEY t y v UNCOMMENT", "ADDKEY s key3 extra", "ADDKEY t bare",
        "DELKEY s key3 \"value 3 and words enough to need a "
        "block of its own\"",
        "PRINTKEY s key3", "SUBST \"value 1\" WITH \"VALUE one\"",
        "REPLINE key1 WITH newline", "DELLINE key2", "INSBEFORE key3 LINE new",
        "INSAFTER key3 LINE new ONCE", "DELCONTAINING \"value 17\"",
        "INSBEFORECONTAINING \"value 2\" LINE x",
        "INSAFTERCONTAINING \"value 3\" LINE y",
        "REPCONTAINING \"value 4\" WITH z", "DELLINENUM 3",
        "INSBEFORENUM 2 LINE a", "INSAFTERNUM 2 LINE b", "PREPEND top",
        "APPEND end", "SAVE", "SAVE b.ini", "SETLINE key5 LINE \"key5 = set\"",
        "SETLINE nokey LINE new AFTER key3", "INSAFTER key3 LINE new ANYWHERE",
        "INSBEFORENUM 2 LINE a ANYWHERE", "APPEND end ANYWHERE",
        "SUBST \"value (\\d+) and\" WITH \"v$1\" REGEX IN SECTION s",
        "DELLINE \"key1\\d\\b\" REGEX", "REPLINE \"key(2)\\b\" WITH k$1 REGEX",
        "SETLINE \"key5\\s\" LINE \"key5 = set\" REGEX UNTIL \"[t]\"",
        "SETKEY s key3 v NUMBER 1", "PRINTKEY s key3 EVERY",
        "DELSECTION t WHERE x 1"),
    [](const ::testing::TestParamInfo<std::string>& info) {
      std::string n = info.param;
      for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return n + "_" + std::to_string(info.index);
    });

// The example line (tests/unit/ejemplos.h) of every command that edits the
// text and of SAVE, so that a new one is swept without being listed here;
// those that only read and print it are left to the list above, as each
// would print the whole large text for every allocation.
std::vector<std::string> LineasDeEjemplo() {
  std::vector<std::string> lineas;
  for (const Ejemplo& e : kEjemplos) {
    if ((EditaTexto(e.codigo) && !SoloLee(e.codigo)) || e.codigo == kCodGraba) {
      lineas.push_back(e.linea);
    }
  }
  return lineas;
}

INSTANTIATE_TEST_SUITE_P(Rows, AllocationSweep,
                         ::testing::ValuesIn(LineasDeEjemplo()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           }
                           return n + "_" + std::to_string(info.index);
                         });

}  // namespace
