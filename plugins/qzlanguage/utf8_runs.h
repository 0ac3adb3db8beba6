// Well-formed UTF-8 for the converter: OpenCC reads a character's length from its first byte
// and reads that many bytes, so a text that ends inside a character (or holds a stray byte)
// would make it read past its buffer. Only complete, well-formed characters go to OpenCC.
#pragma once

#include <cstddef>

#include "base/utf.h"

namespace qzlanguage {

// Length of the longest prefix of s made of well-formed characters other than NUL.
inline std::size_t Utf8RunLength(const char* s, std::size_t len) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  std::size_t pos = 0;
  while (pos < len && u[pos] != 0) {
    const std::size_t n = qbrl::base::Utf8CharLength(u + pos, len - pos);
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

}  // namespace qzlanguage
