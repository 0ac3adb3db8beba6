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

namespace {

// Whether a sub-error of `e` has one of `states` (SQLSTATE prefixes) or, for the embedded
// engine's errors, which carry no SQLSTATE, one of `codes` as its primary result code.
bool HasCause(const std::exception& e, std::initializer_list<const char*> states, std::initializer_list<long> codes) {
  const auto* db = dynamic_cast<const DbEngineError*>(&e);
  if (db == nullptr) return false;
  static const std::string kState = "SQLSTATE ";
  for (const DbSubError& sub : db->Errors()) {
    if (sub.message.rfind(kState, 0) == 0) {
      for (const char* s : states)
        if (sub.message.compare(kState.size(), std::char_traits<char>::length(s), s) == 0) return true;
    } else if (std::find(codes.begin(), codes.end(), sub.code & 0xff) != codes.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace

// SQLSTATE 55P03 lock not available, 57014 a statement time-out, 40P01 a deadlock, HYT00 and
// HYT01 the ODBC time-outs; SQLite's BUSY (5) and LOCKED (6).
bool IsLockConflict(const std::exception& e) { return HasCause(e, {"55P03", "57014", "40P01", "HYT0"}, {5, 6}); }

// SQLSTATE class 53 (disk full, out of memory or other resources), 58030 an I/O error, 25006 a
// read-only transaction; SQLite's PERM (3), READONLY (8), IOERR (10), FULL (13), CANTOPEN (14).
bool IsWriteRefused(const std::exception& e) { return HasCause(e, {"53", "58030", "25006"}, {3, 8, 10, 13, 14}); }

// The sub-errors come by value, so the scrubbing changes this function's own list; they and the
// message are scrubbed before the throw.
void Raise(const Scrubber& scrubber, const std::string& message, std::vector<DbSubError> errors) {
  for (DbSubError& e : errors) e.message = scrubber.Scrub(e.message);
  throw DbEngineError(scrubber.Scrub(message), std::move(errors));
}

void Raise(const std::string& message) { throw DbEngineError(base::MaskPasswords(message)); }

}  // namespace qbrl::db
