// The report service's log: one JSON line per event on standard error (for the journal),
// with its time (UTC) and every password masked.
#pragma once

#include <nlohmann/json.hpp>

namespace qbrl::host::service {

void LogLine(nlohmann::json line);

}  // namespace qbrl::host::service
