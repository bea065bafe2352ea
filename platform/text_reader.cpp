#include "platform/text_reader.h"

// Placeholder until the reader lands: nothing can be opened.
namespace platform {
TextReader::~TextReader() { Close(); }
bool TextReader::Open(const char*) { return false; }
void TextReader::Close() { fd_ = -1; }
int TextReader::Get() {
  fin_ = true;
  return -1;
}
bool TextReader::Seek(int64_t) { return false; }
bool TextReader::Fill() { return false; }
}  // namespace platform
