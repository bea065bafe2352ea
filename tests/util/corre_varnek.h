// Test utility: the real varnek binary run in a directory, its output
// collected, and the progress dots a long run prints taken out of it.
// VARNEK_BINARY is the binary's path (a definition of the test build).
#ifndef VARNEK_TESTS_UTIL_CORRE_VARNEK_H_
#define VARNEK_TESTS_UTIL_CORRE_VARNEK_H_

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

// The output without the progress dots a long command brings: rows of
// dots on a line of their own, or ending the output.
inline std::string SinPuntos(const std::string& s) {
  static const std::regex fila("(^|\n)\\.+(\n|$)");
  std::string antes, ahora = s;
  do {
    antes = ahora;
    ahora = std::regex_replace(antes, fila, "$1",
                               std::regex_constants::format_first_only);
  } while (ahora != antes);
  return ahora;
}

struct OpcionesCorrida {
  uid_t usuario = 0;         // non-zero: run as this user and group
  rlim_t memoria = 0;        // non-zero: address-space limit in bytes
  int limite_segundos = 60;  // a run still going then is a hang
  bool con_stderr = false;   // stderr joins stdout in the collected text
  rlim_t tamano_maximo = 0;  // non-zero: file-size limit in bytes
};

struct Salida {
  int estado = -1;       // exit status; -1 when killed or not run
  int senal = 0;         // the signal that ended it, or 0
  bool colgado = false;  // still running at the time limit, then killed
  std::string texto;     // what it printed, progress dots left out
};

// Starts varnek in `dir` with `args` (after the program name), its stdout
// (and stderr when asked) on `fd_salida`; yields its pid, or -1.
inline pid_t LanzaVarnek(const std::string& dir,
                         const std::vector<std::string>& args,
                         const OpcionesCorrida& o, int fd_salida) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::dup2(fd_salida, 1);
  if (o.con_stderr) ::dup2(fd_salida, 2);
  if (fd_salida > 2) ::close(fd_salida);
  if (o.memoria != 0) {
    struct rlimit l = {o.memoria, o.memoria};
    ::setrlimit(RLIMIT_AS, &l);
  }
  if (o.tamano_maximo != 0) {
    struct rlimit l = {o.tamano_maximo, o.tamano_maximo};
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  if (o.usuario != 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(o.usuario) != 0 ||
       ::setuid(o.usuario) != 0)) {
    ::_exit(125);
  }
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv{const_cast<char*>(VARNEK_BINARY)};
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  ::execv(VARNEK_BINARY, argv.data());
  ::_exit(127);
}

// Waits for `pid` and fills the status fields of `s`.
inline void EsperaVarnek(pid_t pid, Salida* s) {
  int estado = 0;
  if (::waitpid(pid, &estado, 0) != pid) return;
  s->estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  s->senal = WIFSIGNALED(estado) ? WTERMSIG(estado) : 0;
}

// Runs varnek in `dir` with `args` and collects what it prints.
inline Salida CorreVarnek(const std::string& dir,
                          const std::vector<std::string>& args,
                          const OpcionesCorrida& o = {}) {
  using std::chrono::steady_clock;
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return {};
  pid_t pid = LanzaVarnek(dir, args, o, tubo[1]);
  ::close(tubo[1]);
  Salida s;
  if (pid < 0) {
    ::close(tubo[0]);
    return s;
  }
  const auto fin =
      steady_clock::now() + std::chrono::seconds(o.limite_segundos);
  char buf[4096];
  while (true) {
    struct pollfd p = {tubo[0], POLLIN, 0};
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                     fin - steady_clock::now())
                     .count());
    if (ms <= 0) {
      s.colgado = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(&p, 1, ms) <= 0) continue;
    ssize_t n = ::read(tubo[0], buf, sizeof buf);
    if (n <= 0) break;
    s.texto.append(buf, size_t(n));
  }
  ::close(tubo[0]);
  EsperaVarnek(pid, &s);
  s.texto = SinPuntos(s.texto);
  return s;
}

#endif  // VARNEK_TESTS_UTIL_CORRE_VARNEK_H_
