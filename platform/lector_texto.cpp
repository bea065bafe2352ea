#include "platform/lector_texto.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
constexpr size_t kBloque = 64 * 1024;
constexpr unsigned char kRetorno = '\r';
constexpr unsigned char kFinTexto = 0x1A;  // Ctrl-Z ends a DOS text file
}  // namespace

LectorTexto::~LectorTexto() { Cierra(); }

bool LectorTexto::Abre(const char* ruta) {
  Cierra();
  error_ = {};
  struct stat st;
  fd_ = AbreRegular(ruta, &st);
  if (fd_ < 0) return Falla();
  buf_.resize(kBloque);
  return true;
}

bool LectorTexto::Falla() {
  error_ = ErrorSistema::Ahora();
  return false;
}

void LectorTexto::Cierra() {
  if (fd_ >= 0) platform::Cierra(fd_);
  fd_ = -1;
  base_ = 0;
  largo_ = 0;
  pos_ = 0;
  ultimo_ = 0;
  fin_ = false;
}

// Reads the block that follows the one in buf_.  A read error counts as the
// end of the file.
bool LectorTexto::Llena() {
  base_ += int64_t(largo_);
  largo_ = 0;
  pos_ = 0;
  if (fd_ < 0) return false;
  ssize_t n = platform::Lee(fd_, buf_.data(), buf_.size());
  if (n < 0) return Falla();
  if (n == 0) return false;
  largo_ = size_t(n);
  return true;
}

int LectorTexto::Lee() {
  for (;;) {
    if (pos_ >= largo_ && !Llena()) {
      fin_ = true;
      ultimo_ = base_ + int64_t(largo_);
      return -1;
    }
    unsigned char c = buf_[pos_];
    if (c == kRetorno) {
      ++pos_;
      continue;
    }
    ultimo_ = base_ + int64_t(pos_);
    if (c == kFinTexto) {
      // Not consumed: every later Lee() stops at the same byte.
      fin_ = true;
      return -1;
    }
    ++pos_;
    return c;
  }
}

bool LectorTexto::Posiciona(int64_t pos) {
  if (fd_ < 0 || pos < 0) return false;
  if (pos >= base_ && pos < base_ + int64_t(largo_)) {
    pos_ = size_t(pos - base_);
  } else {
    if (platform::Posiciona(fd_, off_t(pos), SEEK_SET) < 0) return Falla();
    base_ = pos;
    largo_ = 0;
    pos_ = 0;
  }
  fin_ = false;
  return true;
}

}  // namespace platform
