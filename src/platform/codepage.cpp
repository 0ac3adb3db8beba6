#include "platform/codepage.h"

#include "platform/platform.h"

namespace qbrl::platform {

std::size_t CodePageByteLength(const std::string& utf8, int codePage) {
  const bool doubleByte = codePage == 936 || codePage == 950;
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if (c < 0x80) ++n;
    else if ((c & 0xC0) != 0x80) n += doubleByte ? 2 : 1;  // lead byte of a multi-byte character
  }
  return n;
}

std::size_t CodePageByteLength(const std::string& utf8) {
  return CodePageByteLength(utf8, Platform::Current().AnsiCodePage());
}

}  // namespace qbrl::platform
