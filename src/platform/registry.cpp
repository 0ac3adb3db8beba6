// Placeholder: the registry file reader.
#include "platform/registry.h"

#include <cstdlib>

namespace qbrl::platform {

std::string RegistryFilePath() {
  const char* p = std::getenv("QZN_REGISTRY");
  return p && *p ? p : "/etc/qzn/registry.reg";
}

bool RegistryFileKeyExists(const std::string&, const std::string&) { return false; }

std::optional<std::string> RegistryFileReadString(const std::string&, const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace qbrl::platform
