/*
 * Makes, revokes and checks bearer tokens against a text file of slow hashes, with a copy of its
 * entries in memory. Adding and revoking take the mutex, then the lock file, read the file afresh,
 * build a changed list beside the current one, and adopt it only once it is on disk. A check first
 * looks for the token in a cache under a keyed fast hash; on a miss it copies the entry's hash
 * under the mutex and runs the slow verification without it. Loading empties that cache and raises
 * a generation number, which ties a finished check to the entries it started from.
 */
#include "host/service/tokens.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>

namespace qbrl::host::service {

namespace {

constexpr std::string_view kPrefix = "qbrl07_";
constexpr size_t kIdBytes = 8, kIdLength = 2 * kIdBytes;
// 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters, the last one only
// partly used.
constexpr size_t kSecretBytes = 32, kSecretLength = 43;  // base64url without padding
// 7 + 16 + 1 + 43 = 67 characters; UserOf relies on this exact length for its fixed offsets.
constexpr size_t kTokenLength = kPrefix.size() + kIdLength + 1 + kSecretLength;
constexpr size_t kMaxUserName = 64;

void StartSodium() {
  // The static runs sodium_init once, even when several threads arrive together. It returns 1 when
  // the library was already started, so only a negative result is a failure.
  static const int started = sodium_init();
  if (started < 0) throw std::runtime_error("libsodium cannot start");
}

// Reads errno, so it has to be called before any cleanup such as close, which may overwrite the
// value.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool IsHexId(std::string_view id) {
  return id.size() == kIdLength &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsSecret(std::string_view s) {
  return s.size() == kSecretLength && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

// A new random secret as base64url text.
std::string NewSecret() {
  unsigned char bytes[kSecretBytes];
  randombytes_buf(bytes, sizeof bytes);
  // The macro's length includes the terminating null, so the buffer holds 44 bytes and can be read
  // as a C string below.
  char text[sodium_base64_ENCODED_LEN(kSecretBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string secret(text);
  // Only the local buffers are wiped here; the returned string is the caller's to wipe.
  sodium_memzero(bytes, sizeof bytes);
  sodium_memzero(text, sizeof text);
  return secret;
}

// The result carries its own random salt and cost settings: hashing one secret twice gives two
// different strings, and verifying needs nothing but the string.
std::string SlowHash(const std::string& secret) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("cannot hash a new token (out of memory)");
  return hash;
}

// The hash a malformed token or an unknown id is checked against, so that refusing it costs
// what refusing a wrong secret does. Its secret is thrown away: nothing matches it.
const std::string& DummyHash() {
  static const std::string hash = [] {
    std::string secret = NewSecret();
    std::string h = SlowHash(secret);
    sodium_memzero(secret.data(), secret.size());
    return h;
  }();
  return hash;
}

// Holds an exclusive lock on PATH.lock while the object lives.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    // The lock sits on a file of its own because Save replaces the tokens file by rename: a lock
    // on that file would stay with the old one, while the next program locked the new one.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw std::runtime_error(SystemError("cannot open the lock file " + path));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const std::string message = SystemError("cannot lock " + path);
      ::close(fd_);
      throw std::runtime_error(message);
    }
  }
  // Closing the only descriptor releases the lock; the lock file itself stays on disk for the next
  // holder.
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The whole file; nullopt when it does not exist.
std::optional<std::string> ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as having no tokens. Any other failure throws, so an unreadable
    // file is not taken for an empty one.
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error(SystemError("cannot read the tokens file " + path));
  }
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string message = SystemError("cannot read the tokens file " + path);
      ::close(fd);
      throw std::runtime_error(message);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// One write may take fewer bytes than asked: of 10000 bytes with 4096 taken, the next call starts
// at offset 4096 with 5904 left. On failure the descriptor stays open for the caller to close.
void WriteAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(SystemError("cannot write " + path));
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// The allowed set has no white space and no #, so a name is always a single field of a line and
// cannot turn the line into a comment.
bool IsUserName(const std::string& user) {
  return !user.empty() && user.size() <= kMaxUserName && std::all_of(user.begin(), user.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

TokenStore::TokenStore(std::string path) : path_(std::move(path)) {
  // Has to come first: the random key and the dummy hash below both need the library started.
  StartSodium();
  randombytes_buf(cacheKey_, sizeof cacheKey_);
  DummyHash();  // made now, so that the first refusal costs no more than any other
  std::lock_guard<std::mutex> lock(mutex_);
  Load();
}

void TokenStore::Load() {
  const std::optional<std::string> text = ReadWhole(path_);
  // Lines are gathered in a local list, so a bad line throws before any member has changed.
  std::vector<Entry> entries;
  std::map<std::string, int> lineOfId;
  if (text) {
    int number = 0;
    size_t start = 0;
    while (start < text->size()) {
      size_t end = text->find('\n', start);
      // A last line without a newline ends at the end of the text; start then moves past the size
      // and the loop stops.
      if (end == std::string::npos) end = text->size();
      const std::string_view line(text->data() + start, end - start);
      start = end + 1;
      // Blank and comment lines count too, so the number in a message matches what an editor
      // shows.
      ++number;
      // No part of a line is ever quoted in a message: a hash, or a token pasted by mistake,
      // stays in the file.
      auto bad = [&](const std::string& what) {
        return std::runtime_error("tokens file " + path_ + " line " + std::to_string(number) + ": " + what);
      };
      std::vector<std::string_view> fields;
      // Splits at runs of white space; a carriage return is white space as well, so lines ending
      // in CR LF parse the same.
      size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        if (j > i) fields.push_back(line.substr(i, j - i));
        i = j;
      }
      if (fields.empty() || fields[0].front() == '#') continue;
      if (fields.size() != 3) throw bad("expected USER TOKENID HASH");
      Entry e{std::string(fields[0]), std::string(fields[1]), std::string(fields[2])};
      if (!IsUserName(e.user)) throw bad("the user is not a user id (letters, digits, _ - .)");
      if (!IsHexId(e.id)) throw bad("the token id is not 16 lower-case hex digits");
      // STRBYTES counts the terminating null, hence a hash of exactly that size is already too
      // long.
      if (e.hash.rfind("$argon2", 0) != 0 || e.hash.size() >= crypto_pwhash_STRBYTES)
        throw bad("the hash is not an Argon2 hash of qbrl07 token");
      if (auto [it, fresh] = lineOfId.emplace(e.id, number); !fresh)
        throw bad("the token id of line " + std::to_string(it->second) + " again");
      entries.push_back(std::move(e));
    }
  }
  entries_ = std::move(entries);
  checked_.clear();
  // Tells a check that is under way in UserOf that the entry it copied may be out of date.
  ++generation_;
}

void TokenStore::Reload() {
  std::lock_guard<std::mutex> lock(mutex_);
  Load();
}

void TokenStore::Save(const std::vector<Entry>& entries) const {
  std::string text =
      "# The report service's tokens (qbrl07 token add|revoke|list): USER TOKENID HASH, a slow hash\n"
      "# of each token's secret. Written whole by qbrl07 token; keep it readable by the service only.\n";
  for (const Entry& e : entries) text += e.user + ' ' + e.id + ' ' + e.hash + '\n';
  // The temporary file lies beside the target, so the rename stays within one file system and
  // readers see either the old file or the new one whole. The process id keeps two programs' names
  // apart.
  const std::string temp = path_ + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error(SystemError("cannot write " + temp));
  try {
    // An old file of that name keeps its mode through O_TRUNC.
    if (::fchmod(fd, 0600) != 0) throw std::runtime_error(SystemError("cannot set the mode of " + temp));
    WriteAll(fd, text, temp);
    // The contents must reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete file.
    if (::fsync(fd) != 0) throw std::runtime_error(SystemError("cannot write " + temp));
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // When close reports an error the rename is not tried, so the old file stays in place.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path_.c_str()) != 0) {
    const std::string message = SystemError("cannot replace " + path_);
    ::unlink(temp.c_str());
    throw std::runtime_error(message);
  }
  // The rename itself lasts once the folder is synced.
  std::string folder = std::filesystem::path(path_).parent_path().string();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string TokenStore::Add(const std::string& user) {
  // Not quoted back: a token pasted in the wrong place stays out of the message.
  if (!IsUserName(user)) throw std::invalid_argument("a user id takes 1 to 64 letters, digits, _ - and .");
  std::lock_guard<std::mutex> lock(mutex_);
  FileLock fileLock(path_ + ".lock");
  Load();
  std::string id;
  do {
    unsigned char bytes[kIdBytes];
    randombytes_buf(bytes, sizeof bytes);
    char hex[kIdLength + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    id = hex;
  } while (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; }));
  std::string secret = NewSecret();
  // Works on a copy: if hashing or saving throws, entries_ still matches what was read from the
  // file.
  std::vector<Entry> entries = entries_;
  entries.push_back({user, id, SlowHash(secret)});
  Save(entries);
  entries_ = std::move(entries);
  std::string token = std::string(kPrefix) + id + "_" + secret;
  sodium_memzero(secret.data(), secret.size());
  return token;
}

int TokenStore::Revoke(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  FileLock fileLock(path_ + ".lock");
  Load();
  std::vector<Entry> entries;
  for (const Entry& e : entries_)
    if (e.user != user) entries.push_back(e);
  const int removed = static_cast<int>(entries_.size() - entries.size());
  // Nothing matched, so the file is not rewritten.
  if (removed == 0) return 0;
  // Load forgot the checked tokens and counted a change: no check under way remembers a
  // token revoked here.
  Save(entries);
  entries_ = std::move(entries);
  return removed;
}

std::vector<std::pair<std::string, int>> TokenStore::Users() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, int> counts;
  for (const Entry& e : entries_) ++counts[e.user];
  return {counts.begin(), counts.end()};
}

std::optional<std::string> TokenStore::UserOf(const std::string& token) const {
  unsigned char key[crypto_generichash_BYTES];
  crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char*>(token.data()), token.size(), cacheKey_,
                     sizeof cacheKey_);
  const std::string cacheKey(reinterpret_cast<const char*>(key), sizeof key);

  const std::string_view t(token);
  // The length is tested first, which keeps the offsets after it in range: prefix at 0 to 6, id at
  // 7 to 22, the second underscore at 23, secret at 24 to 66.
  const bool wellFormed = t.size() == kTokenLength && t.substr(0, kPrefix.size()) == kPrefix &&
                          IsHexId(t.substr(kPrefix.size(), kIdLength)) && t[kPrefix.size() + kIdLength] == '_' &&
                          IsSecret(t.substr(kTokenLength - kSecretLength));
  const std::string_view id = wellFormed ? t.substr(kPrefix.size(), kIdLength) : std::string_view();
  std::string hash, user;
  bool known = false;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = checked_.find(cacheKey); it != checked_.end()) return it->second;
    // Every entry is looked at, so that where an id stands in the file takes no time to tell.
    for (const Entry& e : entries_)
      if (wellFormed && sodium_memcmp(e.id.data(), id.data(), kIdLength) == 0) {
        hash = e.hash;
        user = e.user;
        known = true;
      }
    // Taken under the same lock as the hash, so the number belongs to exactly those entries.
    generation = generation_;
  }
  // The slow check runs without the mutex: other requests are checked meanwhile.
  const std::string_view checked = wellFormed ? t.substr(kTokenLength - kSecretLength) : t.substr(0, kTokenLength);
  // Uses the local copy of the hash, since entries_ may be replaced while this runs.
  const bool match = crypto_pwhash_str_verify(known ? hash.c_str() : DummyHash().c_str(), checked.data(),
                                              checked.size()) == 0;
  if (!known || !match) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  // If a reload moved the generation from 4 to 5 during the check, the result is returned but not
  // cached, and the next request is checked against the new entries.
  if (generation == generation_) checked_.emplace(cacheKey, user);
  return user;
}

}  // namespace qbrl::host::service
