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
// The same for the module's code page (the system ANSI code page).
std::size_t CodePageByteLength(const std::string& utf8);

}  // namespace qbrl::platform
