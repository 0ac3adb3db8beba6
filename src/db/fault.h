// A test hook of the database layer: a process-wide fault injector that a test installs to
// make the k-th statement, row fetch or apply fail as a failing engine would, or to slow
// them down. Without one installed the layer pays one pointer test per operation.
#pragma once

#include <atomic>
#include <string>

namespace qbrl::db {

enum class FaultPoint {
  Statement,  // a statement run, prepared, or a transaction begun or committed
  Fetch,      // one row read from a result
  Apply,      // a batch of row changes written (cached updates applied, a row posted)
};

class FaultInjector {
 public:
  virtual ~FaultInjector() = default;
  // Called before the operation; what it throws (normally a DbEngineError) is the
  // operation's failure. `what` is the statement text, or the table written.
  virtual void Before(FaultPoint point, const std::string& what) = 0;
  // True once the injected failures stand for an engine that went away (the connection is
  // lost), not for one statement that failed.
  virtual bool ConnectionGone() const { return false; }
};

namespace detail {
extern std::atomic<FaultInjector*> faultInjector;
}

// Installs `injector` for the whole process; nullptr removes it. Only tests install one.
void InstallFaultInjector(FaultInjector* injector);

inline bool FaultsInstalled() { return detail::faultInjector.load(std::memory_order_relaxed) != nullptr; }

inline bool FaultSaysConnectionGone() {
  FaultInjector* f = detail::faultInjector.load(std::memory_order_acquire);
  return f != nullptr && f->ConnectionGone();
}

inline void FaultCheck(FaultPoint point, const std::string& what) {
  if (FaultInjector* f = detail::faultInjector.load(std::memory_order_acquire)) f->Before(point, what);
}

}  // namespace qbrl::db
