// Each line keeps its own line end: a file is loaded, edited and saved, and
// every byte of the lines an edit did not write comes back as it was, the
// CR LF lines of an LF file, the LF lines of a CR LF file and the lone CR
// bytes inside lines included.  Lines an edit writes take the file's line
// end, the one its first line end has.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "edited_file/fichedit.h"

namespace {

using Edicion = std::function<int16_t(fichedit&)>;

struct Caso {
  const char* nombre;
  std::string fichero;
  Edicion edita;
  std::string grabado;  // what a save writes afterwards
};

// The shape of a php.ini as Debian ships it: LF lines, two of them CR LF.
const std::string kPhp =
    "[PHP]\n"
    "; About php.ini\r\n"
    "; Quick Reference ;\r\n"
    "engine = On\n"
    "short_open_tag = Off\n"
    "disable_functions =\n"
    "\n"
    "[CLI Server]\n"
    "cli_server.color = On\n";

std::string Cambia(std::string t, const std::string& de, const std::string& a) {
  t.replace(t.find(de), de.size(), a);
  return t;
}

const Caso kPhpCasos[] = {
    {"SETKEY", kPhp,
     [](fichedit& f) { return f.InsertaValor("PHP", "engine", "Off"); },
     Cambia(kPhp, "engine = On", "engine = Off")},
    {"SETKEY of a new key", kPhp,
     [](fichedit& f) { return f.InsertaValor("PHP", "memory", "1G"); },
     Cambia(kPhp, "disable_functions =\n",
            "disable_functions =\nmemory = 1G\n")},
    {"DELKEY", kPhp,
     [](fichedit& f) { return f.EliminaClave("PHP", "short_open_tag"); },
     Cambia(kPhp, "short_open_tag = Off\n", "")},
    {"DELSECTION", kPhp,
     [](fichedit& f) { return f.EliminaSeccion("CLI Server"); },
     Cambia(kPhp, "[CLI Server]\ncli_server.color = On\n", "")},
    {"ADDSECTION", kPhp, [](fichedit& f) { return f.InsertaSeccion("New"); },
     kPhp + "[New]\n"},
    {"SUBST in every line", kPhp,
     [](fichedit& f) { return f.Substituye("e", "E", 1); },
     "[PHP]\n"
     "; About php.ini\r\n"
     "; Quick REfErEncE ;\r\n"
     "EnginE = On\n"
     "short_opEn_tag = Off\n"
     "disablE_functions =\n"
     "\n"
     "[CLI SErvEr]\n"
     "cli_sErvEr.color = On\n"},
    {"DELLINE", kPhp, [](fichedit& f) { return f.EliminaLinea("short", {}); },
     Cambia(kPhp, "short_open_tag = Off\n", "")},
    {"DELCONTAINING of a CR LF line", kPhp,
     [](fichedit& f) {
       return f.EliminaLinea("about", {.regla = alcance::kContiene});
     },
     Cambia(kPhp, "; About php.ini\r\n", "")},
    {"REPLINE of a CR LF line takes the file's LF", kPhp,
     [](fichedit& f) { return f.ReemplazaLinea("; Quick", "; Q", {}); },
     Cambia(kPhp, "; Quick Reference ;\r\n", "; Q\n")},
    {"INSAFTER a CR LF line", kPhp,
     [](fichedit& f) {
       return f.InsertaLinea(lado::kDespues, "; About", "; new", {});
     },
     Cambia(kPhp, "php.ini\r\n", "php.ini\r\n; new\n")},
    {"INSBEFORECONTAINING", kPhp,
     [](fichedit& f) {
       return f.InsertaLinea(lado::kAntes, "engine", "; e",
                             {.regla = alcance::kContiene});
     },
     Cambia(kPhp, "engine", "; e\nengine")},
    {"DELLINENUM", kPhp, [](fichedit& f) { return f.EliminaLineaNumero(4); },
     Cambia(kPhp, "engine = On\n", "")},
    {"INSAFTERNUM after a CR LF line", kPhp,
     [](fichedit& f) { return f.InsertaDespuesNumero(3, "x"); },
     Cambia(kPhp, "Reference ;\r\n", "Reference ;\r\nx\n")},
    {"APPEND", kPhp, [](fichedit& f) { return f.InsertaDespuesFinal("x"); },
     kPhp + "x\n"},
};

// A CR LF file with LF lines; a lone CR inside a line.
const std::string kDos = "[s]\r\nk = 1\nj = 2\r\nend\n";

const Caso kOtrosCasos[] = {
    {"new lines of a CR LF file take CR LF", kDos,
     [](fichedit& f) { return f.InsertaLinea(lado::kDespues, "k", "n", {}); },
     "[s]\r\nk = 1\nn\r\nj = 2\r\nend\n"},
    {"a replaced LF line of a CR LF file takes CR LF", kDos,
     [](fichedit& f) { return f.InsertaValor("s", "k", "5"); },
     "[s]\r\nk = 5\r\nj = 2\r\nend\n"},
    {"a new key in a CR LF file", kDos,
     [](fichedit& f) { return f.InsertaValor("t", "k", "5"); },
     kDos + "[t]\r\nk = 5\r\n"},
    {"a last line without line end keeps none", "a\r\nb",
     [](fichedit& f) { return f.InsertaDespuesFinal("c"); }, "a\r\nb\r\nc"},
    {"a line added after a last LF line", "a\r\nb\n",
     [](fichedit& f) { return f.InsertaDespuesFinal("c"); }, "a\r\nb\nc\r\n"},
    {"a lone CR is part of its line", "a\rb\nc\n",
     [](fichedit& f) { return f.EliminaLineaNumero(2); }, "a\rb\n"},
    {"a lone CR matches in SUBST", "x = a\rb\n",
     [](fichedit& f) { return f.Substituye("a\rb", "c", 0); }, "x = c\n"},
    {"a lone CR at the end of the file is kept", "a\nb\r",
     [](fichedit& f) { return f.Substituye("a", "A", 0); }, "A\nb\r"},
    {"WHOLE matches a line with a lone CR", "a\r\na\rb\n",
     [](fichedit& f) {
       return f.EliminaLinea("a\rb", {.regla = InicioOEntera(1)});
     },
     "a\r\n"},
    // The CR of a CR LF line end is no byte of its line.
    {"SUBST does not take the CR of a line end", "k=1\r\nk=1\rx\n",
     [](fichedit& f) { return f.Substituye("1\r", "2", 0); }, "k=1\r\nk=2x\n"},
    {"SUBST of a lone CR", "a\rb\r\n\r\n",
     [](fichedit& f) { return f.Substituye("\r", "", 0); }, "ab\r\n\r\n"},
    {"a pattern ending in CR does not match a CR LF line", "ab\r\nab\rc\n",
     [](fichedit& f) { return f.EliminaLinea("ab\r", {}); }, "ab\r\n"},
    {"nor does one that holds the CR", "ab\r\nab\rc\n",
     [](fichedit& f) {
       return f.EliminaLinea("b\r", {.regla = alcance::kContiene});
     },
     "ab\r\n"},
    {"WHOLE on CR LF lines", "ab\r\nabc\r\nab\n",
     [](fichedit& f) {
       return f.ReemplazaLinea("ab", "x", {.regla = InicioOEntera(1)});
     },
     "x\r\nabc\r\nx\r\n"},
    {"WHOLE with an empty pattern finds empty CR LF lines", "a\r\n\r\n\nb\r\n",
     [](fichedit& f) {
       return f.EliminaLinea("", {.regla = InicioOEntera(1)});
     },
     "a\r\nb\r\n"},
    {"the no-repeat check sees a CR LF line without its CR", "a\nN\r\n",
     [](fichedit& f) {
       return f.InsertaLinea(lado::kDespues, "a", "N",
                             {.repite = repeticion::kVecina});
     },
     "a\nN\r\n"},
    {"and so does the check above", "N\r\na\n",
     [](fichedit& f) {
       return f.InsertaLinea(lado::kAntes, "a", "N",
                             {.repite = repeticion::kVecina});
     },
     "N\r\na\n"},
    {"a key line ending in CR LF", "[s]\r\nkey = 1\r\n[t]\r\n",
     [](fichedit& f) { return f.EliminaClave("s", "key"); }, "[s]\r\n[t]\r\n"},
    {"a header without bracket ending in CR LF", "[net\r\nk = 1\r\n",
     [](fichedit& f) { return f.InsertaValor("net", "k", "2"); },
     "[net\r\nk = 2\r\n"},
    {"an empty value ending in CR LF", "[s]\r\nkey=\r\nk=1\r\n",
     [](fichedit& f) { return f.EliminaClave("s", "key"); }, "[s]\r\nk=1\r\n"},
    // An empty text left without lines stays empty.
    {"DELCONTAINING on an empty file", "",
     [](fichedit& f) {
       return f.EliminaLinea("x", {.regla = alcance::kContiene});
     },
     ""},
    {"REPLINE on an empty file", "",
     [](fichedit& f) { return f.ReemplazaLinea("x", "y", {}); }, ""},
    {"SUBST on an empty file", "",
     [](fichedit& f) { return f.Substituye("x", "y", 0); }, ""},
    {"INSBEFORE of an empty pattern on an empty file", "",
     [](fichedit& f) { return f.InsertaLinea(lado::kAntes, "", "N", {}); },
     "N\n\n"},
};

void Comprueba(const Caso& c) {
  fichedit f;
  ASSERT_EQ(f.CargaMemoria(c.fichero.data(), int64_t(c.fichero.size())), 1)
      << c.nombre;
  EXPECT_EQ(c.edita(f), 1) << c.nombre;
  std::string grabado;
  ASSERT_EQ(f.GrabaMemoria(&grabado), 1);
  EXPECT_EQ(grabado, c.grabado) << c.nombre;
}

TEST(LineEnds, UntouchedLinesOfAPhpIniKeepTheirBytes) {
  for (const Caso& c : kPhpCasos) Comprueba(c);
}

TEST(LineEnds, EachLineKeepsItsOwnLineEnd) {
  for (const Caso& c : kOtrosCasos) Comprueba(c);
}

// The cursor, the keys and the section names see a line without its line
// end; a lone CR is a byte of the line.
TEST(LineEnds, TheLineModelSeesNoLineEnd) {
  const std::string t = "[net\r\nkey \r\nk = v\r\nx\ry\n";
  fichedit f;
  ASSERT_EQ(f.CargaMemoria(t.data(), int64_t(t.size())), 1);
  f.primera();
  f.siguiente();
  EXPECT_EQ(f.linea, "[net");
  EXPECT_EQ(f.seccion, "net");
  f.siguiente();
  EXPECT_EQ(f.linea, "key ");
  EXPECT_EQ(f.clave, "");
  f.siguiente();
  EXPECT_EQ(f.linea, "k = v");
  EXPECT_EQ(f.clave, "k");
  f.siguiente();
  EXPECT_EQ(f.linea, "x\ry");
  f.siguiente();
  EXPECT_EQ(f.esfinal(), 1);
}

}  // namespace
