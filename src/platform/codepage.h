// Code pages. Texts are UTF-8 in memory; the product's code pages (936 Simplified Chinese,
// 950 Traditional Chinese, 437 English) still decide byte counts and file encodings.
#pragma once

#include <cstddef>
#include <string>

namespace qbrl::platform {

// Length of a UTF-8 text in bytes of the given code page: in the double-byte code pages 936
// and 950 every non-ASCII character counts two, in 437 every character counts one. This is
// the one count used for field sizes, right-alignment and left padding.
std::size_t CodePageByteLength(const std::string& utf8, int codePage);
// The same for the module's code page (the system ANSI code page, read once per run: see
// run_settings.h).
std::size_t CodePageByteLength(const std::string& utf8);

// The iconv character set of a code page: 936 "GBK", 950 "BIG5", 437 "CP437", 65001
// "UTF-8", any other number "CP" + number.
std::string CodePageCharset(int codePage);

// Conversion between UTF-8 and a code page (iconv). A character the target cannot hold, or
// an input byte sequence that is not valid in the source, becomes one '?'. When iconv does
// not know the code page, the text is returned unchanged.
std::string Utf8ToCodePage(const std::string& utf8, int codePage);
std::string CodePageToUtf8(const std::string& bytes, int codePage);

// Contents of a text file as UTF-8: a UTF-8 byte-order mark is dropped, a text with a
// UTF-16 byte-order mark (little or big endian) is converted; anything else is taken as
// UTF-8 already.
std::string DecodeTextFile(const std::string& bytes);
// The same, except that a text without byte-order mark that is not valid UTF-8 is taken as
// written in `codePage` and converted.
std::string DecodeTextFile(const std::string& bytes, int codePage);

}  // namespace qbrl::platform
