// --validate at the save: the command's words, and the check itself, run
// on the complete new text before any of it reaches the target, given
// through the save's own descriptor (/proc/self/fd/N), never by a name in
// the target's folder: the temporary file of a save by rename, an unnamed
// staged copy for a save in place or into the run's own output, a private
// copy where /proc is missing; the target as it was whenever the command
// refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "edited_file/fichedit.h"
#include "edited_file/guardado.h"
#include "platform/comprobador.h"
#include "platform/sistema.h"
#include "tests/util/directorio_prueba.h"
#include "tests/util/fallos.h"

namespace {

namespace fs = std::filesystem;
using platform::Llamada;

TEST(CheckWords, SplitAsAShellSplitsThemExpandingNothing) {
  struct {
    const char* orden;
    std::vector<std::string> palabras;  // with %s as "F"
  } const kCasos[] = {
      {"visudo -cf %s", {"visudo", "-cf", "F"}},
      {"  sshd\t-t -f\n%s  ", {"sshd", "-t", "-f", "F"}},
      {"c 'a  b' \"c d\" e\\ f %s", {"c", "a  b", "c d", "e f", "F"}},
      {"c 'it''s' \"say \\\"hi\\\" \\\\ \\n\" %s",
       {"c", "its", "say \"hi\" \\ \\n", "F"}},
      {"c \"it's\" 'a \"b\"' '' %s", {"c", "it's", "a \"b\"", "", "F"}},
      {"c --file=%s.d %s", {"c", "--file=F.d", "F"}},
      {"c 100%% %d $HOME ~ * %s", {"c", "100%", "%d", "$HOME", "~", "*", "F"}},
      {"c a\"b c\"d'e f' %s", {"c", "ab cde f", "F"}},
  };
  for (const auto& c : kCasos) {
    platform::Comprobador k;
    std::string error;
    ASSERT_TRUE(k.Prepara(c.orden, &error)) << c.orden << ": " << error;
    EXPECT_EQ(k.Palabras("F"), c.palabras) << c.orden;
  }
}

TEST(CheckGlob, NamesTheTargetsItCovers) {
  struct Caso {
    const char* glob;
    const char* ruta;
    bool coincide;
  };
  for (const Caso& c : std::vector<Caso>{
           {"*.ini", "php.ini", true},
           {"*.ini", "/etc/php/8.2/php.ini", true},
           {"*.ini", "php.ini.bak", false},
           {"*.ini", "PHP.INI", false},
           {"sshd_config", "/etc/ssh/sshd_config", true},
           {"sshd_config", "/etc/ssh/sshd_config.d", false},
           {"sudoers*", "sudoers.tmp", true},
           {"a*b*c", "aXbYbZc", true},
           {"a*b*c", "aXbYbZ", false},
           {"/etc/ssh/*", "/etc/ssh/sshd_config", true},
           {"/etc/*", "/etc/ssh/sshd_config", false},
           {"/etc/*/sshd_config", "/etc/ssh/sshd_config", true},
           {"?.conf", "a.conf", true},
           {"?.conf", "ab.conf", false},
           {"[ab]*.cnf", "b1.cnf", true},
           {"[!ab]*.cnf", "b1.cnf", false},
           {"[a-c].cnf", "c.cnf", true},
           {"[x", "[x", true},
           {"\\*.ini", "*.ini", true},
           {"\\*.ini", "a.ini", false},
           {"*", "", true},
           {"", "a", false},
       }) {
    EXPECT_EQ(platform::CoincideGlob(c.glob, c.ruta), c.coincide)
        << c.glob << " " << c.ruta;
  }
}

TEST(CheckWords, RefusedWithTheirReason) {
  struct {
    const char* orden;
    const char* error;
  } const kCasos[] = {
      {"", "option --validate needs a command"},
      {"   ", "option --validate needs a command"},
      {"visudo -c",
       "option --validate needs %s where the file to check "
       "goes, as in --validate 'visudo -cf %s', not 'visudo -c'"},
      {"c 100%%s",
       "option --validate needs %s where the file to check "
       "goes, as in --validate 'visudo -cf %s', not 'c 100%%s'"},
      {"c 'a %s",
       "option --validate: the quote ' is never closed in 'c 'a "
       "%s'"},
      {"c \"a %s",
       "option --validate: the quote \" is never closed in 'c "
       "\"a %s'"},
  };
  for (const auto& c : kCasos) {
    platform::Comprobador k;
    std::string error;
    EXPECT_FALSE(k.Prepara(c.orden, &error)) << c.orden;
    EXPECT_EQ(error, c.error) << c.orden;
    EXPECT_FALSE(k.Preparado()) << c.orden;
  }
}

// A checker that writes down the path it was given (and that path's mode)
// into `visto`, and refuses a text holding "bad".
class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    visto_ = dir_.Ruta("seen");
    const std::string guion = dir_.Escribe(
        "check.sh",
        "#!/bin/sh\n"
        "printf '%s %s\\n' \"$1\" \"$(stat -L -c %a \"$1\")\" >> '" +
            visto_ +
            "'\n"
            "if grep -q bad \"$1\"; then echo \"bad text\" >&2; exit 1; fi\n");
    ::chmod(guion.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(comprobador_.Prepara("'" + guion + "' %s", &error)) << error;
    politica_.comprobador = &comprobador_;
    f_.guardado = &politica_;
  }
  // The paths the checker was given, in order.
  std::vector<std::string> Vistos() {
    std::vector<std::string> r;
    const std::string t = dir_.Lee("seen");
    for (size_t i = 0; i < t.size();) {
      const size_t fin = t.find('\n', i);
      r.push_back(t.substr(i, fin - i));
      i = fin + 1;
    }
    fs::remove(visto_);
    return r;
  }
  // What a save the checker refused says.
  std::string Rechazo() const {
    return "--validate command " + dir_.Ruta("check.sh") +
           " refused the new text (exit status 1): bad text";
  }
  bool Restos() {
    for (const std::string& n : dir_.Nombres()) {
      if (n.find(".varnek-") != std::string::npos) return true;
    }
    return false;
  }
  DirectorioPrueba dir_;
  std::string visto_;
  platform::Comprobador comprobador_;
  clguardado politica_;
  fichedit f_;
};

// In place (two hard links), the whole text is staged in an unnamed file
// and checked before its first byte is written: refused, the file keeps its
// bytes and times, so that a later save over it still finds it as loaded.
TEST_F(Check, InPlaceTheTextIsStagedUnnamed) {
  const std::string ruta = dir_.Escribe("a.ini", "[s]\nk=1\n");
  fs::create_hard_link(ruta, dir_.Ruta("b.ini"));
  struct stat antes;
  ASSERT_EQ(::stat(ruta.c_str(), &antes), 0);
  ASSERT_EQ(f_.CargaFichero(ruta.c_str()), 1);
  ASSERT_EQ(f_.Substituye("k=1", "k=bad", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroPropio(), 0);
  EXPECT_EQ(f_.error.Texto(), Rechazo());
  const std::vector<std::string> vistos = Vistos();
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(vistos[0].rfind("/proc/self/fd/", 0), 0u) << vistos[0];
  EXPECT_EQ(vistos[0].substr(vistos[0].size() - 4), " 600");
  EXPECT_EQ(dir_.Lee("b.ini"), "[s]\nk=1\n");
  struct stat despues;
  ASSERT_EQ(::stat(ruta.c_str(), &despues), 0);
  EXPECT_EQ(despues.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
  EXPECT_EQ(despues.st_ctim.tv_nsec, antes.st_ctim.tv_nsec);
  EXPECT_FALSE(Restos());

  ASSERT_EQ(f_.Substituye("k=bad", "k=2", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  EXPECT_EQ(dir_.Lee("b.ini"), "[s]\nk=2\n");
  EXPECT_EQ(Vistos().size(), 1u);
  EXPECT_FALSE(Restos());
}

// A save by rename has its own temporary file checked, with the target's
// mode, through its descriptor.
TEST_F(Check, ByRenameTheTemporaryFileIsChecked) {
  const std::string ruta = dir_.Escribe("a.ini", "[s]\nk=1\n");
  ::chmod(ruta.c_str(), 0640);
  ASSERT_EQ(f_.CargaFichero(ruta.c_str()), 1);
  ASSERT_EQ(f_.Substituye("k=1", "k=2", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  const std::vector<std::string> vistos = Vistos();
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(vistos[0].rfind("/proc/self/fd/", 0), 0u) << vistos[0];
  EXPECT_EQ(vistos[0].substr(vistos[0].size() - 4), " 640");
  EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=2\n");
}

// A save into the run's own output has no folder of its own to stage in:
// the copy is an unnamed file of $TMPDIR, gone after the check.
TEST_F(Check, IntoTheRunsOwnOutputTheTextIsStagedInTmpdir) {
  DirectorioPrueba tmp;
  const char* antes = std::getenv("TMPDIR");
  const std::string previo = antes != nullptr ? antes : "";
  ::setenv("TMPDIR", tmp.Ruta().c_str(), 1);
  const std::string salida = dir_.Escribe("out.log", "");
  const int fd = ::open(salida.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  politica_.propios = {{fd, platform::IdentidadDe(st)}};
  const std::string t = "line\n";
  ASSERT_EQ(f_.CargaMemoria(t.data(), int64_t(t.size())), 1);
  EXPECT_EQ(f_.GrabaFicheroComo(salida.c_str()), 1) << f_.error.Texto();
  ASSERT_EQ(f_.Substituye("line", "bad", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroComo(salida.c_str()), 0);
  ::close(fd);
  if (antes != nullptr) {
    ::setenv("TMPDIR", previo.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(dir_.Lee("out.log"), "line\n");
  const std::vector<std::string> vistos = Vistos();
  ASSERT_EQ(vistos.size(), 2u);
  for (const std::string& v : vistos) {
    EXPECT_EQ(v.rfind("/proc/self/fd/", 0), 0u) << v;
    EXPECT_EQ(v.substr(v.size() - 4), " 600");
  }
  EXPECT_TRUE(tmp.Nombres().empty());
}

// Where /proc is missing, the command is given a copy in a folder of the
// run's own (mode 0700, in $TMPDIR) under the target's name; both are gone
// after the check.
TEST_F(Check, WithoutProcTheCommandReadsAPrivateCopy) {
  DirectorioPrueba tmp;
  const char* antes = std::getenv("TMPDIR");
  const std::string previo = antes != nullptr ? antes : "";
  ::setenv("TMPDIR", tmp.Ruta().c_str(), 1);
  comprobador_.UsaCopia(true);
  const std::string ruta = dir_.Escribe("a.ini", "[s]\nk=1\n");
  ASSERT_EQ(f_.CargaFichero(ruta.c_str()), 1);
  ASSERT_EQ(f_.Substituye("k=1", "k=bad", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroPropio(), 0);
  ASSERT_EQ(f_.Substituye("k=bad", "k=2", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  if (antes != nullptr) {
    ::setenv("TMPDIR", previo.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=2\n");
  const std::vector<std::string> vistos = Vistos();
  ASSERT_EQ(vistos.size(), 2u);
  const std::regex copia(tmp.Ruta("varnek-") + "[A-Za-z0-9]{6}/a\\.ini 600");
  for (const std::string& v : vistos) {
    EXPECT_TRUE(std::regex_match(v, copia)) << v;
  }
  EXPECT_TRUE(tmp.Nombres().empty());
}

// The folder's owner swaps the temporary file for a link to a file only
// the runner may read while the command checks the text: the command
// reads the text the save wrote, not the file linked, and the commit
// finds the swap and fails, the target keeping its old text.
TEST_F(Check, ASwapDuringTheCheckIsNeitherReadNorCommitted) {
  const std::string secreto = dir_.Escribe("secret", "root only\n");
  const std::string guion = dir_.Escribe("swap.sh",
                                         "#!/bin/sh\n"
                                         "for t in '" +
                                             dir_.Ruta("D") +
                                             "'/.a.ini.varnek-*; do\n"
                                             "  rm -f \"$t\"; ln -s '" +
                                             secreto +
                                             "' \"$t\"\n"
                                             "done\n"
                                             "cat \"$1\" >> '" +
                                             visto_ + "'\n");
  ::chmod(guion.c_str(), 0755);
  std::string error;
  ASSERT_TRUE(comprobador_.Prepara("'" + guion + "' %s", &error)) << error;
  const std::string ruta = dir_.Escribe("D/a.ini", "[s]\nk=1\n");
  ASSERT_EQ(f_.CargaFichero(ruta.c_str()), 1);
  ASSERT_EQ(f_.Substituye("k=1", "k=2", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroPropio(), 0);
  EXPECT_EQ(f_.error.Texto(), platform::kTemporalAjeno);
  EXPECT_EQ(dir_.Lee("seen"), "[s]\nk=2\n");
  EXPECT_EQ(dir_.Lee("D/a.ini"), "[s]\nk=1\n");
  EXPECT_EQ(dir_.Lee("secret"), "root only\n");
}

// A dry run checks the text it previews: refused, the save fails with the
// command's reason; accepted, it succeeds; either way nothing is written,
// and the command got an unnamed file no other user can reach.  With
// every call failed in turn the save succeeds or fails whole.
TEST_F(Check, ADryRunChecksThePreviewedText) {
  const std::string ruta = dir_.Escribe("a.ini", "[s]\nk=1\n");
  politica_.ensayo = true;
  ASSERT_EQ(f_.CargaFichero(ruta.c_str()), 1);
  ASSERT_EQ(f_.Substituye("k=1", "k=bad", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroPropio(), 0);
  EXPECT_EQ(f_.error.Texto(), Rechazo());
  ASSERT_EQ(f_.Substituye("k=bad", "k=2", 0), 1);
  EXPECT_EQ(f_.GrabaFicheroPropio(), 1) << f_.error.Texto();
  const std::vector<std::string> vistos = Vistos();
  ASSERT_EQ(vistos.size(), 2u);
  for (const std::string& v : vistos) {
    EXPECT_EQ(v.rfind("/proc/self/fd/", 0), 0u) << v;
    EXPECT_EQ(v.substr(v.size() - 4), " 600");
  }
  // Each try previews a text of its own, so that none equals the last.
  int n = 0;
  CadaLlamadaFallada(
      [&] {
        const std::string t = "k=" + std::to_string(++n) + "\n";
        f_.DescartaCambios();
        ASSERT_EQ(f_.CargaMemoria(t.data(), int64_t(t.size())), 1);
      },
      [&] { return f_.GrabaFicheroComo(ruta.c_str()); },
      [&](int16_t r) {
        if (r != 1) {
          EXPECT_NE(f_.error.numero, 0);
        }
      });
  EXPECT_GT(Vistos().size(), 1u);
  EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=1\n");
  EXPECT_FALSE(Restos());
}

// Every call of a checked save made to fail in turn: the save succeeds
// whole or fails with the file as it was, and no temporary or staged file
// is left.
class CheckFailure : public Check,
                     public ::testing::WithParamInterface<bool> {};

TEST_P(CheckFailure, EachCallFailedLeavesAllOrNothing) {
  const std::string ruta = dir_.Escribe("a.ini", "[s]\nk=1\n");
  if (GetParam()) fs::create_hard_link(ruta, dir_.Ruta("b.ini"));
  const std::string nuevo = "[s]\nk=2\n";
  ASSERT_EQ(f_.CargaMemoria(nuevo.data(), int64_t(nuevo.size())), 1);
  CadaLlamadaFallada([&] { dir_.Escribe("a.ini", "[s]\nk=1\n"); },
                     [&] { return f_.GrabaFicheroComo(ruta.c_str()); },
                     [&](int16_t r) {
                       EXPECT_EQ(dir_.Lee("a.ini"),
                                 r == 1 ? nuevo : "[s]\nk=1\n");
                       if (r != 1) {
                         EXPECT_NE(f_.error.numero, 0);
                       }
                       EXPECT_FALSE(Restos());
                     });
  // The kind of call that starts the command, failed, fails the save.
  dir_.Escribe("a.ini", "[s]\nk=1\n");
  {
    platform::FalloPlaneado fallo(Llamada::kLanza, 1);
    EXPECT_EQ(f_.GrabaFicheroComo(ruta.c_str()), 0);
  }
  EXPECT_EQ(f_.error.Texto(), "--validate command " + dir_.Ruta("check.sh") +
                                  " cannot be run: " + std::strerror(EIO));
  EXPECT_EQ(dir_.Lee("a.ini"), "[s]\nk=1\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, CheckFailure, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "InPlace"
                                                         : "ByRename");
                         });

}  // namespace
