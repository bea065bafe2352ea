// Test utility: a case run as a user without root's rights over files
// (this user, or, when this is root, the user nobody in a child process),
// for what root could always do: read a 0200 file, make a name in a folder
// of another user's.
#ifndef VARNEK_TESTS_UTIL_COMO_NADIE_H_
#define VARNEK_TESTS_UTIL_COMO_NADIE_H_

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

constexpr uid_t kNadie = 65534;

// Runs `caso` so, and yields what it reported; "(skip)" when root cannot
// become nobody.
inline std::string ComoNadie(const std::function<std::string()>& caso) {
  if (::geteuid() != 0) return caso();
  int tubo[2];
  if (::pipe(tubo) != 0) return "(pipe failed)";
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    std::string r = "(skip)";
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNadie) == 0 &&
        ::setuid(kNadie) == 0) {
      r = caso();
    }
    const char* p = r.data();
    for (size_t n = r.size(); n > 0;) {
      const ssize_t k = ::write(tubo[1], p, n);
      if (k <= 0) break;
      p += k;
      n -= size_t(k);
    }
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string r;
  char buf[256];
  for (ssize_t k; (k = ::read(tubo[0], buf, sizeof buf)) > 0;) {
    r.append(buf, size_t(k));
  }
  ::close(tubo[0]);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return r;
}

#endif  // VARNEK_TESTS_UTIL_COMO_NADIE_H_
