// Secret scrubbing and raising of database errors.
#include "platform/db/errors.h"

#include <algorithm>
#include <cctype>

namespace qbrl::db {

namespace {

const char kMask[] = "***";

bool MatchWordAt(const std::string& t, std::size_t pos, const char* word) {
  std::size_t n = std::char_traits<char>::length(word);
  if (pos + n > t.size()) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (std::tolower(static_cast<unsigned char>(t[pos + k])) != word[k]) return false;
  return true;
}

// Masks the value after "password =" / "pwd =" (ADO items, libpq keywords).
std::string MaskPasswordItems(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t keyLen = 0;
    bool atWordStart = i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
    if (atWordStart) {
      if (MatchWordAt(text, i, "password")) keyLen = 8;
      else if (MatchWordAt(text, i, "pwd")) keyLen = 3;
    }
    if (keyLen == 0) {
      out += text[i++];
      continue;
    }
    std::size_t j = i + keyLen;
    while (j < text.size() && text[j] == ' ') ++j;
    if (j >= text.size() || text[j] != '=') {
      out.append(text, i, keyLen);
      i += keyLen;
      continue;
    }
    ++j;
    while (j < text.size() && text[j] == ' ') ++j;
    out.append(text, i, j - i);
    // The value: quoted, or up to ';', a blank or the end.
    if (j < text.size() && (text[j] == '\'' || text[j] == '"')) {
      char q = text[j];
      std::size_t k = j + 1;
      while (k < text.size() && text[k] != q) k += (text[k] == '\\' && k + 1 < text.size()) ? 2 : 1;
      j = std::min(text.size(), k + 1);
    } else {
      while (j < text.size() && text[j] != ';' && text[j] != ' ' && text[j] != '\n' && text[j] != '\t') ++j;
    }
    out += kMask;
    i = j;
  }
  return out;
}

// Masks the password of "scheme://user:password@host".
std::string MaskUriPasswords(const std::string& text) {
  std::string out = text;
  std::size_t pos = 0;
  while ((pos = out.find("://", pos)) != std::string::npos) {
    std::size_t start = pos + 3;
    std::size_t at = out.find('@', start);
    std::size_t end = out.find_first_of("/ ;?", start);
    if (at == std::string::npos || (end != std::string::npos && end < at)) {
      pos = start;
      continue;
    }
    std::size_t colon = out.find(':', start);
    if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, kMask);
    pos = start;
  }
  return out;
}

}  // namespace

void Scrubber::AddSecret(const std::string& text) {
  if (text.size() < 4) return;
  if (std::find(secrets_.begin(), secrets_.end(), text) != secrets_.end()) return;
  secrets_.push_back(text);
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Scrubber::Scrub(const std::string& text) const {
  std::string out = text;
  for (const std::string& s : secrets_) {
    std::size_t pos = 0;
    while ((pos = out.find(s, pos)) != std::string::npos) {
      out.replace(pos, s.size(), kMask);
      pos += sizeof kMask - 1;
    }
  }
  return ScrubPasswords(out);
}

std::string ScrubPasswords(const std::string& text) { return MaskUriPasswords(MaskPasswordItems(text)); }

void Raise(const Scrubber& scrubber, const std::string& message, std::vector<DbSubError> errors) {
  for (DbSubError& e : errors) e.message = scrubber.Scrub(e.message);
  throw DbEngineError(scrubber.Scrub(message), std::move(errors));
}

void Raise(const std::string& message) { throw DbEngineError(ScrubPasswords(message)); }

}  // namespace qbrl::db
