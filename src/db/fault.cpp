/*
 * Holds the process-wide injector pointer, null until one is installed, and replaces it
 * atomically.
 */
#include "db/fault.h"

namespace qbrl::db {

namespace detail {
std::atomic<FaultInjector*> faultInjector{nullptr};
}

void InstallFaultInjector(FaultInjector* injector) { detail::faultInjector.store(injector, std::memory_order_release); }

}  // namespace qbrl::db
