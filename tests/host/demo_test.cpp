// scripts/demo, the README's first command: it builds everything the sample installs, shows
// its build progress, and what the README describes next works.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <filesystem>

#include "host/host_run.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/scoped_env.h"

namespace qbrl::test::host {
namespace {

namespace fs = std::filesystem;

// Runs the demo script through the shell into a temporary folder, then uses the installation it
// leaves there. The script's log is searched for build progress and for the report it shows. After
// that two requests are generated, saved and run: one must leave an HTML page, the other a CSV
// file from the viewer. The later steps depend on the installation, so a failing script ends the
// test at once.
TEST(Demo, BuildsEveryPlugInAndTheReadmesNextStepsWork) {
  if (Edition() == 70) GTEST_SKIP() << "the demo runs once, in the edition 9.0 test program";
  const std::string base = MakeTempDir("demo");
  const std::string log = base + "/demo.log", inst = base + "/inst";
  const std::string command = "cd '" + SourceDir() + "' && BUILD_DIR='" + BinaryDir() + "' JOBS=2 DEMO_DIR='" + inst +
                              "' bash scripts/demo > '" + log + "' 2>&1";
  const int rc = std::system(command.c_str());
  // The log holds both output streams. The target names are searched with their line end, since
  // "Built target qbrl07" alone would also match the line for qbrl07s.
  const std::string out = platform::Platform::Current().ReadFile(log);
  ASSERT_EQ(rc, 0) << out;
  // The build's progress, for every target the sample installation needs.
  for (const char* target : {"qbrl07", "qbrl07s", "qbrl07s70", "Qzlanguage", "HtmlGenerator", "ReportQuery",
                             "BackendServices"})
    EXPECT_NE(out.find(std::string("Built target ") + target + "\n"), std::string::npos) << target << "\n" << out;
  EXPECT_EQ(out.find("plug-in not installed"), std::string::npos) << out;
  EXPECT_NE(out.find("== qbrl07 show qbrl07demo1a"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(inst + "/server/S_Qzbin/libReportQuery.so"));

  // The README's next steps: the HTML page and the query-report viewer.
  std::optional<ScopedEnv> registry(std::in_place, "QZN_REGISTRY", inst + "/registry.reg");
  // The request command prints the request on standard output, and that text becomes the file run
  // below. Job id DEMO2 comes back in lower case in the page's name, qbrl07demo2a.html.
  HostResult r = RunHost({"request", "--job-id", "DEMO2", "--output-flags", "2", "--suppliers", "Y"});
  platform::Platform::Current().WriteFile(base + "/html.json", r.out);
  r = RunHost({"request", "--job-id", "DEMO3", "--query-mode", "1"});
  platform::Platform::Current().WriteFile(base + "/viewer.json", r.out);
  r = RunHost({"run", base + "/html.json"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(inst + "/html/qbrl07demo2a.html")) << r.out;
  {
    // Set for this one run only; r is declared outside the block, so its result can still be
    // checked afterwards.
    ScopedEnv output("QBRL07_QUERY_OUTPUT", base + "/viewer.csv");
    r = RunHost({"run", base + "/viewer.json"});
  }
  registry.reset();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(base + "/viewer.csv")) << r.out;
  EXPECT_EQ((r.out + r.err).find("cannot open shared object file"), std::string::npos) << r.out << r.err;
  fs::remove_all(base);
}

}  // namespace
}  // namespace qbrl::test::host
