// The platform of tests that replace a few services: each one set here answers as set, every
// other one is the default platform's. Installed with platform::ScopedPlatform.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace qbrl::test {

class FakePlatform : public platform::Platform {
 public:
  // The registry read from this stand-in file by the real reader (empty: the default one).
  std::string registryFile;
  // When set, HKEY_CLASSES_ROOT\<ProgID> keys are answered from here alone: their "Library"
  // values by ProgID.
  std::optional<std::map<std::string, std::string>> classLibraries;
  std::optional<int> acp;
  std::optional<std::string> user, temp, host;
  std::optional<DateValue> now;
  // Environment variables answered here; nullopt: unset.
  std::map<std::string, std::optional<std::string>> env;
  // Appends to paths starting with this fail; with recordOnly appends are recorded in
  // `appended` and not written (and folders not made).
  std::string unwritable;
  bool recordOnly = false;
  std::vector<std::pair<std::string, std::string>> appended;

  bool RegistryKeyExists(const std::string& key) override;
  std::optional<std::string> RegistryReadString(const std::string& key, const std::string& name) override;
  int AnsiCodePage() override { return acp ? *acp : Platform::AnsiCodePage(); }
  std::string UserName() override { return user ? *user : Platform::UserName(); }
  std::string TempFolder() override { return temp ? *temp : Platform::TempFolder(); }
  std::string ComputerName() override { return host ? *host : Platform::ComputerName(); }
  DateValue Now() override { return now ? *now : Platform::Now(); }
  std::optional<std::string> GetEnv(const std::string& name) override;
  bool ForceDirectories(const std::string& path) override;
  bool CreateNewDirectory(const std::string& path) override;
  void AppendToFile(const std::string& path, const std::string& text) override;
};

}  // namespace qbrl::test
