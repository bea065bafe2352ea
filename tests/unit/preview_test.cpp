// The preview of a run: `varnek -n --diff` writes nothing, and `patch -p0`
// applied to what it prints, from the folder where the run started, turns
// the old files into exactly what the real run writes.  The real run's own
// --diff output does the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "guion_prueba.h"
#include "tests/util/corre_varnek.h"
#include "tests/util/foto.h"

namespace {

namespace fs = std::filesystem;

using Arbol = std::map<std::string, std::string>;  // path -> bytes

// Every entry below `raiz`: the shared snapshot of tests/util.
Foto Lee(const fs::path& raiz) { return FotoDe(raiz.string()); }

void Planta(const DirectorioPrueba& d, const std::string& carpeta,
            const Arbol& ficheros, const std::string& guion) {
  fs::create_directories(d.Ruta(carpeta));
  for (const auto& [nombre, bytes] : ficheros) {
    d.Escribe(carpeta + "/" + nombre, bytes);
  }
  d.Escribe(carpeta + "/script.vk", guion);
}

// Runs varnek in `carpeta` with `opciones`; its standard output, without
// the rows of progress dots a slow run prints on lines of their own, goes
// to the file `salida` beside the folders.  Yields the exit status.
int Corre(const DirectorioPrueba& d, const std::string& carpeta,
          const std::vector<std::string>& opciones, const std::string& salida) {
  std::vector<std::string> args = {"script.vk", "-o"};
  args.insert(args.end(), opciones.begin(), opciones.end());
  Salida s = CorreVarnek(d.Ruta(carpeta), args);
  d.Escribe(salida, s.texto);
  return s.estado;
}

int Parchea(const DirectorioPrueba& d, const std::string& carpeta,
            const std::string& diff) {
  std::string orden = "cd '" + d.Ruta(carpeta) +
                      "' && patch -p0 -s --no-backup-if-mismatch < '" +
                      d.Ruta(diff) + "' > '" + d.Ruta("patch.out") + "' 2>&1";
  return std::system(orden.c_str());
}

struct Caso {
  const char* nombre;
  Arbol ficheros;
  std::string guion;
};

TEST(Preview, PatchOfTheDiffGivesWhatTheRealRunWrites) {
  const Caso casos[] = {
      {"LF keys",
       {{"app.ini", "[net]\nport=80\nhost=a\n\n[log]\nlevel=1\n"}},
       "LOAD app.ini\nSETKEY net port 8080\nDELKEY log level\n"
       "SETKEY log file x.log\nSAVE\n"},
      {"CR LF lines",
       {{"win.ini", "[boot]\r\nshell=command.com\r\nfiles=30\r\n"}},
       "LOAD win.ini\nSUBST command WITH cmd\n"
       "INSAFTER \"[boot]\" LINE \"; edited\"\nSAVE\n"},
      {"CR LF without a final line end",
       {{"w.ini", "\xEF\xBB\xBF[s]\r\nk=1"}},
       "LOAD w.ini\nAPPEND x=2\nSETKEY s k 5\nSAVE\n"},
      {"no final line end",
       {{"notes.txt", "one\ntwo"}, {"empty.txt", ""}},
       "LOAD notes.txt\nAPPEND three\nSAVE\nLOAD empty.txt\nAPPEND first\n"
       "SAVE\n"},
      {"new files, and a file saved twice",
       {{"a.ini", "k=1\n"}, {"sub/keep.txt", "x\n"}},
       "LOAD a.ini\nSAVEAS sub/copy.ini\nSUBST 1 WITH 2\nSAVE\n"
       "SUBST 2 WITH 3\nSAVE\nSAVEAS new.ini\nLOAD sub/keep.txt\nSAVE\n"},
      {"names with a blank, written with DOS backslashes",
       {{"sub dir/my file.ini", "a\n"}},
       "LOAD \"sub dir\\my file.ini\"\nAPPEND b\nSAVE\n"
       "SAVEAS \"sub dir\\new name.txt\"\n"},
      {"a batch",
       {{"conf/a.ini", "[s]\nk=1\n"},
        {"conf/b.ini", "[s]\r\nk=1\r\nz=9\r\n"},
        {"conf/c.ini", "[s]\nk=2\n"},
        {"conf/notes.txt", "k=1\n"}},
       "FOREACH \"conf/*.ini\"\nSETKEY s k 2\nSAVEEACH\n"
       "FOREACH \"conf/*.ini\"\nAPPEND end\nSAVEEACH \"conf/*.bak\"\n"},
      {"empty new files among other saves and output lines",
       {{"empty.txt", ""}, {"a.ini", "[s]\nk=1\n"}},
       "LOAD empty.txt\nSAVEAS made.txt\nPRINT between\nLOAD a.ini\n"
       "SETKEY s k 2\nSAVE\nDELSECTION s\nSAVEAS \"emptied copy.ini\"\n"
       "SAVEAS last.ini\nSAVE\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DirectorioPrueba d;
    Planta(d, "preview", c.ficheros, c.guion);
    Planta(d, "real", c.ficheros, c.guion);
    Planta(d, "replay", c.ficheros, c.guion);
    const Foto antes = Lee(d.Ruta("preview"));

    ASSERT_EQ(Corre(d, "preview", {"-n", "--diff"}, "preview.diff"), 0);
    EXPECT_EQ(Lee(d.Ruta("preview")), antes) << "a dry run wrote a file";
    ASSERT_EQ(Corre(d, "real", {"--diff"}, "real.diff"), 0);
    EXPECT_NE(Lee(d.Ruta("real")), antes);
    EXPECT_EQ(d.Lee("preview.diff"), d.Lee("real.diff"));

    ASSERT_EQ(Parchea(d, "preview", "preview.diff"), 0) << d.Lee("patch.out");
    EXPECT_EQ(Lee(d.Ruta("preview")), Lee(d.Ruta("real")));
    ASSERT_EQ(Parchea(d, "replay", "real.diff"), 0) << d.Lee("patch.out");
    EXPECT_EQ(Lee(d.Ruta("replay")), Lee(d.Ruta("real")));
  }
}

}  // namespace
