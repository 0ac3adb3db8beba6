// Locks on names for the embedded engine, which has none of its own: one lock file per name
// beside the database file, locked with flock. The operating system gives a lock back when
// its process ends, however it ends; a lock file is removed by whoever unlocks it, so none
// stays behind but that of a process that died, until the name is locked again.
#pragma once

#include <map>
#include <string>

namespace qbrl::db {

class NameLocks {
 public:
  NameLocks() = default;
  ~NameLocks();
  NameLocks(const NameLocks&) = delete;
  NameLocks& operator=(const NameLocks&) = delete;

  // Locks the file `path`, waiting up to `waitMs` for another holder; false when the wait
  // ran out. Throws std::system_error when the file cannot be made.
  bool Lock(const std::string& path, int waitMs);
  // Gives the lock back and removes its file.
  void Unlock(const std::string& path);

 private:
  std::map<std::string, int> held_;  // path -> descriptor
};

}  // namespace qbrl::db
