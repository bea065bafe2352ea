// Test utility: the real varnek binary run in a directory, its output
// collected (it prints no progress dots: its output is never a terminal).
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
#include <string>
#include <vector>

struct OpcionesCorrida {
  uid_t usuario = 0;         // non-zero: run as this user and group
  rlim_t memoria = 0;        // non-zero: address-space limit in bytes
  int limite_segundos = 60;  // a run still going then is a hang
  bool con_stderr = false;   // stderr joins stdout in the collected text
  rlim_t tamano_maximo = 0;  // non-zero: file-size limit in bytes
  rlim_t ficheros = 0;       // non-zero: soft limit of open files
  rlim_t ficheros_duro = 0;  // with it: the hard one (0: the soft one)
  std::string entrada = {};  // fed to its standard input, then end of file
};

struct Salida {
  int estado = -1;       // exit status; -1 when killed or not run
  int senal = 0;         // the signal that ended it, or 0
  bool colgado = false;  // still running at the time limit, then killed
  std::string texto;     // what it printed
  std::string error;     // what it wrote on stderr (unless con_stderr)
};

// Starts varnek in `dir` with `args` (after the program name), its stdout
// on `fd_salida`, its stderr on `fd_error` (-1: the same as stdout when
// con_stderr, else left as it is) and its stdin on `fd_entrada` (-1: left
// as it is); yields its pid, or -1.
inline pid_t LanzaVarnek(const std::string& dir,
                         const std::vector<std::string>& args,
                         const OpcionesCorrida& o, int fd_salida,
                         int fd_error = -1, int fd_entrada = -1) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (fd_entrada >= 0) ::dup2(fd_entrada, 0);
  ::dup2(fd_salida, 1);
  if (fd_error >= 0) {
    ::dup2(fd_error, 2);
  } else if (o.con_stderr) {
    ::dup2(fd_salida, 2);
  }
  if (o.memoria != 0) {
    struct rlimit l = {o.memoria, o.memoria};
    ::setrlimit(RLIMIT_AS, &l);
  }
  if (o.tamano_maximo != 0) {
    struct rlimit l = {o.tamano_maximo, o.tamano_maximo};
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  if (o.ficheros != 0) {
    struct rlimit l = {o.ficheros,
                       o.ficheros_duro != 0 ? o.ficheros_duro : o.ficheros};
    ::setrlimit(RLIMIT_NOFILE, &l);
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

// Runs varnek in `dir` with `args`, feeds it o.entrada, and collects what
// it prints on stdout and stderr, both drained together so that neither
// pipe fills while the other waits.
inline Salida CorreVarnek(const std::string& dir,
                          const std::vector<std::string>& args,
                          const OpcionesCorrida& o = {}) {
  using std::chrono::steady_clock;
  Salida s;
  int sale[2], err[2], entra[2];
  if (::pipe2(sale, O_CLOEXEC) != 0) return s;
  if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(entra, O_CLOEXEC) != 0) {
    return s;
  }
  pid_t pid =
      LanzaVarnek(dir, args, o, sale[1], o.con_stderr ? -1 : err[1], entra[0]);
  ::close(sale[1]);
  ::close(err[1]);
  ::close(entra[0]);
  int fds[3] = {sale[0], err[0], entra[1]};
  if (pid < 0) {
    for (int fd : fds) ::close(fd);
    return s;
  }
  if (o.entrada.empty()) {
    ::close(fds[2]);
    fds[2] = -1;
  } else {
    ::fcntl(fds[2], F_SETFL, O_NONBLOCK);
  }
  // A run that stops reading its input must not end the test with SIGPIPE.
  struct sigaction ignora = {}, previo = {};
  ignora.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignora, &previo);
  size_t enviado = 0;
  std::string* destinos[2] = {&s.texto, &s.error};
  const auto fin =
      steady_clock::now() + std::chrono::seconds(o.limite_segundos);
  while (fds[0] >= 0 || fds[1] >= 0) {
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                     fin - steady_clock::now())
                     .count());
    if (ms <= 0) {
      s.colgado = true;
      ::kill(pid, SIGKILL);
      break;
    }
    struct pollfd p[3] = {
        {fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {fds[2], POLLOUT, 0}};
    if (::poll(p, 3, ms) <= 0) continue;
    if (fds[2] >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(fds[2], o.entrada.data() + enviado,
                          o.entrada.size() - enviado);
      if (n > 0) enviado += size_t(n);
      if (n < 0 || enviado == o.entrada.size()) {
        ::close(fds[2]);
        fds[2] = -1;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k] < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        continue;
      }
      char buf[4096];
      ssize_t n = ::read(fds[k], buf, sizeof buf);
      if (n > 0) {
        destinos[k]->append(buf, size_t(n));
      } else {
        ::close(fds[k]);
        fds[k] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  ::sigaction(SIGPIPE, &previo, nullptr);
  EsperaVarnek(pid, &s);
  return s;
}

#endif  // VARNEK_TESTS_UTIL_CORRE_VARNEK_H_
