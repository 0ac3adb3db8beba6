/*
 * Caches the code page in the innermost RunSettingsScope of the calling thread; scopes form a
 * linked stack, so they must end in reverse order of their creation.
 */
#include "platform/run_settings.h"

#include "platform/platform.h"

namespace qbrl::platform {

namespace {
thread_local RunSettingsScope* current = nullptr;
}

RunSettingsScope::RunSettingsScope() : previous_(current) { current = this; }

RunSettingsScope::~RunSettingsScope() { current = previous_; }

int RunAnsiCodePage() {
  Platform& p = Platform::Current();
  RunSettingsScope* s = current;
  if (!s) return p.AnsiCodePage();
  if (s->platform_ != &p || s->ansiCodePage_ == 0) {
    s->ansiCodePage_ = p.AnsiCodePage();
    s->platform_ = &p;
  }
  return s->ansiCodePage_;
}

}  // namespace qbrl::platform
