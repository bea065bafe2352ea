#include "platform/text_reader.h"

#include <fcntl.h>
#include <poll.h>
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
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  if (S_ISFIFO(st.st_mode)) {
    // Wait for the writer's first bytes (or its leaving), then read in
    // blocking mode to the end.  Read at once, a FIFO whose writer has not
    // come yet would look empty; the descriptor is kept open throughout,
    // so bytes written before a writer leaves are not lost.
    struct pollfd p = {fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    int banderas = ::fcntl(fd, F_GETFL);
    bool leido = banderas >= 0 &&
                 ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK) == 0 &&
                 OpenWhole(fd);
    ::close(fd);
    return leido;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  buf_.resize(kBloque);
  return true;
}

bool TextReader::OpenWhole(int fd) {
  Close();
  std::vector<unsigned char> todo;
  size_t n = 0;
  for (;;) {
    if (todo.size() - n < kBloque) todo.resize(n + kBloque);
    ssize_t r = ::read(fd, todo.data() + n, todo.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    n += size_t(r);
  }
  todo.resize(n);
  buf_.swap(todo);
  len_ = n;
  entero_ = true;
  return true;
}

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  entero_ = false;
  base_ = 0;
  len_ = 0;
  pos_ = 0;
  ultimo_ = 0;
  fin_ = false;
}

// Reads the block that follows the one in buf_.  A read error counts as the
// end of the file.
bool TextReader::Fill() {
  if (entero_) return false;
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
  if (!IsOpen() || pos < 0) return false;
  if (pos >= base_ && pos < base_ + int64_t(len_)) {
    pos_ = size_t(pos - base_);
  } else if (entero_) {
    if (pos != int64_t(len_)) return false;
    pos_ = len_;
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
