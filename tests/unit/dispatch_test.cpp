#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/ejecucion.h"
#include "driver/globales.h"
#include "edited_file/memoria.h"
#include "platform/ascii.h"
#include "tests/unit/texto_cargado.h"
#include "tests/util/corre_varnek.h"
#include "tests/util/directorio_prueba.h"

namespace {

// Makes `args` the current command of fc with code `codigo`.
void SetCommand(int16_t codigo, const std::vector<std::string>& args) {
  // Only these three fields change. The block stack fc.pila keeps what earlier commands left in
  // it, so tests that depend on it assign a new pilacom() themselves.
  fc.codigo = codigo;
  fc.args = args;
  // nargs is stored apart from args and has to be kept in step with it by hand.
  fc.nargs = int32_t(args.size());
}

// `refused` means that Despacha must yield -1. A command that gets through its check and then
// fails with 0 counts as not refused.
struct Refusal {
  int16_t codigo;
  std::vector<std::string> args;
  bool refused;
};

// The brackets make an empty argument visible in a failure message: code 430 with "" and WITH
// reads "430 [] [WITH]".
std::string Describe(const Refusal& r) {
  std::string s = std::to_string(r.codigo);
  for (const auto& a : r.args) s += " [" + a + "]";
  return s;
}

// With no file loaded and no script open every operation yields 0, so a
// result of -1 can only come from the dispatcher's own checks.
TEST(Dispatch, ArgumentChecksOfEveryCode) {
  PreparaTablas(kripto);
  // The rows sit on both sides of each check's limit. For code 200, "s" alone is refused and "s"
  // "k" passes; for 300 the second argument must be WITH or BY in either case, and the third may
  // be left out. An empty text is refused by 400 but accepted by 220 and 430. Codes 800 to 840 are
  // refused as reserved, and 0 and 555 as codes that are not commands.
  const Refusal cases[] = {
      {100, {}, false},
      {110, {}, true},
      {110, {"no-such-file.ini"}, false},
      {140, {}, true},
      {150, {}, false},
      {120, {}, true},
      {130, {}, true},
      {130, {"1"}, false},
      {200, {"s"}, true},
      {200, {"s", "k"}, false},
      {210, {"s"}, true},
      {210, {"s", "k"}, false},
      {220, {}, true},
      {220, {""}, false},
      {230, {""}, true},
      {230, {"new"}, false},
      {300, {"a"}, true},
      {300, {"a", "LINE", "b"}, true},
      {300, {"a", "with"}, false},
      {300, {"a", "By", "b"}, false},
      {400, {}, true},
      {400, {""}, true},
      {400, {"x"}, false},
      {410, {"x", "WITH", "y"}, true},
      {410, {"x", "line", "y"}, false},
      {420, {"x"}, true},
      {420, {"x", "TEXT", "y"}, false},
      {430, {"x", "LINE", "y"}, true},
      {430, {"", "WITH"}, false},
      {500, {""}, true},
      {500, {"x"}, false},
      {510, {"x", "BY", "y"}, true},
      {510, {"x", "LINE", "y"}, false},
      {520, {"x", "y"}, true},
      {520, {"x", "LINE"}, false},
      {530, {"x", "LINE", "y"}, true},
      {530, {"x", "WITH", "y"}, false},
      {600, {}, false},
      {610, {"1", "WITH", "y"}, true},
      {610, {"1", "LINE", "y"}, false},
      {620, {"1"}, true},
      {620, {"1", "TEXT", "y"}, false},
      {630, {}, false},
      {640, {}, false},
      {700, {}, true},
      {710, {}, false},
      {800, {"x"}, true},
      {810, {}, true},
      {820, {}, true},
      {830, {}, true},
      {840, {}, true},
      {0, {}, true},
      {555, {}, true},
  };
  for (const Refusal& r : cases) {
    SetCommand(r.codigo, r.args);
    // Two booleans are compared, so 0 and 1 both count as accepted: code 110 with a file that does
    // not exist passes the check and only then fails.
    EXPECT_EQ(Despacha().codigo == -1, r.refused) << Describe(r);
  }
}

// Both commands write to the same temporary file and the whole of it is compared. The expected
// "shown" with one line end therefore also proves that PRINT without arguments writes nothing, not
// even an empty line, and that arguments after the first are ignored.
TEST(Dispatch, PrintWritesArgumentOneAndAlwaysSucceeds) {
  PreparaTablas(kripto);
  FILE* console = std::tmpfile();
  FILE* saved = sal.consola;
  sal.consola = console;
  SetCommand(900, {});
  EXPECT_EQ(Despacha().codigo, 1);
  SetCommand(900, {"shown", "not", "shown"});
  EXPECT_EQ(Despacha().codigo, 1);
  // The console must be restored before the temporary file is closed, or later tests would print
  // to a closed stream. The checks above are EXPECT and not ASSERT, so this line is reached even
  // when they fail.
  sal.consola = saved;
  std::rewind(console);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, console);
  std::fclose(console);
  // The string is built from the count that fread gave, so a stray zero byte in the output would
  // show up as a difference.
  EXPECT_EQ(std::string(buf, n), "shown\n");
}

// `resultado` is an input here: it is handed to LineaInforme as if the command had ended that way,
// and nothing is dispatched.
struct Report {
  int16_t codigo;
  std::vector<std::string> args;
  int16_t resultado;
  const char* linea;
};

TEST(Dispatch, ReportLine) {
  PreparaTablas(kripto);
  // Only 1 is reported as OK; 0 and -1 both read FAILED. An empty argument still appears, as [],
  // and code 0 gives an empty line whatever its arguments and result.
  const Report cases[] = {
      {900, {}, 1, "PRINT OK"},
      {900, {"a", "", "b c"}, 1, "PRINT [a] [] [b c] OK"},
      {110, {"app.ini"}, 0, "LOAD [app.ini] FAILED"},
      {410, {"x", "WITH"}, -1, "INSBEFORE [x] [WITH] FAILED"},
      {150, {}, 1, "SAVEEACH OK"},
      {840, {"label"}, -1, "IF [label] FAILED"},
      {999, {}, 1, "END OK"},
      {0, {"x"}, 1, ""},
  };
  for (const Report& r : cases) {
    SetCommand(r.codigo, r.args);
    EXPECT_EQ(LineaInforme(fc, r.resultado), r.linea) << r.codigo;
  }
  // Two arguments of 253 characters make a line of 520: 6 for the keyword and its blank, 255 for
  // each bracketed argument, 1 between them and 3 for the ending.
  std::string huge(253, 'z');
  SetCommand(900, {huge, huge});
  EXPECT_EQ(LineaInforme(fc, 1), "PRINT [" + huge + "] [" + huge + "] OK")
      << "long report lines are kept whole";
}

TEST(Numbers, DecimalKeptWholeIn64Bits) {
  // `fits` is what Numero64 returns and `value` what it stores. Leading blanks and one sign are
  // accepted, then digits up to the first other character. Text without digits there gives 0 and
  // still fits, as "- 3" does because a blank follows the sign. A number out of range gives false
  // and the nearest 64-bit limit. Leading zeros do not count towards the size.
  const struct {
    const char* text;
    bool fits;
    int64_t value;
  } cases[] = {
      {"12abc", true, 12},
      {"abc", true, 0},
      {"", true, 0},
      {"-1", true, -1},
      {"  \t+7", true, 7},
      {"- 3", true, 0},
      {"70000", true, 70000},
      {"65537", true, 65537},
      {"32768", true, 32768},
      {"4294967297", true, 4294967297},
      {"0009223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, INT64_MAX},
      {"-9223372036854775809", false, INT64_MIN},
      {"18446744073709551617", false, INT64_MAX},  // 2^64 + 1
      {"99999999999999999999999x", false, INT64_MAX},
  };
  for (const auto& c : cases) {
    // No row expects -42, so the check below also proves that n is written in every case,
    // including when the function returns false.
    int64_t n = -42;
    EXPECT_EQ(platform::Numero64(c.text, &n), c.fits) << '"' << c.text << '"';
    EXPECT_EQ(n, c.value) << '"' << c.text << '"';
  }
}

TEST(ProgressDot, OnlyTheSecondsFieldCounts) {
  platform::Hora last;
  last.horas = 10;
  last.minutos = 5;
  last.segundos = 30;
  platform::Hora same = last;
  same.centesimas = 99;
  platform::Hora next = last;
  next.segundos = 31;
  // A full minute passes but the seconds field is 30 both times, so no dot is due: the fields are
  // compared, not the elapsed time.
  platform::Hora minute_later = last;
  minute_later.minutos = 6;
  EXPECT_FALSE(TocaPunto(last, same));
  EXPECT_TRUE(TocaPunto(last, next));
  EXPECT_FALSE(TocaPunto(last, minute_later));
}

// `despues` is the whole text expected after the command has run on the three lines a, b and c.
struct numerado {
  int16_t codigo;
  std::vector<std::string> args;
  int16_t resultado;
  const char* despues;
};

// The number comes from argument 1 by the dispatcher's 16-bit conversion.
TEST(LineNumbersAtDispatch, NumbersUsedWhole) {
  PreparaTablas(kripto);
  // The large numbers are chosen so that cutting them would hit a real line. 65537 is 1 in 16
  // bits, 4294967298 is 2 in 32 bits, and 2^64 + 2 is 2 in 64 bits; -18446744073709551615 would
  // wrap to 1. Each must give 0 and leave the text alone. "2x" is read as 2, while "x" and a
  // missing number are read as 0, which is no line. A missing text inserts an empty line, as code
  // 620 does with "3" "LINE".
  const numerado casos[] = {
      {600, {"65537"}, 0, "a\nb\nc\n"},
      {600, {"4294967298"}, 0, "a\nb\nc\n"},
      {600, {"18446744073709551618"}, 0, "a\nb\nc\n"},  // 2^64 + 2
      {600, {"-18446744073709551615"}, 0, "a\nb\nc\n"},
      {600, {"32768"}, 0, "a\nb\nc\n"},
      {600, {"+2"}, 1, "a\nc\n"},
      {600, {"2x"}, 1, "a\nc\n"},
      {600, {"x"}, 0, "a\nb\nc\n"},
      {600, {}, 0, "a\nb\nc\n"},
      {610, {"65538", "LINE", "N"}, 0, "a\nb\nc\n"},
      {610, {"2", "LINE", "N"}, 1, "a\nN\nb\nc\n"},
      {620, {"18446744073709551617", "LINE", "N"}, 0, "a\nb\nc\n"},
      {620, {"3", "TEXT", "N"}, 1, "a\nb\nc\nN\n"},
      {620, {"3", "LINE"}, 1, "a\nb\nc\n\n"},
      {610, {"1", "WITH", "N"}, -1, "a\nb\nc\n"},
      {630, {"top"}, 1, "top\na\nb\nc\n"},
      {630, {}, 1, "\na\nb\nc\n"},
      {640, {"end"}, 1, "a\nb\nc\nend\n"},
  };
  for (const numerado& c : casos) {
    // The text is loaded again for each row because the row before may have changed it.
    PonTexto(&fe, "a\nb\nc\n");
    SetCommand(c.codigo, c.args);
    std::string que = std::to_string(c.codigo);
    for (const auto& a : c.args) que += " [" + a + "]";
    EXPECT_EQ(Despacha().codigo, c.resultado) << que;
    EXPECT_EQ(fe.Texto(), c.despues) << que;
  }
  // fe is global, and other tests count on finding no file loaded.
  fe.DescartaCambios();
}

// A repeat count is used whole; one beyond 64 bits opens no block.
TEST(RepeatAtDispatch, CountsUsedWhole) {
  PreparaTablas(kripto);
  fc.pila = pilacom();
  // This is 2^64 + 1, which would wrap to a count of 1. The command must fail and leave the
  // nesting level at 0.
  SetCommand(700, {"18446744073709551617"});
  EXPECT_EQ(Despacha().codigo, 0);
  EXPECT_EQ(fc.pila.nivel, 0);
  // 70000 does not fit in 16 bits, where it would become 4464, so the count read back below shows
  // that it is stored whole.
  SetCommand(700, {"70000"});
  EXPECT_EQ(Despacha().codigo, 1);
  // This one is an ASSERT because the next line dereferences the top of the stack, which needs an
  // open block.
  ASSERT_EQ(fc.pila.nivel, 1);
  EXPECT_EQ(fc.pila.Cima()->veces, 70000);
  fc.pila = pilacom();
}

// Every code of the word list has its one row in the dispatch table, and
// every row a code of the list: a keyword added to cipher/plain_words.txt
// without its row in driver/despacho.cpp is named here, and so is a row
// left behind by a code that is gone.
TEST(Dispatch, EveryCodeHasItsRowAndEveryRowItsCode) {
  PreparaTablas(kripto);
  const std::vector<FilaDespacho> filas = FilasDespacho();
  for (int16_t codigo : kCodigos) {
    // Counting, instead of looking for a first match, also catches a code that has two rows.
    const auto n = std::count_if(
        filas.begin(), filas.end(),
        [codigo](const FilaDespacho& f) { return f.codigo == codigo; });
    EXPECT_EQ(n, 1) << PalabraInforme(codigo) << " (code " << codigo << ") has "
                    << n << " rows in the dispatch table (driver/despacho.cpp)";
  }
  for (const FilaDespacho& f : filas) {
    // Presence is enough in this direction, since the loop above has already counted the rows of
    // each listed code.
    EXPECT_NE(std::find(std::begin(kCodigos), std::end(kCodigos), f.codigo),
              std::end(kCodigos))
        << "the dispatch row of code " << f.codigo
        << " has no keyword in cipher/plain_words.txt";
  }
}

// What a row says of its code: the reserved keywords and END are never
// run; the editing commands fail with no file loaded.
TEST(Dispatch, RowsTellTheirCommands) {
  PreparaTablas(kripto);
  for (int16_t c : {kCodEjecuta, kCodCopiaFichero, kCodBorraFichero,
                    kCodDirectorio, kCodBifurca}) {
    EXPECT_TRUE(Reservado(c)) << c;
    EXPECT_FALSE(EditaTexto(c)) << c;
  }
  // The word list marks the reserved codes; their rows are reserved, and
  // no other row is.
  for (const FilaDespacho& f : FilasDespacho()) {
    const bool marcado =
        std::find(std::begin(kReservados), std::end(kReservados), f.codigo) !=
        std::end(kReservados);
    EXPECT_EQ(f.clase == Clase::kReservada, marcado)
        << PalabraInforme(f.codigo)
        << (marcado ? " is marked reserved in cipher/plain_words.txt but its "
                      "row is not Clase::kReservada"
                    : "'s row is Clase::kReservada but its code is not marked "
                      "reserved in cipher/plain_words.txt");
  }
  EXPECT_FALSE(Reservado(kCodFin));
  EXPECT_FALSE(Reservado(kCodImprime));
  EXPECT_FALSE(Reservado(555));
  for (int16_t c :
       {kCodInsertaValor, kCodEliminaClave, kCodSubstituye,
        kCodReemplazaContiene, kCodInsertaPrimera, kCodInsertaFinal}) {
    EXPECT_TRUE(EditaTexto(c)) << c;
  }
  for (int16_t c :
       {kCodGraba, kCodCarga, kCodCargaTodo, kCodGuardaTodo, kCodCambiaDir,
        kCodCambiaDisco, kCodRepetir, kCodFinRepetir, kCodImprime, kCodFin}) {
    EXPECT_FALSE(EditaTexto(c)) << c;
  }
}

// Every command that is not done says why and of what kind: run on a
// small INI text and with none loaded, with arguments that pass its
// check, with and without MUSTMATCH where it reads it, a result other
// than done always comes with a reason, and only a done result has none.
TEST(Dispatch, EveryFailureHasAKindAndAReason) {
  PreparaTablas(kripto);
  // Every list is given to every command, so many pairs are refused with -1. Those refusals have
  // to carry a kind and a reason too.
  const std::vector<std::vector<std::string>> argumentos = {
      {},
      {"1"},
      {"9"},
      {"absent"},
      {"s"},
      {"s", "k"},
      {"s", "absent"},
      {"s", "k", "v"},
      {"1", "LINE", "x"},
      {"9", "LINE", "x"},
      {"absent", "LINE", "x"},
      {"k=1", "LINE", "k=1", "ONCE"},
      {"absent", "WITH", "x"},
      {"", "WITH", "x"},
      {"s", "absent", "v", "MUSTMATCH"},
      {"absent", "MUSTMATCH"},
      {"absent", "LINE", "x", "MUSTMATCH"},
      {"absent", "WITH", "x", "MUSTMATCH"},
  };
  for (const FilaDespacho& fila : FilasDespacho()) {
    if (fila.clase != Clase::kOrden || fila.codigo == kCodGraba ||
        fila.codigo == kCodCarga || fila.codigo == kCodCargaTodo ||
        fila.codigo == kCodCambiaDir) {
      continue;  // these touch the disk; the end-to-end cases cover them
    }
    for (bool cargado : {true, false}) {
      for (const auto& args : argumentos) {
        // Dropping the text first gives the unloaded pass a state with no file, and keeps one
        // command's edits from the next.
        fe.DescartaCambios();
        if (cargado) PonTexto(&fe, "[s]\nk=1\n");
        // An earlier REPEAT may have left a block open, which would change what ENDREPEAT does on
        // a later pass.
        fc.pila = pilacom();
        SetCommand(fila.codigo, args);
        std::string que = PalabraInforme(fila.codigo);
        for (const auto& a : args) que += " [" + a + "]";
        if (!cargado) que += " with no file loaded";
        const Resultado r = Despacha();
        // The equality works both ways: a done result of another kind fails, and so does a kHecho
        // that comes with 0 or -1.
        EXPECT_EQ(r.codigo == 1, r.tipo == TipoResultado::kHecho) << que;
        EXPECT_EQ(r.codigo == 1, r.motivo.empty()) << que << ": " << r.motivo;
        if (r.codigo != 1) {
          // rfind with position 0 can match only at the very start, so this asks whether the
          // reason begins with the keyword.
          EXPECT_EQ(r.motivo.rfind(PalabraInforme(fila.codigo), 0), 0u)
              << que << ": the reason does not name its command: " << r.motivo;
        }
      }
    }
  }
  fe.DescartaCambios();
  fc.pila = pilacom();
}

// Each failure is an error or a no-op as the reference lists them; with
// MUSTMATCH, finding nothing is an error and the text is left alone.
struct tipado {
  int16_t codigo;
  std::vector<std::string> args;
  // 0 is shared by errors and no-ops, so the code alone cannot tell them apart; `tipo` does.
  int16_t resultado;
  TipoResultado tipo;
  const char* motivo;
};

TEST(Dispatch, ErrorsAndNoOps) {
  PreparaTablas(kripto);
  using T = TipoResultado;
  // The text has two lines, [s] and k=1. An absent key is a no-op, an error with MUSTMATCH, and
  // always an error when the name is malformed, as a=b is. SUBST and DELLINE that find nothing are
  // done, with result 1, unless MUSTMATCH is given. K= matches k=1 until CASE is added, and k
  // fails under WHOLE because it is only part of the line. INSBEFORENUM accepts 3, one past the
  // end, and refuses 4, while DELLINENUM already refuses 3.
  const tipado casos[] = {
      {kCodEliminaClave,
       {"s", "absent"},
       0,
       T::kNada,
       "DELKEY s absent: no such key in that section"},
      {kCodEliminaClave,
       {"s", "absent", "MUSTMATCH"},
       0,
       T::kError,
       "DELKEY s absent: no such key (MUSTMATCH)"},
      {kCodEliminaClave, {"s", "k", "mustmatch"}, 1, T::kHecho, ""},
      {kCodEliminaClave,
       {"s", "a=b"},
       0,
       T::kError,
       "DELKEY: a key cannot hold ="},
      {kCodEliminaSeccion,
       {"absent"},
       0,
       T::kNada,
       "DELSECTION absent: no such section, or it is empty"},
      {kCodEliminaSeccion,
       {"absent", "MUSTMATCH"},
       0,
       T::kError,
       "DELSECTION absent: no such section (MUSTMATCH)"},
      {kCodInsertaValor,
       {"s", "new", "v", "MUSTMATCH"},
       0,
       T::kError,
       "SETKEY s new: no such key (MUSTMATCH)"},
      {kCodInsertaValor, {"s", "k", "2", "MUSTMATCH"}, 1, T::kHecho, ""},
      {kCodInsertaValor,
       {"s]", "k", "2", "MUSTMATCH"},
       0,
       T::kError,
       "SETKEY: a section name cannot hold [ or ]"},
      {kCodSubstituye, {"absent", "WITH", "x"}, 1, T::kHecho, ""},
      {kCodSubstituye,
       {"absent", "WITH", "x", "MUSTMATCH"},
       0,
       T::kError,
       "SUBST absent: no occurrence (MUSTMATCH)"},
      {kCodSubstituye, {"K=", "WITH", "x", "MUSTMATCH"}, 1, T::kHecho, ""},
      {kCodSubstituye,
       {"K=", "WITH", "x", "CASE", "MUSTMATCH"},
       0,
       T::kError,
       "SUBST K=: no occurrence (MUSTMATCH)"},
      {kCodSubstituye,
       {"", "WITH", "x"},
       0,
       T::kError,
       "SUBST: an empty text to look for occurs nowhere"},
      {kCodEliminaLinea,
       {"absent", "MUSTMATCH"},
       0,
       T::kError,
       "DELLINE absent: no line matches (MUSTMATCH)"},
      {kCodEliminaLinea,
       {"k", "WHOLE", "MUSTMATCH"},
       0,
       T::kError,
       "DELLINE k: no line matches (MUSTMATCH)"},
      {kCodEliminaLinea, {"absent"}, 1, T::kHecho, ""},
      {kCodInsertaDespues,
       {"k=1", "LINE", "k=1", "ONCE", "MUSTMATCH"},
       1,
       T::kHecho,
       ""},
      {kCodDespuesContiene, {"=", "LINE", "x", "MUSTMATCH"}, 1, T::kHecho, ""},
      {kCodReemplazaContiene,
       {"q", "WITH", "x", "MUSTMATCH"},
       0,
       T::kError,
       "REPCONTAINING q: no line matches (MUSTMATCH)"},
      {kCodEliminaNumero,
       {"3"},
       0,
       T::kError,
       "DELLINENUM 3: past the last line (the text has 2 lines)"},
      {kCodEliminaNumero,
       {"0"},
       0,
       T::kError,
       "DELLINENUM 0: line numbers start at 1"},
      {kCodAntesNumero, {"3", "LINE", "x"}, 1, T::kHecho, ""},
      {kCodAntesNumero,
       {"4", "LINE", "x"},
       0,
       T::kError,
       "INSBEFORENUM 4: more than one past the last line (the text has 2 "
       "lines)"},
      {kCodDespuesNumero,
       {"18446744073709551617", "LINE", "x"},
       0,
       T::kError,
       "INSAFTERNUM 18446744073709551617: the line number is beyond 64 bits"},
      {kCodCambiaDisco, {"1"}, 0, T::kError, "DRIVE 1: not a drive letter"},
      {kCodFinRepetir, {}, 0, T::kError, "ENDREPEAT: no REPEAT block is open"},
      {kCodRepetir,
       {"-1"},
       0,
       T::kError,
       "REPEAT -1: a negative count opens no block"},
      {kCodGuardaTodo,
       {},
       0,
       T::kError,
       "SAVEEACH: no FOREACH batch is running"},
      {kCodBorraFichero,
       {"x"},
       -1,
       T::kError,
       "DELFILE is a reserved keyword: it does nothing"},
      {kCodSubstituye, {"a", "BY"}, 1, T::kHecho, ""},
      {kCodSubstituye,
       {"a", "FOR", "b"},
       -1,
       T::kError,
       "SUBST needs WITH or BY as its second argument"},
  };
  for (const tipado& c : casos) {
    PonTexto(&fe, "[s]\nk=1\n");
    // The ENDREPEAT row expects no open block and the SAVEEACH row no running batch, so each row
    // starts with an empty stack.
    fc.pila = pilacom();
    SetCommand(c.codigo, c.args);
    std::string que = PalabraInforme(c.codigo);
    for (const auto& a : c.args) que += " [" + a + "]";
    const Resultado r = Despacha();
    EXPECT_EQ(r.codigo, c.resultado) << que;
    EXPECT_EQ(r.tipo, c.tipo) << que;
    EXPECT_EQ(r.motivo, c.motivo) << que;
    // The text is compared only after a failure, since a done command may have changed it.
    if (r.codigo != 1) {
      EXPECT_EQ(fe.Texto(), "[s]\nk=1\n") << que;
    }
  }
  fe.DescartaCambios();
  fc.pila = pilacom();
}

// No command fails in silence: each one that is run, given arguments that
// pass its check and no file loaded, either works or tells on stderr why
// it failed.  A row that forgets that its command edits the text, or what
// its failure tells, is named here.  The quiet failures are those the
// reference describes: FOREACH that matches nothing, a no-op.
TEST(Dispatch, NoCommandFailsInSilence) {
  PreparaTablas(kripto);
  const int16_t callados[] = {kCodCargaTodo};
  // The lists are tried in this order and the first that passes is used. For code 300, which needs
  // WITH or BY, "1" and "1 LINE x" are refused, so "1 WITH x" is taken.
  const std::vector<std::vector<std::string>> argumentos = {
      {}, {"1"}, {"1", "LINE", "x"}, {"1", "WITH", "x"}, {"s", "k", "v"}};
  for (const FilaDespacho& fila : FilasDespacho()) {
    if (fila.clase != Clase::kOrden) continue;
    if (std::find(std::begin(callados), std::end(callados), fila.codigo) !=
        std::end(callados)) {
      continue;
    }
    const std::string orden = PalabraInforme(fila.codigo);
    std::string linea;
    for (const auto& args : argumentos) {
      SetCommand(fila.codigo, args);
      // MotivoRechazo reads the command from fc, which is why SetCommand comes first. An empty
      // reason means that the arguments are accepted.
      if (!MotivoRechazo(fc).empty()) continue;
      linea = orden;
      // The arguments are joined without quotes, which works because none of those above is empty
      // or holds a blank.
      for (const auto& a : args) linea += " " + a;
      break;
    }
    // An empty line here means that every list was refused. A new command with other needs must
    // get a list of its own above, or this stops the test.
    ASSERT_NE(linea, "") << orden << ": no arguments pass its check";
    DirectorioPrueba d("varnek_silence");
    d.Escribe("s.vk", linea + "\n");
    const Salida s = CorreVarnek(d.Ruta(), {"-o", "-d", "s.vk"});
    // Without FAILED in the report the command worked, and there is no message to look for.
    if (s.texto.find(" FAILED") == std::string::npos) continue;
    // The script has a single line, so the message must carry line number 1 after the script's
    // name.
    EXPECT_NE(s.error.find("s.vk:1: "), std::string::npos)
        << linea << " failed with nothing on stderr:\n"
        << s.texto;
  }
}

// The table of trailing words is read by its names: each row stands at
// the place of its name, holds a word, and takes codes that have rows.
TEST(TrailingWords, RowsStandInTheirOrderAndTakeKnownCommands) {
  PreparaTablas(kripto);
  const auto palabras = TablaPalabras();
  ASSERT_EQ(palabras.size(), size_t(Palabra::kCuantas))
      << "a name of Palabra has no row in the table of trailing words";
  const std::vector<FilaDespacho> filas = FilasDespacho();
  for (size_t i = 0; i < palabras.size(); ++i) {
    const FilaPalabra& p = palabras[i];
    EXPECT_EQ(size_t(p.palabra), i)
        << "the row of trailing word " << i << " stands out of its order";
    EXPECT_FALSE(PalabrasDe(p).empty())
        << "trailing word row " << i
        << " has no word in cipher/plain_words.txt";
    EXPECT_FALSE(p.papel == Papel::kValor && p.siguen == 0)
        << PalabrasDe(p)[0] << " has the role of a word with a value but no "
        << "argument follows it";
    for (int16_t c : p.ordenes) {
      EXPECT_TRUE(std::any_of(filas.begin(), filas.end(),
                              [c](const FilaDespacho& f) {
                                return f.codigo == c &&
                                       f.clase == Clase::kOrden;
                              }))
          << PalabrasDe(p)[0] << " is taken by code " << c
          << ", which is no command that runs";
    }
  }
}

// A command takes MUSTMATCH exactly when its row says what to look for,
// at most one connector, and no word twice among the rows it takes.
TEST(TrailingWords, EachCommandsWordsAreConsistent) {
  PreparaTablas(kripto);
  for (const FilaDespacho& fila : FilasDespacho()) {
    const std::string orden = PalabraInforme(fila.codigo);
    int conectores = 0;
    bool debe = false;
    std::vector<std::string> vistas;
    for (const FilaPalabra& p : TablaPalabras()) {
      if (std::find(p.ordenes.begin(), p.ordenes.end(), fila.codigo) ==
          p.ordenes.end()) {
        continue;
      }
      conectores += p.papel == Papel::kConector;
      debe = debe || p.palabra == Palabra::kDebe;
      for (const std::string& w : PalabrasDe(p)) {
        EXPECT_EQ(std::count(vistas.begin(), vistas.end(), w), 0)
            << orden << " takes the word " << w << " in two rows";
        vistas.push_back(w);
      }
    }
    EXPECT_LE(conectores, 1) << orden << " takes two connectors";
    EXPECT_EQ(debe, fila.halla)
        << orden
        << (fila.halla ? " looks for something (its row's halla) but does not "
                         "take MUSTMATCH"
                       : " takes MUSTMATCH but its row has no halla: the flag "
                         "would be ignored");
  }
}

// Entries of the word table stand as one argument each word: a phrase
// needs all its words, in order, each whole.
TEST(TrailingWords, APhraseStandsAsOneArgumentPerWord) {
  const struct {
    std::vector<std::string> args;
    int i;
    const char* entrada;
    int cubre;
  } casos[] = {
      {{"x", "in", "Section", "s"}, 1, "IN SECTION", 2},
      {{"x", "IN"}, 1, "IN SECTION", 0},
      {{"x", "IN", "SECTIONS"}, 1, "IN SECTION", 0},
      {{"x", "IN SECTION"}, 1, "IN SECTION", 0},
      {{"x", "case"}, 1, "CASE", 1},
      {{"x", "case"}, 2, "CASE", 0},
      {{"x", ""}, 1, "", 0},
  };
  for (const auto& c : casos) {
    SetCommand(kCodImprime, c.args);
    EXPECT_EQ(CubreEntrada(fc, c.i, c.entrada), c.cubre)
        << c.entrada << " at " << c.i;
  }
}

// The arguments no word claims are those the warning names: flags from
// the row's first slot of trailing words on, however often, the anchor
// and its value (the first anchor only), and nothing before that slot.
TEST(TrailingWords, UnusedArgumentsAreThoseNoWordClaims) {
  PreparaTablas(kripto);
  const struct {
    int16_t codigo;
    std::vector<std::string> args;
    std::vector<int> sobrantes;
  } casos[] = {
      {kCodInsertaDespues, {"a", "LINE", "b", "once", "ONCEE"}, {4}},
      {kCodInsertaDespues, {"a", "LINE", "b", "CASE", "case", "whole"}, {}},
      {kCodSubstituye, {"a", "WITH", "CASE", "x"}, {3}},
      {kCodSubstituye, {"a", "WITH", "b", "WHOLE"}, {3}},
      {kCodPonLinea, {"p", "LINE", "t", "BEFORE", "Match"}, {}},
      {kCodPonLinea, {"p", "LINE", "t", "after", "x", "CASE"}, {}},
      {kCodPonLinea, {"p", "LINE", "t", "BEFORE", "m", "AFTER", "n"}, {5, 6}},
      {kCodPonLinea, {"p", "LINE", "t", "x", "BEFORE"}, {3}},
      {kCodEliminaClave, {"s", "k", "v", "MUSTMATCH"}, {}},
      {kCodEliminaClave, {"s", "k", "v", "CASE"}, {3}},
      {kCodCarga, {"f", "create", "x"}, {2}},
      {kCodInsertaValor, {"s", "k", "v", "LAST", "ALL", "UNIQUE", "ONCE"}, {}},
      {kCodImprime, {"a", "CASE"}, {1}},
  };
  for (const auto& c : casos) {
    SetCommand(c.codigo, c.args);
    std::string que = PalabraInforme(c.codigo);
    for (const auto& a : c.args) que += " [" + a + "]";
    EXPECT_EQ(ArgumentosSobrantes(fc), c.sobrantes) << que;
  }
}

// The heading of each command in docs/commands.md and its item in the man
// page name one word of every trailing word the command takes, and offer
// none that it does not take.
TEST(TrailingWords, EachCommandsHeadingNamesItsWords) {
  PreparaTablas(kripto);
  auto lee = [](const char* nombre) {
    std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/" + nombre);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string referencia = lee("docs/commands.md");
  const std::string manual = lee("docs/varnek.1");
  for (const FilaDespacho& fila : FilasDespacho()) {
    if (fila.clase != Clase::kOrden) continue;
    const std::string orden = PalabraInforme(fila.codigo);
    const struct {
      const char* doc;
      const std::string& texto;
      std::string inicio;
    } docs[] = {{"docs/commands.md", referencia, "\n#### " + orden + "\\b"},
                {"docs/varnek.1", manual, "\n\\.BR " + orden + " \""}};
    for (const auto& d : docs) {
      std::smatch m;
      const std::regex inicio(d.inicio + "[^\n]*");
      ASSERT_TRUE(std::regex_search(d.texto, m, inicio))
          << d.doc << " has no heading of " << orden;
      const std::string linea = m.str();
      for (const FilaPalabra& p : TablaPalabras()) {
        const std::vector<std::string> palabras = PalabrasDe(p);
        if (std::find(p.ordenes.begin(), p.ordenes.end(), fila.codigo) ==
            p.ordenes.end()) {
          // A word the heading offers, "[WORD" or "| WORD", that the
          // command does not take would be ignored where a user puts it.
          for (const std::string& w : palabras) {
            EXPECT_FALSE(
                std::regex_search(linea, std::regex("(\\[|\\| )" + w + "\\b")))
                << d.doc << ": the heading of " << orden << " offers " << w
                << ", which its command does not take (its row in the table "
                << "of trailing words, driver/despacho.cpp):\n"
                << linea;
          }
          continue;
        }
        EXPECT_TRUE(std::any_of(palabras.begin(), palabras.end(),
                                [&linea](const std::string& w) {
                                  return std::regex_search(
                                      linea, std::regex("\\b" + w + "\\b"));
                                }))
            << d.doc << ": the heading of " << orden << " does not name "
            << palabras[0] << ":\n"
            << linea;
      }
    }
  }
}

}  // namespace
