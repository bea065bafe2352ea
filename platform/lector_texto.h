// LectorTexto: a script file read as a DOS text stream on every system.
// Lee() drops every CR byte and reports the end at the real end of the file
// or at the first Ctrl-Z (0x1A).  Positions are byte offsets in the file and
// can be handed back to Posiciona to read again from there.
//
// A script that begins with a UTF-16 byte-order mark (what Notepad saves as
// "Unicode") is read whole and decoded to UTF-8 when it is opened, as an
// edited UTF-16 file is loaded (platform/utf16.h): its mark is dropped,
// positions are offsets in the decoded text, and a Ctrl-Z is a character
// there, not the end.  One that is not valid UTF-16 does not open.
#ifndef VARNEK_PLATFORM_LECTOR_TEXTO_H_
#define VARNEK_PLATFORM_LECTOR_TEXTO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sistema.h"

namespace platform {

class LectorTexto {
 public:
  LectorTexto() = default;
  ~LectorTexto();
  LectorTexto(const LectorTexto&) = delete;
  LectorTexto& operator=(const LectorTexto&) = delete;

  // Opens an existing regular file for reading and reads its first block;
  // false (nothing open) for a missing file, a directory, a device (its
  // reason "not an ordinary file"), one that cannot be read, and a UTF-16
  // one that is not valid UTF-16 (EILSEQ, with the fault in words).  A FIFO is
  // waited on until its writer writes (or leaves) and then read whole, so
  // that it can be read again from any earlier position.
  bool Abre(const char* ruta);
  // Reads all that the open descriptor `fd` (standard input: 0) yields, to
  // its end, and serves it the same way; `fd` is left open.  False on a
  // read error, and for UTF-16 that is not valid.
  bool AbreEntero(int fd);
  // Serves `texto`, a script made in memory, the same way (no UTF-16
  // decoding: it is the tool's own).
  void AbreTexto(const std::string& texto);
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
  // Appends all that `fd` yields to `todo`; false on a read error.
  bool LeeResto(int fd, std::vector<unsigned char>* todo);
  // Makes the whole text `todo` the one served, decoded when it has a
  // UTF-16 mark; false when it is not valid UTF-16.
  bool Adopta(std::vector<unsigned char> todo);
  int fd_ = -1;
  std::vector<unsigned char> buf_;
  int64_t base_ = 0;  // file offset of buf_[0]
  size_t largo_ = 0;  // bytes valid in buf_
  size_t pos_ = 0;    // next byte of buf_ to hand out
  int64_t ultimo_ = 0;
  bool fin_ = false;
  bool entero_ = false;  // the whole text is in buf_; no descriptor
  bool ancho_ = false;   // the text was UTF-16, decoded into buf_
  ErrorSistema error_;
  Identidad fichero_;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_LECTOR_TEXTO_H_
