// Secret scrubbing and raising of database errors.
#include "db/errors.h"

#include <algorithm>
#include <cctype>

#include "base/password_mask.h"

namespace qbrl::db {

namespace {

const char kMask[] = "***";

}  // namespace

void Scrubber::AddSecret(const std::string& text) {
  if (text.size() < 4) return;
  if (std::find(secrets_.begin(), secrets_.end(), text) != secrets_.end()) return;
  secrets_.push_back(text);
  // Longest first, so that a secret containing a shorter one is replaced whole. With abcd searched
  // before abcdef, the text abcdef would become ***ef and show its tail.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Scrubber::Scrub(const std::string& text) const {
  std::string out = text;
  for (const std::string& s : secrets_) {
    std::size_t pos = 0;
    while ((pos = out.find(s, pos)) != std::string::npos) {
      out.replace(pos, s.size(), kMask);
      // Continues behind the mask just written, 3 characters without the terminator.
      pos += sizeof kMask - 1;
    }
  }
  return base::MaskPasswords(out);
}

// The sub-errors come by value, so the scrubbing changes this function's own list; they and the
// message are scrubbed before the throw.
void Raise(const Scrubber& scrubber, const std::string& message, std::vector<DbSubError> errors) {
  for (DbSubError& e : errors) e.message = scrubber.Scrub(e.message);
  throw DbEngineError(scrubber.Scrub(message), std::move(errors));
}

void Raise(const std::string& message) { throw DbEngineError(base::MaskPasswords(message)); }

}  // namespace qbrl::db
