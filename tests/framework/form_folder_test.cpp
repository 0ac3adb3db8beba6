// The form's scratch folder: made with the form in the test program's own temporary folder,
// removed with the form whether or not it ran.
#include <gtest/gtest.h>

#include "framework/base_form.h"
#include "platform/platform.h"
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

}  // namespace
}  // namespace qbrl::framework
