/*
 * Splits, counts, quotes, replaces and pads delimited text, and converts dates between compact and
 * display form. The token routines build on each other: GetToken calls CutToken repeatedly on a
 * copy, and MatchNameAlias takes a field number from CountTokens and hands it to GetToken. Nothing
 * is kept between calls, but CutToken and MatchNameAlias shorten the caller's own strings, so the
 * order of successive calls matters. PadLeft and its helper exist only when the edition is not 70.
 */
#include "sqltext/text_routines.h"

#include <cstdio>

#include "base/utf.h"
#include "platform/codepage.h"
#include "platform/platform.h"

namespace qbrl::sqltext {

namespace {

// A part of a compact date as a number; 0 when it is not all digits.
int DatePart(const std::string& text) {
  // The caller passes at most four characters, so the sum cannot overflow an int.
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string Padded(int value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", digits, value);
  return buf;
}

// The first UTF-8 character of a text (empty for an empty text).
std::string FirstCharacter(const std::string& text) {
  if (text.empty()) return std::string();
  // Bytes of the form 10xxxxxx continue a character, so a multi-byte separator is taken whole
  // instead of being cut after its first byte.
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return text.substr(0, n);
}

#if QBRL07_EDITION != 70
std::string Utf8Character(long long code) {
  // Checked before the cast, which would otherwise narrow a negative or huge code to some
  // unrelated character.
  if (code < 0 || code > 0x10FFFF) return " ";
  std::string out;
  base::AppendCodePoint(out, static_cast<char32_t>(code));
  return out;
}
#endif

}  // namespace

std::string QuotedStr(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string CutToken(std::string& text, const std::string& delimiter) {
  // Searching for an empty delimiter would match at 0 and cut nothing off, so it counts as not
  // found.
  const std::size_t p = delimiter.empty() ? std::string::npos : text.find(delimiter);
  if (p == std::string::npos) {
    std::string all;
    all.swap(text);
    return all;
  }
  std::string part = text.substr(0, p);
  text.erase(0, p + delimiter.size());
  return part;
}

std::string GetToken(const std::string& text, const std::string& delimiter, int n) {
  std::string rest = text;
  std::string part;
  int taken = 0;
  while (taken < n) {
    // Looked up before the cut, because afterwards a last part and a part followed by an empty one
    // both leave `rest` empty. For "a;b" and n = 3 the loop stops with taken = 2, so the result is
    // empty.
    const bool more = !delimiter.empty() && rest.find(delimiter) != std::string::npos;
    part = CutToken(rest, delimiter);
    ++taken;
    if (!more) break;
  }
  return taken == n && n > 0 ? part : std::string();
}

int CountTokens(const std::string& text, const std::string& delimiter) {
  if (text.empty()) return 0;
  int count = 1;
  if (delimiter.empty()) return count;
  // Each place where the delimiter begins counts once, also where occurrences overlap.
  for (std::size_t p = text.find(delimiter); p != std::string::npos; p = text.find(delimiter, p + 1)) ++count;
  return count;
}

std::string ReplaceText(const std::string& text, const std::string& search, const std::string& replacement,
                        bool trim) {
  std::string out;
  if (search.empty() || SameText(search, replacement)) {
    out = text;
  } else {
    std::size_t from = 0;
    for (std::size_t p = text.find(search); p != std::string::npos; p = text.find(search, from)) {
      out.append(text, from, p - from);
      out += replacement;
      from = p + search.size();
    }
    out.append(text, from, std::string::npos);
  }
  return trim ? Trim(out) : out;
}

#if QBRL07_EDITION != 70
std::string PadLeft(const std::string& text, const std::vector<Variant>& params) {
  if (params.empty()) return text;
  const long long width = params[0].AsInt();
  // Measured in code page bytes, not UTF-8 bytes: two CJK characters in 936 count 4, so width 5
  // adds one pad character.
  const auto length = static_cast<long long>(platform::CodePageByteLength(text));
  if (length >= width) return text;
  const std::string pad = params.size() > 1 ? Utf8Character(params[1].AsInt()) : std::string(" ");
  std::string out;
  for (long long i = length; i < width; ++i) out += pad;
  return out + text;
}
#endif

DateValue ParseCompactDate(const std::string& text) {
  DateValue date;
  if (text.size() != 8) return date;
  const int y = DatePart(text.substr(0, 4)), m = DatePart(text.substr(4, 2)), d = DatePart(text.substr(6, 2));
  if (y == 0 || m == 0 || d == 0 || !TryEncodeDate(y, m, d, date)) return DateValue{};
  return date;
}

std::string FormatDateByKind(int kind, const std::string& separator, DateValue date) {
  if (date.serial == 0) return std::string();
  int y, m, d;
  DecodeDate(date, y, m, d);
  const std::string s = FirstCharacter(separator);
  // For 2024 this is 113, for 1999 it is 88, which kind 4 writes as "88" and kind 5 as "088".
  const int r = y - 1911;
  switch (kind) {
    case 1: return Padded(y, 4) + s + Padded(m, 2) + s + Padded(d, 2);
    case 2: return Padded(m, 2) + s + Padded(d, 2) + s + Padded(y, 4);
    case 3: return Padded(d, 2) + s + Padded(m, 2) + s + Padded(y, 4);
    case 4: return Padded(r, 2) + s + Padded(m, 2) + s + Padded(d, 2);
    case 5: return Padded(r, 3) + s + Padded(m, 2) + s + Padded(d, 2);
    default: return std::string();
  }
}

// Both values are evaluated before the call, unlike with ?:, so neither may depend on the
// condition having been tested.
Variant IfThen(bool condition, const Variant& ifTrue, const Variant& ifFalse) {
  return condition ? ifTrue : ifFalse;
}

std::string LongTempPath() { return platform::Platform::Current().TempFolder(); }

std::string MatchNameAlias(const std::string& name, const std::string& delimiter, std::string& names,
                           std::string& aliases) {
  if (name.empty()) return std::string();
  const std::size_t at = names.find(name);
  if (at == std::string::npos) return std::string();
  // The prefix includes the name's first character so that it is never empty, as CountTokens would
  // give 0 for a name at the very start. In "A;B;C" the name "B" is at 2, the prefix is "A;B" and
  // the position 2.
  const int position = CountTokens(names.substr(0, at + 1), delimiter);
  names.erase(at, name.size());

  const std::string alias = GetToken(aliases, delimiter, position);
  if (alias.empty()) return alias;
  // Remove the alias from its own field (not from an earlier field that happens to contain
  // the same text), so the other fields keep their aliases.
  std::size_t start = 0;
  // Skips position - 1 delimiters. Each one is found, since GetToken has just returned a non-empty
  // alias from behind them.
  for (int i = 1; i < position; ++i) start = aliases.find(delimiter, start) + delimiter.size();
  aliases.erase(start, alias.size());
  return alias;
}

}  // namespace qbrl::sqltext
