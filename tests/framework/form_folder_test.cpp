// The form's scratch folder: made with the form in the test program's own temporary folder,
// removed with the form whether or not it ran.
#include <gtest/gtest.h>

#include "framework/base_form.h"
#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

namespace qbrl::framework {
namespace {

TEST(FormFolder, RemovedWithTheFormAlsoWithoutARun) {
  auto& pf = platform::Platform::Current();
  std::string dir;
  {
    TfrmBaseQR form;
    dir = form.TempDir;
    EXPECT_TRUE(pf.DirectoryExists(dir)) << dir;
    // Tests keep the system temporary folder clean: the program's own folder stands in.
    EXPECT_EQ(dir.rfind(test::TestTempFolder() + "/", 0), 0u) << dir;
  }
  EXPECT_FALSE(pf.DirectoryExists(dir)) << dir;
}

// Forms made at one instant of the clock (a host running two reports at once) each get a folder
// of their own, and the first to go leaves the other's in place.
TEST(FormFolder, FormsMadeAtOneInstantDoNotShareTheirFolder) {
  test::FakePlatform fake;
  fake.now = EncodeDate(2026, 12, 18);
  fake.now->serial += 0.5;
  platform::ScopedPlatform scoped(fake);
  std::string second;
  {
    auto first = std::make_unique<TfrmBaseQR>();
    TfrmBaseQR other;
    second = other.TempDir;
    EXPECT_EQ(first->TempDir, test::TestTempFolder() + "/46374.50000000");
    EXPECT_EQ(second, test::TestTempFolder() + "/46374.50000001");
    first.reset();
    EXPECT_TRUE(fake.DirectoryExists(second)) << second;
  }
  EXPECT_FALSE(fake.DirectoryExists(second)) << second;
}

}  // namespace
}  // namespace qbrl::framework
