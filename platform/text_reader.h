// TextReader: a script file read as a DOS text stream on every system.
// Get() drops every CR byte and reports the end at the real end of the file
// or at the first Ctrl-Z (0x1A).  Positions are byte offsets in the file and
// can be handed back to Seek to read again from there.
#ifndef VARNEK_PLATFORM_TEXT_READER_H_
#define VARNEK_PLATFORM_TEXT_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens an existing regular file for reading; false (nothing open) for a
  // missing file, a directory, or one that cannot be read.  A FIFO is
  // opened (waiting for its writer, as any reader of a pipe does) and read
  // whole at once, so that it can be read again from any earlier position.
  bool Open(const char* ruta);
  // Reads all that the open descriptor `fd` (standard input: 0) yields,
  // up to its end, and serves it the same way; `fd` is left open.  False
  // on a read error.
  bool OpenWhole(int fd);
  bool IsOpen() const { return fd_ >= 0 || entero_; }
  void Close();

  // The next character (0-255), or -1 at the end of the text.
  int Get();
  // Offset in the file of the character the last Get() returned (or, after
  // it returned -1, of the end).
  int64_t Position() const { return ultimo_; }
  // The next Get() returns the character at offset `pos`; clears the end.
  bool Seek(int64_t pos);
  // True once Get() has returned -1 and no Seek came after.
  bool AtEnd() const { return fin_; }

 private:
  bool Fill();
  int fd_ = -1;
  std::vector<unsigned char> buf_;
  int64_t base_ = 0;  // file offset of buf_[0]
  size_t len_ = 0;    // bytes valid in buf_
  size_t pos_ = 0;    // next byte of buf_ to hand out
  int64_t ultimo_ = 0;
  bool fin_ = false;
  bool entero_ = false;  // the whole text is in buf_; no descriptor
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_TEXT_READER_H_
