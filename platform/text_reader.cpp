#include "platform/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
constexpr size_t kBloque = 64 * 1024;
constexpr unsigned char kRetorno = '\r';
constexpr unsigned char kFinTexto = 0x1A;  // Ctrl-Z ends a DOS text file
}  // namespace

TextReader::~TextReader() { Close(); }

bool TextReader::Open(const char* ruta) {
  Close();
  // O_NONBLOCK keeps a FIFO or device from hanging the open; such files
  // are refused below anyway.
  int fd = ::open(ruta, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  buf_.resize(kBloque);
  return true;
}

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  base_ = 0;
  len_ = 0;
  pos_ = 0;
  ultimo_ = 0;
  fin_ = false;
}

// Reads the block that follows the one in buf_.  A read error counts as the
// end of the file.
bool TextReader::Fill() {
  base_ += int64_t(len_);
  len_ = 0;
  pos_ = 0;
  if (fd_ < 0) return false;
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data(), buf_.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  len_ = size_t(n);
  return true;
}

int TextReader::Get() {
  for (;;) {
    if (pos_ >= len_ && !Fill()) {
      fin_ = true;
      ultimo_ = base_ + int64_t(len_);
      return -1;
    }
    unsigned char c = buf_[pos_];
    if (c == kRetorno) {
      ++pos_;
      continue;
    }
    ultimo_ = base_ + int64_t(pos_);
    if (c == kFinTexto) {
      // Not consumed: every later Get() stops at the same byte.
      fin_ = true;
      return -1;
    }
    ++pos_;
    return c;
  }
}

bool TextReader::Seek(int64_t pos) {
  if (fd_ < 0 || pos < 0) return false;
  if (pos >= base_ && pos < base_ + int64_t(len_)) {
    pos_ = size_t(pos - base_);
  } else {
    if (::lseek(fd_, off_t(pos), SEEK_SET) < 0) return false;
    base_ = pos;
    len_ = 0;
    pos_ = 0;
  }
  fin_ = false;
  return true;
}

}  // namespace platform
