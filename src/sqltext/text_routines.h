// Small text, date and list routines shared by the framework and the reports.
//
// Texts are UTF-8. Positions are 1-based where a routine speaks of them; searches are
// case-sensitive. A UTF-8 search never matches in the middle of a multi-byte character, so
// the plain byte searches below are multi-byte aware. Upper-casing touches ASCII letters only,
// which keeps byte positions of the upper-cased copy aligned with the original.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "qbrl07/variant.h"

namespace qbrl::sqltext {

// Trim (bytes up to ' '), UpperCase, LowerCase and SameText (ASCII letters) are the base
// room's.
using base::LowerCase;
using base::SameText;
using base::Trim;
using base::UpperCase;

// The text as an SQL string literal: in single quotes, embedded single quotes doubled.
std::string QuotedStr(const std::string& text);

// The part of `text` before the first `delimiter`; `text` keeps what follows the delimiter.
// Without a delimiter (or with an empty one): the whole text, and `text` becomes empty.
std::string CutToken(std::string& text, const std::string& delimiter);
// The n-th (1-based) delimiter-separated part; empty when the text has fewer than n parts.
std::string GetToken(const std::string& text, const std::string& delimiter, int n);
// 0 for an empty text, else the number of places where the delimiter begins, plus 1.
int CountTokens(const std::string& text, const std::string& delimiter);
// Every occurrence of `search` replaced in one forward pass (inserted text is not searched
// again); nothing is replaced when `search` is empty or equals `replacement` ignoring case.
// The result is trimmed when `trim` is set.
std::string ReplaceText(const std::string& text, const std::string& search, const std::string& replacement,
                        bool trim);

#if QBRL07_EDITION != 70
// The text preceded by pad characters up to the width params[0], counted in bytes of the
// module's code page (a CJK character counts two in 936 and 950). params[1], when given, is
// the pad character's code; a blank otherwise. A text at least that long, or no parameters,
// gives the text unchanged.
std::string PadLeft(const std::string& text, const std::vector<Variant>& params);
#endif

// The date of an eight-character text "YYYYMMDD"; serial 0 (no date) for any other length,
// a part that is no number, a zero part or an impossible date.
DateValue ParseCompactDate(const std::string& text);
// The date in display style `kind` with the first character of `separator` between the parts
// (nothing when it is empty): 1 Y-M-D, 2 M-D-Y, 3 D-M-Y, 4 R-M-D with R = Y - 1911 in at
// least two digits, 5 the same with R in at least three digits. Y has four digits, M and D
// two; wider numbers are written in full. A date of serial 0 or another kind gives "".
std::string FormatDateByKind(int kind, const std::string& separator, DateValue date);
// `ifTrue` when the condition holds, else `ifFalse`.
Variant IfThen(bool condition, const Variant& ifTrue, const Variant& ifFalse);
// The system temporary folder of the platform in use (without a trailing "/").
std::string LongTempPath();

// Positional name-to-alias lookup: finds `name` in `names` (plain substring search), takes its
// field number among the `delimiter`-separated fields, and returns the alias written at the
// same field of `aliases`. The matched name and the alias are then removed from their lists,
// leaving the delimiters, so later field numbers do not move and every entry is used once.
// Empty when the name is not in the list.
std::string MatchNameAlias(const std::string& name, const std::string& delimiter, std::string& names,
                           std::string& aliases);

}  // namespace qbrl::sqltext
