/*
 * Converts text between UTF-8 and numbered code pages through iconv, and measures code page
 * lengths without converting. The public functions share one conversion loop and differ in the
 * character set names and in the rule for stepping over bad input. When iconv does not know a
 * character set, they hand back their input unchanged.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <functional>

#include "base/utf.h"
#include "platform/platform.h"
#include "platform/run_settings.h"

namespace qbrl::platform {

std::size_t CodePageByteLength(const std::string& utf8, int codePage) {
  const bool doubleByte = codePage == 936 || codePage == 950;
  std::size_t n = 0;
  // Continuation bytes add nothing, so each character counts once, at its lead byte. One ASCII
  // letter plus one three-byte character gives 1 + 2 = 3 for page 936 and 1 + 1 = 2 for page 437.
  for (unsigned char c : utf8) {
    if (c < 0x80) ++n;
    else if ((c & 0xC0) != 0x80) n += doubleByte ? 2 : 1;  // lead byte of a multi-byte character
  }
  return n;
}

std::size_t CodePageByteLength(const std::string& utf8) {
  return CodePageByteLength(utf8, RunAnsiCodePage());
}

std::string CodePageCharset(int codePage) {
  switch (codePage) {
    case 936: return "GBK";
    case 950: return "BIG5";
    case 437: return "CP437";
    case 65001: return "UTF-8";
    default: return "CP" + std::to_string(codePage);
  }
}

namespace {

// Bytes of the source character starting at p that cannot be converted (at least one).
using SkipFn = std::function<std::size_t(const unsigned char* p, std::size_t left)>;

std::size_t SkipUtf8(const unsigned char* p, std::size_t left) {
  std::size_t len = 1;
  if ((p[0] & 0xE0) == 0xC0) len = 2;
  else if ((p[0] & 0xF0) == 0xE0) len = 3;
  else if ((p[0] & 0xF8) == 0xF0) len = 4;
  // For E4 B8 41 the lead byte promises three bytes, but 41 is no continuation byte, so 2 is
  // returned and the letter 41 survives.
  for (std::size_t k = 1; k < len; ++k)
    if (k >= left || (p[k] & 0xC0) != 0x80) return k;  // a broken sequence loses what it has
  return len;
}

std::size_t SkipOne(const unsigned char*, std::size_t) { return 1; }
// Steps by a whole 16-bit unit to keep the rest of a UTF-16 text aligned.
std::size_t SkipTwo(const unsigned char*, std::size_t left) { return left >= 2 ? 2 : left; }

// Converts with iconv; an unconvertible character becomes '?'. Returns false when iconv
// does not know one of the character sets.
bool Convert(const std::string& in, const char* from, const char* to, const SkipFn& skip, std::string& out) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    std::size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Saved at once, because the append below may allocate and change errno.
    const int err = errno;
    out.append(buf, dst - buf);
    if (r != static_cast<std::size_t>(-1)) break;
    // The buffer was full: src has already advanced, so the next round goes on with an empty
    // buffer.
    if (err == E2BIG) continue;
    out += '?';
    if (err == EILSEQ) {
      // The skip must be at least one byte, or the loop would meet the same character forever.
      std::size_t n = skip(reinterpret_cast<const unsigned char*>(src), srcLeft);
      src += n;
      srcLeft -= n;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    } else {
      break;  // EINVAL: an incomplete character at the end
    }
  }
  char* dst = buf;
  // A call without source writes any closing shift sequence the target encoding needs.
  std::size_t dstLeft = sizeof buf;
  ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, dst - buf);
  ::iconv_close(cd);
  // Replaced characters still count as success.
  return true;
}

}  // namespace

std::string Utf8ToCodePage(const std::string& utf8, int codePage) {
  std::string out;
  if (codePage == 65001 || !Convert(utf8, "UTF-8", CodePageCharset(codePage).c_str(), SkipUtf8, out)) return utf8;
  return out;
}

// Skipping a single byte lets the byte after a bad one be tried as the start of a character.
std::string CodePageToUtf8(const std::string& bytes, int codePage) {
  std::string out;
  if (codePage == 65001 || !Convert(bytes, CodePageCharset(codePage).c_str(), "UTF-8", SkipOne, out)) return bytes;
  return out;
}

std::string DecodeTextFile(const std::string& bytes) {
  auto starts = [&](const char* bom, std::size_t n) { return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return bytes.substr(3);
  const char* charset = starts("\xFF\xFE", 2) ? "UTF-16LE" : starts("\xFE\xFF", 2) ? "UTF-16BE" : nullptr;
  if (!charset) return bytes;
  std::string out;
  // The mark is cut off first, since the charset name already fixes the byte order: FF FE 41 00
  // becomes "A".
  if (!Convert(bytes.substr(2), charset, "UTF-8", SkipTwo, out)) return bytes;
  return out;
}

std::string DecodeTextFile(const std::string& bytes, int codePage) {
  const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 || bytes.compare(0, 2, "\xFF\xFE") == 0 ||
                   bytes.compare(0, 2, "\xFE\xFF") == 0;
  // The code page is used only for bytes that have no mark and are not valid UTF-8, so plain ASCII
  // never reaches it.
  if (bom || base::IsValidUtf8(bytes)) return DecodeTextFile(bytes);
  return CodePageToUtf8(bytes, codePage);
}

}  // namespace qbrl::platform
