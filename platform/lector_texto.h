// LectorTexto: a script file read as a DOS text stream on every system.
// Lee() drops every CR byte and reports the end at the real end of the file
// or at the first Ctrl-Z (0x1A).  Positions are byte offsets in the file and
// can be handed back to Posiciona to read again from there.
#ifndef VARNEK_PLATFORM_LECTOR_TEXTO_H_
#define VARNEK_PLATFORM_LECTOR_TEXTO_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sistema.h"

namespace platform {

class LectorTexto {
 public:
  LectorTexto() = default;
  ~LectorTexto();
  LectorTexto(const LectorTexto&) = delete;
  LectorTexto& operator=(const LectorTexto&) = delete;

  // Opens an existing regular file for reading; false (nothing open) for a
  // missing file, a directory, or one that cannot be read.  A FIFO is
  // waited on until its writer writes (or leaves) and then read whole, so
  // that it can be read again from any earlier position.
  bool Abre(const char* ruta);
  // Reads all that the open descriptor `fd` (standard input: 0) yields, to
  // its end, and serves it the same way; `fd` is left open.  False on a
  // read error.
  bool AbreEntero(int fd);
  bool EstaAbierto() const { return fd_ >= 0 || entero_; }
  void Cierra();

  // The next character (0-255), or -1 at the end of the text.  A read
  // error counts as the end; Error() then tells it.
  int Lee();
  // Offset in the file of the character the last Lee() returned (or, after
  // it returned -1, of the end).
  int64_t Posicion() const { return ultimo_; }
  // The next Lee() returns the character at offset `pos`; clears the end.
  bool Posiciona(int64_t pos);
  // True once Lee() has returned -1 and no Posiciona came after.
  bool AlFinal() const { return fin_; }
  // The file opened by Abre, or the one AbreEntero's descriptor reads
  // (zeros for a FIFO or a pipe).
  const Identidad& Fichero() const { return fichero_; }
  // The reason of the last failed Abre, Posiciona or read.
  const ErrorSistema& Error() const { return error_; }

 private:
  bool Llena();
  bool Falla();
  bool AbreTuberia(int fd);
  int fd_ = -1;
  std::vector<unsigned char> buf_;
  int64_t base_ = 0;  // file offset of buf_[0]
  size_t largo_ = 0;  // bytes valid in buf_
  size_t pos_ = 0;    // next byte of buf_ to hand out
  int64_t ultimo_ = 0;
  bool fin_ = false;
  bool entero_ = false;  // the whole text is in buf_; no descriptor
  ErrorSistema error_;
  Identidad fichero_;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_LECTOR_TEXTO_H_
