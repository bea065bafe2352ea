// A save larger than the stretch the disk is asked to start writing at a
// time (8 MiB) still writes every byte in order, in LF and in CR LF, and a
// write that fails after the first stretches still leaves the old file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "edited_file/fichedit.h"
#include "platform/ficheros.h"
#include "tests/unit/guion_prueba.h"

namespace {

using platform::Llamada;

// About 20 MB of numbered lines, so no stretch repeats another.
std::string TextoDe20MB(const char* fin_de_linea) {
  std::string t;
  t.reserve(21u << 20);
  for (int i = 0; t.size() < (20u << 20); ++i) {
    t += "key" + std::to_string(i) + " = some value of the line";
    t += fin_de_linea;
  }
  return t;
}

TEST(LargeSave, EveryByteArrives) {
  for (const char* fin : {"\n", "\r\n"}) {
    const std::string texto = TextoDe20MB(fin);
    DirectorioPrueba dir;
    fichedit f;
    ASSERT_EQ(f.CargaMemoria(texto.data(), int64_t(texto.size())), 1);
    ASSERT_EQ(f.GrabaFicheroComo(dir.Ruta("big.ini").c_str()), 1);
    EXPECT_TRUE(dir.Lee("big.ini") == texto)
        << (fin[0] == '\r' ? "CR LF" : "LF");
  }
}

TEST(LargeSave, LateWriteFailureKeepsTheOldFile) {
  const std::string texto = TextoDe20MB("\n");
  DirectorioPrueba dir;
  fichedit f;
  ASSERT_EQ(f.CargaMemoria(texto.data(), int64_t(texto.size())), 1);
  long escrituras = 0;
  {
    platform::FalloPlaneado cuenta;
    ASSERT_EQ(f.GrabaFicheroComo(dir.Ruta("f").c_str()), 1);
    escrituras = platform::Llamadas(Llamada::kEscribe);
  }
  ASSERT_GE(escrituras, 2);
  dir.Escribe("f", "old\n");
  {
    platform::FalloPlaneado fallo(Llamada::kEscribe, escrituras);  // the last
    EXPECT_EQ(f.GrabaFicheroComo(dir.Ruta("f").c_str()), 0);
  }
  EXPECT_EQ(f.error.numero, ENOSPC);
  EXPECT_EQ(dir.Lee("f"), "old\n");
}

}  // namespace
