// The form's scratch folder: made with the form in the test program's own temporary folder,
// removed with the form whether or not it ran, and by a later run when its process was killed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

// A run that is killed leaves its form's scratch folder; the next run removes the folders
// whose process is gone, and leaves those of running processes and any folder that is no
// form's (no owner file beside it, or not empty).
TEST(FormFolder, FoldersOfProcessesThatAreGoneAreSwept) {
  auto& pf = platform::Platform::Current();
  const std::string base = pf.TempFolder();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TfrmBaseQR form;
    pf.WriteFile(base + "/killed-form", form.TempDir);
    _exit(0);  // as a kill: no destructor runs
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string killed = pf.ReadFile(base + "/killed-form");
  ASSERT_TRUE(pf.DirectoryExists(killed));
  const std::string notEmpty = base + "/12.00000001", noOwner = base + "/12.00000002";
  for (const std::string& dir : {notEmpty, noOwner}) ASSERT_TRUE(pf.ForceDirectories(dir));
  pf.WriteFile(notEmpty + "/kept", "x");
  pf.WriteFile(notEmpty + ".qbrl07", pf.ReadFile(killed + ".qbrl07"));
  TfrmBaseQR running;

  SweepScratchFolders();
  EXPECT_FALSE(pf.DirectoryExists(killed));
  EXPECT_FALSE(pf.FileExists(killed + ".qbrl07"));
  EXPECT_TRUE(pf.DirectoryExists(running.TempDir));
  EXPECT_TRUE(pf.DirectoryExists(notEmpty));
  EXPECT_TRUE(pf.DirectoryExists(noOwner));
  pf.RemoveFile(notEmpty + "/kept");
  for (const std::string& dir : {notEmpty, noOwner}) pf.RemoveDirectory(dir);
  pf.RemoveFile(notEmpty + ".qbrl07");
  pf.RemoveFile(base + "/killed-form");
}

}  // namespace
}  // namespace qbrl::framework
