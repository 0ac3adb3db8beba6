// Settings that cannot change while a report runs, read once per run instead of once per
// value: the system code page decides the byte count of every text written or bound, and
// reading it means a look into the registry file.
//
// While a RunSettingsScope lives on a thread, the first ask reads the setting from the
// platform in use and later asks on that thread get the same answer; a platform installed
// meanwhile is asked afresh. Without a scope every ask goes to the platform, so a registry
// changed between two runs is always seen by the next one.
#pragma once

namespace qbrl::platform {

class Platform;

class RunSettingsScope {
 public:
  RunSettingsScope();
  ~RunSettingsScope();
  RunSettingsScope(const RunSettingsScope&) = delete;
  RunSettingsScope& operator=(const RunSettingsScope&) = delete;

 private:
  friend int RunAnsiCodePage();
  RunSettingsScope* previous_;
  Platform* platform_ = nullptr;  // the platform that gave the answers below
  int ansiCodePage_ = 0;          // 0: not read yet
};

// Platform::Current().AnsiCodePage(), once per run scope.
int RunAnsiCodePage();

}  // namespace qbrl::platform
