// Tests generated from the dispatch rows: every command that runs has its
// call and an example line (tests/unit/ejemplos.h), and each example is read
// whole, passes its check, is done on the example text, is no error when
// run again, and runs through the real binary with its report line OK.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/globales.h"
#include "platform/ascii.h"
#include "tests/unit/ejemplos.h"
#include "tests/unit/texto_cargado.h"
#include "tests/util/corre_varnek.h"
#include "tests/util/directorio_prueba.h"

namespace {

const Ejemplo* EjemploDe(int16_t codigo) {
  for (const Ejemplo& e : kEjemplos) {
    if (e.codigo == codigo) return &e;
  }
  return nullptr;
}

// Makes the example line fc's current command, as the script reader reads
// it; false when it holds no command.
bool Lee(const DirectorioPrueba& d, const char* linea) {
  d.Escribe("e.vk", std::string(linea) + "\n");
  fc.Cierra();
  return fc.CargaFichero(d.Ruta("e.vk").c_str()) == 1;
}

TEST(Rows, EveryRunningRowHasItsCallAndItsExample) {
  PreparaTablas(kripto);
  DirectorioPrueba d("varnek_rows");
  for (const FilaDespacho& fila : FilasDespacho()) {
    if (fila.clase != Clase::kOrden) continue;
    const std::string orden = PalabraInforme(fila.codigo);
    EXPECT_TRUE(fila.llama) << "the dispatch row of " << orden
                            << " has no call (.llama): it would be refused "
                               "with no reason";
    const Ejemplo* e = EjemploDe(fila.codigo);
    if (e == nullptr) {
      ADD_FAILURE() << orden << " has no example line in tests/unit/ejemplos.h";
      continue;
    }
    ASSERT_TRUE(Lee(d, e->linea)) << e->linea;
    EXPECT_EQ(fc.codigo, fila.codigo)
        << "the example of " << orden
        << " is a line of another command: " << e->linea;
  }
  fc.Cierra();
}

// The example passes its argument check and each of its arguments is read:
// a trailing word the row does not take, or one whose row forgets the
// command, is named as unused here.
TEST(Rows, EachExamplePassesItsCheckAndUsesEveryArgument) {
  PreparaTablas(kripto);
  DirectorioPrueba d("varnek_rows");
  for (const Ejemplo& e : kEjemplos) {
    ASSERT_TRUE(Lee(d, e.linea)) << e.linea;
    EXPECT_EQ(MotivoRechazo(fc), "") << e.linea;
    for (int i : ArgumentosSobrantes(fc)) {
      ADD_FAILURE() << e.linea << ": argument " << i + 1 << " '" << fc.Arg(i)
                    << "' is not used";
    }
  }
  fc.Cierra();
}

// Each editing example is done on the example text; run again on what it
// made, without MUSTMATCH, it is no error: a second run's no-op is a no-op.
TEST(Rows, EachEditIsDoneAndASecondRunIsNoError) {
  PreparaTablas(kripto);
  DirectorioPrueba d("varnek_rows");
  for (const FilaDespacho& fila : FilasDespacho()) {
    const Ejemplo* e = EjemploDe(fila.codigo);
    if (!fila.edita || e == nullptr) continue;
    ASSERT_TRUE(Lee(d, e->linea)) << e->linea;
    PonTexto(&fe, kTextoEjemplo);
    const Resultado r = Despacha();
    EXPECT_EQ(r.tipo, TipoResultado::kHecho) << e->linea << ": " << r.motivo;
    // Run again without MUSTMATCH, which makes finding nothing an error.
    fc.args.erase(std::remove_if(fc.args.begin(), fc.args.end(),
                                 [](const std::string& a) {
                                   return platform::IgualSinCaso(a.c_str(),
                                                                 "MUSTMATCH");
                                 }),
                  fc.args.end());
    fc.nargs = int32_t(fc.args.size());
    const Resultado otra = Despacha();
    EXPECT_NE(otra.tipo, TipoResultado::kError)
        << e->linea << " run again: " << otra.motivo;
  }
  fe.DescartaCambios();
  fc.Cierra();
}

// Every command through the real binary, its example alone on the example
// text (then saved): it is done, its report line says OK, and stderr stays
// empty.
TEST(Rows, EveryExampleRunsThroughTheBinary) {
  PreparaTablas(kripto);
  for (const Ejemplo& e : kEjemplos) {
    DirectorioPrueba d("varnek_rows");
    d.Escribe("a.ini", kTextoEjemplo);
    std::string guion = "LOAD a.ini\n";
    if (e.antes[0] != '\0') guion += std::string(e.antes) + "\n";
    guion += std::string(e.linea) + "\n";
    if (e.despues[0] != '\0') guion += std::string(e.despues) + "\n";
    guion += "SAVE\n";  // so that no edit is left unsaved
    d.Escribe("s.vk", guion);
    const Salida s = CorreVarnek(d.Ruta(), {"-o", "-d", "s.vk"});
    EXPECT_EQ(s.estado, 0) << guion;
    EXPECT_EQ(s.error, "") << guion;
    const std::string orden = PalabraInforme(e.codigo);
    const size_t en = s.texto.find("\n" + orden + " ");
    const size_t sola = s.texto.find("\n" + orden + " OK");
    ASSERT_TRUE(en != std::string::npos || sola != std::string::npos)
        << guion << "gave:\n"
        << s.texto;
    const size_t desde = en != std::string::npos ? en : sola;
    const std::string linea =
        s.texto.substr(desde + 1, s.texto.find('\n', desde + 1) - desde - 1);
    EXPECT_TRUE(linea.size() >= 3 && linea.substr(linea.size() - 3) == " OK")
        << guion << "gave: " << linea;
  }
}

}  // namespace
