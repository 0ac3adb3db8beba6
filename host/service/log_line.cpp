/*
 * Stamps a JSON object with the current UTC time and writes it, passwords masked, as one flushed
 * line on standard error.
 */
#include "host/service/log_line.h"

#include <cstdio>
#include <ctime>

#include "base/password_mask.h"

namespace qbrl::host::service {

void LogLine(nlohmann::json line) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  line["time"] = when;
  std::fprintf(stderr, "%s\n", base::MaskPasswords(line.dump()).c_str());
  std::fflush(stderr);
}

}  // namespace qbrl::host::service
