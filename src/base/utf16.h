// UTF-8 <-> UTF-16, for the wide strings of the host interface and the wide ODBC calls.
// A byte that does not start a well-formed UTF-8 sequence (a stray continuation byte, an
// overlong form, a surrogate, a lead byte 0xF8..0xFF, a sequence cut short) becomes one
// U+FFFD; so does an unpaired surrogate on the way back.
#pragma once

#include <string>
#include <string_view>

namespace qbrl::base {

void AppendUtf16(std::u16string& out, std::string_view utf8);
void AppendUtf8(std::string& out, std::u16string_view utf16);

}  // namespace qbrl::base
