// Small text helpers every room uses: trimming, case-blind comparison, the plain-name check
// and HTML escaping. Case rules touch ASCII letters only, so a changed copy keeps the byte
// positions of the original and a multi-byte UTF-8 character never changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qbrl::base {

// The text without leading and trailing bytes up to ' ' (blanks and every control
// character, NUL included): the product's own rule for values, names and clauses.
std::string Trim(std::string_view text);
// Trim as a view into `text`, for parsers that walk a text without copying it.
std::string_view TrimView(std::string_view text);
// The text without leading and trailing white space (" \t\n\v\f\r"): the rule for lines of
// configuration files, connection texts and command output, where other control
// characters are kept as data.
std::string TrimSpace(std::string_view text);

// An ASCII letter lower-cased, any other byte as it stands.
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// ASCII letters upper-cased (lower-cased), everything else as it stands.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Equality ignoring the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
// FNV-1a of the text, going on from `h`; CaseBlindHash with ASCII letters lower-cased: texts
// that SameText finds equal hash alike.
inline constexpr std::uint64_t kCaseBlindHashStart = 14695981039346656037ull;
std::uint64_t TextHash(std::string_view text, std::uint64_t h = kCaseBlindHashStart);
std::uint64_t CaseBlindHash(std::string_view text, std::uint64_t h = kCaseBlindHashStart);
// True when `text` begins (ends) with `part`, ignoring the case of ASCII letters.
bool StartsWithText(std::string_view text, std::string_view part);
bool EndsWithText(std::string_view text, std::string_view part);

// True for a plain name: not empty, only ASCII letters, digits and "_". Such a name can go
// into an SQL statement or a file name as it stands.
bool IsPlainIdentifier(std::string_view name);

// The text with & < > " and ' written as character references, safe inside an element and
// inside an attribute value in either kind of quotes.
std::string EscapeHtml(std::string_view text);

}  // namespace qbrl::base
