// Well-formed UTF-8 for the converter: OpenCC reads a character's length from its first byte
// and reads that many bytes, so a text that ends inside a character (or holds a stray byte)
// would make it read past its buffer. Only complete, well-formed characters go to OpenCC.
#pragma once

#include <cstddef>

namespace qzlanguage {

// Length in bytes of the well-formed UTF-8 character at s[0] (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), 0 when the bytes there are none or len is 0.
inline std::size_t Utf8CharLength(const unsigned char* s, std::size_t len) {
  if (len == 0) return 0;
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (len < n || s[1] < lo || s[1] > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  return n;
}

// Length of the longest prefix of s made of well-formed characters other than NUL.
inline std::size_t Utf8RunLength(const char* s, std::size_t len) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  std::size_t pos = 0;
  while (pos < len && u[pos] != 0) {
    const std::size_t n = Utf8CharLength(u + pos, len - pos);
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

}  // namespace qzlanguage
