// The system code page is read once per run: within a run scope a registry change is not
// seen (the value cannot change during a run), the next run sees it, and without a scope
// every ask reads the registry file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/platform.h"
#include "platform/run_settings.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::platform;

namespace {

// Points QZN_REGISTRY at a registry file of its own while it lives.
class RegistryFile {
 public:
  RegistryFile() : path_(test::MakeTempDir("runsettings") + "/registry.reg") {
    if (const char* p = std::getenv("QZN_REGISTRY")) previous_ = p, had_ = true;
    ::setenv("QZN_REGISTRY", path_.c_str(), 1);
  }
  ~RegistryFile() {
    if (had_) ::setenv("QZN_REGISTRY", previous_.c_str(), 1);
    else ::unsetenv("QZN_REGISTRY");
  }
  void SetCodePage(const std::string& acp) {
    Platform::Current().WriteFile(path_, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\n"
                                         "\"ACP\"=\"" + acp + "\"\n; " + std::string(acp.size() * 7, '-') + "\n");
  }

 private:
  std::string path_, previous_;
  bool had_ = false;
};

class FixedCodePage : public Platform {
 public:
  explicit FixedCodePage(int cp) : cp_(cp) {}
  int AnsiCodePage() override {
    ++asked;
    return cp_;
  }
  int asked = 0;

 private:
  int cp_;
};

}  // namespace

TEST(RunSettings, TheCodePageIsReadOncePerRunScope) {
  RegistryFile registry;
  registry.SetCodePage("936");
  EXPECT_EQ(CodePageByteLength("a中"), 3u);
  {
    const RunSettingsScope run;
    EXPECT_EQ(CodePageByteLength("a中"), 3u);
    registry.SetCodePage("437");
    EXPECT_EQ(CodePageByteLength("a中"), 3u);  // the run keeps what it read first
  }
  EXPECT_EQ(CodePageByteLength("a中"), 2u);  // outside a run: read afresh
  {
    const RunSettingsScope next;
    EXPECT_EQ(CodePageByteLength("a中"), 2u);  // the next run sees the change
    registry.SetCodePage("950");
    EXPECT_EQ(RunAnsiCodePage(), 437);
  }
  EXPECT_EQ(RunAnsiCodePage(), 950);
}

TEST(RunSettings, APlatformInstalledDuringARunIsAskedOnce) {
  FixedCodePage fixed(437);
  const RunSettingsScope run;
  {
    const ScopedPlatform use(fixed);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CodePageByteLength("中文"), 2u);
    EXPECT_EQ(fixed.asked, 1);
  }
  FixedCodePage other(936);
  const ScopedPlatform use(other);
  EXPECT_EQ(CodePageByteLength("中文"), 4u);
  EXPECT_EQ(other.asked, 1);
}
