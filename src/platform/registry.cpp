// The registry file reader (syntax in registry.h).
#include "platform/registry.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "base/text.h"
#include "platform/codepage.h"

namespace qbrl::platform {

using base::TrimSpace;
using base::UpperCase;

namespace {

// Upper-case key path with single "\" separators, no leading or trailing "\", and the root
// written out in full (HKLM -> HKEY_LOCAL_MACHINE).
std::string KeyId(const std::string& key) {
  // The result is the map key for every lookup, so stored and requested paths must both pass
  // through here: "\HKLM\\Software\" becomes "HKEY_LOCAL_MACHINE\SOFTWARE".
  std::string out;
  for (char c : TrimSpace(key)) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  out = UpperCase(out);
  static const std::pair<const char*, const char*> kRoots[] = {
      {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKCR", "HKEY_CLASSES_ROOT"},
      {"HKU", "HKEY_USERS"},          {"HKCC", "HKEY_CURRENT_CONFIG"}};
  // The root is compared as a whole component, so a longer name that merely begins with HKLM is
  // not expanded.
  const size_t rootEnd = out.find('\\');
  const std::string root = out.substr(0, rootEnd);
  for (const auto& [abbrev, full] : kRoots)
    if (root == abbrev) return full + (rootEnd == std::string::npos ? std::string() : out.substr(rootEnd));
  return out;
}

// Both members move together: each entry in names has one in values under its upper-case form, and
// ParseValueLine adds and removes them in pairs.
struct KeyData {
  std::vector<std::string> names;                      // first spelling, file order
  std::unordered_map<std::string, std::string> values;  // upper-case name -> value
};

struct RegData {
  std::unordered_map<std::string, KeyData> keys;  // KeyId -> data; parents included

  KeyData& Add(const std::string& id) {
    // Indexing the map creates what is missing and leaves existing data alone. For "A\B\C" this
    // makes "A" and "A\B" before the key itself, and a key given twice goes on collecting values.
    for (size_t pos = id.find('\\'); pos != std::string::npos; pos = id.find('\\', pos + 1)) keys[id.substr(0, pos)];
    // unordered_map does not move its elements when it grows, so Parse may keep the address of
    // this entry while adding others.
    return keys[id];
  }
  void Remove(const std::string& id) {
    // The trailing "\" confines the prefix test to real children: removing "A\B" takes "A\B\C" but
    // leaves "A\BC".
    const std::string below = id + "\\";
    for (auto it = keys.begin(); it != keys.end();) {
      if (it->first == id || it->first.compare(0, below.size(), below) == 0) it = keys.erase(it);
      else ++it;
    }
  }
};

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote. False when
// the closing quote is missing.
bool ReadQuoted(const std::string& s, size_t& i, std::string& out) {
  out.clear();
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    // A backslash before any other character is kept as written, so "C:\temp" survives unescaped.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) c = s[++i];
    out += c;
  }
  return false;
}

void SkipBlanks(const std::string& s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// One value line of the current key. Returns true when the line continues on the next line
// (a hex value ending in "\").
bool ParseValueLine(const std::string& line, KeyData* key) {
  // The line must not be empty, which the caller ensures by testing its first character. A null
  // key still gets its line parsed, because the caller needs to know whether continuation lines
  // follow.
  size_t i = 0;
  std::string name;
  if (line[0] == '@') {
    i = 1;
  } else if (!ReadQuoted(line, i, name)) {
    return false;
  }
  SkipBlanks(line, i);
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  SkipBlanks(line, i);
  const std::string rest = line.substr(i);
  const std::string upperName = UpperCase(name);
  auto store = [&](std::string value) {
    if (!key) return;
    // A repeated value keeps its first spelling and position in names but takes the new content.
    if (!key->values.count(upperName)) key->names.push_back(name);
    key->values[upperName] = std::move(value);
  };
  if (!rest.empty() && rest[0] == '"') {
    std::string value;
    size_t j = 0;
    // Text after the closing quote is ignored, and a value without a closing quote is not stored.
    if (ReadQuoted(rest, j, value)) store(std::move(value));
    return false;
  }
  if (UpperCase(rest.substr(0, 6)) == "DWORD:") {
    const std::string digits = TrimSpace(rest.substr(6));
    char* end = nullptr;
    unsigned long long v = std::strtoull(digits.c_str(), &end, 16);
    // Eight hexadecimal digits fill 32 bits, so longer texts are refused instead of cut, and
    // strtoull must have consumed the whole text. "0000012c" is stored as "300".
    if (!digits.empty() && digits.size() <= 8 && end && *end == '\0') store(std::to_string(static_cast<std::uint32_t>(v)));
    return false;
  }
  if (rest == "-") {
    // A bare "-" deletes the value. The names list is searched only when erase reports that
    // something was removed.
    if (key && key->values.erase(upperName)) {
      for (auto it = key->names.begin(); it != key->names.end(); ++it)
        if (UpperCase(*it) == upperName) {
          key->names.erase(it);
          break;
        }
    }
    return false;
  }
  // Other types (hex:, hex(2): ...) are not strings; skip them with their continuations.
  return !rest.empty() && rest.back() == '\\';
}

// Lines take effect in file order, so a deletion reaches only what came before it and a later
// section can create the key again.
std::shared_ptr<const RegData> Parse(const std::string& bytes) {
  auto data = std::make_shared<RegData>();
  const std::string text = DecodeTextFile(bytes);
  std::istringstream in(text);
  std::string raw;
  KeyData* current = nullptr;
  bool continuation = false;
  while (std::getline(in, raw)) {
    const std::string line = TrimSpace(raw);
    // Continuation lines are consumed before every other test, so a piece of a skipped value is
    // not taken for a header or a value. The first line not ending in "\" is the last one
    // consumed.
    if (continuation) {
      continuation = !line.empty() && line.back() == '\\';
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // The last "]" closes the header, so a key name may itself contain one.
      const size_t close = line.rfind(']');
      std::string name = line.substr(1, close == std::string::npos || close < 1 ? std::string::npos : close - 1);
      // "[-key]" deletes the key and everything below it. Value lines that follow have no key
      // until the next header.
      if (!name.empty() && name[0] == '-') {
        data->Remove(KeyId(name.substr(1)));
        current = nullptr;
        continue;
      }
      const std::string id = KeyId(name);
      current = id.empty() ? nullptr : &data->Add(id);
      continue;
    }
    if (line[0] == '"' || line[0] == '@') continuation = ParseValueLine(line, current);
    // Anything else (the header line, stray text) is ignored.
  }
  return data;
}

struct CacheEntry {
  long long mtimeSec = 0;
  long long mtimeNsec = 0;
  long long size = -1;
  std::shared_ptr<const RegData> data;
};

// The parsed file, or nullptr when it cannot be read.
std::shared_ptr<const RegData> Load(const std::string& file) {
  // The lock covers reading and parsing, so simultaneous callers wait for one parse instead of
  // repeating it. The shared pointer keeps a caller's data alive after the cache entry is replaced
  // or erased.
  static std::mutex mutex;
  static std::unordered_map<std::string, CacheEntry> cache;
  struct stat st;
  std::lock_guard<std::mutex> lock(mutex);
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    cache.erase(file);
    return nullptr;
  }
  CacheEntry& entry = cache[file];
  if (entry.data && entry.mtimeSec == st.st_mtim.tv_sec && entry.mtimeNsec == st.st_mtim.tv_nsec &&
      entry.size == st.st_size)
    return entry.data;
  std::ifstream f(file, std::ios::binary);
  if (!f) {
    // This destroys the object that entry refers to, so nothing may use entry afterwards.
    cache.erase(file);
    return nullptr;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  entry.data = Parse(ss.str());
  // The stamp comes from the stat made before reading. If the file changes in between, the next
  // stat differs from it and the file is parsed again.
  entry.mtimeSec = st.st_mtim.tv_sec;
  entry.mtimeNsec = st.st_mtim.tv_nsec;
  entry.size = st.st_size;
  return entry.data;
}

const KeyData* FindKey(const RegData* data, const std::string& key) {
  if (!data) return nullptr;
  auto it = data->keys.find(KeyId(key));
  return it == data->keys.end() ? nullptr : &it->second;
}

}  // namespace

std::string RegistryFilePath() {
  const char* p = std::getenv("QZN_REGISTRY");
  return p && *p ? p : "/etc/qzn/registry.reg";
}

bool RegistryFileKeyExists(const std::string& file, const std::string& key) {
  auto data = Load(file);
  return FindKey(data.get(), key) != nullptr;
}

std::optional<std::string> RegistryFileReadString(const std::string& file, const std::string& key,
                                                  const std::string& name) {
  // This local pointer must stay in scope while k is used, since k points into the data it keeps
  // alive.
  auto data = Load(file);
  const KeyData* k = FindKey(data.get(), key);
  if (!k) return std::nullopt;
  auto it = k->values.find(UpperCase(name));
  if (it == k->values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> RegistryFileValueNames(const std::string& file, const std::string& key) {
  auto data = Load(file);
  const KeyData* k = FindKey(data.get(), key);
  return k ? k->names : std::vector<std::string>();
}

}  // namespace qbrl::platform
