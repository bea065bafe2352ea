// Bytes held in an anonymous in-memory file, reachable by a path, so that
// code which reads from a path can be fed from memory without touching the
// disk.
#ifndef VARNEK_FUZZ_MEMFD_H_
#define VARNEK_FUZZ_MEMFD_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

class FicheroMemoria {
 public:
  FicheroMemoria(const uint8_t* datos, size_t n) {
    fd_ = ::memfd_create("varnek-fuzz", MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    size_t hecho = 0;
    while (hecho < n) {
      ssize_t k = ::write(fd_, datos + hecho, n - hecho);
      if (k <= 0) std::abort();
      hecho += size_t(k);
    }
    ruta_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~FicheroMemoria() { ::close(fd_); }
  FicheroMemoria(const FicheroMemoria&) = delete;
  FicheroMemoria& operator=(const FicheroMemoria&) = delete;

  // Opening this path opens the in-memory file afresh, at offset 0.
  const std::string& Ruta() const { return ruta_; }

 private:
  int fd_ = -1;
  std::string ruta_;
};

#endif  // VARNEK_FUZZ_MEMFD_H_
