// The table generator: the built tables follow the word list line by line,
// and a faulty list stops the build with a message naming the fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cipher/tablas_cifradas.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "tests/util/directorio_prueba.h"

namespace {

// Reads the bytes as they stand, with no newline translation. A file that cannot be opened gives
// an empty string instead of an error, so Genera can collect its results even after a run that
// wrote none of its outputs.
std::string Contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the generator on a word list; yields its exit status and stderr.
struct Salida {
  // Already decoded with WEXITSTATUS, not the raw value std::system returns: 0 is a finished build
  // and 2 a refused list.
  int estado;
  std::string error;
  std::string codigos;   // the header of the codes it wrote
  std::string cabecera;  // the header of the tables it wrote
  std::string fuente;    // the source it wrote
};

// Every run gets a directory of its own, and all the files are read into strings before `d` goes
// out of scope, so the result stands without the directory.
Salida Genera(const std::string& lista) {
  DirectorioPrueba d("varnek_cifra");
  const std::filesystem::path dir = d.Ruta();
  d.Escribe("plain.txt", lista);
  // The generator takes the list first, then the codes header, the tables header and the source,
  // and this order must agree with the fields of Salida filled below. The shell carries out the 2>
  // redirection, which is how the messages reach the file err.
  std::string orden =
      std::string(VARNEK_CIFRA) + " --tables " + (dir / "plain.txt").string() +
      " " + (dir / "c.h").string() + " " + (dir / "t.h").string() + " " +
      (dir / "t.cpp").string() + " 123456789012 12345678901 9.9 2>" +
      (dir / "err").string();
  int estado = std::system(orden.c_str());
  Salida s{WEXITSTATUS(estado), Contents(dir / "err"), Contents(dir / "c.h"),
           Contents(dir / "t.h"), Contents(dir / "t.cpp")};
  return s;
}

// Closes each list in these tests, so that a refusal comes from the keywords or the words and not
// from an absent text. It starts directly with a bracket line, so whatever is put before it must
// end in a newline.
const char kTextos[] =
    "[text txtpresentacion]\nB\n[end]\n"
    "[text txtayuda]\nH\n[end]\n"
    "[text txtfaltafichero]\nM\n[end]\n";

TEST(Generator, SizesAndCodesComeFromTheList) {
  Salida s = Genera(std::string("[stcodi]\n100 SAVE kCodGraba\n100 WRITE\n") +
                    "-7 ODD kCodRaro\n\n" +
                    "[staux]\n\"CASE\"\n# a comment\nkPalUno \"ONE\"\n\"\"\n" +
                    "kPalDos \" OK\"\n" + kTextos);
  ASSERT_EQ(s.estado, 0) << s.error;
  // Synonyms count one by one: SAVE, WRITE and ODD make three keywords though they share two
  // codes.
  EXPECT_NE(s.cabecera.find("kNumPalabrasClave = 3;"), std::string::npos);
  // The empty word takes an entry like the others, while the comment line takes none.
  EXPECT_NE(s.cabecera.find("kNumPalabras = 4;"), std::string::npos);
  // A role is the index of its word, and words without a role still use up an index: CASE is 0,
  // ONE is 1, the empty word is 2 and " OK" is 3.
  EXPECT_NE(s.cabecera.find("kPalUno = 1,\n  kPalDos = 3,\n"),
            std::string::npos)
      << s.cabecera;
  EXPECT_NE(s.cabecera.find("kLongEntrada = 32;"), std::string::npos);
  // One code for each keyword, in list order, so that codi[i] belongs to stcodi[i]; 100 therefore
  // stands twice.
  EXPECT_NE(s.fuente.find("codi[3] = {\n    100,\n    100,\n    -7,\n};"),
            std::string::npos)
      << s.fuente;
  EXPECT_EQ(s.fuente.find("SAVE"), std::string::npos) << "a plain keyword";
  // Here a code appears once, under the name given beside its first keyword, so there are two
  // entries against the three of codi.
  EXPECT_NE(s.codigos.find("  kCodGraba = 100,\n  kCodRaro = -7,\n};"),
            std::string::npos)
      << s.codigos;
  EXPECT_NE(s.codigos.find("kCodigos[] = {\n    kCodGraba,\n    kCodRaro,\n};"),
            std::string::npos)
      << s.codigos;
  EXPECT_NE(s.codigos.find("kNumCodigos = 2;"), std::string::npos);
  EXPECT_EQ(s.codigos.find("SAVE"), std::string::npos) << "a keyword";
}

// A file whose text would not change is not written again, so that what
// includes it is not rebuilt: the same list leaves all three alone, a new
// word rewrites the tables but not the codes.
TEST(Generator, LeavesAnUnchangedFileAlone) {
  namespace fs = std::filesystem;
  DirectorioPrueba d("varnek_cifra_again");
  const fs::path dir = d.Ruta();
  const std::string orden =
      std::string(VARNEK_CIFRA) + " --tables " + (dir / "plain.txt").string() +
      " " + (dir / "c.h").string() + " " + (dir / "t.h").string() + " " +
      (dir / "t.cpp").string() + " 123456789012 12345678901 9.9";
  const char* const salidas[] = {"c.h", "t.h", "t.cpp"};
  const std::string claves = "[stcodi]\n100 SAVE kCodGraba\n";
  d.Escribe("plain.txt", claves + "[staux]\n\"CASE\"\n" + kTextos);
  ASSERT_EQ(std::system(orden.c_str()), 0);
  // An hour in the past makes a rewrite visible even when both runs fall within one tick of the
  // file clock.
  const fs::file_time_type viejo =
      fs::last_write_time(dir / "plain.txt") - std::chrono::hours(1);
  for (const char* f : salidas) fs::last_write_time(dir / f, viejo);
  ASSERT_EQ(std::system(orden.c_str()), 0);
  for (const char* f : salidas) {
    EXPECT_EQ(fs::last_write_time(dir / f), viejo) << f << " written again";
  }
  // Only a word changes; the codes header depends on the keyword part alone, so its old time must
  // survive this run.
  d.Escribe("plain.txt", claves + "[staux]\n\"EXACT\"\n" + kTextos);
  ASSERT_EQ(std::system(orden.c_str()), 0);
  EXPECT_EQ(fs::last_write_time(dir / "c.h"), viejo);
  EXPECT_NE(fs::last_write_time(dir / "t.cpp"), viejo);
  // One entry of 32 bytes, since the list has a single keyword and a single word.
  EXPECT_NE(Contents(dir / "t.cpp").find("[1][32]"), std::string::npos);
}

TEST(Generator, RefusesAFaultyList) {
  const struct {
    const char* claves;
    const char* palabras;
    const char* motivo;
  } casos[] = {
      {"SAVE\n", "\"CASE\"\n", "a code, a blank and a keyword"},
      {"1x SAVE\n", "\"CASE\"\n", "a code, a blank and a keyword"},
      {"40000 SAVE\n", "\"CASE\"\n", "a code, a blank and a keyword"},
      {"100 \n", "\"CASE\"\n", "a code, a blank and a keyword"},
      {"100 SAVE\n110 Save\n", "\"CASE\"\n", "keyword Save given twice"},
      {"100 A\n110 B\n100 C\n", "\"CASE\"\n",
       "synonyms of code 100 must lie together"},
      {"100 ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n", "\"CASE\"\n", "word too long"},
      {"100 T~LDE\n", "\"CASE\"\n", "not printable"},
      {"100 SAVE\n", "CASE\n", "a role is kName before a word"},
      {"100 SAVE\n", "kPal-1 \"CASE\"\n", "a role is kName before a word"},
      {"100 SAVE\n", "kPalA \"CASE\"\nkPalA \"BY\"\n",
       "role kPalA given twice"},
      {"100 SAVE\n", "kPalA CASE\n", "a word must be quoted"},
      {"100 SAVE kCodA\n110 LOAD\n", "\"CASE\"\n",
       "code 110 has no name after its first keyword"},
      {"100 SAVE kCodA\n100 WRITE kCodB\n", "\"CASE\"\n",
       "code 100: its name goes after its first keyword only"},
      {"100 SAVE Graba\n", "\"CASE\"\n", "code 100: a name is kName"},
      {"100 SAVE kCodA\n110 LOAD kCodA\n", "\"CASE\"\n",
       "name kCodA given twice"},
      {"100 SAVE kPalA\n", "kPalA \"CASE\"\n", "name kPalA is also a role"},
      {"0 NOTHING kCodA\n", "\"CASE\"\n", "code 0 is a line without a command"},
      {"810 COPY kCodA\n", "\"CASE\"\n",
       "code 810: codes 800 to 840 are reserved keywords: mark it reserved"},
      {"700 REPEAT kCodA reserved\n", "\"CASE\"\n",
       "code 700: only codes 800 to 840 are reserved keywords"},
      {"810 COPY kCodA reserve\n", "\"CASE\"\n",
       "after a code's name only reserved"},
  };
  for (const auto& c : casos) {
    Salida s = Genera(std::string("[stcodi]\n") + c.claves + "\n[staux]\n" +
                      c.palabras + kTextos);
    EXPECT_EQ(s.estado, 2) << c.claves << c.palabras;
    EXPECT_NE(s.error.find(c.motivo), std::string::npos)
        << c.claves << c.palabras << " gave: " << s.error;
  }
}

// The tables built into the tool are the list of the tree, entry by entry.
TEST(Generator, ToolTablesFollowTheWordList) {
  // Must come before the comparisons, because the tables hold readable words only once deciphered.
  PreparaTablas(kripto);
  std::ifstream in(VARNEK_SOURCE_DIR "/cipher/plain_words.txt");
  ASSERT_TRUE(in);
  std::string linea, parte;
  int k = 0, w = 0;
  while (std::getline(in, linea)) {
    if (linea.empty() || linea[0] == '#') continue;
    if (linea[0] == '[') {
      // The last bracket line decides how the lines after it are read. "[text ...]" and "[end]"
      // equal neither part tested below, so the bodies of the texts are passed over.
      parte = linea;
      continue;
    }
    if (parte == "[stcodi]") {
      std::istringstream campos(linea);
      int codigo;
      std::string palabra;
      // Takes just the first two fields; a code's name after the keyword is left unread.
      campos >> codigo >> palabra;
      // Stops before the index runs past the table if the list has grown longer than the tables
      // built from it.
      ASSERT_LT(k, kNumPalabrasClave);
      EXPECT_EQ(codi[k], codigo) << palabra;
      EXPECT_STREQ(stcodi[k], palabra.c_str());
      ++k;
    } else if (parte == "[staux]") {
      ASSERT_LT(w, kNumPalabras);
      // A role's name may stand before the quoted word.
      EXPECT_EQ("\"" + std::string(staux[w]) + "\"",
                linea.substr(linea.find('"')));
      ++w;
    }
  }
  // The loop shows that no line lacks its entry; these two show that no entry lacks its line.
  EXPECT_EQ(k, kNumPalabrasClave);
  EXPECT_EQ(w, kNumPalabras);
}

}  // namespace
