// A run writes its report file beside the previous one and puts it in place at the end: while
// it writes, a run of another report file goes through and a reader of the file being
// replaced reads the previous file whole, on every engine; a run that fails or is killed
// leaves the previous file, and after the next run nothing of it stays behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "e2e_bom/bom_report.h"
#include "e2e_bom/in_process.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

// The run's lines go out in batches of seven, so that most of them are written while it walks.
void SmallBatches(reports::TfrmQbrl07& form) { form.AppendedLineBatch = 7; }

// What a run leaves in the report database besides report files and their companions
// (staging tables), and beside it in the data folder (lock files, staging files).
std::vector<std::string> LeftBehind(Installation& inst) {
  std::vector<std::string> left;
  for (const auto& row : inst.Query("report", "SELECT tablename FROM pg_tables WHERE tablename LIKE 'qstage%'"))
    left.push_back(row.at(0));
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(inst.Folder() + "/data", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".lock-") != std::string::npos || name.find(".stage-") != std::string::npos) left.push_back(name);
  }
  return left;
}

class BomStaging : public EngineTest {};

TEST_P(BomStaging, OtherFilesAndReadersGoOnWhileARunWrites) {
  Installation inst(GetParam());
  inst.SetServerSetting("DBE Setting", "TempConnectionTimeOut", "1");
  inst.SetServerSetting("DBE Setting", "TempCommandTimeOut", "2");
  BomRequest a = WholeSample(), b = WholeSample();
  b.jobId = "J0002";
  ASSERT_TRUE(RunInProcess(a.Build()).Clean());
  const Report previous = inst.ReadReport(a.ReportFile());
  inst.Exec("comp01", "UPDATE INVMB SET MB002 = 'renamed' WHERE MB001 = 'MOT-16'");  // the new file differs
  bool checked = false;
  const Outcome out = RunInProcess(a.Build(), nullptr, [&](reports::TfrmQbrl07& form) {
    SmallBatches(form);
    form.OnDetailLine = [&](framework::TfrmBaseQR&, const std::string&, int line) {
      if (checked || line < 30) return;  // some batches of the new file are written
      checked = true;
      // A reader of the file being replaced sees the previous one, without waiting for the run
      // (a reader that waits is left to finish on its own once the run is over).
      auto promise = std::make_shared<std::promise<Report>>();
      std::future<Report> read = promise->get_future();
      std::thread([promise, cs = inst.ConnectionString("report"), table = a.ReportFile()] {
        try {
          promise->set_value(ReadReportLines(cs, table));
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      }).detach();
      ASSERT_EQ(read.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "the reader waits for the run";
      EXPECT_EQ(read.get(), previous);
      // A run of another report file goes through from start to end meanwhile.
      const Outcome other = RunInProcess(b.Build());
      EXPECT_TRUE(other.Clean()) << other.thrown << other.message;
      EXPECT_FALSE(inst.ReadReport(b.ReportFile()).empty());
    };
  });
  EXPECT_TRUE(checked);
  EXPECT_TRUE(out.Clean()) << out.thrown << out.message;
  const Report now = inst.ReadReport(a.ReportFile());
  EXPECT_NE(now, previous);
  EXPECT_EQ(now.size(), previous.size());
  EXPECT_EQ(LeftBehind(inst), std::vector<std::string>{});
}

TEST_P(BomStaging, AFailedOrKilledRunLeavesThePreviousFileAndTheNextLeavesNothing) {
  Installation inst(GetParam());
  const BomRequest r = WholeSample();
  ASSERT_TRUE(RunInProcess(r.Build()).Clean());
  const Report previous = inst.ReadReport(r.ReportFile());

  // A failed write: the staging tables go at once.
  CountingInjector fault;
  fault.kind = db::FaultPoint::Apply;
  fault.failAt = 3;
  EXPECT_FALSE(RunInProcess(r.Build(), &fault, SmallBatches).Clean());
  EXPECT_EQ(inst.ReadReport(r.ReportFile()), previous);
  EXPECT_EQ(LeftBehind(inst), std::vector<std::string>{});

  // A run killed on its way: what it wrote stays in its staging tables until the next run of
  // the file, which goes through.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunInProcess(r.Build(), nullptr, [](reports::TfrmQbrl07& form) {
      SmallBatches(form);
      form.OnDetailLine = [](framework::TfrmBaseQR&, const std::string&, int line) {
        if (line >= 40) ::_exit(0);  // as a kill: nothing is cleaned up
      };
    });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run ended before it was killed";
  EXPECT_EQ(inst.ReadReport(r.ReportFile()), previous);
  EXPECT_FALSE(LeftBehind(inst).empty()) << "the killed run wrote into staging tables";
  ASSERT_TRUE(RunInProcess(r.Build()).Clean());
  EXPECT_EQ(LeftBehind(inst), std::vector<std::string>{});
  EXPECT_EQ(inst.ReadReport(r.ReportFile()).size(), previous.size());
}

INSTANTIATE_TEST_SUITE_P(Engines, BomStaging, ::testing::ValuesIn(kEveryEngine), EngineParamName);

}  // namespace
