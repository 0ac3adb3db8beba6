// UTF-8 and UTF-16: checking UTF-8, and converting between the two for the wide strings of
// the host interface and the wide ODBC calls. A byte that does not start a well-formed UTF-8
// character (a stray continuation byte, an overlong form, a surrogate, a lead byte
// 0xF5..0xFF, a character cut short) becomes one U+FFFD; so does an unpaired surrogate on
// the way back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qbrl::base {

// Length in bytes of the well-formed UTF-8 character at s[0] (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), 0 when the bytes there are none or len is 0.
// Inline, so that a plug-in that links nothing of ours can use it too.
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
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (len < n || s[1] < lo || s[1] > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  return n;
}

// True when every byte of the text belongs to a well-formed UTF-8 character.
bool IsValidUtf8(std::string_view bytes);

// The UTF-8 bytes of a code point up to U+10FFFF, written as they are (a surrogate code
// point too; callers that must not write one check first).
void AppendCodePoint(std::string& out, char32_t cp);

void AppendUtf16(std::u16string& out, std::string_view utf8);
void AppendUtf8(std::string& out, std::u16string_view utf16);

}  // namespace qbrl::base
