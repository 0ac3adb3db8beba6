// The BOM list under failures: the form destroyed with its report queries open, a company
// database that does not exist, a failed run over an existing report file, and a database
// that goes away during the band run. Runs the form in this process on every engine.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <sys/stat.h>

#include "e2e_bom/in_process.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

BomRequest FullRequest() {
  BomRequest r;
  r.edition = Edition();
  r.conditions[8] = Variant("Y");  // substitutes
  r.conditions[9] = Variant("Y");  // suppliers
  return r;
}

class BomRobust : public EngineTest {};

TEST_P(BomRobust, ReportQueriesStillOpenWhenTheFormGoes) {
  const Engine engine = GetParam();
  Installation inst(engine);
  // The report's own queries are left open with rows, as a failed band run leaves them;
  // destroying the form closes them while they still exist.
  const Outcome out = RunInProcess(FullRequest().Build(), nullptr, [](reports::TfrmQbrl07& form) {
    form.OnDetailLine = [&form](framework::TfrmBaseQR&, const std::string&, int) {
      for (db::Query* q : form.QueryComponents()) {
        if (q != &form.Qryinstead && q->Name() != "qryTemp1") continue;
        q->Close();
        q->SQL().SetText("SELECT MC001 FROM COMP01.dbo.BOMMC");
        q->Open();
      }
      throw Exception("band run stopped");
    };
  });
  EXPECT_NE(out.code, "");
  EXPECT_NE(out.message.find("band run stopped"), std::string::npos) << out.message;
  // And a form whose report queries are open with rows after a good run.
  std::unique_ptr<reports::TfrmQbrl07> form(static_cast<reports::TfrmQbrl07*>(reports::NewTfrmQbrl07()));
  form->Run(FullRequest().Build());
  EXPECT_EQ(form->ResultCode, "") << form->ResultMessage;
  std::vector<std::string> names;
  for (db::Query* q : form->QueryComponents()) names.push_back(q->Name());
  EXPECT_EQ(names.back(), Edition() == 70 ? "Qryinstead" : "qryTemp1");
  form->Qryinstead.SQL().SetText("SELECT MC001 FROM COMP01.dbo.BOMMC");
  form->Qryinstead.Open();
  EXPECT_GT(form->Qryinstead.RecordCount(), 0);
  form.reset();
}

TEST(BomRobust, MissingCompanyDatabaseIsNamedAndNeverCreated) {
  Installation inst(Engine::Sqlite);
  BomRequest r = FullRequest();
  r.companyDb = "COMP99";
  const Outcome out = RunInProcess(r.Build());
  EXPECT_FALSE(out.Clean());
  const std::string said = out.thrown + out.code + out.message;
  EXPECT_NE(said.find("comp99"), std::string::npos) << said;
  struct stat info;
  EXPECT_NE(::stat((inst.Folder() + "/data/comp99.db").c_str(), &info), 0) << "an empty database was created";
}

// A run that fails after the report file was created leaves the previous report as it was.
TEST_P(BomRobust, FailedRunKeepsThePreviousReport) {
  struct Case {
    const char* what;
    db::FaultPoint kind;
    bool fromMiddle;  // from the middle of the run's statements on, every one fails
  };
  const Case cases[] = {
      {"writing the lines fails (full disk, file-size limit)", db::FaultPoint::Apply, false},
      {"the database goes away during the run", db::FaultPoint::Statement, true},
  };
  const Engine engine = GetParam();
  Installation inst(engine);
  const BomRequest r = FullRequest();
  CountingInjector counter;
  ASSERT_TRUE(RunInProcess(r.Build(), &counter).Clean());
  const auto previous = inst.ReadReport(r.ReportFile());
  ASSERT_GT(previous.size(), 20u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingInjector fault;
    fault.kind = c.kind;
    fault.failAt = c.fromMiddle ? counter.counts[0] / 2 : 1;
    fault.failFrom = c.fromMiddle;
    const Outcome out = RunInProcess(r.Build(), &fault);
    EXPECT_FALSE(out.Clean());
    EXPECT_EQ(ReportOrNone(inst, r.ReportFile()), previous);
  }
}

// With the database gone after the third detail row, the run records the failure and walks
// no further row.
TEST_P(BomRobust, LostDatabaseEndsTheWalk) {
  const Engine engine = GetParam();
  Installation inst(engine);
  const BomRequest r = FullRequest();
  int rows = 0;
  ASSERT_TRUE(RunInProcess(r.Build(), nullptr, [&rows](reports::TfrmQbrl07& form) {
                form.OnDetailLine = [&rows](framework::TfrmBaseQR&, const std::string&, int) { ++rows; };
              }).Clean());
  ASSERT_GT(rows, 6);
  CountingInjector gone;  // SQLite: every statement fails from then on
  int walked = 0;
  const Outcome out = RunInProcess(r.Build(), &gone, [&](reports::TfrmQbrl07& form) {
    form.OnDetailLine = [&](framework::TfrmBaseQR&, const std::string&, int) {
      if (++walked != 3) return;
      if (engine == Engine::Sqlite) {
        gone.failAt = gone.counts[0];
        gone.failFrom = true;
        gone.gone = true;
      } else {
        inst.Exec("comp01",
                  "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
                  " AND pid <> pg_backend_pid()");
      }
    };
  });
  EXPECT_FALSE(out.Clean());
  EXPECT_NE(out.message, "");
  EXPECT_EQ(walked, 3) << "rows walked after the database went away";
}

#if QBRL07_EDITION != 70
// A job-server run writes its progress outside the transaction that replaces the report file:
// the job server sees it while the run goes on, and a cancel flag it sets is seen in turn.
TEST_P(BomRobust, JobProgressIsSeenWhileTheReportFileIsWritten) {
  const Engine engine = GetParam();
  Installation inst(engine);
  inst.Exec("qznsys", "UPDATE WebReportConfig SET UserName='postgres', PassWord='', DbName='JOBDB', TempDbName='REPORTDB'");
  // Over ODBC the job cache and the report file go through the installation's data source.
  if (engine == Engine::PostgresOdbc) inst.Exec("qznsys", "UPDATE WebReportConfig SET ServerName='odbc:QBRL07'");
  BomRequest r = FullRequest();
  r.runKind = "WR";
  int rows = 0, seen = 0, lastSeen = 0;
  const Outcome out = RunInProcess(r.Build(), nullptr, [&](reports::TfrmQbrl07& form) {
    form.OnDetailLine = [&](framework::TfrmBaseQR&, const std::string&, int) {
      ++rows;
      // The walk goes at a pace the job table's thread, which writes beside it, keeps up with.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      const auto progress = inst.Query("jobdb", "SELECT PROGRESS FROM JOBCACHE WHERE JOBID='J0001' AND SUBID='01'");
      const int now = progress.empty() ? 0 : std::stoi(progress[0][0]);
      if (now != lastSeen) ++seen;
      lastSeen = now;
      if (now >= 40) inst.Exec("jobdb", "UPDATE JOBCACHE SET BREAKOFF='Y' WHERE JOBID='J0001' AND SUBID='01'");
    };
  });
  EXPECT_TRUE(out.Clean()) << out.message;
  EXPECT_GE(seen, 3) << "progress values seen by the job server during the run";
  EXPECT_GE(lastSeen, 40);
  EXPECT_LT(lastSeen, 99) << "the cancel flag was not seen";
  EXPECT_FALSE(ReportOrNone(inst, r.ReportFile(), "reportdb").empty());
}

#endif

INSTANTIATE_TEST_SUITE_P(Engines, BomRobust, ::testing::ValuesIn(kEveryEngine), EngineParamName);

}  // namespace
