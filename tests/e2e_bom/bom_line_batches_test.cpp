// The BOM list's report lines written in batches during the walk, inside the report file's
// transaction: any batch size gives the same report file, and a batch or a commit that
// cannot be written fails the run and leaves the previous report file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "e2e_bom/bom_report.h"
#include "e2e_bom/in_process.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

std::function<void(reports::TfrmQbrl07&)> Batch(int lines) {
  return [lines](reports::TfrmQbrl07& form) { form.AppendedLineBatch = lines; };
}

class BomLineBatches : public EngineTest {};

TEST_P(BomLineBatches, AnyBatchSizeWritesTheSameReportFile) {
  Installation inst(GetParam());
  const BomRequest r = WholeSample();
  ASSERT_TRUE(RunInProcess(r.Build(), nullptr, Batch(0)).Clean());
  const auto expected = ReadReportIn(inst, "report", r.ReportFile());
  ASSERT_GT(expected.size(), 20u);
  for (int lines : {1, 7, 4096}) {
    SCOPED_TRACE(lines);
    const Outcome out = RunInProcess(r.Build(), nullptr, Batch(lines));
    EXPECT_TRUE(out.Clean()) << out.thrown << out.message;
    EXPECT_EQ(ReadReportIn(inst, "report", r.ReportFile()), expected);
  }
}

TEST_P(BomLineBatches, AFailedBatchLeavesThePreviousReportFile) {
  Installation inst(GetParam());
  const BomRequest r = WholeSample();
  const std::string file = r.ReportFile();
  CountingInjector counter;
  ASSERT_TRUE(RunInProcess(r.Build(), &counter, Batch(7)).Clean());
  ASSERT_GT(counter.counts[2], 3);  // several batches
  inst.Exec("report", "UPDATE " + file + " SET remarkey='previous run'");
  const auto previous = ReadReportIn(inst, "report", file);
  for (long k = 1; k <= counter.counts[2]; ++k) {
    SCOPED_TRACE(k);
    CountingInjector fault;
    fault.kind = db::FaultPoint::Apply;
    fault.failAt = k;
    const Outcome out = RunInProcess(r.Build(), &fault, Batch(7));
    EXPECT_FALSE(out.Clean());
    EXPECT_EQ(ReportOrNone(inst, file), previous);
  }
}

// Fails the statement with exactly this text.
struct FailStatement : db::FaultInjector {
  std::string text;
  void Before(db::FaultPoint point, const std::string& what) override {
    if (point == db::FaultPoint::Statement && what == text) throw DbEngineError("disk I/O error");
  }
};

// An engine may report a failure to write the lines only when they are committed (SQLite
// keeps the last pages in its cache until then): that is a failure to make the report, as
// any other failure to write its lines, and the previous file stays.
TEST_P(BomLineBatches, AFailedCommitOfTheLinesIsAFailureToMakeTheReport) {
  Installation inst(GetParam());
  const BomRequest r = WholeSample();
  const std::string file = r.ReportFile();
  ASSERT_TRUE(RunInProcess(r.Build()).Clean());
  inst.Exec("report", "UPDATE " + file + " SET remarkey='previous run'");
  const auto previous = ReadReportIn(inst, "report", file);
  for (int lines : {0, 7}) {
    SCOPED_TRACE(lines);
    FailStatement commit;
    commit.text = "COMMIT";
    const Outcome out = RunInProcess(r.Build(), &commit, Batch(lines));
    EXPECT_EQ(out.thrown, "");
    EXPECT_EQ(out.message, "生成报表时发生错误(disk I/O error); ");
    EXPECT_EQ(ReportOrNone(inst, file), previous);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomLineBatches, ::testing::ValuesIn(kEveryEngine), EngineParamName);

}  // namespace
