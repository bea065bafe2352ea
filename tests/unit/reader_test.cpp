// The command reader: lines, keywords, arguments, flags, and the DOS text
// stream under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_file/fichcom.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "guion_prueba.h"
#include "platform/lector_texto.h"
#include "tests/util/directorio_prueba.h"

namespace {

using Args = std::vector<std::string>;

class Lector : public ::testing::Test {
 protected:
  void SetUp() override { PreparaTablas(kripto); }

  // Loads `bytes` as a script and reads every command up to the end.
  std::vector<Orden> Lee(const std::string& bytes) {
    std::vector<Orden> ordenes;
    fichcom f;
    if (f.CargaFichero(dir_.Escribe("s.vk", bytes).c_str()) != 1) {
      ADD_FAILURE() << "script not loaded";
      return ordenes;
    }
    for (int guarda = 0; f.codigo != kCodFin && guarda < 10000; ++guarda) {
      ordenes.push_back(Actual(f));
      while (f.SiguienteComando() == 0) {
      }
    }
    return ordenes;
  }

  // The arguments of a PRINT line with this argument text.
  Args ArgsDe(const std::string& texto) {
    std::vector<Orden> o = Lee("PRINT" + texto + "\n");
    if (o.size() != 1) return {"<" + std::to_string(o.size()) + " commands>"};
    return o[0].args;
  }

  DirectorioPrueba dir_;
};

TEST_F(Lector, SplitsArguments) {
  struct Caso {
    const char* texto;  // everything after the keyword
    Args args;
  } casos[] = {
      {" \"a b\" c", {"a b", "c"}},
      {" *x y*", {"x y"}},
      {" @@", {""}},
      {" \"abc", {"abc"}},
      {" a\"b", {"a\"b"}},
      {" \"a\"b", {"a", "b"}},
      {" 'it''s'", {"it", "s"}},
      {" \"it's @here*\"", {"it's @here*"}},
      {"   a    b   ", {"a", "b"}},
      {" a\tb c", {"a\tb", "c"}},
      {"\tx", {"\tx"}},      // only the space separates, even after the keyword
      {" *.INI", {".INI"}},  // the asterisk opens a delimited argument
      {" \"*.INI\" '*.BAK'", {"*.INI", "*.BAK"}},
      {" \"\" x", {"", "x"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(ArgsDe(c.texto), c.args) << "argument text [" << c.texto << "]";
  }
}

TEST_F(Lector, KeepsEveryArgument) {
  std::string linea = "PRINT";
  for (int i = 1; i <= 1000; ++i) linea += " w" + std::to_string(i);
  std::vector<Orden> o = Lee(linea + "\nPRINT next\n");
  ASSERT_EQ(o.size(), 2u);
  ASSERT_EQ(o[0].args.size(), 1000u);
  EXPECT_EQ(o[0].args[32], "w33");
  EXPECT_EQ(o[0].args[33], "w34");
  EXPECT_EQ(o[0].args[999], "w1000");
  EXPECT_EQ(o[1].args, Args{"next"});
  EXPECT_EQ(o[1].linea, 1);
}

TEST_F(Lector, RecognisesKeywordsInAnyCaseWithCodeOfFirstEqualEntry) {
  std::vector<Orden> o =
      Lee("pRiNt a\nsaveas x\nEndForEach\ngoto 3\nloop 2\n\t  PRINT   b\n");
  ASSERT_EQ(o.size(), 6u);
  EXPECT_EQ(o[0].codigo, kCodImprime);
  EXPECT_EQ(o[1].codigo, kCodGraba);
  EXPECT_EQ(o[2].codigo, kCodGuardaTodo);
  EXPECT_EQ(o[3].codigo, 840);  // reserved word: recognised, refused later
  EXPECT_EQ(o[4].codigo, kCodRepetir);
  EXPECT_EQ(o[5].codigo, kCodImprime);
  EXPECT_EQ(o[5].args, Args{"b"});  // leading blanks change nothing
}

TEST_F(Lector, SkipsLinesWithoutCommand) {
  std::vector<Orden> o =
      Lee("'PRINT remark\n"
          "  'PRINT not a remark, but no keyword either\n"
          "PRINT\"glued\"\n"
          "PRINTX y\n"
          "\n"
          " \t \n"
          "NOSUCHWORD a\n"
          "PRINT 'quoted' is not a remark\n");
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].args, (Args{"quoted", "is", "not", "a", "remark"}));
  EXPECT_EQ(o[0].linea, 7);  // every line counts
}

TEST_F(Lector, ReadsLongLinesWhole) {
  // Lengths around 254 characters and far beyond: each line is one
  // command, its text one argument, and the next line keeps its number.
  for (size_t largo : {size_t(247), size_t(248), size_t(249), size_t(300),
                       size_t(70000), size_t(1) << 20}) {
    std::string texto(largo, 'x');
    texto[largo - 1] = 'z';
    std::vector<Orden> o = Lee("PRINT " + texto + "\nPRINT after\n");
    ASSERT_EQ(o.size(), 2u) << largo;
    EXPECT_EQ(o[0].args, Args{texto}) << largo;
    EXPECT_EQ(o[0].linea, 0);
    EXPECT_EQ(o[1].args, Args{"after"});
    EXPECT_EQ(o[1].linea, 1);
  }

  // A keyword past the 254th character is an argument like any other
  // word, never a command of its own.
  std::string cabeza = "PRINT " + std::string(248, 'x');
  std::vector<Orden> o = Lee(cabeza + "DELSECTION a\nPRINT after\n");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].codigo, kCodImprime);
  EXPECT_EQ(o[0].args, (Args{std::string(248, 'x') + "DELSECTION", "a"}));

  // A long quoted argument keeps its blanks, and a long line of remark or
  // of an unknown word is skipped whole, its tail included.
  std::string lista(326, 'f');
  for (size_t i = 7; i < lista.size(); i += 8) lista[i] = ',';
  o = Lee("SETKEY PHP disable_functions \"" + lista + "\"\n'" +
          std::string(300, 'r') + "PRINT hidden\nNOSUCH " +
          std::string(300, 'u') + "PRINT hidden\nPRINT last\n");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].args, (Args{"PHP", "disable_functions", lista}));
  EXPECT_EQ(o[1].args, Args{"last"});
  EXPECT_EQ(o[1].linea, 3);
}

TEST_F(Lector, ReadsCrLfAsLf) {
  std::string lf = "PRINT \"a b\"\n'rem\n\nSETKEY s k v\n";
  std::string crlf = "PRINT \"a b\"\r\n'rem\r\n\r\nSETKEY s k v\r\n";
  std::vector<Orden> a = Lee(lf), b = Lee(crlf);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].codigo, b[i].codigo);
    EXPECT_EQ(a[i].args, b[i].args);
    EXPECT_EQ(a[i].linea, b[i].linea);
  }
}

TEST_F(Lector, CtrlZEndsTheScript) {
  std::vector<Orden> o = Lee("PRINT a\n\x1APRINT b\n");
  ASSERT_EQ(o.size(), 1u);
  o = Lee("PRINT a\x1A\nPRINT b\n");  // the line before it still runs
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].args, Args{"a"});
}

TEST_F(Lector, RunsTheLastLineWithOrWithoutLineFeed) {
  for (const char* fin : {"", "\n", "\r\n"}) {
    std::vector<Orden> o = Lee(std::string("PRINT a\nPRINT b") + fin);
    ASSERT_EQ(o.size(), 2u) << "ending [" << fin << "]";
    EXPECT_EQ(o[1].args, Args{"b"});
  }
}

TEST_F(Lector, ScriptWithoutCommandsEndsAtOnce) {
  for (const char* bytes : {"", "\n\n", "'only a remark", "nothing here\n"}) {
    fichcom f;
    ASSERT_EQ(f.CargaFichero(dir_.Escribe("s.vk", bytes).c_str()), 1);
    EXPECT_EQ(f.codigo, kCodFin) << bytes;
    EXPECT_EQ(f.nargs, 0);
    // Reading past the end keeps yielding the end and records nothing new.
    int32_t n = f.nposiciones();
    EXPECT_EQ(f.SiguienteComando(), kCodFin);
    EXPECT_EQ(f.nposiciones(), n);
  }
}

TEST_F(Lector, RecordsEveryLineStartAsFileOffset) {
  fichcom f;
  std::string bytes = "PRINT a\r\n'x\r\n\r\nPRINT b\r\n";
  ASSERT_EQ(f.CargaFichero(dir_.Escribe("s.vk", bytes).c_str()), 1);
  while (f.SiguienteComando() == 0) {
  }
  EXPECT_EQ(f.ncomando, 3);
  // A dropped CR is never a line's first character: line 2 starts at the LF.
  EXPECT_EQ(f.posiciones, (std::vector<int64_t>{0, 9, 14, 15}));
}

// A UTF-8 byte-order mark before the first keyword is no part of line 0;
// bytes that only begin like one are the line's own.
TEST_F(Lector, SkipsAByteOrderMarkAtTheStart) {
  fichcom f;
  ASSERT_EQ(
      f.CargaFichero(dir_.Escribe("s.vk", "\xEF\xBB\xBFPRINT a\n").c_str()), 1);
  EXPECT_EQ(f.codigo, kCodImprime);
  EXPECT_EQ(f.posiciones, (std::vector<int64_t>{3}));
  EXPECT_EQ(f.IrNumeroComando(0), 1);
  EXPECT_EQ(f.SiguienteComando(), kCodImprime);
  EXPECT_EQ(std::string(f.Arg(0)), "a");

  std::vector<Orden> o = Lee("\xEF\xBBPRINT x\n\xEF\nPRINT y\n");
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].args, Args{"y"});
  EXPECT_EQ(o[0].linea, 2);
}

TEST_F(Lector, RefusesWhatCannotBeRead) {
  fichcom f;
  EXPECT_EQ(f.CargaFichero(dir_.Ruta("missing.vk").c_str()), 0);
  EXPECT_EQ(f.CargaFichero(dir_.Ruta().c_str()), 0);  // a directory
  EXPECT_EQ(f.codigo, -1);
  EXPECT_FALSE(f.AlFinal());
  if (geteuid() != 0) {  // root reads anything
    std::string p = dir_.Escribe("locked.vk", "PRINT a\n");
    chmod(p.c_str(), 0);
    EXPECT_EQ(f.CargaFichero(p.c_str()), 0);
  }
}

TEST_F(Lector, ArgumentSlotsBeyondTheLastReadEmpty) {
  fichcom f;
  ASSERT_EQ(f.CargaFichero(dir_.Escribe("s.vk", "PRINT a b\n").c_str()), 1);
  EXPECT_STREQ(f.Arg(1), "b");
  EXPECT_STREQ(f.Arg(2), "");
  EXPECT_STREQ(f.Arg(33), "");
  EXPECT_STREQ(f.Arg(1000), "");
}

TEST_F(Lector, ExisteFlag) {
  fichcom f;
  ASSERT_EQ(f.CargaFichero(
                dir_.Escribe("s.vk", "SUBST a WITH b Case xONCE\n").c_str()),
            1);
  ASSERT_EQ(f.nargs, 5);
  struct Caso {
    int16_t desde;
    const char *p1, *p2, *p3;
    int16_t esperado;
  } casos[] = {
      {3, "CASE", "EXACTCASE", "MATCHCASE", 1},  // other letter case
      {3, nullptr, nullptr, "case", 1},          // null words skipped
      {4, "CASE", "EXACTCASE", "MATCHCASE", 0},  // flag before the start
      {3, "ONCE", "NOREPEAT", "UNIQUE", 0},      // only part of an argument
      {1, "with", nullptr, nullptr, 1},
      {5, "xonce", nullptr, nullptr, 0},  // start index equal to nargs
      {0, nullptr, nullptr, nullptr, 0},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(f.ExisteFlag(c.desde, c.p1, c.p2, c.p3), c.esperado)
        << "from " << c.desde << " words " << (c.p1 ? c.p1 : "-") << " "
        << (c.p3 ? c.p3 : "-");
  }
}

// The stream below the reader.
TEST(LectorTexto, DropsCrStopsAtCtrlZAndSeeksBack) {
  DirectorioPrueba dir;
  platform::LectorTexto r;
  ASSERT_TRUE(r.Abre(dir.Escribe("t",
                                 "a\r\nb\x1A"
                                 "c")
                         .c_str()));
  EXPECT_EQ(r.Lee(), 'a');
  EXPECT_EQ(r.Posicion(), 0);
  EXPECT_EQ(r.Lee(), '\n');
  EXPECT_EQ(r.Posicion(), 2);
  EXPECT_EQ(r.Lee(), 'b');
  EXPECT_EQ(r.Lee(), -1);
  EXPECT_TRUE(r.AlFinal());
  EXPECT_EQ(r.Lee(), -1);
  EXPECT_EQ(r.Posicion(), 4);
  ASSERT_TRUE(r.Posiciona(2));
  EXPECT_FALSE(r.AlFinal());
  EXPECT_EQ(r.Lee(), '\n');
}

TEST(LectorTexto, SeeksAcrossBlocks) {
  // Several 64 KiB blocks: a position recorded in an early block is found
  // again after later blocks were read, and the other way round.
  DirectorioPrueba dir;
  std::string bytes;
  for (int i = 0; bytes.size() < 200000; ++i) bytes += std::to_string(i % 10);
  platform::LectorTexto r;
  ASSERT_TRUE(r.Abre(dir.Escribe("t", bytes).c_str()));
  int c = 0;
  int64_t n = 0;
  while ((c = r.Lee()) >= 0) {
    ASSERT_EQ(c, bytes[size_t(n)]) << "at " << n;
    ++n;
  }
  EXPECT_EQ(n, int64_t(bytes.size()));
  for (int64_t pos : {int64_t(5), int64_t(70000), int64_t(65535),
                      int64_t(65536), int64_t(199999), int64_t(131072)}) {
    ASSERT_TRUE(r.Posiciona(pos));
    EXPECT_EQ(r.Lee(), bytes[size_t(pos)]) << "at " << pos;
    EXPECT_EQ(r.Posicion(), pos);
  }
}

// A batch jumps back to its first command after every turn has read the
// script to its end: a position in the last block read is served from it,
// with no seek and no read, and the text read again is the same.
TEST(LectorTexto, AJumpBackIntoTheLastBlockReadsNothingAgain) {
  DirectorioPrueba dir;
  const std::string bytes = "FOREACH a*.ini\nSETKEY s k N\nSAVEEACH\n";
  platform::LectorTexto r;
  ASSERT_TRUE(r.Abre(dir.Escribe("s.vk", bytes).c_str()));
  for (int turno = 0; turno < 3; ++turno) {
    std::string leido;
    for (int c; (c = r.Lee()) >= 0;) leido += char(c);
    EXPECT_EQ(leido, bytes.substr(turno == 0 ? 0 : 15)) << "turn " << turno;
    EXPECT_EQ(r.Posicion(), int64_t(bytes.size()));
    platform::FallarEn(platform::Llamada::kPosiciona, 0);
    platform::FallarEn(platform::Llamada::kLee, 0);
    ASSERT_TRUE(r.Posiciona(15));
    EXPECT_EQ(r.Lee(), 'S');
    EXPECT_EQ(platform::Llamadas(platform::Llamada::kPosiciona), 0);
    EXPECT_EQ(platform::Llamadas(platform::Llamada::kLee), 0);
    ASSERT_TRUE(r.Posiciona(15));
  }
  platform::ApagaFallos();
}

// Text added to the script after its end was read is still found there.
TEST(LectorTexto, TextAddedAfterTheEndWasReadIsRead) {
  DirectorioPrueba dir;
  const std::string ruta = dir.Escribe("s.vk", "ab\n");
  platform::LectorTexto r;
  ASSERT_TRUE(r.Abre(ruta.c_str()));
  std::string leido;
  for (int c; (c = r.Lee()) >= 0;) leido += char(c);
  EXPECT_EQ(leido, "ab\n");
  const int fd = open(ruta.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "cd\n", 3), 3);
  close(fd);
  ASSERT_TRUE(r.Posiciona(1));
  leido.clear();
  for (int c; (c = r.Lee()) >= 0;) leido += char(c);
  EXPECT_EQ(leido, "b\ncd\n");
}

}  // namespace

namespace {

// UTF-8 text as UTF-16 little-endian with its mark, from the definition
// (characters below U+10000 only), so that the test states its bytes
// without the codec under test.
std::string Utf16Le(const std::u16string& texto) {
  std::string out = "\xFF\xFE";
  for (char16_t u : texto) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  }
  return out;
}

// A UTF-16 script (Notepad's "Unicode") is decoded whole at its opening:
// past the first 64 KiB block, positions are those of the decoded text and
// a jump back finds its line, and a Ctrl-Z is a character there.
TEST(LectorTexto, DecodesAUtf16ScriptWholeAndSeeksInTheText) {
  DirectorioPrueba dir;
  std::u16string texto = u"PRINT \u00e9\u2603\x1Ax\r\n";
  std::string esperado = "PRINT \xC3\xA9\xE2\x98\x83\x1Ax\n";
  for (int i = 0; i < 3000; ++i) {
    texto += u"PRINT filler line\r\n";
    esperado += "PRINT filler line\n";
  }
  const std::string bytes = Utf16Le(texto);
  ASSERT_GT(bytes.size(), size_t(64 * 1024));
  platform::LectorTexto r;
  ASSERT_TRUE(r.Abre(dir.Escribe("u.vk", bytes).c_str()));
  std::string leido;
  for (int c; (c = r.Lee()) >= 0;) leido += char(c);
  EXPECT_EQ(leido, esperado);
  ASSERT_TRUE(r.Posiciona(6));
  EXPECT_EQ(r.Lee(), 0xC3);
  EXPECT_EQ(r.Posicion(), 6);
}

TEST(LectorTexto, RefusesWhatIsNotUtf16AfterItsMarkAndSaysWhy) {
  DirectorioPrueba dir;
  struct Caso {
    std::string bytes;
    const char* motivo;
  };
  const Caso casos[] = {
      {std::string("\xFF\xFEP\0R", 5),
       "not valid UTF-16: an odd number of bytes"},
      {std::string("\xFF\xFEP\0\x3D\xD8\n\0", 8),
       "not valid UTF-16: an unpaired surrogate"},
      {std::string("\xFE\xFF\0P\xDC\0", 6),
       "not valid UTF-16: an unpaired surrogate"},
  };
  for (const Caso& c : casos) {
    platform::LectorTexto r;
    EXPECT_FALSE(r.Abre(dir.Escribe("bad.vk", c.bytes).c_str()));
    EXPECT_FALSE(r.EstaAbierto());
    EXPECT_EQ(r.Error().numero, EILSEQ);
    EXPECT_EQ(r.Error().Texto(), c.motivo);
  }
  // Standard input is decoded the same way.
  platform::LectorTexto r;
  const int fd =
      ::open(dir.Escribe("bad.vk", casos[0].bytes).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(r.AbreEntero(fd));
  EXPECT_EQ(r.Error().Texto(), casos[0].motivo);
  ::close(fd);
}

TEST(LectorTexto, ADeviceIsNotAnOrdinaryFile) {
  platform::LectorTexto r;
  EXPECT_FALSE(r.Abre("/dev/null"));
  EXPECT_EQ(r.Error().Texto(), "not an ordinary file");
}

// A script whose first line is "#!VARNEK --strict", made executable, runs
// itself: the system hands "--strict" to the tool, so the argument the
// SETKEY does not use stops the run and nothing is written; the same
// script run without the option is saved.
TEST(Reader, AScriptRunsItselfWithTheOptionOfItsFirstLine) {
  DirectorioPrueba d;
  d.Escribe("a.ini", "[s]\nk=1\n");
  const std::string guion =
      d.Escribe("fix.vk", std::string("#!") + VARNEK_BINARY +
                              " --strict\nLOAD a.ini\nSETKEY s k 2 x\nSAVE\n");
  ASSERT_EQ(::chmod(guion.c_str(), 0755), 0);
  const std::string orden = "cd '" + d.Ruta() + "' && ./fix.vk -o 2>err";
  const int estado = std::system(orden.c_str());
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 1);
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=1\n");
  EXPECT_NE(d.Lee("err").find("fix.vk:3: error: SETKEY: argument 4 'x' is not "
                              "used (--strict)"),
            std::string::npos)
      << d.Lee("err");
  const std::string sin =
      "cd '" + d.Ruta() + "' && " + VARNEK_BINARY + " fix.vk -o 2>err";
  EXPECT_EQ(std::system(sin.c_str()), 0);
  EXPECT_EQ(d.Lee("a.ini"), "[s]\nk=2\n");
}

}  // namespace
