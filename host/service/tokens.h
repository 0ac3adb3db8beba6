// The callers of the report service: tokens per user, kept only as slow hashes (libsodium's
// crypto_pwhash_str, Argon2id) in a file of the service's own, one "USER TOKENID HASH" line
// each. A token is "qbrl07_" + TOKENID (16 hex digits) + "_" + SECRET (43 base64url
// characters): the id finds the line, the hash checks the secret. The file is written
// whole into a new file that is renamed over the old one, mode 0600. Add and Revoke read the
// file again first, holding the lock file PATH.lock, so that two programs changing it at
// once (qbrl07 token and the service) never lose each other's tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qbrl::host::service {

// A user id as tokens and the service's settings take it: 1 to 64 ASCII letters, digits,
// "_", "-" and ".".
bool IsUserName(const std::string& user);

class TokenStore {
 public:
  // Reads `path` (a missing file: no tokens). Throws std::runtime_error when it cannot be read
  // or a line is malformed (naming the line number).
  explicit TokenStore(std::string path);

  // A new token for `user` (a plain user id: letters, digits, _ - .; another throws
  // std::invalid_argument), saved at once; the user's other tokens stay. Returns the token,
  // the only time it exists in the clear. Throws std::runtime_error when the file cannot be
  // read or written (then nothing changed).
  std::string Add(const std::string& user);
  // Removes every token of `user`, saved at once; the number removed.
  int Revoke(const std::string& user);
  // The users that hold tokens, sorted, with how many each.
  std::vector<std::pair<std::string, int>> Users() const;
  // Reads the file again (the service does on SIGHUP); a token revoked there stops working.
  // A file that cannot be read or is malformed throws and leaves the tokens as they were.
  void Reload();

  // The user a token belongs to, or nothing. A malformed token or unknown id costs as much as
  // a wrong secret (one hash check), so timing tells nothing; a token checked once is
  // remembered (by a keyed fast hash, never the token itself) until the next Reload.
  std::optional<std::string> UserOf(const std::string& token) const;

 private:
  struct Entry {
    std::string user, id, hash;
  };
  // Reads the file into entries_ and forgets the checked tokens (mutex_ held).
  void Load();
  // Writes `entries` as the whole file (mutex_ and the lock file held).
  void Save(const std::vector<Entry>& entries) const;
  std::string path_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  mutable std::unordered_map<std::string, std::string> checked_;  // keyed hash -> user
  // Counts the changes of entries_: a check that ran without the mutex remembers its token
  // only when no change came in between.
  std::uint64_t generation_ = 0;
  unsigned char cacheKey_[32];
};

}  // namespace qbrl::host::service
