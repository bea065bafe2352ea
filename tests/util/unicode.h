// Test utility: the UTF-8 encoding of a code point, written out from its
// definition, for tests that check the tool's own conversions against it.
#ifndef VARNEK_TESTS_UTIL_UNICODE_H_
#define VARNEK_TESTS_UTIL_UNICODE_H_

#include <string>

inline std::string Utf8DeCodigo(char32_t c) {
  std::string r;
  if (c < 0x80) {
    r += char(c);
  } else if (c < 0x800) {
    r += char(0xC0 | c >> 6);
    r += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    r += char(0xE0 | c >> 12);
    r += char(0x80 | (c >> 6 & 0x3F));
    r += char(0x80 | (c & 0x3F));
  } else {
    r += char(0xF0 | c >> 18);
    r += char(0x80 | (c >> 12 & 0x3F));
    r += char(0x80 | (c >> 6 & 0x3F));
    r += char(0x80 | (c & 0x3F));
  }
  return r;
}

#endif  // VARNEK_TESTS_UTIL_UNICODE_H_
