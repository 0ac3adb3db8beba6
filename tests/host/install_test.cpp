// cmake --install puts the host, both modules, the plug-ins and the sample data under a
// prefix; the installed qbrl07 finds them relative to itself, also after the prefix moved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/host_run.h"
#include "support/test_support.h"
#include "support/scoped_env.h"

namespace qbrl::test::host {
namespace {

namespace fs = std::filesystem;

// Every test gets a full installation of its own, so a test may delete files under the prefix
// without disturbing the others.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = MakeTempDir("install");
    // The single quotes keep paths with spaces whole in the shell that std::system starts. The log
    // lies in the temporary folder and goes with it in TearDown.
    const std::string command = std::string(QBRL07_CMAKE_COMMAND) + " --install '" + BinaryDir() + "' --prefix '" + base_ +
                                "/first' > '" + base_ + "/install.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Moved after installing: nothing may depend on the prefix or on the source folder.
    fs::rename(base_ + "/first", base_ + "/prefix");
    program_ = base_ + "/prefix/bin/qbrl07";
  }
  void TearDown() override { fs::remove_all(base_); }
  // Runs the installed copy rather than the build folder's, with the temporary folder as working
  // folder, so that relative paths do not lead into the build tree.
  HostResult Run(const std::vector<std::string>& args) { return RunHost(HostCall{args, base_, "", program_}); }
  std::string base_, program_;
};

TEST_F(Installed, PutsEverythingSampleAndRunNeedUnderThePrefix) {
  // EXPECT rather than ASSERT, so that one run names all the files that are missing.
  for (const char* file : {"bin/qbrl07", "lib/qbrl07/qbrl07", "lib/qbrl07/libqbrl07s.so", "lib/qbrl07/libqbrl07s70.so",
                           "lib/qbrl07/libQzlanguage.so", "lib/qbrl07/libHtmlGenerator.so", "lib/qbrl07/libReportQuery.so",
                           "lib/qbrl07/libReportQuery70.so", "lib/qbrl07/libBackendServices.so",
                           "share/qbrl07/sample/server/MarovanS.ini", "share/qbrl07/sample/sql/company.sql"})
    EXPECT_TRUE(fs::exists(base_ + "/prefix/" + file)) << file;
}

TEST_F(Installed, SampleAndRunWorkFromTheMovedPrefix) {
  const std::string inst = base_ + "/inst";
  HostResult r = Run({"sample", inst});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // every plug-in was found
  EXPECT_TRUE(fs::exists(inst + "/server/S_Qzbin/libReportQuery.so"));
  EXPECT_TRUE(fs::exists(inst + "/data/comp01.db"));

  // The request is made by the installed program too: its standard output is saved as a file and
  // handed to the run below.
  r = Run({"request", "--parent", "FAN-100", "--suppliers", "Y", "--output-flags", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string request = base_ + "/req.json";
  FILE* f = std::fopen(request.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(r.out.c_str(), f);
  std::fclose(f);
  const std::string registry = inst + "/registry.reg";
  {
    // The child inherits this process's environment through fork and execv, so it sees the
    // variable. The inner block ends the setting's scope with this one run.
    ScopedEnv registryFile("QZN_REGISTRY", registry);
    r = Run({"run", request});
  }
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The line break directly after each label makes this match only when both code and message are
  // empty.
  EXPECT_NE(r.out.find("ResultCode: \nResultMessage: \n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(inst + "/html/qbrl07j0001a.html"));  // the HTML generator beside the module ran
}

// A missing plug-in is a warning and not a failure: sample still ends with 0 and reports each one
// on standard error. The two removed files produce differently worded messages, so both wordings
// are checked.
TEST_F(Installed, SampleReportsAPlugInItCannotInstall) {
  fs::remove(base_ + "/prefix/lib/qbrl07/libHtmlGenerator.so");
  fs::remove(base_ + "/prefix/lib/qbrl07/libReportQuery.so");
  const HostResult r = Run({"sample", base_ + "/inst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("plug-in not installed: " + base_ + "/prefix/lib/qbrl07/libHtmlGenerator.so is missing"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("plug-in not installed: the query-report viewer libReportQuery.so"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qbrl::test::host
