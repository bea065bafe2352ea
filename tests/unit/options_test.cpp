#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/informe.h"
#include "driver/opciones.h"
#include "tests/util/directorio_prueba.h"

namespace {

// What one parse yields: bien is the parser's own return value, and error is the text compared
// when bien is false.
struct Leido {
  bool bien;
  st_opciones o;
  std::string error;
};

Leido Lee(std::vector<const char*> args) {
  // The parser expects the program name in front, as in main. args is a copy, so the insertion
  // leaves the caller's table alone. Unlike main's argv, the array has no null pointer after its
  // last word: only the count bounds it.
  args.insert(args.begin(), "varnek");
  Leido r;
  r.bien = LeeLineaOrdenes(int(args.size()), args.data(), &r.o, &r.error);
  return r;
}

TEST(Options, ScriptPathBeforeBetweenAndAfterOptions) {
  // The same three words in three orders must give the same result: -d shows in informe, -o in
  // presentacion being off.
  for (auto args : std::vector<std::vector<const char*>>{
           {"s.vk", "-d", "-o"}, {"-d", "s.vk", "-o"}, {"-d", "-o", "s.vk"}}) {
    Leido r = Lee(args);
    ASSERT_TRUE(r.bien) << r.error;
    EXPECT_EQ(r.o.fcom, "s.vk");
    EXPECT_TRUE(r.o.informe);
    EXPECT_FALSE(r.o.presentacion);
  }
}

TEST(Options, EveryOptionLandsInItsField) {
  // Mixes the spellings on purpose: "-" and "/" prefixes, capital letters, a value in the next
  // word (--json) and a file name joined to its letter (-l, /A). One option also stands after the
  // script path.
  Leido r = Lee({"/D", "-N", "--diff", "--detailed-exitcode", "--json",
                 "r.json", "-lone.log", "/Atwo.log", "s.vk", "--version"});
  ASSERT_TRUE(r.bien) << r.error;
  EXPECT_TRUE(r.o.informe);
  EXPECT_TRUE(r.o.simulacion);
  EXPECT_TRUE(r.o.diferencias);
  EXPECT_TRUE(r.o.salida_detallada);
  EXPECT_TRUE(r.o.version);
  EXPECT_EQ(r.o.json, "r.json");
  // Stops the test here if the count is wrong, because the lines below index both entries. The
  // logs keep the order of the command line; -l leaves anadir off and /A sets it.
  ASSERT_EQ(r.o.registros.size(), 2u);
  EXPECT_EQ(r.o.registros[0].ruta, "one.log");
  EXPECT_FALSE(r.o.registros[0].anadir);
  EXPECT_EQ(r.o.registros[1].ruta, "two.log");
  EXPECT_TRUE(r.o.registros[1].anadir);
  EXPECT_EQ(Lee({"--json=x.json", "s.vk"}).o.json, "x.json");
  EXPECT_TRUE(Lee({"--dry-run", "s.vk"}).o.simulacion);
  EXPECT_FALSE(Lee({"s.vk"}).o.revision);
  EXPECT_TRUE(Lee({"s.vk", "--syntax-check"}).o.revision);
  EXPECT_FALSE(Lee({"s.vk"}).o.respaldo);
  EXPECT_TRUE(Lee({"--backup", "s.vk"}).o.respaldo);
  EXPECT_EQ(Lee({"s.vk"}).o.validacion, "");
  // The whole command is one word of the command line, blanks included, and %s is stored as
  // written.
  EXPECT_EQ(Lee({"--validate", "visudo -cf %s", "s.vk"}).o.validacion,
            "visudo -cf %s");
  EXPECT_EQ(Lee({"s.vk", "--validate=sshd -t -f %s"}).o.validacion,
            "sshd -t -f %s");
  EXPECT_FALSE(Lee({"s.vk"}).o.estricto);
  EXPECT_TRUE(Lee({"--strict", "s.vk"}).o.estricto);
  EXPECT_FALSE(Lee({"--strict=yes", "s.vk"}).bien);
  // A switch refuses a value even when the value would agree with it, and the error names the
  // option without the "=yes".
  Leido valor = Lee({"--syntax-check=yes", "s.vk"});
  EXPECT_FALSE(valor.bien);
  EXPECT_EQ(valor.error,
            "option --syntax-check takes no value (see varnek --help)");
}

TEST(Options, LockTimeoutInWholeSeconds) {
  // Without the option the wait is 30 seconds. The accepted range includes both ends, 0 and
  // 31622400, which is 366 days of 86,400 seconds; leading zeros do no harm.
  EXPECT_EQ(Lee({"s.vk"}).o.espera_cerrojo, 30);
  struct Caso {
    std::vector<const char*> args;
    int64_t segundos;
  };
  const Caso casos[] = {
      {{"--lock-timeout", "0", "s.vk"}, 0},
      {{"s.vk", "--lock-timeout", "5"}, 5},
      {{"--lock-timeout=120", "s.vk"}, 120},
      {{"--lock-timeout=007", "s.vk"}, 7},
      {{"--lock-timeout", "31622400", "s.vk"}, 31622400},  // a year at most
  };
  for (const Caso& c : casos) {
    Leido r = Lee(c.args);
    ASSERT_TRUE(r.bien) << r.error;
    EXPECT_EQ(r.o.espera_cerrojo, c.segundos);
    EXPECT_EQ(r.o.fcom, "s.vk");
  }
}

TEST(Options, HelpForms) {
  // The short form sets ayuda alone and the long form sets both, so testing ayuda catches either.
  Leido corta = Lee({"-?"});
  EXPECT_TRUE(corta.o.ayuda);
  EXPECT_FALSE(corta.o.ayuda_larga);
  Leido larga = Lee({"--help"});
  EXPECT_TRUE(larga.o.ayuda);
  EXPECT_TRUE(larga.o.ayuda_larga);
}

TEST(Options, DashAloneAndWordsAfterDoubleDashArePaths) {
  EXPECT_EQ(Lee({"-o", "-"}).o.fcom, "-");
  // "--" ends the options: the "-d" behind it becomes the path, and informe stays off.
  Leido r = Lee({"-o", "--", "-d"});
  ASSERT_TRUE(r.bien) << r.error;
  EXPECT_EQ(r.o.fcom, "-d");
  EXPECT_FALSE(r.o.informe);
}

TEST(Options, SlashWordIsThePathOnlyBeforeOneIsFound) {
  // Holds a second "/": the path, in any place before the path.
  EXPECT_EQ(Lee({"-d", "/no/such/s.vk"}).o.fcom, "/no/such/s.vk");
  // "/d" names nothing and has no second "/": the option.
  Leido d = Lee({"/d"});
  EXPECT_TRUE(d.o.informe);
  EXPECT_EQ(d.o.fcom, "");
  // After the path, a "/" word is always an option: here a log file.
  Leido l = Lee({"s.vk", "/llogs/run.log"});
  ASSERT_TRUE(l.bien) << l.error;
  ASSERT_EQ(l.o.registros.size(), 1u);
  EXPECT_EQ(l.o.registros[0].ruta, "logs/run.log");
}

TEST(Options, WrongLinesNameTheCulprit) {
  struct Caso {
    std::vector<const char*> args;
    std::string error;
  };
  // Letters do not combine ("-do" is not -d with -o) and near misses are not completed. An option
  // that needs a value takes the next word whatever it is, so "--lock-timeout s.vk" complains
  // about s.vk. The twenty-digit number does not fit in 64 bits and must be refused, not wrapped
  // into range.
  const Caso casos[] = {
      {{"s.vk", "-x"}, "unknown option '-x' (see varnek --help)"},
      {{"s.vk", "/x"}, "unknown option '/x' (see varnek --help)"},
      {{"s.vk", "-dry-run"}, "unknown option '-dry-run' (see varnek --help)"},
      {{"s.vk", "-do"}, "unknown option '-do' (see varnek --help)"},
      {{"--dry-runn", "s.vk"},
       "unknown option '--dry-runn' (see varnek --help)"},
      {{"s.vk", "/"}, "unknown option '/' (see varnek --help)"},
      {{"s.vk", "--json"},
       "option --json needs a file name (see varnek --help)"},
      {{"s.vk", "--json="},
       "option --json needs a file name (see varnek --help)"},
      {{"s.vk", "--lock-timeout"},
       "option --lock-timeout needs a number of seconds (see varnek --help)"},
      {{"--lock-timeout", "s.vk"},
       "option --lock-timeout takes whole seconds, 0 to 31622400, not 's.vk' "
       "(see varnek --help)"},
      {{"--lock-timeout=", "s.vk"},
       "option --lock-timeout takes whole seconds, 0 to 31622400, not '' "
       "(see varnek --help)"},
      {{"--lock-timeout=-1", "s.vk"},
       "option --lock-timeout takes whole seconds, 0 to 31622400, not '-1' "
       "(see varnek --help)"},
      {{"--lock-timeout=1.5", "s.vk"},
       "option --lock-timeout takes whole seconds, 0 to 31622400, not '1.5' "
       "(see varnek --help)"},
      {{"--lock-timeout=31622401", "s.vk"},
       "option --lock-timeout takes whole seconds, 0 to 31622400, not "
       "'31622401' (see varnek --help)"},
      {{"--lock-timeout=99999999999999999999", "s.vk"},
       "option --lock-timeout takes whole seconds, 0 to 31622400, not "
       "'99999999999999999999' (see varnek --help)"},
      {{"s.vk", "--diff=3"},
       "option --diff takes no value (see varnek --help)"},
      {{"s.vk", "--backup=yes"},
       "option --backup takes no value (see varnek --help)"},
      {{"s.vk", "--validate"},
       "option --validate needs a command, such as 'visudo -cf %s' (see "
       "varnek --help)"},
      {{"s.vk", "--validate", "visudo -c"},
       "option --validate needs %s where the file to check goes, as in "
       "--validate 'visudo -cf %s', not 'visudo -c' (see varnek --help)"},
      {{"s.vk", "--validate="},
       "option --validate needs a command (see varnek --help)"},
      {{"s.vk", "--validate=c 'x %s"},
       "option --validate: the quote ' is never closed in 'c 'x %s' (see "
       "varnek --help)"},
      {{"a.vk", "b.vk"},
       "a second script path 'b.vk' after 'a.vk': one script per run (see "
       "varnek --help)"},
  };
  for (const Caso& c : casos) {
    Leido r = Lee(c.args);
    EXPECT_FALSE(r.bien) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(Options, DefinedOnTheCommandLineFromAFileAndTheEnvironment) {
  DirectorioPrueba d;
  const std::string fichero =
      d.Escribe("vars", "# remark\n\nPASS=p=w \"'@*\r\nUSER=old\nUSER=admin");
  ::setenv("VARNEK_TEST_PARAM", "from env", 1);
  Leido r =
      Lee({"--define", "A=1", "--define=B=", "--define-file", fichero.c_str(),
           "--define-env", "VARNEK_TEST_PARAM", "--define", "A=2=3", "s.vk"});
  ASSERT_TRUE(r.bien) << r.error;
  const tabla_parametros esperado{{"A", "2=3"},
                                  {"B", ""},
                                  {"PASS", "p=w \"'@*"},
                                  {"USER", "admin"},
                                  {"VARNEK_TEST_PARAM", "from env"}};
  EXPECT_EQ(r.o.parametros, esperado);
}

TEST(Options, WrongDefinitionsAreRefusedWithoutShowingAValue) {
  DirectorioPrueba d;
  const std::string sin_igual = d.Escribe("a", "OK=1\nhunter2\n");
  const std::string mal_nombre = d.Escribe("b", "bad name=hunter2\n");
  const std::string con_cr = d.Escribe("c", "OK=1\nPASS=hunter2\r[x]\n");
  ::unsetenv("VARNEK_TEST_UNSET");
  ::setenv("VARNEK_TEST_LF", "hunter2\n[x]", 1);
  struct Caso {
    std::vector<const char*> args;
    std::string error;
  };
  for (const Caso& c : std::vector<Caso>{
           {{"--define", "A", "s.vk"}, "option --define takes NAME=VALUE"},
           {{"--define", "1A=x", "s.vk"}, "'1A' is not a parameter name"},
           {{"s.vk", "--define"}, "option --define needs NAME=VALUE"},
           {{"--define-file", sin_igual.c_str(), "s.vk"},
            ":2: the line is no NAME=VALUE"},
           {{"--define-file", mal_nombre.c_str(), "s.vk"},
            ":1: what stands before '=' is not a parameter name"},
           {{"--define-file", "/nonexistent/vars", "s.vk"},
            "No such file or directory"},
           {{"--define-env", "VARNEK_TEST_UNSET", "s.vk"},
            "no such variable in the environment"},
           {{"--define-env", "A=B", "s.vk"}, "'A=B' is not a parameter name"},
           {{"--define", "PASS=hunter2\n[x]", "s.vk"},
            "option --define: the value of PASS holds a line end"},
           {{"--define-file", con_cr.c_str(), "s.vk"},
            ":2: the value of PASS holds a line end"},
           {{"--define-env", "VARNEK_TEST_LF", "s.vk"},
            "the value of VARNEK_TEST_LF holds a line end"},
       }) {
    Leido r = Lee(c.args);
    EXPECT_FALSE(r.bien) << c.error;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find("hunter2"), std::string::npos) << r.error;
  }
}

TEST(Options, AnAbsoluteScriptPathStartingWithEIsNoOneLineRun) {
  Leido r = Lee({"/etc/fix.vk", "-d"});
  ASSERT_TRUE(r.bien) << r.error;
  EXPECT_EQ(r.o.fcom, "/etc/fix.vk");
  EXPECT_TRUE(r.o.ordenes.empty());
}

TEST(Options, OneLineRunCommandsAndFiles) {
  Leido r = Lee({"-e", "SETKEY s k 1", "a.ini", "-eDELKEY s j", "/D",
                 "--command", "PRINT x", "/etc/x/b.ini", "--command=END", "/E",
                 "PRINT y", "/etc/c.ini", "--", "fix.vk"});
  ASSERT_TRUE(r.bien) << r.error;
  EXPECT_EQ(r.o.ordenes,
            (std::vector<std::string>{"SETKEY s k 1", "DELKEY s j", "PRINT x",
                                      "END", "PRINT y"}));
  EXPECT_EQ(r.o.ficheros, (std::vector<std::string>{"a.ini", "/etc/x/b.ini",
                                                    "/etc/c.ini", "fix.vk"}));
  EXPECT_TRUE(r.o.informe);
  EXPECT_EQ(r.o.fcom, "");
  struct Caso {
    std::vector<const char*> args;
    std::string error;
  };
  for (const Caso& c : std::vector<Caso>{
           {{"-e", "SETKEY s k 1"}, "option -e needs a FILE"},
           {{"a.ini", "-e"}, "option -e needs a command"},
           {{"--command"}, "option --command needs a command"},
           {{"-e", "LOAD a\nSAVE", "a.ini"}, "give each command its own -e"},
           {{"fix.vk", "-e", "X", "a.ini"}, "'fix.vk' is a script"},
           {{"-e", "X", "-"}, "'-' is no FILE"},
           {{"s.vk", "/etcfoo"}, "unknown option '/etcfoo'"},
       }) {
    Leido m = Lee(c.args);
    EXPECT_FALSE(m.bien) << c.error;
    EXPECT_NE(m.error.find(c.error), std::string::npos) << m.error;
  }
}

TEST(Report, DetailedStatusFromErrorsAndChanges) {
  // The stream is null because only the counters and the status are read here.
  informe sin_nada("s.vk", nullptr);
  EXPECT_EQ(sin_nada.EstadoDetallado(), 0);

  informe cambio("s.vk", nullptr);
  // Five changes give four files: the repeated a.ini counts once and first-seen order is kept. The
  // two parts of an st_ruta are compared separately, so "a\" with "b.ini" differs from "" with
  // "a\b.ini", though joined they read the same.
  cambio.Cambio({"", "a.ini"});
  cambio.Cambio({"", "a.ini"});
  cambio.Cambio({"", "b.ini"});
  // Shown alike, two files all the same: b.ini in folder a, and a found
  // file named a\b.ini.
  cambio.Cambio({"a\\", "b.ini"});
  cambio.Cambio({"", "a\\b.ini"});
  cambio.Aviso(3, "a warning does not count");
  EXPECT_EQ(cambio.EstadoDetallado(), 2);
  EXPECT_EQ(
      cambio.cambiados(),
      (std::vector<st_ruta>{
          {"", "a.ini"}, {"", "b.ini"}, {"a\\", "b.ini"}, {"", "a\\b.ini"}}));
  EXPECT_EQ(cambio.avisos(), 1);

  cambio.Error(4, "an error wins over a change");
  // The status is 0 for nothing, 2 for changes and 1 as soon as there is an error, whatever
  // changed before it.
  EXPECT_EQ(cambio.EstadoDetallado(), 1);
  EXPECT_EQ(cambio.errores(), 1);
}

// A shown path splits where its system form has its last "/": a "\" the
// script wrote separates, one of a found name stays in the name.
TEST(Report, PathsSplitIntoFolderAndName) {
  struct Caso {
    const char* dada;
    const char* sistema;
    st_ruta partes;
  } casos[] = {
      {"app.ini", "app.ini", {"", "app.ini"}},
      {"etc\\php\\php.ini", "etc/php/php.ini", {"etc\\php\\", "php.ini"}},
      {"d/x.ini", "d/x.ini", {"d/", "x.ini"}},
      {"d\\back\\..\\..\\evil.ini",
       "d/back\\..\\..\\evil.ini",
       {"d\\", "back\\..\\..\\evil.ini"}},
      {"a\\b.ini", "a\\b.ini", {"", "a\\b.ini"}},
      {"/abs/a.ini", "/abs/a.ini", {"/abs/", "a.ini"}},
      {"", "", {"", ""}},
  };
  // The last "/" of "d/back\..\..\evil.ini" is at index 1, so the folder is "d\", with its
  // separator as the script wrote it, and the rest is the name. With no "/" the folder is empty.
  for (const Caso& c : casos) {
    EXPECT_EQ(PartesDe(c.dada, c.sistema), c.partes) << c.dada;
  }
}

// What `dice` tells through an informe for the script `guion`, as it
// reaches the informe's stream.
std::string Dicho(const char* guion,
                  const std::function<void(informe&)>& dice) {
  FILE* f = std::tmpfile();
  {
    // The inner block ends the informe's life before its stream is read back; the stream itself
    // stays open and is closed below.
    informe inf(guion, f);
    dice(inf);
  }
  std::rewind(f);
  std::string s;
  // c is an int so that EOF differs from every byte value, and adding byte by byte keeps a NUL in
  // the result.
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  std::fclose(f);
  return s;
}

TEST(Report, DiagnosticLinesNameScriptAndLine) {
  EXPECT_EQ(Dicho("dir/s.vk",
                  [](informe& inf) {
                    inf.Error(7, "LOAD php.nii: No such file or directory");
                    inf.Aviso(2, "INSAFTER: argument 4 'ONCEE' is not used");
                    inf.Aviso(0,
                              "log file x cannot be opened: Permission denied");
                  }),
            "dir/s.vk:7: error: LOAD php.nii: No such file or directory\n"
            "dir/s.vk:2: warning: INSAFTER: argument 4 'ONCEE' is "
            "not used\n"
            "varnek: warning: log file x cannot be opened: Permission "
            "denied\n");
}

// A message that holds a NUL byte, a line feed or an escape (an argument
// or a name quoted into it) is one line, its control characters shown
// escaped, so the next diagnostic still starts a line of its own and
// nothing reaches the terminal raw; the script's name too.
TEST(Report, ADiagnosticHoldingControlCharactersStaysOneLine) {
  using namespace std::string_literals;
  EXPECT_EQ(Dicho("s\n.vk",
                  [](informe& inf) {
                    inf.Aviso(1, "argument 3 'a\0b' is not used"s);
                    inf.Error(2, "x\nSAVE OK\n\x1b]0;t\a");
                  }),
            "s\\n.vk:1: warning: argument 3 'a\\x00b' is not used\n"
            "s\\n.vk:2: error: x\\nSAVE OK\\n\\x1b]0;t\\a\n"s);
}

}  // namespace

namespace {

// How a name is shown to people: as `ls -b` shows it, control characters
// as C escapes; a backslash doubled in a file's own name, where it is a
// byte, and left as it is in the folder, where it separates.
TEST(Report, NamesAreShownWithTheirControlCharactersEscaped) {
  using namespace std::string_literals;
  struct Caso {
    st_ruta ruta;
    std::string visto;
  } casos[] = {
      {{"", "plain.ini"}, "plain.ini"},
      {{"conf\\", "a.ini"}, "conf\\a.ini"},
      {{"conf\\", "x\\..\\y.ini"}, "conf\\x\\\\..\\\\y.ini"},
      {{"", "evil\nSAVEEACH OK\n\x1b]0;pwned\a.ini"},
       "evil\\nSAVEEACH OK\\n\\x1b]0;pwned\\a.ini"},
      {{"d\t/", "\r\b\f\v\x7f\x01"s}, "d\\t/\\r\\b\\f\\v\\x7f\\x01"},
      {{"", "\0"s}, "\\x00"},
      {{"", "caf\xc3\xa9.ini"}, "caf\xc3\xa9.ini"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(Muestra(c.ruta), c.visto) << c.ruta.Entera();
  }
}

}  // namespace
