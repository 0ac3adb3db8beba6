#include "base/text.h"

namespace qbrl::base {

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsBlankOrControl(unsigned char c) { return c <= ' '; }

template <class Drop>
std::string_view TrimBy(std::string_view text, Drop drop) {
  while (!text.empty() && drop(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && drop(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string Trim(std::string_view text) { return std::string(TrimBy(text, IsBlankOrControl)); }

std::string_view TrimView(std::string_view text) { return TrimBy(text, IsBlankOrControl); }

std::string TrimSpace(std::string_view text) { return std::string(TrimBy(text, IsSpace)); }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

std::uint64_t TextHash(std::string_view text, std::uint64_t h) {
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::uint64_t CaseBlindHash(std::string_view text, std::uint64_t h) {
  for (const char c : text) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
  return h;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool StartsWithText(std::string_view text, std::string_view part) {
  return text.size() >= part.size() && SameText(text.substr(0, part.size()), part);
}

bool EndsWithText(std::string_view text, std::string_view part) {
  return text.size() >= part.size() && SameText(text.substr(text.size() - part.size()), part);
}

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace qbrl::base
