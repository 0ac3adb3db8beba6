// The registry stand-in: a file in the Windows registry-export syntax ("REGEDIT4" or
// "Windows Registry Editor Version 5.00"), whose path is the environment variable
// QZN_REGISTRY (default /etc/qzn/registry.reg). Read only.
#pragma once

#include <optional>
#include <string>

namespace qbrl::platform {

// The registry file in use: $QZN_REGISTRY, else /etc/qzn/registry.reg.
std::string RegistryFilePath();

// Key and value lookups in a registry file; key paths ("HKEY_LOCAL_MACHINE\Software\QZN")
// and value names are matched without regard to case. A missing file has no keys.
bool RegistryFileKeyExists(const std::string& file, const std::string& key);
std::optional<std::string> RegistryFileReadString(const std::string& file, const std::string& key,
                                                  const std::string& name);

}  // namespace qbrl::platform
