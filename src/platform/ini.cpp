/*
 * Parses a whole INI text once into an ordered list of sections and their entries, then answers
 * lookups by walking that list. The constructor fetches the bytes through the current platform,
 * decodes them and hands the text to Parse, the only place that fills sections_. Lookups go
 * through Find, and integers take the further step from ReadString to ParseIniInteger. The
 * first-one-counts rule is kept in two places: Parse drops repeated sections, while repeated keys
 * stay stored and ReadString stops at the first match.
 */
#include "platform/ini.h"

#include <climits>
#include <sstream>

#include "base/text.h"
#include "platform/codepage.h"
#include "platform/platform.h"

namespace qbrl::platform {

using base::SameText;
using base::TrimSpace;

namespace {

// A value written in one pair of matching single or double quotes loses them, as the
// platform's profile reader does; what is inside stays as written.
std::string Unquote(const std::string& v) {
  // The length test keeps a lone quote from serving as both its own opening and closing mark.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

// Accepts hexadecimal digits whatever the base; the caller compares the result with its base, so
// "1F" fails as decimal.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseIniInteger(const std::string& text, int& out) {
  const std::string t = TrimSpace(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A bare sign or prefix, such as "-" or "$", has no digits and is no number.
  if (i >= t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    int d = DigitValue(t[i]);
    if (d < 0 || d >= base) return false;
    v = v * base + d;
    // Checking after each digit keeps v at or below UINT_MAX before the next step, so v * 16 + 15
    // cannot overflow long long.
    if (v > static_cast<long long>(UINT_MAX)) return false;
  }
  if (negative) v = -v;
  // Hexadecimal texts may spell a negative number in two's complement ("$FFFFFFFF" = -1).
  if (base == 16 && !negative && v > INT_MAX) v = static_cast<int>(static_cast<unsigned>(v));
  // "-$80000000" still passes as INT_MIN, while decimal 2147483648 is refused.
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::string bytes;
  try {
    bytes = Platform::Current().ReadFile(path_);
    loaded_ = true;
  } catch (const std::exception&) {
    return;
  }
  Parse(DecodeTextFile(bytes, Platform::Current().AnsiCodePage()));
}

void IniFile::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string raw;
  Section* current = nullptr;
  while (std::getline(in, raw)) {
    const std::string line = TrimSpace(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // The name starts at index 1, so close - 1 is its length. Without a "]" the rest of the line
      // is the name: "[Main" opens Main.
      const size_t close = line.find(']');
      const std::string name = TrimSpace(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // A section given twice: its later copies are not read.
      current = nullptr;
      if (!Find(name)) {
        sections_.push_back({name, {}});
        // This pointer holds until sections_ grows again, and that same step replaces it.
        current = &sections_.back();
      }
      continue;
    }
    if (!current) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimSpace(line.substr(0, eq));
    if (key.empty()) continue;
    // Only the first "=" splits the line, so "a=b=c" stores the value "b=c".
    current->entries.push_back({std::move(key), Unquote(TrimSpace(line.substr(eq + 1)))});
  }
}

const IniFile::Section* IniFile::Find(const std::string& section) const {
  const std::string name = TrimSpace(section);
  for (const Section& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

bool IniFile::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  const Section* s = Find(section);
  if (!s) return def;
  const std::string k = TrimSpace(key);
  for (const Entry& e : s->entries)
    if (SameText(e.key, k)) return e.value;
  return def;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int v;
  return ParseIniInteger(ReadString(section, key, std::string()), v) ? v : def;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> out;
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries) out.push_back(e.key);
  return out;
}

std::vector<std::string> IniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::string> out;
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries) out.push_back(e.key + "=" + e.value);
  return out;
}

}  // namespace qbrl::platform
