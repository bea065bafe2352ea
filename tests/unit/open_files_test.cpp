// The limit of open files, through the real binary started under a low
// one: a batch or a strict run over many more files than the limit lets
// be open at once saves every one of them (its groups are committed early
// and its locks released early), the soft limit is raised towards the hard
// one at start, and a strict run that needs more than the hard limit
// allows says so and writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/util/corre_varnek.h"
#include "tests/util/directorio_prueba.h"

namespace {

namespace fs = std::filesystem;

struct Caso {
  const char* nombre;
  std::vector<std::string> opciones;
  rlim_t blando, duro;
  int ficheros;
  // Each file with a second hard link: a save writes it in place, and a
  // strict run holds a descriptor for each until its commit.
  bool en_sitio = false;
};

std::string Nombre(int i) { return "d/f" + std::to_string(i) + ".ini"; }

// The batch's folder of `n` files "k=1" (with a second link each in
// links/ when `en_sitio`), a check that accepts every text, the script.
void Prepara(DirectorioPrueba& dir, int n, bool en_sitio) {
  for (int i = 0; i < n; ++i) {
    const std::string r = dir.Escribe(Nombre(i), "k=1\n");
    if (en_sitio) {
      fs::create_directories(dir.Ruta("links"));
      fs::create_hard_link(r, dir.Ruta("links/" + std::to_string(i)));
    }
  }
  ::chmod(dir.Escribe("ok.sh", "#!/bin/sh\nexit 0\n").c_str(), 0755);
  dir.Escribe("s.vk", "FOREACH d\\*.ini\nSETKEY \"\" k 2\nSAVEEACH\n");
}

class OpenFiles : public ::testing::TestWithParam<Caso> {};

TEST_P(OpenFiles, EveryFileIsSaved) {
  const Caso& c = GetParam();
  DirectorioPrueba dir;
  Prepara(dir, c.ficheros, c.en_sitio);
  std::vector<std::string> args{"s.vk"};
  args.insert(args.end(), c.opciones.begin(), c.opciones.end());
  OpcionesCorrida o;
  o.ficheros = c.blando;
  o.ficheros_duro = c.duro;
  const Salida s = CorreVarnek(dir.Ruta(), args, o);
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.error, "");
  int guardados = 0;
  for (int i = 0; i < c.ficheros; ++i)
    guardados += dir.Lee(Nombre(i)) == "k=2\n";
  EXPECT_EQ(guardados, c.ficheros);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OpenFiles,
    ::testing::Values(Caso{"BatchUnder32", {}, 32, 32, 2000},
                      Caso{"BatchWithBackupAndCheckUnder32",
                           {"--backup", "--validate=./ok.sh %s"},
                           32,
                           32,
                           200},
                      Caso{"StrictUnder32", {"--strict"}, 32, 32, 2000},
                      // A descriptor for each of 200 files: only a raised soft
                      // limit holds them.
                      Caso{"StrictInPlaceRaisesTheSoftLimit",
                           {"--strict"},
                           32,
                           4096,
                           200,
                           true}),
    [](const auto& info) { return std::string(info.param.nombre); });

// More files to hold than the hard limit allows: the strict run stops at
// the save that met the limit, names the limit, and writes nothing.
TEST(OpenFilesBeyondTheLimit, AStrictRunSaysSoAndWritesNothing) {
  DirectorioPrueba dir;
  Prepara(dir, 200, true);
  OpcionesCorrida o;
  o.ficheros = 32;
  const Salida s = CorreVarnek(dir.Ruta(), {"s.vk", "--strict"}, o);
  EXPECT_EQ(s.estado, 1);
  EXPECT_NE(s.error.find(
                "Too many open files (the limit is 32 open files, ulimit -n)"),
            std::string::npos)
      << s.error;
  EXPECT_NE(s.error.find("nothing was written"), std::string::npos) << s.error;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(dir.Lee(Nombre(i)), "k=1\n") << i;
}

}  // namespace
