#include "platform/lector_texto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/utf16.h"

namespace platform {

namespace {
constexpr size_t kBloque = 64 * 1024;
constexpr unsigned char kRetorno = '\r';
constexpr unsigned char kFinTexto = 0x1A;  // Ctrl-Z ends a DOS text file

// Why a script with a UTF-16 mark cannot be read, in words that live as
// long as the tool (an ErrorSistema holds the pointer).
const char* MotivoUtf16(CodecUtf16::Defecto d) {
  return d == CodecUtf16::Defecto::kLargoImpar
             ? "not valid UTF-16: an odd number of bytes"
             : "not valid UTF-16: an unpaired surrogate";
}
}  // namespace

LectorTexto::~LectorTexto() { Cierra(); }

bool LectorTexto::Abre(const char* ruta) {
  Cierra();
  error_ = {};
  struct stat st;
  int fd = AbreRegular(ruta, &st, true);
  if (fd < 0) {
    Falla();
    // AbreRegular's answer for a device or a socket.
    if (error_.numero == EINVAL) error_.motivo = "not an ordinary file";
    return false;
  }
  if (S_ISFIFO(st.st_mode)) return AbreTuberia(fd);
  fd_ = fd;
  fichero_ = IdentidadDe(st);
  buf_.resize(kBloque);
  // The first block is read at once, to see whether the script is UTF-16.
  if (!Llena() && error_.numero != 0) {
    Cierra();
    return false;
  }
  CodecUtf16::Orden orden;
  if (!CodecUtf16::LeeMarca(reinterpret_cast<const char*>(buf_.data()),
                            int64_t(largo_), &orden)) {
    return true;
  }
  // A UTF-16 script is read whole and decoded, as standard input is read.
  std::vector<unsigned char> todo(buf_.begin(), buf_.begin() + largo_);
  const int descriptor = fd_;
  fd_ = -1;
  const bool leido = LeeResto(descriptor, &todo);
  platform::Cierra(descriptor);
  if (!leido) {
    Cierra();
    return false;
  }
  return Adopta(std::move(todo));
}

// Read at once, a FIFO whose writer has not come yet would look empty: wait
// for its first bytes (or its leaving), then read in blocking mode to the
// end.  The descriptor, opened once, stays open throughout, so that what
// a writer wrote before leaving is not lost.
bool LectorTexto::AbreTuberia(int fd) {
  bool leido = EsperaDatos(fd) == 0 &&
               Control(fd, F_SETFL, Control(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
               AbreEntero(fd);
  if (!leido && error_.numero == 0) Falla();
  platform::Cierra(fd);
  return leido;
}

bool LectorTexto::LeeResto(int fd, std::vector<unsigned char>* todo) {
  size_t n = todo->size();
  for (;;) {
    if (todo->size() - n < kBloque) todo->resize(n + kBloque);
    ssize_t r = platform::Lee(fd, todo->data() + n, todo->size() - n);
    if (r < 0) return Falla();
    if (r == 0) break;
    n += size_t(r);
  }
  todo->resize(n);
  return true;
}

bool LectorTexto::Adopta(std::vector<unsigned char> todo) {
  CodecUtf16::Orden orden;
  ancho_ = CodecUtf16::LeeMarca(reinterpret_cast<const char*>(todo.data()),
                                int64_t(todo.size()), &orden);
  if (ancho_) {
    const int64_t n = int64_t(todo.size()) - 2;
    std::vector<unsigned char> texto(size_t(CodecUtf16::HuecoDecodificar(n)));
    CodecUtf16 codec(orden);
    const int64_t m =
        codec.Decodifica(reinterpret_cast<const char*>(todo.data()) + 2, n,
                         reinterpret_cast<char*>(texto.data()));
    if (m < 0) {
      const Identidad fichero = fichero_;
      Cierra();
      fichero_ = fichero;
      error_ = {EILSEQ, MotivoUtf16(codec.defecto())};
      return false;
    }
    texto.resize(size_t(m));
    todo.swap(texto);
  }
  largo_ = todo.size();
  buf_.swap(todo);
  base_ = 0;
  pos_ = 0;
  entero_ = true;
  return true;
}

bool LectorTexto::AbreEntero(int fd) {
  Cierra();
  error_ = {};
  std::vector<unsigned char> todo;
  if (!LeeResto(fd, &todo)) return false;
  // Standard input redirected from a file is that file.
  struct stat st;
  if (ConsultaAbierto(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    fichero_ = IdentidadDe(st);
  }
  return Adopta(std::move(todo));
}

void LectorTexto::AbreTexto(const std::string& texto) {
  Cierra();
  error_ = {};
  buf_.assign(texto.begin(), texto.end());
  largo_ = buf_.size();
  entero_ = true;
}

bool LectorTexto::Falla() {
  error_ = ErrorSistema::Ahora();
  return false;
}

void LectorTexto::Cierra() {
  if (fd_ >= 0) platform::Cierra(fd_);
  fd_ = -1;
  entero_ = false;
  base_ = 0;
  largo_ = 0;
  pos_ = 0;
  ultimo_ = 0;
  fin_ = false;
  ancho_ = false;
  fichero_ = {};
}

// Reads the block that follows the one in buf_.  A read error counts as the
// end of the file.  At the end the last block stays, served up to its end:
// a batch's jump back to its first command, after each turn has read the
// script to its end, then reads nothing again (the descriptor's offset is
// still the block's end, so a later read sees what was added since).
bool LectorTexto::Llena() {
  if (entero_) return false;
  if (fd_ >= 0) {
    const ssize_t n = platform::Lee(fd_, buf_.data(), buf_.size());
    if (n == 0) {
      pos_ = largo_;
      return false;
    }
    base_ += int64_t(largo_);
    largo_ = n > 0 ? size_t(n) : 0;
    pos_ = 0;
    return n > 0 ? true : Falla();
  }
  base_ += int64_t(largo_);
  largo_ = 0;
  pos_ = 0;
  return false;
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
    if (c == kFinTexto && !ancho_) {
      // Not consumed: every later Lee() stops at the same byte.
      fin_ = true;
      return -1;
    }
    ++pos_;
    return c;
  }
}

bool LectorTexto::Posiciona(int64_t pos) {
  if (!EstaAbierto() || pos < 0) return false;
  if (pos >= base_ && pos < base_ + int64_t(largo_)) {
    pos_ = size_t(pos - base_);
  } else if (entero_) {
    if (pos != int64_t(largo_)) return false;
    pos_ = largo_;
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
