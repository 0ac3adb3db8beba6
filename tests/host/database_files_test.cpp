// qbrl07 run on the embedded engine's files: a report database the program may only read is
// named as such, and a company database that is not there is named and never created.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "host/host_run.h"
#include "host/sample_install.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

HostResult RunRequest(const std::string& request) {
  HostCall call{{"run", "--module", ModuleOfEdition(), request}, "", "", ""};
  call.heldToFilePermissions = true;
  return RunHost(call);
}

TEST(DatabaseFiles, AReadOnlyReportDatabaseIsNamedNotTakenForAnExistingReport) {
  Installation inst(Engine::Sqlite);
  const std::string request = WriteBomRequest(inst.Folder() + "/request.json");
  ASSERT_EQ(RunRequest(request).status, 0);
  const std::vector<std::string> before = inst.ReportKeys("qbrl07j0001");
  ASSERT_FALSE(before.empty());
  const std::string file = inst.Folder() + "/data/report.db";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

  const HostResult r = RunRequest(request);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("the database file " + file + " is read-only"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("无法生成报表档"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("报表资料已存在"), std::string::npos) << r.out;
  // The kept file's lines are not counted as this run's.
  EXPECT_NE(r.out.find("Lines written: none counted, the run failed (report file qbrl07j0001 holds "), std::string::npos)
      << r.out;
  // The report that was there stays readable, and qbrl07 show still reads it.
  EXPECT_EQ(inst.ReportKeys("qbrl07j0001"), before);
  HostCall show{{"show", "--format", "csv", "qbrl07j0001"}, "", "", ""};
  show.heldToFilePermissions = true;
  const HostResult shown = RunHost(show);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("FAN-100"), std::string::npos) << shown.out.substr(0, 500);
  ::chmod(file.c_str(), 0644);
}

TEST(DatabaseFiles, AnUnknownCompanyDatabaseIsNamedAndNeverCreated) {
  Installation inst(Engine::Sqlite);
  const std::string request = WriteBomRequest(inst.Folder() + "/request.json");
  std::string text = qbrl::host::ReadTextFile(request);
  const size_t at = text.find("\"COMP01\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 8, "\"NOSUCHDB\"");
  platform::Platform::Current().WriteFile(request, text);
  std::vector<std::string> before = FolderEntries(inst.Folder() + "/data");
  std::erase(before, "report.db");

  const HostResult r = RunRequest(request);
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Database 'nosuchdb' does not exist"), std::string::npos) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("(no file " + inst.Folder() + "/data/nosuchdb.db)"), std::string::npos) << r.out << r.err;
  std::vector<std::string> after = FolderEntries(inst.Folder() + "/data");
  std::erase(after, "report.db");  // the report database comes into being with a first run
  EXPECT_EQ(after, before);
  EXPECT_FALSE(platform::Platform::Current().FileExists(inst.Folder() + "/data/nosuchdb.db"));
}

}  // namespace
}  // namespace qbrl::test::host
