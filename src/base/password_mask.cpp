#include "base/password_mask.h"

#include <cctype>

namespace qbrl::base {

namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kPersist = ";Persist Security Info=";

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return IsAlnum(c) || c == '_'; }
// What ends an unquoted libpq value; a carriage return does not, so "a\rb" is masked whole.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Length of a key ("password" or "pwd", any case) with optional blanks and "=" at text[i];
// 0 when there is none. A key may follow "_" ("db_password="), not a letter or digit.
std::size_t PasswordKeyAt(std::string_view text, std::size_t i) {
  if (i > 0 && IsAlnum(text[i - 1])) return 0;
  for (std::string_view key : {std::string_view("password"), std::string_view("pwd")}) {
    if (text.size() - i < key.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < key.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(text[i + k])) == key[k];
    if (!same) continue;
    std::size_t j = i + key.size();
    while (j < text.size() && text[j] == ' ') ++j;
    if (j < text.size() && text[j] == '=') return j + 1 - i;
  }
  return 0;
}

// True when the key at text[i] starts an ADO/ODBC item: it stands at the start of the text
// or after a ";" (blanks aside).
bool StartsItem(std::string_view text, std::size_t i) {
  while (i > 0 && text[i - 1] == ' ') --i;
  return i == 0 || text[i - 1] == ';';
}

// True when text[i] == ';' starts another "Name=" item.
bool ItemStartsAfter(std::string_view text, std::size_t i) {
  std::size_t j = i + 1;
  while (j < text.size() && text[j] == ' ') ++j;
  if (j >= text.size() || !std::isalpha(static_cast<unsigned char>(text[j]))) return false;
  while (j < text.size() && (IsWordChar(text[j]) || text[j] == ' ')) ++j;
  return j < text.size() && text[j] == '=';
}

std::size_t NextItem(std::string_view text, std::size_t i) {
  for (std::size_t j = i; j < text.size(); ++j)
    if (text[j] == ';' && ItemStartsAfter(text, j)) return j;
  return text.size();
}

// Position after the closing character of a value quoted at text[i] (", ' or {}), npos
// when it is not closed: with backslash escapes (libpq), or with a doubled closing character
// standing for itself (ADO and ODBC).
std::size_t QuoteClose(std::string_view text, std::size_t i, bool backslashEscapes) {
  const char close = text[i] == '{' ? '}' : text[i];
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    if (backslashEscapes && text[j] == '\\') {
      ++j;
      continue;
    }
    if (text[j] != close) continue;
    if (!backslashEscapes && j + 1 < text.size() && text[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return std::string_view::npos;
}

// End of an ADO/ODBC value quoted at text[i] (after its closing character) when the closing
// character is followed by ";" or the end, blanks aside; npos otherwise.
std::size_t QuotedEnd(std::string_view text, std::size_t i) {
  const std::size_t close = QuoteClose(text, i, false);
  if (close == std::string_view::npos) return close;
  std::size_t k = close;
  while (k < text.size() && text[k] == ' ') ++k;
  return k == text.size() || text[k] == ';' ? close : std::string_view::npos;
}

// End of an ADO/ODBC item value starting at text[i]. In the module's own strings the
// password is followed by ";Persist Security Info=", so a password that holds ";Name=" or a
// quote is still masked whole up to that item.
std::size_t ItemValueEnd(std::string_view text, std::size_t i) {
  const std::size_t persist = text.find(kPersist, i);
  std::size_t end = std::string_view::npos;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '{')) end = QuotedEnd(text, i);
  if (end == std::string_view::npos) return persist != std::string_view::npos ? persist : NextItem(text, i);
  return persist != std::string_view::npos && persist > end ? persist : end;
}

// End of an unquoted libpq value from text[i]: a blank, or a ";" that starts another item;
// a backslash escapes the next character.
std::size_t UnquotedEnd(std::string_view text, std::size_t i) {
  std::size_t j = i;
  while (j < text.size() && !IsSpace(text[j]) && !(text[j] == ';' && ItemStartsAfter(text, j)))
    j += text[j] == '\\' && j + 1 < text.size() ? 2 : 1;
  return j;
}

// End of a libpq keyword value starting at text[i]. A quoted value is read both ways (escaped
// and doubled quotes) and the later end is taken, together with what follows the quote up to
// a blank; a quote that either way is not closed hides the rest of the text.
std::size_t KeywordValueEnd(std::string_view text, std::size_t i) {
  if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
    const std::size_t escaped = QuoteClose(text, i, true), doubled = QuoteClose(text, i, false);
    if (escaped == std::string_view::npos || doubled == std::string_view::npos) return text.size();
    return UnquotedEnd(text, escaped > doubled ? escaped : doubled);
  }
  return UnquotedEnd(text, i);
}

// End of a value that starts an item: the later of its ADO/ODBC end and its libpq end, so
// that no reading of the value shows a part of it; the item that follows the password in
// the module's own strings still ends it.
std::size_t ItemOrKeywordValueEnd(std::string_view text, std::size_t i) {
  const std::size_t item = ItemValueEnd(text, i);
  std::size_t keyword = KeywordValueEnd(text, i);
  const std::size_t persist = text.find(kPersist, i);
  if (persist != std::string_view::npos && persist < keyword) keyword = persist;
  return item > keyword ? item : keyword;
}

// For "://" at text[i]: the span [colon + 1, at) of the URI's password, or false.
bool UriPassword(std::string_view text, std::size_t i, std::size_t& from, std::size_t& to) {
  const std::size_t start = i + 3;
  std::size_t stop = start;
  while (stop < text.size() && text[stop] != ' ' && text[stop] != ';' && text[stop] != '"' && text[stop] != '\'')
    ++stop;
  const std::size_t at = text.substr(0, stop).rfind('@');
  if (at == std::string_view::npos || at < start) return false;
  const std::size_t colon = text.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return false;
  from = colon + 1;
  to = at;
  return true;
}

}  // namespace

std::string MaskPasswords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t keyLen = PasswordKeyAt(text, i)) {
      std::size_t start = i + keyLen;
      while (start < text.size() && text[start] == ' ') ++start;
      out.append(text, i, start - i);
      out += kMask;
      i = StartsItem(text, i) ? ItemOrKeywordValueEnd(text, start) : KeywordValueEnd(text, start);
      continue;
    }
    std::size_t from = 0, to = 0;
    if (text.compare(i, 3, "://") == 0 && UriPassword(text, i, from, to)) {
      out.append(text, i, from - i);
      out += kMask;
      i = to;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace qbrl::base
