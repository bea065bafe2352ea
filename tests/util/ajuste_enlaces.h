// Test utility: the kernel's fs.protected_symlinks, relied on or changed for
// the life of a scope.  The setting is the whole machine's, and tests run in
// parallel (several test programs, several build folders), so every test
// that relies on it or changes it holds a lock on one file meanwhile:
// shared to rely on it, exclusive to change it.  A test that read the
// setting never sees it change under it.
#ifndef VARNEK_TESTS_UTIL_AJUSTE_ENLACES_H_
#define VARNEK_TESTS_UTIL_AJUSTE_ENLACES_H_

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

class AjusteEnlaces {
 public:
  // The setting as it is, kept so for the life of the object.
  AjusteEnlaces() : fd_(Cierre(LOCK_SH)) { leido_ = Lee(&valor_); }
  // The setting made `valor` for the life of the object, then put back as
  // it was.
  explicit AjusteEnlaces(int valor) : fd_(Cierre(LOCK_EX)) {
    int antes = 0;
    leido_ = Lee(&antes) && (antes == valor || Escribe(valor));
    if (leido_ && antes != valor) {
      antes_ = antes;
      cambiado_ = true;
    }
    valor_ = valor;
  }
  ~AjusteEnlaces() {
    if (cambiado_) Escribe(antes_);
    if (fd_ >= 0) ::close(fd_);  // lets the lock go
  }
  AjusteEnlaces(const AjusteEnlaces&) = delete;
  AjusteEnlaces& operator=(const AjusteEnlaces&) = delete;

  // False when the setting could not be read, or not be set.
  bool bien() const { return leido_; }
  int valor() const { return valor_; }

 private:
  static constexpr const char* kAjuste = "/proc/sys/fs/protected_symlinks";

  // The lock every such test shares; -1 when it cannot be had (the tests
  // then go on unguarded).
  static int Cierre(int modo) {
    int fd = ::open("/tmp/varnek_protected_symlinks.lock",
                    O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::flock(fd, modo);
    return fd;
  }
  static bool Lee(int* valor) {
    std::ifstream in(kAjuste);
    return static_cast<bool>(in >> *valor);
  }
  // True when the setting reads `valor` after the write.
  static bool Escribe(int valor) {
    {
      std::ofstream out(kAjuste);
      out << valor << '\n';
    }
    int ahora = 0;
    return Lee(&ahora) && ahora == valor;
  }

  int fd_;
  int valor_ = 0;
  int antes_ = 0;
  bool leido_ = false;
  bool cambiado_ = false;
};

#endif  // VARNEK_TESTS_UTIL_AJUSTE_ENLACES_H_
