// The exit status of qbrl07 run and qbrl07 job tells the outcomes apart.
#include <gtest/gtest.h>

#include "host/host_run.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {


// Builds request files that differ in one respect each, runs them through the host and compares
// exit statuses: 0 for success, 1 for a failure, 2 for an exception, 3 for no data. Request writes
// the JSON array into the installation's folder and returns its path, which Run hands to the
// module of the edition under test. The last test stands apart: it needs no installation and
// checks that the job command turns down an edition 7.0 module.
class RunExitStatus : public ::testing::Test {
 protected:
  void SetUp() override { inst_ = std::make_unique<Installation>(Engine::Sqlite); }
  // A request file: parameters 0 to 4, the conditions on parent items `parents`, then the rest.
  std::string Request(const std::string& name, const std::string& user, const std::string& parents, bool complete = true) {
    // parents is pasted in as JSON, not quoted as a string, so it must be a complete JSON value.
    // Edition 9.0 has two more values at the end of the conditions.
    const std::string conditions =
        Edition() == 70 ? "[\"\", \"0\", \"\", " + parents + ", \"\", \"\", \"\", \"N\", \"N\", \"N\","
                        : "[\"\", \"0\", \"\", " + parents + ", \"\", \"\", \"\", \"N\", \"N\", \"N\", \"0\", \"1\",";
    // With complete false the array closes after the first 0, leaving out the last five values.
    // The text is still valid JSON, so the fault is a request that is too short, not one that
    // cannot be parsed.
    const std::string text = "[\"J0001\", \"\", \"C01\", \"" + user + "\", \"COMP01\", " + conditions +
                             " [0], [\"\", false, \"\", \"\", \"\", \"\"], [\"\", false, \"\", \"\", \"\", \"\"], 0, \"20261218\"]," +
                             (complete ? " 0, \"R\", \"01\", 3, 0, \"950\"]" : " 0]");
    const std::string path = inst_->Folder() + "/" + name + ".json";
    platform::Platform::Current().WriteFile(path, text);
    return path;
  }
  HostResult Run(const std::string& request) { return RunHost({"run", "--module", ModuleOfEdition(), request}); }
  std::unique_ptr<Installation> inst_;
};

TEST_F(RunExitStatus, SuccessFailureExceptionAndNoDataEachHaveTheirOwn) {
  const struct {
    const char* name;
    std::string user, parents;
    bool complete;
    int status;
  } cases[] = {
      {"success", "ADMIN", R"({"range": ["FAN-100", "FAN-100"]})", true, 0},
      {"nodata", "ADMIN", R"({"range": ["NO-SUCH-ITEM", "NO-SUCH-ITEM"]})", true, 3},
      {"failure", "", R"({"range": ["FAN-100", "FAN-100"]})", true, 1},
      {"exception", "ADMIN", R"({"range": ["FAN-100", "FAN-100"]})", false, 2},
  };
  // The failure case differs from success only by its empty user, the exception case only by its
  // shortened request, and nodata only by the item asked for.
  for (const auto& c : cases) {
    const HostResult r = Run(Request(c.name, c.user, c.parents, c.complete));
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
  }
}

// The message texts change with the code page; the status must not change with them.
TEST_F(RunExitStatus, NoDataInAnEnglishInstallationIsStatus3Too) {
  inst_->SetServerSetting("CodePage", "UICodePage", "437");
  const HostResult r = Run(Request("nodata", "ADMIN", R"({"range": ["NO-SUCH-ITEM", "NO-SUCH-ITEM"]})"));
  EXPECT_EQ(r.status, 3) << r.out << r.err;
}

TEST(JobCommandEdition, AnEdition70ModuleIsRefused) {
  const std::string dir = MakeTempDir("job70");
  platform::Platform::Current().WriteFile(dir + "/req.json", R"(["J1", "", "C01", "ADMIN", "COMP01", [], 0, "R", "01"])");
  const std::string copy = dir + "/renamed-module.so";  // the edition is the library's own name
  // The same library under a name that says nothing of the edition, so a check of the file name
  // alone would miss it.
  platform::Platform::Current().WriteFile(copy, platform::Platform::Current().ReadFile(BinaryDir() + "/libqbrl07s70.so"));
  for (const std::string& module : {BinaryDir() + "/libqbrl07s70.so", copy}) {
    const HostResult r = RunHost({"job", "--module", module, dir + "/req.json"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find("is an edition 7.0 module; that edition has no job-server runs"), std::string::npos) << r.err;
    // No result may be printed, which shows the refusal comes in place of a run's outcome.
    EXPECT_EQ(r.out.find("ResultCode"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace qbrl::test::host
