// Job-server runs end to end on PostgreSQL: the report database login from WebReportConfig,
// JOBCACHE in its own database, PROGRESS written and BREAKOFF read, over the native driver and
// over the ODBC data source. A trigger on JOBCACHE logs every PROGRESS update and can set
// BREAKOFF the way the job server would, at a chosen percentage.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/sample_install.h"
#include "odbc/odbc_fixture.h"
#include "e2e_bom/in_process.h"
#include "support/e2e.h"

namespace qbrl::test::odbc {
namespace {

constexpr int kRows = 1000;
const char kJobPassword[] = "JobPw-Secret-42";

// Progress points of a run over `rows` detail rows, as the detail band computes them.
std::vector<std::pair<int, int>> ProgressPoints(int rows) {
  std::vector<std::pair<int, int>> points;  // row, percentage
  for (int row = 1; row <= rows; ++row) {
    int p = static_cast<int>(std::floor(static_cast<double>(row) / rows * 100.0));
    if (p != 0 && p % 8 == 0) points.emplace_back(row, p > 100 ? 99 : p);
  }
  return points;
}

// One installation on PostgreSQL whose WebReportConfig points either at its own database
// (native driver) or at the test's ODBC data source, with a big BOM in the company database.
class JobRun : public EngineTest {
 protected:
  void SetUp() override {
    if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no job-server runs";
    EngineTest::SetUp();
    if (IsSkipped()) return;
    inst_ = std::make_unique<Installation>(Engine::Postgres);
    inst_->Exec("comp01", BigBomSql(kRows));
    if (Odbc()) {
      jobDb_ = Unique("jobdb");
      reportDb_ = Unique("reportdb");
      jobConn_ = Env("QBRL07_TEST_PG");
      host::RunPostgresScript(jobConn_, jobDb_, host::ReadTextFile(SourceDir() + "/sample/sql/jobcache.sql"));
      SetConfig("odbc:" + Dsn());
    } else {
      jobDb_ = "jobdb";
      reportDb_ = "reportdb";
      jobConn_ = inst_->PostgresConnInfo();
      SetConfig("postgresql:" + jobConn_);
    }
    // Each test process runs a job id of its own.
    jobId_ = "JB" + std::to_string(::getpid());
    JobSql("INSERT INTO JOBCACHE (JOBID, SUBID, PROGRESS, BREAKOFF) VALUES ('" + jobId_ + "', '01', 0, 'N')");
  }
  void TearDown() override {
    if (Odbc() && !jobDb_.empty()) AdminExec("DROP SCHEMA IF EXISTS " + jobDb_ + " CASCADE; DROP SCHEMA IF EXISTS " + reportDb_ + " CASCADE");
  }
  bool Odbc() const { return GetParam() == Engine::PostgresOdbc; }
  std::string jobId_;
  void SetConfig(const std::string& server) {
    inst_->Exec("qznsys", "UPDATE WebReportConfig SET ServerName='" + server + "', UserName='postgres', PassWord='" +
                              kJobPassword + "', DbName='" + jobDb_ + "', TempDbName='" + reportDb_ + "'");
  }
  void JobSql(const std::string& sql) { host::RunPostgresScript(jobConn_, jobDb_, sql); }
  // Logs every PROGRESS update; from `stopAt` percent on, sets BREAKOFF to "Y" as well.
  void InstallTrigger(int stopAt) {
    JobSql("CREATE TABLE progress_log (seq serial PRIMARY KEY, progress integer, breakoff varchar(1));\n"
           "CREATE FUNCTION log_progress() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN\n"
           "  INSERT INTO " + jobDb_ + ".progress_log (progress, breakoff) VALUES (NEW.progress, OLD.breakoff);\n"
           "  IF NEW.progress >= " + std::to_string(stopAt) + " THEN NEW.breakoff := 'Y'; END IF;\n"
           "  RETURN NEW; END $f$;\n"
           "CREATE TRIGGER jobcache_progress BEFORE UPDATE OF progress ON jobcache FOR EACH ROW EXECUTE FUNCTION log_progress();");
  }
  std::vector<int> Logged() {
    std::vector<int> out;
    db::Connection c;
    c.SetConnectionString("Provider=SQLOLEDB.1;Initial Catalog=" + jobDb_ + ";Data Source=postgresql:" + jobConn_);
    db::Query q(&c);
    q.SQL().Add("SELECT progress FROM progress_log ORDER BY seq");
    q.Open();
    for (; !q.Eof(); q.Next()) out.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    return out;
  }
  Module::Result Run(const std::string& runKind = "WR") {
    BomRequest r;
    r.edition = 90;
    r.jobId = jobId_;
    r.runKind = runKind;
    r.conditions[3] = Range(Variant("BIG-1000"), Variant("BIG-1000"));
    Module module(90);
    return module.Run(r.Build());
  }
  // Component lines (with a BOM line number) of the run's report file.
  int ComponentLines() {
    ReportLines lines = ReadReportLines(
        "Provider=SQLOLEDB.1;Initial Catalog=" + reportDb_ + ";Data Source=postgresql:" + jobConn_, "qbrl07jb" + jobId_.substr(2));
    int n = 0;
    for (auto& l : lines) n += !l["md002"].empty();
    return n;
  }
  void ExpectNoPasswordAnywhere(const Module::Result& r) {
    EXPECT_EQ(r.code.find(kJobPassword), std::string::npos);
    EXPECT_EQ(r.message.find(kJobPassword), std::string::npos) << r.message;
    EXPECT_EQ(FilesHolding(inst_->Folder(), kJobPassword), std::vector<std::string>{});
  }
  std::unique_ptr<Installation> inst_;
  std::string jobDb_, reportDb_, jobConn_;
};

TEST_P(JobRun, ProgressIsWrittenAtEveryEighthPercent) {
  InstallTrigger(1000);
  auto r = Run();
  EXPECT_EQ(r.code, "") << r.message;
  std::vector<int> expected;
  for (auto& point : ProgressPoints(kRows)) expected.push_back(point.second);
  // Each value once, in order, however many rows compute it.
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(expected, (std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}));
  EXPECT_EQ(Logged(), expected);
  EXPECT_EQ(ComponentLines(), kRows);
  ExpectNoPasswordAnywhere(r);
}

TEST_P(JobRun, BreakOffEndsTheRunAtTheNextProgressPoint) {
  InstallTrigger(40);  // the job server sets BREAKOFF once 40 percent are written
  // The walk takes a millisecond a row (a second in all), so that the cancel flag, read beside
  // the walk every 100 ms and after every progress write, is seen well before the end.
  BomRequest request;
  request.edition = 90;
  request.jobId = jobId_;
  request.runKind = "CR";
  request.conditions[3] = Range(Variant("BIG-1000"), Variant("BIG-1000"));
  const Outcome r = RunInProcess(request.Build(), nullptr, [](reports::TfrmQbrl07& form) {
    form.OnDetailLine = [](framework::TfrmBaseQR&, const std::string&, int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  });
  EXPECT_EQ(r.code, "") << r.message;  // a normal result
  EXPECT_EQ(r.message, "");
  // The run ends after the row of a progress point at or past 40 percent, within the 200 ms
  // (some 200 rows) after the flag was set; the values written are those reached up to there,
  // each once.
  const int lastRow = ComponentLines();
  const auto points = ProgressPoints(kRows);
  const auto stop = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.first == lastRow; });
  ASSERT_NE(stop, points.end()) << "the last row handled, " << lastRow << ", is no progress point";
  EXPECT_GE(stop->second, 40);
  EXPECT_LE(stop->second, 64);
  std::vector<int> expected;
  for (const auto& p : points)
    if (p.second <= stop->second && (expected.empty() || expected.back() != p.second)) expected.push_back(p.second);
  EXPECT_EQ(Logged(), expected);
}

// A report database that cannot be reached fails the run. ConnectDatabases records the
// connection failure; the parameter check clears messages that stand, so the connection's
// failure is recorded again in front of the report file that cannot be created. No password
// shows anywhere.
TEST_P(JobRun, ReportDatabaseThatCannotBeReachedFailsTheRunWithoutThePassword) {
  auto expectFailure = [](const auto& r, const std::string& cause) {
    EXPECT_EQ(r.code, "E;-1; E;-1; ");
    EXPECT_EQ(r.message.rfind("Cannot connect", 0), 0u) << r.message;
    EXPECT_NE(r.message.find(cause), std::string::npos) << r.message;
    const std::string tail = "; 无法生成报表档; ";
    EXPECT_EQ(r.message.substr(r.message.size() - std::min(r.message.size(), tail.size())), tail) << r.message;
  };
  const struct {
    std::string server, cause;
  } servers[] = {{Odbc() ? "odbc:QbrlNoSuchSource" : "postgresql:host=/nonexistent/socket",
                  Odbc() ? "(SQLSTATE IM002)" : "/nonexistent/socket"},
                 {"127.0.0.1,1", "127.0.0.1,1"}};  // SQL Server where nothing listens
  for (const auto& s : servers) {
    SCOPED_TRACE(s.server);
    inst_->Exec("qznsys", "UPDATE WebReportConfig SET ServerName='" + s.server + "', ConnectionTimeOut='3'");
    auto r = Run();
    expectFailure(r, s.cause);
    ExpectNoPasswordAnywhere(r);
  }
  // Without a WebReportConfig row the report connection has no connection string at all.
  InstallTrigger(1000);
  inst_->Exec("qznsys", "DELETE FROM WebReportConfig");
  auto r = Run();
  expectFailure(r, "names no data source");
  EXPECT_TRUE(Logged().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, JobRun, ::testing::Values(Engine::Postgres, Engine::PostgresOdbc), EngineParamName);

}  // namespace
}  // namespace qbrl::test::odbc
