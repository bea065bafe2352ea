// The edited file: line model, cursor, load and save.
#include "edited_file/fichedit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "edited_file/memoria.h"
#include "guion_prueba.h"
#include "platform/ficheros.h"
#include "tests/util/fallos.h"

namespace {

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

// --- Line model -----------------------------------------------------------

struct LineCase {
  std::string line;
  int result;
  std::string seccion;  // after reading the line, below a header "[prev]"
  std::string clave;
};

const LineCase kLines[] = {
    {"[Net]", 1, "Net", ""},
    {"[ Net ]", 1, " Net ", ""},
    {"[Net", 1, "Net", ""},
    {"[Net   ", 1, "Net", ""},
    {"[Net ]]", 1, "Net ", ""},
    {"[Net]x", 1, "Net", ""},
    {"[Net] = 1", 1, "Net", ""},
    {"[]", 1, "", ""},
    {"[", 1, "", ""},
    {"[]]", 1, "]", ""},
    {"[Net ]] ", 1, "Net ", ""},
    {"[Net\t", 1, "Net\t", ""},
    {"[Net  ]]]", 1, "Net  ", ""},
    {" \t[Net]", 1, "Net", ""},
    {"   ; note", 0, "prev", ""},
    {";", 0, "prev", ""},
    {" \t  ", 0, "prev", ""},
    {"", 0, "prev", ""},
    {"  Files = 30", 1, "prev", "Files"},
    {"Files\t= 30", 1, "prev", "Files"},
    {"Wants\t=\tx", 1, "prev", "Wants"},
    {"Files \t \t= 30", 1, "prev", "Files"},
    {"a\tb \t=1", 1, "prev", "a\tb"},  // a tab inside the key stays
    {"\tFiles  =", 1, "prev", "Files"},
    {"a = b = c", 1, "prev", "a"},
    {"no equals sign", 1, "prev", ""},
    {"=value", 1, "prev", ""},
    {"  = value", 1, "prev", ""},
    {"x;y=1", 1, "prev", "x;y"},
    {std::string(300, 'k') + "=v", 1, "prev", std::string(300, 'k')},
    {"[" + std::string(400, 's') + "]", 1, std::string(400, 's'), ""},
};

TEST(LineModel, ReadsEachKindOfLine) {
  for (const LineCase& c : kLines) {
    fichedit f;
    std::string text = "[prev]\n" + c.line + "\nnext";
    ASSERT_EQ(f.CargaMemoria(text.data(), int64_t(text.size())), 1);
    f.primera();
    f.siguiente();
    int16_t r = f.siguiente();
    EXPECT_EQ(r, c.result) << "line «" << c.line << "»";
    EXPECT_EQ(f.seccion, c.seccion) << "line «" << c.line << "»";
    EXPECT_EQ(f.clave, c.clave) << "line «" << c.line << "»";
    EXPECT_EQ(f.linea, c.line) << "line «" << c.line << "»";
  }
}

TEST(LineModel, CogerlineaRereadsTheCurrentLine) {
  fichedit f;
  std::string text = "[s]\nk = v";
  ASSERT_EQ(f.CargaMemoria(text.data(), int64_t(text.size())), 1);
  // After a load the cursor stands on the first line, not yet read.
  EXPECT_EQ(f.cogerlinea(), 1);
  EXPECT_EQ(f.linea, "[s]");
  EXPECT_EQ(f.seccion, "s");
}

// --- Cursor ---------------------------------------------------------------

TEST(Cursor, VisitsEveryLineThenTheEndOnce) {
  for (const char* text : {"[s]\nk=1", "[s]\nk=1\n"}) {
    fichedit f;
    ASSERT_EQ(f.CargaMemoria(text, int64_t(std::strlen(text))), 1);
    ASSERT_EQ(f.primera(), 1);
    EXPECT_EQ(f.esfinal(), 0) << text;
    EXPECT_EQ(f.siguiente(), 1);
    EXPECT_EQ(f.linea, "[s]");
    EXPECT_EQ(f.esfinal(), 0);
    EXPECT_EQ(f.siguiente(), 1);
    EXPECT_EQ(f.clave, "k");
    EXPECT_EQ(f.esfinal(), 0) << text;
    // The end position reads as an empty line of the last section.
    EXPECT_EQ(f.siguiente(), 0);
    EXPECT_EQ(f.esfinal(), 1) << text;
    EXPECT_EQ(f.linea, "");
    EXPECT_EQ(f.clave, "");
    EXPECT_EQ(f.seccion, "s");
    // And stays there.
    EXPECT_EQ(f.siguiente(), 0);
    EXPECT_EQ(f.esfinal(), 1);
  }
}

TEST(Cursor, EmptyTextReachesTheEndAtOnce) {
  fichedit f;
  ASSERT_EQ(f.CargaMemoria("", 0), 1);
  EXPECT_EQ(f.primera(), 1);
  EXPECT_EQ(f.esfinal(), 0);
  EXPECT_EQ(f.siguiente(), 0);
  EXPECT_EQ(f.esfinal(), 1);
}

TEST(Cursor, NothingLoaded) {
  fichedit f;
  EXPECT_EQ(f.primera(), 0);
  EXPECT_EQ(f.siguiente(), 0);
  EXPECT_EQ(f.esfinal(), 0);
  EXPECT_EQ(f.cogerlinea(), 0);
}

TEST(Cursor, PrimeraEmptiesTheFields) {
  fichedit f;
  const char* text = "[s]\nk=1";
  ASSERT_EQ(f.CargaMemoria(text, 7), 1);
  f.primera();
  f.siguiente();
  f.siguiente();
  f.primera();
  EXPECT_EQ(f.seccion, "");
  EXPECT_EQ(f.clave, "");
  EXPECT_EQ(f.linea, "");
  EXPECT_EQ(f.actual, nullptr);
}

// --- Load and save bytes --------------------------------------------------

struct RoundTrip {
  const char* name;
  std::string file;
  std::string text;  // as held in memory
  char ultimo;
  std::string saved;  // what a save writes back unchanged
};

// Lines joined by `fin` (and ended by it when `final`): texts of many
// lines, and of lines longer than any buffer of the load and the save.
std::string Lineas(const std::vector<std::string>& lineas, const char* fin,
                   bool final) {
  std::string t;
  for (size_t i = 0; i < lineas.size(); ++i) {
    t += lineas[i];
    if (i + 1 < lineas.size() || final) t += fin;
  }
  return t;
}

const std::vector<std::string> kMuchas(20000, "key = some value");
const std::vector<std::string> kUnaLarga = {"a", std::string(200000, 'x'), "b",
                                            std::string(65536, 'y'), ""};

// The text keeps every byte of the file but for a leading byte-order mark
// and what a Ctrl-Z ends; a save writes it back as it was.
const RoundTrip kRoundTrips[] = {
    {"crlf, many lines", Lineas(kMuchas, "\r\n", true),
     Lineas(kMuchas, "\r\n", true), '\n', Lineas(kMuchas, "\r\n", true)},
    {"crlf, long lines", Lineas(kUnaLarga, "\r\n", false),
     Lineas(kUnaLarga, "\r\n", false), '\n', Lineas(kUnaLarga, "\r\n", false)},
    {"crlf, a long last line", "a\r\n" + std::string(70000, 'z'),
     "a\r\n" + std::string(70000, 'z'), 'z', "a\r\n" + std::string(70000, 'z')},
    {"crlf without final line end", "a\r\nb", "a\r\nb", 'b', "a\r\nb"},
    {"crlf with final line end", "a\r\nb\r\n", "a\r\nb\r\n", '\n',
     "a\r\nb\r\n"},
    {"lf without final line end", "a\nb", "a\nb", 'b', "a\nb"},
    {"lf with final line end", "a\nb\n", "a\nb\n", '\n', "a\nb\n"},
    {"empty file", "", "", '\n', ""},
    {"single line, no line end", "abc", "abc", 'c', "abc"},
    {"byte-order mark", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "[s]\r\nk=1\r\n", '\n',
     "\xEF\xBB\xBF[s]\r\nk=1\r\n"},
    {"byte-order mark alone", "\xEF\xBB\xBF", "", '\n', "\xEF\xBB\xBF"},
    {"mark not at the start stays", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF", '\xBF',
     "a\xEF\xBB\xBF"},
    {"a last ctrl-z ends the text", "a\nb\x1A", "a\nb", 'b', "a\nb"},
    {"a run of ctrl-z at the end", "a\r\n\x1A\x1A\x1A", "a\r\n", '\n', "a\r\n"},
    {"ctrl-z first", "\x1A\x1A", "", '\n', ""},
    {"every cr is kept", "a\rb\r\r\nc\r", "a\rb\r\r\nc\r", '\r',
     "a\rb\r\r\nc\r"},
    {"mixed line ends kept", "a\nb\r\nc\r\nd\n", "a\nb\r\nc\r\nd\n", '\n',
     "a\nb\r\nc\r\nd\n"},
    {"blank lines", "\r\n\r\n", "\r\n\r\n", '\n', "\r\n\r\n"},
    {"high bytes kept", "\xE9t\xE9\n", "\xE9t\xE9\n", '\n', "\xE9t\xE9\n"},
};

TEST(LoadSave, InMemoryRoundTrips) {
  for (const RoundTrip& c : kRoundTrips) {
    fichedit f;
    ASSERT_EQ(f.CargaMemoria(c.file.data(), int64_t(c.file.size())), 1)
        << c.name;
    EXPECT_EQ(f.Texto(), c.text) << c.name;
    EXPECT_EQ(f.largo, int64_t(std::strlen(f.texto))) << c.name;
    EXPECT_GE(f.longitud, f.largo + 2) << c.name;
    EXPECT_EQ(f.ultimo, c.ultimo) << c.name;
    std::string out;
    ASSERT_EQ(f.GrabaMemoria(&out), 1);
    EXPECT_EQ(out, c.saved) << c.name;
  }
}

TEST(LoadSave, FileRoundTrips) {
  DirectorioPrueba dir;
  for (const RoundTrip& c : kRoundTrips) {
    dir.Escribe("in", c.file);
    fichedit f;
    ASSERT_EQ(f.CargaFichero(dir.Ruta("in").c_str()), 1) << c.name;
    EXPECT_EQ(f.Texto(), c.text) << c.name;
    EXPECT_EQ(f.longitud, int64_t(c.file.size()) + 10) << c.name;
    ASSERT_EQ(f.GrabaFicheroComo(dir.Ruta("out").c_str()), 1) << c.name;
    EXPECT_EQ(dir.Lee("out"), c.saved) << c.name;
  }
}

TEST(LoadSave, AddedLastLineKeepsTheFinalLineEndState) {
  // No final line end as loaded: none after a line was added at the end.
  fichedit f;
  ASSERT_EQ(f.CargaMemoria("a\r\nb", 4), 1);
  ASSERT_EQ(f.InsertaSeccion("s"), 1);
  std::string out;
  f.GrabaMemoria(&out);
  EXPECT_EQ(out, "a\r\nb\r\n[s]");

  // An empty file counts as one that ends with a line end.
  fichedit g;
  ASSERT_EQ(g.CargaMemoria("", 0), 1);
  ASSERT_EQ(g.InsertaValor("s", "k", "v"), 1);
  g.GrabaMemoria(&out);
  EXPECT_EQ(out, "[s]\nk = v\n");
}

// `file` is refused from memory and from disk, with a reason that names
// `motivo`, and the file on disk is left as it was.
void CompruebaRechazo(const std::string& file, const char* motivo) {
  SCOPED_TRACE(::testing::PrintToString(file.substr(0, 40)));
  fichedit f;
  EXPECT_EQ(f.CargaMemoria(file.data(), int64_t(file.size())), 0);
  EXPECT_EQ(f.texto, nullptr);

  DirectorioPrueba dir;
  dir.Escribe("in", file);
  EXPECT_EQ(f.CargaFichero(dir.Ruta("in").c_str()), 0);
  EXPECT_EQ(f.texto, nullptr);
  EXPECT_NE(f.fallo.find(motivo), std::string::npos) << f.fallo;
  EXPECT_EQ(dir.Lee("in"), file);
}

TEST(LoadSave, NulByteRefusesTheLoad) {
  for (std::string file : {Bytes("a\0b", 3), Bytes("\0", 1),
                           Bytes("a\n\x1A\0", 4), Bytes("\xEF\xBB\xBF\0", 4)}) {
    CompruebaRechazo(file, "NUL");
  }
}

// A Ctrl-Z with any other byte after it would end the text and make a save
// drop the rest: such a file is not loaded, and says why.
TEST(LoadSave, CtrlZWithTextAfterItRefusesTheLoad) {
  for (std::string file :
       {std::string("a\nb\x1Arest\n"), std::string("\x1A\n"),
        std::string("a\x1A\x1A\x1A"
                    "b"),
        std::string("\xEF\xBB\xBFx\x1A\r\n"),
        std::string(100000, 'x') + "\x1A" + std::string(77, 'y')}) {
    CompruebaRechazo(file, "Ctrl-Z");
  }
}

// Files that report the size 0 but hold text (those of /proc) are read to
// their end; a large one makes the block grow as it is read.
TEST(LoadSave, FilesReportingSizeZeroAreReadToTheEnd) {
  int probados = 0;
  for (const char* ruta :
       {"/proc/version", "/proc/filesystems", "/proc/kallsyms"}) {
    std::ifstream in(ruta, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    struct stat st;
    if (bytes.empty() || ::stat(ruta, &st) != 0 || st.st_size != 0) continue;
    ++probados;
    fichedit f;
    ASSERT_EQ(f.CargaFichero(ruta), 1) << ruta;
    EXPECT_EQ(f.Texto(), bytes) << ruta;
    EXPECT_GE(f.longitud, f.largo + 2) << ruta;
  }
  if (probados == 0) GTEST_SKIP() << "no /proc file to read here";
}

// UTF-16 little-endian with its mark, of a text whose characters all lie
// below U+10000.
std::string Utf16Le(const std::u16string& t) {
  std::string r = "\xFF\xFE";
  for (char16_t u : t) {
    r += char(u & 0xFF);
    r += char(u >> 8);
  }
  return r;
}

// A text that grows by half at the decoding (every character three bytes
// in UTF-8) and one that halves (ASCII), long enough to cross every block
// the decoding works in, come out whole, in a block with the room the
// edits need, and are saved as they were.
TEST(LoadSave, Utf16DecodedInItsOwnBlock) {
  std::u16string cjk, ascii;
  std::string cjk8, ascii8;
  for (int i = 0; i < 20000; ++i) {
    cjk += u"\u4E2D\u6587=\u20AC\r\n";
    cjk8 += "\xE4\xB8\xAD\xE6\x96\x87=\xE2\x82\xAC\r\n";
    ascii += u"key = value\r\n";
    ascii8 += "key = value\r\n";
  }
  struct Caso {
    std::string file, text;
  } casos[] = {{Utf16Le(cjk), cjk8}, {Utf16Le(ascii), ascii8}};
  for (const Caso& c : casos) {
    DirectorioPrueba dir;
    dir.Escribe("in", c.file);
    fichedit f;
    ASSERT_EQ(f.CargaFichero(dir.Ruta("in").c_str()), 1);
    EXPECT_TRUE(f.utf16 && !f.utf16_be && f.crlf);
    EXPECT_TRUE(f.Texto() == c.text);
    EXPECT_GE(f.longitud, f.largo + 2);
    ASSERT_EQ(f.GrabaFicheroComo(dir.Ruta("out").c_str()), 1);
    EXPECT_TRUE(dir.Lee("out") == c.file);
  }
}

// A file that is not UTF-16 after its mark, or whose text holds a NUL, is
// not loaded, and `fallo` says why and where (counting the mark's bytes).
TEST(LoadSave, Utf16RefusalsSayWhy) {
  const struct {
    std::string file, fallo;
  } casos[] = {
      {Bytes("\xFF\xFE[\0s\0]", 7),
       "not valid UTF-16: an odd number of bytes at byte 6"},
      {Bytes("\xFF\xFEk\0=\0\x3D\xD8\n\0", 10),
       "not valid UTF-16: an unpaired surrogate at byte 6"},
      {Bytes("\xFE\xFF\xDC\x00", 4),
       "not valid UTF-16: an unpaired surrogate at byte 2"},
      {Bytes("\xFF\xFEk\0\0\0", 6), "its text holds a NUL character"},
      // A UTF-32 mark reads as the UTF-16 one and a NUL.
      {Bytes("\xFF\xFE\0\0k\0\0\0", 8), "its text holds a NUL character"},
  };
  for (const auto& c : casos) {
    DirectorioPrueba dir;
    dir.Escribe("in", c.file);
    fichedit f;
    EXPECT_EQ(f.CargaFichero(dir.Ruta("in").c_str()), 0);
    EXPECT_EQ(f.texto, nullptr);
    EXPECT_EQ(f.fallo, c.fallo);
    // A NUL has no reason of the system's, a file that is not UTF-16 has.
    EXPECT_EQ(f.error.numero, c.fallo.rfind("its", 0) == 0 ? 0 : EILSEQ);
    EXPECT_EQ(dir.Lee("in"), c.file);
    fichedit g;
    EXPECT_EQ(g.CargaMemoria(c.file.data(), int64_t(c.file.size())), 0);
    EXPECT_EQ(g.fallo, c.fallo);
  }
}

// An edit that puts a byte into the text that is not UTF-8 makes the save
// of a UTF-16 file fail: the target keeps its bytes, the text stays.
TEST(LoadSave, Utf16SaveRefusedForTextThatIsNotUtf8) {
  DirectorioPrueba dir;
  const std::string file = Utf16Le(u"[s]\r\nk=v\r\n");
  dir.Escribe("a.ini", file);
  fichedit f;
  ASSERT_EQ(f.CargaFichero(dir.Ruta("a.ini").c_str()), 1);
  ASSERT_EQ(f.Substituye("v", "caf\xE9", 1), 1);
  EXPECT_EQ(f.GrabaFicheroComo(f.nombre.c_str()), 0);
  EXPECT_EQ(f.fallo, "cannot be saved as UTF-16: line 2 is not UTF-8");
  EXPECT_EQ(f.error.numero, EILSEQ);
  EXPECT_EQ(dir.Lee("a.ini"), file);
  EXPECT_EQ(f.Texto(), "[s]\r\nk=caf\xE9\r\n");
  std::string out;
  EXPECT_EQ(f.GrabaMemoria(&out), 0);
  // Put right, it saves again.
  ASSERT_EQ(f.Substituye("\xE9", "\xC3\xA9", 1), 1);
  EXPECT_EQ(f.GrabaFicheroComo(f.nombre.c_str()), 1);
  EXPECT_EQ(f.fallo, "");
  EXPECT_EQ(dir.Lee("a.ini"), Utf16Le(u"[s]\r\nk=caf\u00E9\r\n"));
}

TEST(LoadSave, LoadWhileLoadedIsRefused) {
  DirectorioPrueba dir;
  dir.Escribe("a", "first\n");
  dir.Escribe("b", "second\n");
  fichedit f;
  ASSERT_EQ(f.CargaFichero(dir.Ruta("a").c_str()), 1);
  EXPECT_EQ(f.CargaFichero(dir.Ruta("b").c_str()), 0);
  EXPECT_EQ(f.nombre, dir.Ruta("a"));
  EXPECT_EQ(f.Texto(), "first\n");
  EXPECT_EQ(f.CargaMemoria("x", 1), 0);
  EXPECT_EQ(f.Texto(), "first\n");
}

TEST(LoadSave, FailedLoadStillSetsTheName) {
  DirectorioPrueba dir;
  fichedit f;
  EXPECT_EQ(f.CargaFichero(dir.Ruta("missing").c_str()), 0);
  EXPECT_EQ(f.nombre, dir.Ruta("missing"));
  EXPECT_EQ(f.texto, nullptr);
  // A save to that name then has no text to write.
  EXPECT_EQ(f.GrabaFicheroComo(f.nombre.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.Ruta("missing")));
}

TEST(LoadSave, OnlyRegularFilesLoad) {
  DirectorioPrueba dir;
  ASSERT_EQ(::mkfifo(dir.Ruta("fifo").c_str(), 0600), 0);
  fichedit f;
  EXPECT_EQ(f.CargaFichero(dir.Ruta().c_str()), 0);
  EXPECT_EQ(f.CargaFichero(dir.Ruta("fifo").c_str()), 0);  // must not block
  EXPECT_EQ(f.CargaFichero("/dev/null"), 0);
  EXPECT_EQ(f.texto, nullptr);
}

TEST(LoadSave, BackslashesInThePath) {
  DirectorioPrueba dir;
  std::filesystem::create_directory(dir.Ruta("sub"));
  dir.Escribe("sub/a.ini", "[s]\n");
  fichedit f;
  std::string dos = dir.Ruta() + "sub\\a.ini";
  ASSERT_EQ(f.CargaFichero(dos.c_str()), 1);
  EXPECT_EQ(f.nombre, dos);
  ASSERT_EQ(f.GrabaFicheroComo((dir.Ruta() + "sub\\b.ini").c_str()), 1);
  EXPECT_EQ(dir.Lee("sub/b.ini"), "[s]\n");
}

TEST(LoadSave, ReadErrorLoadsNothing) {
  DirectorioPrueba dir;
  dir.Escribe("a", "text\n");
  fichedit f;
  {
    platform::FalloPlaneado fallo(platform::Llamada::kLee, 1);
    EXPECT_EQ(f.CargaFichero(dir.Ruta("a").c_str()), 0);
  }
  EXPECT_EQ(f.texto, nullptr);
  EXPECT_EQ(f.error.numero, EIO);
  EXPECT_EQ(f.CargaFichero(dir.Ruta("a").c_str()), 1);
}

TEST(LoadSave, NoMemoryLoadsNothing) {
  DirectorioPrueba dir;
  dir.Escribe("a", "text\n");
  fichedit f;
  {
    FalloMemoria fallo(1);
    EXPECT_EQ(f.CargaFichero(dir.Ruta("a").c_str()), 0);
  }
  EXPECT_EQ(f.texto, nullptr);
  {
    FalloMemoria fallo(1);
    EXPECT_EQ(f.CargaMemoria("x", 1), 0);
  }
  EXPECT_EQ(f.texto, nullptr);
}

TEST(LoadSave, SaveKeepsTextNameAndCursor) {
  DirectorioPrueba dir;
  dir.Escribe("a", "[s]\nk=1\n");
  fichedit f;
  ASSERT_EQ(f.CargaFichero(dir.Ruta("a").c_str()), 1);
  f.primera();
  f.siguiente();
  char* cursor = f.actual;
  ASSERT_EQ(f.GrabaFicheroComo(dir.Ruta("b").c_str()), 1);
  EXPECT_EQ(f.actual, cursor);
  EXPECT_EQ(f.nombre, dir.Ruta("a"));
  EXPECT_EQ(f.Texto(), "[s]\nk=1\n");
}

TEST(Discard, ReleasesTheTextAndKeepsTheName) {
  fichedit f;
  EXPECT_EQ(f.DescartaCambios(), 0);
  DirectorioPrueba dir;
  dir.Escribe("a", "x\n");
  ASSERT_EQ(f.CargaFichero(dir.Ruta("a").c_str()), 1);
  EXPECT_EQ(f.DescartaCambios(), 1);
  EXPECT_EQ(f.texto, nullptr);
  EXPECT_EQ(f.actual, nullptr);
  EXPECT_EQ(f.longitud, 0);
  EXPECT_EQ(f.nombre, dir.Ruta("a"));
  EXPECT_EQ(f.GrabaFicheroComo(dir.Ruta("a").c_str()), 0);
  EXPECT_EQ(f.DescartaCambios(), 0);
  // A discarded text can be followed by a new load.
  EXPECT_EQ(f.CargaFichero(dir.Ruta("a").c_str()), 1);
}

// --- Directory and drive --------------------------------------------------

TEST(Directory, ChangesTheCurrentDirectory) {
  char antes[PATH_MAX];
  ASSERT_NE(::getcwd(antes, sizeof antes), nullptr);
  DirectorioPrueba dir;
  std::filesystem::create_directories(dir.Ruta("a/b"));
  fichedit f;
  EXPECT_EQ(f.CambiaDirectorio((dir.Ruta() + "a\\b").c_str()), 1);
  EXPECT_EQ(std::filesystem::current_path(),
            std::filesystem::canonical(dir.Ruta("a/b")));
  EXPECT_EQ(f.CambiaDirectorio(".."), 1);
  EXPECT_EQ(std::filesystem::current_path(),
            std::filesystem::canonical(dir.Ruta("a")));
  EXPECT_EQ(f.CambiaDirectorio("missing"), 0);
  EXPECT_EQ(f.CambiaDirectorio(""), 0);
  EXPECT_EQ(std::filesystem::current_path(),
            std::filesystem::canonical(dir.Ruta("a")));
  ASSERT_EQ(::chdir(antes), 0);
}

TEST(Drive, LettersAreAcceptedOtherCharactersNot) {
  fichedit f;
  for (char c : {'a', 'c', 'C', 'z', 'Z', 'A'}) {
    EXPECT_EQ(f.CambiaDisco(c), 1) << c;
  }
  for (char c : {'1', '[', '@', '`', '{', ':', '\0', '\xE9'}) {
    EXPECT_EQ(f.CambiaDisco(c), 0) << int(c);
  }
}

// --- The buffer's invariants ------------------------------------------

// With assertions on (the sanitizer and fuzzing builds), an edit that
// leaves the buffer broken (here by a NUL planted inside the text) stops
// the run at once instead of going on to save it.
TEST(BufferDeathTest, ABrokenBufferStopsTheNextEdit) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off in this build";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fichedit f;
        f.CargaMemoria("ab\ncd\n", 6);
        f.texto[1] = '\0';
        f.InsertaDespuesFinal("x");
      },
      "");
#endif
}

}  // namespace
