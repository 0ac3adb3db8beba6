// The run record beside a report file: who ran which request when, how many lines the file
// holds, and how the run ended, so that a file written by a run with recorded failures, or
// by a cancelled job, is not taken for a complete one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_framework/fw_fixture.h"
#include "support/test_support.h"

namespace qbrl::test {
namespace {

struct Record {
  std::string user, request, started, ended, lines, ending;
};

// The run record of report file `file` in `database`; its one row.
Record RecordOf(Installation& inst, const std::string& file, const std::string& database = "report") {
  const auto rows =
      inst.Query(database, "SELECT userid, request, started, ended, lines, ending FROM " + file + "_run");
  EXPECT_EQ(rows.size(), 1u) << file;
  if (rows.size() != 1) return {};
  const auto& r = rows[0];
  return {r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5)};
}

std::string LineCount(Installation& inst, const std::string& file, const std::string& database = "report") {
  return inst.Query(database, "SELECT COUNT(*) FROM " + file).at(0).at(0);
}

class RunRecord : public EngineTest {};

TEST_P(RunRecord, SaysWhoRanWhatAndHowTheRunEnded) {
  Installation inst(GetParam());
  Module module(Edition());
  BomRequest r;
  r.edition = Edition();
  r.conditions[9] = Variant("Y");
  ASSERT_EQ(module.Run(r.Build()).code, "");
  Record rec = RecordOf(inst, r.ReportFile());
  EXPECT_EQ(rec.user, "ADMIN");
  EXPECT_EQ(rec.request.rfind("[\"J0001\",\"\",\"C01\",\"ADMIN\",\"COMP01\",[", 0), 0u) << rec.request;
  EXPECT_EQ(rec.started.size(), 19u) << rec.started;
  EXPECT_LE(rec.started, rec.ended);
  EXPECT_EQ(rec.lines, LineCount(inst, r.ReportFile()));
  EXPECT_EQ(rec.ending, "complete");

  // A selection without rows: the head lines only.
  BomRequest none = r;
  none.jobId = "J0100";
  none.conditions[3] = Range(Variant("NO-SUCH"), Variant("NO-SUCH"));
  module.Run(none.Build());
  EXPECT_EQ(RecordOf(inst, none.ReportFile()).ending, "no data");

  // The supplier table unreadable: the file holds what the run could write, and its record
  // says so; the next clean run replaces both.
  inst.Exec("comp01", "ALTER TABLE BOMMH RENAME TO BOMMH_AWAY");
  EXPECT_NE(module.Run(r.Build()).code, "");
  rec = RecordOf(inst, r.ReportFile());
  EXPECT_EQ(rec.ending, "ended with recorded failures");
  EXPECT_EQ(rec.lines, LineCount(inst, r.ReportFile()));
  inst.Exec("comp01", "ALTER TABLE BOMMH_AWAY RENAME TO BOMMH");
  ASSERT_EQ(module.Run(r.Build()).code, "");
  EXPECT_EQ(RecordOf(inst, r.ReportFile()).ending, "complete");
}

TEST_P(RunRecord, ACancelledJobSaysAtWhichProgress) {
  if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no job-server runs";
  Installation inst(GetParam());
  ConfigureJobServer(inst);
  Module module(Edition());
  BomRequest r;
  r.edition = Edition();
  r.runKind = "WR";
  r.jobId = "J0002";  // the job server has set BREAKOFF "Y"
  const Module::Result result = module.Run(r.Build());
  EXPECT_EQ(result.code + result.message, "");
  const Record rec = RecordOf(inst, r.ReportFile());
  EXPECT_EQ(rec.ending, "cancelled at 8 %");
  EXPECT_EQ(rec.lines, LineCount(inst, r.ReportFile()));
}

INSTANTIATE_TEST_SUITE_P(Engines, RunRecord, ::testing::ValuesIn(kEveryEngine), EngineParamName);

class LargeJobRun : public EngineTest {};

// A job-server run of a report file much larger than the engine's page cache, with a short
// busy timeout: the run's own writes never keep its progress writes out, so the job table gets
// each progress value once, in order, and the run ends clean.
TEST_P(LargeJobRun, WritesEveryProgressValueOnceWhateverTheSize) {
  if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no job-server runs";
  Installation inst(GetParam());
  ConfigureJobServer(inst);
  inst.Exec("qznsys", "UPDATE WebReportConfig SET ConnectionTimeOut='1', CommandTimeOut='5'");
  for (const char* parent : {"BIG-1000", "BIG-1001"}) inst.Exec("comp01", BigBomSql(9000, parent));
  LogJobCacheWrites(inst);
  Module module(Edition());
  BomRequest r;
  r.edition = Edition();
  r.runKind = "WR";
  r.conditions[3] = Range(Variant("BIG-1000"), Variant("BIG-1001"));
  const Module::Result result = module.Run(r.Build());
  EXPECT_EQ(result.code + result.message, "");
  std::vector<std::string> expected;
  for (int p = 8; p <= 96; p += 8) expected.push_back("J0001/01:" + std::to_string(p));
  EXPECT_EQ(ProgressLog(inst), expected);
  EXPECT_EQ(RecordOf(inst, r.ReportFile(), "report").ending, "complete");
}

// A job table that cannot be reached (no such database) changes nothing of the run's result:
// the alert log says it once for the run, however many progress values there were.
TEST_P(LargeJobRun, AJobTableThatCannotBeReachedIsLoggedOnce) {
  if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no job-server runs";
  Installation inst(GetParam());
  ConfigureJobServer(inst);
  inst.Exec("qznsys", "UPDATE WebReportConfig SET DbName='NOJOBDB'");
  inst.Exec("comp01", BigBomSql(2000));
  Module module(Edition());
  BomRequest r;
  r.edition = Edition();
  r.runKind = "WR";
  r.conditions[3] = Range(Variant("BIG-1000"), Variant("BIG-1000"));
  const Module::Result result = module.Run(r.Build());
  EXPECT_EQ(result.code + result.message, "");
  EXPECT_EQ(RecordOf(inst, r.ReportFile(), "report").ending, "complete");
  const std::string logs = AlertLogs(inst);
  size_t entries = 0;
  for (size_t at = logs.find("NOJOBDB.JOBCACHE"); at != std::string::npos; at = logs.find("NOJOBDB.JOBCACHE", at + 1)) ++entries;
  EXPECT_EQ(entries, 1u) << logs;
}

INSTANTIATE_TEST_SUITE_P(Engines, LargeJobRun, ::testing::ValuesIn(kNativeEngines), EngineParamName);

}  // namespace
}  // namespace qbrl::test
