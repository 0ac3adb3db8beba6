#include "db/sqlite/name_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace qbrl::db {

NameLocks::~NameLocks() {
  while (!held_.empty()) Unlock(held_.begin()->first);
}

bool NameLocks::Lock(const std::string& path, int waitMs) {
  if (held_.count(path)) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot make the lock file " + path);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The file may have been removed by its last holder between open and flock: the lock
      // counts only on the file that is there under the name.
      struct stat mine {}, named {};
      if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
          mine.st_dev == named.st_dev) {
        held_[path] = fd;
        return true;
      }
      ::close(fd);
      continue;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) throw std::system_error(error, std::generic_category(), "cannot lock " + path);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void NameLocks::Unlock(const std::string& path) {
  const auto it = held_.find(path);
  if (it == held_.end()) return;
  // Removed while still locked, so that a waiter that opened it retries on a new file.
  ::unlink(path.c_str());
  ::close(it->second);
  held_.erase(it);
}

}  // namespace qbrl::db
