// Saves into the run's own output: with standard output redirected to a
// file, or with a log file open, a save whose target is that file writes
// the text into the stream where the output has got to, after every line
// printed before it; the file is not replaced (its inode stays), so the
// lines printed after the save land in it too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "guion_prueba.h"
#include "tests/util/corre_varnek.h"

namespace {

ino_t Nodo(const std::string& ruta) {
  struct stat st;
  return ::stat(ruta.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> Nombres(const DirectorioPrueba& d) {
  std::vector<std::string> v = d.Nombres();
  std::sort(v.begin(), v.end());
  return v;
}

const char kTexto[] = "[s]\nk=1\n";

TEST(OwnOutput, SaveToTheFileStandardOutputGoesTo) {
  for (const char* destino : {"out.txt", "/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(destino);
    DirectorioPrueba d;
    d.Escribe("a.ini", kTexto);
    d.Escribe("script.vk", std::string("PRINT one\nLOAD a.ini\nSAVE ") +
                               destino + "\nPRINT two\n");
    const std::string salida = d.Escribe("out.txt", "");
    const ino_t antes = Nodo(salida);
    int fd = ::open(salida.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Salida s;
    pid_t pid = LanzaVarnek(d.Ruta(), {"script.vk", "-o"}, {}, fd);
    ::close(fd);
    ASSERT_GT(pid, 0);
    EsperaVarnek(pid, &s);
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(d.Lee("out.txt"), std::string("one\n") + kTexto + "two\n");
    EXPECT_EQ(Nodo(salida), antes) << "the capture file was replaced";
    EXPECT_EQ(Nombres(d),
              (std::vector<std::string>{"a.ini", "out.txt", "script.vk"}));
  }
}

TEST(OwnOutput, SaveToTheOpenLogFile) {
  DirectorioPrueba d;
  d.Escribe("a.ini", kTexto);
  d.Escribe("run.log", "");
  const ino_t antes = Nodo(d.Ruta("run.log"));
  d.Escribe("script.vk", "PRINT one\nLOAD a.ini\nSAVE run.log\nPRINT two\n");
  Salida s = CorreVarnek(d.Ruta(), {"script.vk", "-o", "-lrun.log"});
  EXPECT_EQ(s.estado, 0);
  static const std::regex sello(
      "(^|\n)[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  EXPECT_EQ(std::regex_replace(d.Lee("run.log"), sello, "$1"),
            std::string("one\n") + kTexto + "two\n");
  EXPECT_EQ(Nodo(d.Ruta("run.log")), antes) << "the log was replaced";
  EXPECT_EQ(Nombres(d),
            (std::vector<std::string>{"a.ini", "run.log", "script.vk"}));
}

// A script read on standard input from a file (`varnek - < fix.vk`) is the
// run's own script as much as one named by its path: no log option or
// report empties it, and the batch never picks it up.
TEST(OwnOutput, ScriptRedirectedFromAFileIsTheRunsOwn) {
  struct Caso {
    const char* como;
    const char* guion;
    std::vector<std::string> args;
    int estado;
    const char* en_error;  // in what the run writes on stderr
  };
  const Caso casos[] = {
      {"log option",
       "PRINT one\n",
       {"-", "-o", "-lfix.vk"},
       1,
       "the log file fix.vk is the script itself"},
      {"report",
       "PRINT one\n",
       {"-", "-o", "--json", "fix.vk"},
       1,
       "the report file fix.vk is the script itself"},
      {"batch", "FOREACH \"*.vk\"\nAPPEND x\nSAVEEACH\n", {"-", "-o"}, 0, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.como);
    DirectorioPrueba d;
    const std::string guion = d.Escribe("fix.vk", c.guion);
    int entrada = ::open(guion.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(entrada, 0);
    int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nulo, 0);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Salida s;
    pid_t pid = LanzaVarnek(d.Ruta(), c.args, {}, nulo, fds[1], entrada);
    ::close(entrada);
    ::close(nulo);
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) s.error.append(buf, n);
    ::close(fds[0]);
    EsperaVarnek(pid, &s);
    EXPECT_EQ(s.estado, c.estado);
    EXPECT_NE(s.error.find(c.en_error), std::string::npos) << s.error;
    EXPECT_EQ(d.Lee("fix.vk"), c.guion) << "the script was changed";
  }
}

}  // namespace
