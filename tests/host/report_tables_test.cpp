// qbrl07 show, list and drop reach the report files of both report databases: that of the
// server configuration (qbrl07 run) and the job-server one of WebReportConfig (qbrl07 job).
#include <gtest/gtest.h>

#include "host/host_run.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

// Each test starts with its own SQLite installation and a request for one item, whose report file
// is qbrl07j0001. That name is used throughout the tests.
class ReportTables : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = std::make_unique<Installation>(Engine::Sqlite);
    request_ = WriteBomRequest(inst_->Folder() + "/req.json");
  }
  HostResult Host(std::vector<std::string> args, const std::string& module = "") {
    // The option goes directly behind the subcommand, so args must not be empty: {"job", file}
    // becomes job --module path file. The tests name a module for job and run, and none for show,
    // list and drop.
    if (!module.empty()) args.insert(args.begin() + 1, {"--module", module});
    return RunHost(args);
  }
  std::unique_ptr<Installation> inst_;
  std::string request_;
};

TEST_F(ReportTables, AJobRunsReportFileIsShownListedAndFoundByShow) {
  if (Edition() == 70) GTEST_SKIP() << "no job-server runs";
  const HostResult ran = Host({"job", request_}, ModuleOfEdition());
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  // The job says where its output went: the job-server report database.
  EXPECT_NE(ran.out.find("Lines written: 14 (report file qbrl07j0001)\nReport database: sqlite:"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("(catalog "), std::string::npos) << ran.out;
  // The job wrote to the job-server database alone. A plain show therefore finds the file there,
  // --job finds it whatever the case of the name, and --run, which looks only at the run's own
  // database, ends with 2.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
  } cases[] = {
      {{"show", "qbrl07j0001"}, 0, "Report file qbrl07j0001: 14 lines\n"},
      {{"show", "--job", "QBRL07J0001"}, 0, "Report file qbrl07j0001: 14 lines\n"},
      {{"show", "--run", "qbrl07j0001"}, 2, ""},
      {{"list", "--job"}, 0, "job database sqlite:"},
      {{"list"}, 0, "  qbrl07j0001                              14 lines  "},
  };
  for (const auto& c : cases) {
    const HostResult r = Host(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << r.out << r.err;
    // An empty expected text is found in any output, so for the --run case only the status
    // decides.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args[0] << " " << c.args[1] << "\n" << r.out << r.err;
  }
  // Without --run or --job both databases are searched, and the message has to name both.
  const HostResult missing = Host({"show", "nosuchtable"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no report file nosuchtable in the report database sqlite:"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("nor the job report database sqlite:"), std::string::npos) << missing.err;
}

TEST_F(ReportTables, DropRemovesNamedTablesAndThoseOlderThanSomeDays) {
  ASSERT_EQ(Host({"run", request_}, ModuleOfEdition()).status, 0);
  // Three report files of the run's database with print dates long past, unreadable, recent.
  inst_->Exec("report",
              "UPDATE qbrl07j0001 SET qzremark='制表日期: 2020/01/02' WHERE firstkey LIKE '%PD';"
              "CREATE TABLE qbrl07j0002 AS SELECT * FROM qbrl07j0001;"
              "UPDATE qbrl07j0002 SET qzremark='制表日期: someday' WHERE firstkey LIKE '%PD';"
              "CREATE TABLE qbrl07j0003 AS SELECT * FROM qbrl07j0001;"
              "UPDATE qbrl07j0003 SET qzremark='制表日期: 9999/12/31' WHERE firstkey LIKE '%PD';");
  // With a limit of 30 days only qbrl07j0001, dated 2020, is old enough to go. The year 9999 is
  // never past the limit. A print date that cannot be read keeps its table and gives a message,
  // but the status stays 0.
  HostResult r = Host({"drop", "--run", "--older-than", "30"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("dropped qbrl07j0001 from the report database"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("qbrl07j0002 kept: its print date \"someday\" is no date"), std::string::npos) << r.err;
  EXPECT_FALSE(inst_->ReportExists("qbrl07j0001"));
  EXPECT_TRUE(inst_->ReportExists("qbrl07j0002"));
  EXPECT_TRUE(inst_->ReportExists("qbrl07j0003"));

  // One unknown name does not hold up the others: qbrl07j0002 is dropped, its name given in
  // capitals, and status 1 reports the one not found.
  r = Host({"drop", "--run", "QBRL07J0002", "nosuchtable"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("no report file nosuchtable in the report databases"), std::string::npos) << r.err;
  EXPECT_FALSE(inst_->ReportExists("qbrl07j0002"));
  EXPECT_TRUE(inst_->ReportExists("qbrl07j0003"));

  // Wrong usage gives 2 rather than 1: neither a name nor an age, an age that is no number, and a
  // name together with an age.
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"drop"}, {"drop", "--older-than", "x"}, {"drop", "t", "--older-than", "3"}})
    EXPECT_EQ(Host(wrong).status, 2) << wrong.size();
}

TEST_F(ReportTables, AReportFilesCompanionOfLineOriginsIsNotListedAndGoesWithIt) {
  ASSERT_EQ(Host({"run", request_}, ModuleOfEdition()).status, 0);
  // The companion is made by hand, named after the report file with _origin added.
  inst_->Exec("report", "CREATE TABLE qbrl07j0001_origin (firstkey varchar(20) PRIMARY KEY, pflag decimal(2));"
                        "INSERT INTO qbrl07j0001_origin VALUES ('00000003DT', 2)");
  const HostResult list = Host({"list", "--run"});
  EXPECT_EQ(list.status, 0) << list.err;
  // The database now holds two tables for this report, yet the count stays at 1.
  EXPECT_NE(list.out.find(": 1 report files\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("_origin"), std::string::npos) << list.out;
  // Only the report file is named here; its companion has to go without being asked for.
  const HostResult dropped = Host({"drop", "--run", "qbrl07j0001"});
  EXPECT_EQ(dropped.status, 0) << dropped.out << dropped.err;
  EXPECT_FALSE(inst_->ReportExists("qbrl07j0001"));
  EXPECT_TRUE(inst_->Query("report", "SELECT tablename FROM pg_tables WHERE tablename='qbrl07j0001_origin'").empty());
}

// A run that recorded failures (its supplier table gone) still writes the lines it could:
// run says they are this run's and incomplete, list shows how the run ended, show, the views
// and the HTML page say it on their first line (CSV and JSON on standard error), and the run
// record goes with its file when it is dropped.
TEST_F(ReportTables, AFileOfARunWithRecordedFailuresSaysSoEverywhere) {
  const HostResult made = Host({"request", "--parent", "MOT-16", "--suppliers", "Y", "--substitutes"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string request = inst_->Folder() + "/suppliers.json";
  platform::Platform::Current().WriteFile(request, made.out);
  inst_->Exec("comp01", "ALTER TABLE BOMMH RENAME TO BOMMH_AWAY");
  const HostResult ran = Host({"run", request}, ModuleOfEdition());
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  const size_t lines = inst_->ReportKeys("qbrl07j0001a").size();
  EXPECT_NE(ran.out.find("Lines written: " + std::to_string(lines) +
                         " (report file qbrl07j0001a, incomplete: the run recorded failures)\n"),
            std::string::npos)
      << ran.out;
  const struct {
    std::vector<std::string> args;
    const char* out;  // the first line, or a part of it
    bool onError;     // the mark is on standard error
  } cases[] = {
      {{"list", "--run"}, "  ended with recorded failures\n", false},
      {{"show", "qbrl07j0001a"}, "Report file qbrl07j0001a: ", false},
      {{"show", "--format", "csv", "qbrl07j0001a"}, "", true},
      {{"show", "--format", "json", "--raw", "qbrl07j0001a"}, "", true},
      {{"show", "--format", "html", "qbrl07j0001a"}, "<p class=\"incomplete\">", false},
      {{"tree", "qbrl07j0001a", "MOT-16"}, "Explosion of MOT-16", false},
      {{"needs", "--format", "json", "--qty", "2", "qbrl07j0001a", "MOT-16"}, "\"incomplete\": \"ended with recorded failures\"", false},
      {{"tree", "--format", "html", "qbrl07j0001a", "MOT-16"}, "<p class=\"incomplete\">", false},
  };
  for (const auto& c : cases) {
    const HostResult r = Host(c.args);
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << what << "\n" << r.out;
    if (c.onError) {
      EXPECT_NE(r.err.find("is incomplete: ended with recorded failures"), std::string::npos) << what << "\n" << r.err;
    } else if (c.args[0] != "list" && r.out.find("incomplete") == std::string::npos) {
      ADD_FAILURE() << what << " does not say the file is incomplete\n" << r.out.substr(0, 400);
    }
  }
  EXPECT_EQ(Host({"drop", "--run", "qbrl07j0001a"}).status, 0);
  EXPECT_TRUE(inst_->Query("report", "SELECT tablename FROM pg_tables WHERE tablename LIKE 'qbrl07j0001a%'").empty());
  // A complete run says nothing of the kind.
  inst_->Exec("comp01", "ALTER TABLE BOMMH_AWAY RENAME TO BOMMH");
  const HostResult again = Host({"run", request}, ModuleOfEdition());
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out.find("incomplete"), std::string::npos) << again.out;
  EXPECT_EQ(Host({"show", "qbrl07j0001a"}).out.find("incomplete"), std::string::npos);
}

// Reading makes no database: before any run neither report database has its file, and list
// says so, while show and drop find no report file, all without making one.
TEST_F(ReportTables, ReadingMakesNoReportDatabase) {
  const std::string data = inst_->Folder() + "/data";
  const std::vector<std::string> before = FolderEntries(data);
  const HostResult list = Host({"list"});
  EXPECT_EQ(list.status, 0) << list.out << list.err;
  EXPECT_NE(list.out.find("report database sqlite:" + data + "/report.db: no report database yet"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("job database sqlite:" + data), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("report files"), std::string::npos) << list.out;
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"list", "--job"}, 0}, {{"show", "qbrl07j0001"}, 2}, {{"drop", "qbrl07j0001"}, 1}, {{"drop", "--older-than", "1"}, 0}};
  for (const auto& c : cases) EXPECT_EQ(Host(c.args).status, c.status) << c.args[0] << " " << c.args[1];
  EXPECT_EQ(FolderEntries(data), before);
}

// The report databases of both kinds of run on every engine; on PostgreSQL the job-server one
// is a schema beside the other's (public) in one database, over the ODBC data source as well.
class BothReportDatabases : public EngineTest {
 protected:
  void SetUp() override {
    if (Edition() == 70) GTEST_SKIP() << "no job-server runs";
    EngineTest::SetUp();
    if (IsSkipped()) return;
    inst_ = std::make_unique<Installation>(GetParam());
    inst_->Exec("qznsys", "UPDATE WebReportConfig SET UserName='postgres', PassWord='', DbName='JOBDB', TempDbName='REPORTDB'");
    if (GetParam() == Engine::PostgresOdbc) inst_->Exec("qznsys", "UPDATE WebReportConfig SET ServerName='odbc:QBRL07'");
    request_ = WriteBomRequest(inst_->Folder() + "/req.json");
  }
  HostResult Host(std::vector<std::string> args) {
    if (args[0] == "run" || args[0] == "job") args.insert(args.begin() + 1, {"--module", ModuleOfEdition()});
    return RunHost(args);
  }
  bool Holds(const std::string& database, const std::string& table) {
    return !inst_->Query(database, "SELECT tablename FROM pg_tables WHERE tablename='" + table + "'").empty();
  }
  std::unique_ptr<Installation> inst_;
  std::string request_;
};

// A job-server run of a request that an ordinary run made before writes its report file (and
// drops an old companion) in its own database only, and the ordinary run's stays; the later
// ordinary run replaces its own. list, show and drop of either database leave the other's.
TEST_P(BothReportDatabases, EachSeesAndDropsItsOwnReportFilesOnly) {
  ASSERT_EQ(Host({"run", request_}).status, 0);
  inst_->Exec("report", "DROP TABLE IF EXISTS qbrl07j0001_origin;"
                        "CREATE TABLE qbrl07j0001_origin (firstkey varchar(20) PRIMARY KEY, pflag decimal(2))");
  const HostResult job = Host({"job", request_});
  ASSERT_EQ(job.status, 0) << job.out << job.err;
  EXPECT_TRUE(Holds("report", "qbrl07j0001_origin"));
  const HostResult again = Host({"run", request_});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(inst_->ReadReport("qbrl07j0001").size(), 14u);
  EXPECT_EQ(inst_->ReadReport("qbrl07j0001", "reportdb").size(), 14u);

  const HostResult dropped = Host({"drop", "--job", "qbrl07j0001"});
  EXPECT_EQ(dropped.status, 0) << dropped.out << dropped.err;
  EXPECT_NE(dropped.out.find("dropped qbrl07j0001 from the job database"), std::string::npos) << dropped.out;
  EXPECT_FALSE(Holds("reportdb", "qbrl07j0001"));
  EXPECT_EQ(inst_->ReadReport("qbrl07j0001").size(), 14u);
  const HostResult shown = Host({"show", "--job", "qbrl07j0001"});
  EXPECT_EQ(shown.status, 2) << shown.out;
  EXPECT_NE(shown.err.find("no report file qbrl07j0001 in the job report database"), std::string::npos) << shown.err;
  const HostResult listed = Host({"list", "--job"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.find("qbrl07j0001"), std::string::npos) << listed.out;
  EXPECT_EQ(Host({"drop", "--job", "qbrl07j0001"}).status, 1);
  EXPECT_EQ(Host({"show", "--run", "qbrl07j0001"}).status, 0);
}

// show and drop act on the report files of the database they read only: a table of another
// database (the company's BOMMC, the job cache) is none there, and a table of the report
// database without a report file's columns is named as no report file and left as it is.
TEST_P(BothReportDatabases, ShowAndDropLeaveTablesThatAreNoReportFiles) {
  inst_->Exec("report", "DROP TABLE IF EXISTS notes; CREATE TABLE notes (firstkey varchar(20), txt varchar(10));"
                        "INSERT INTO notes VALUES ('00000001DT', 'kept')");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"drop", "bommc"}, 1, "qbrl07 drop: no report file bommc in the report databases"},
      {{"drop", "--job", "jobcache"}, 1, "qbrl07 drop: no report file jobcache in the report databases"},
      {{"drop", "notes"}, 1, "qbrl07 drop: notes cannot be dropped: it is no report file (a report file has the columns"},
      {{"show", "bommc"}, 2, "qbrl07 show: no report file bommc in the report database"},
      {{"show", "--job", "jobcache"}, 2, "qbrl07 show: no report file jobcache in the job report database"},
      {{"show", "--run", "notes"}, 2, " is no report file (a report file has the columns firstkey and qzremark)"},
  };
  for (const auto& c : cases) {
    const HostResult r = Host(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << " " << c.args[1] << "\n" << r.err;
  }
  EXPECT_EQ(inst_->Query("report", "SELECT txt FROM notes"), (std::vector<std::vector<std::string>>{{"kept"}}));
  EXPECT_NO_THROW(inst_->Query("comp01", "SELECT COUNT(*) FROM BOMMC"));
  EXPECT_NO_THROW(inst_->Query("jobdb", "SELECT COUNT(*) FROM JOBCACHE"));
}

INSTANTIATE_TEST_SUITE_P(Engines, BothReportDatabases, ::testing::ValuesIn(kEveryEngine), EngineParamName);

}  // namespace
}  // namespace qbrl::test::host
