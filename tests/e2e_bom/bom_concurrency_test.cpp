// Runs of one report file at once: eight different requests of one job id, each in a child
// process of its own, on every engine. The runs of one file are serialised: every run ends
// well (or, having waited too long, says so), and the file is always one run's complete
// report. The children either load the module as a host does, or build the report form with
// their statements slowed down so that the runs overlap for long. A file that cannot be
// replaced says why.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e_bom/bom_report.h"
#include "e2e_bom/in_process.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

std::vector<BomRequest> EightRequests() {
  std::vector<BomRequest> requests;
  for (int i = 0; i < 8; ++i) {
    BomRequest r;
    r.edition = Edition();
    r.conditions[8] = Variant(i & 1 ? "Y" : "N");
    r.conditions[7] = Variant(i & 2 ? "Y" : "N");
    r.conditions[6] = Variant(i & 4 ? "20261201" : "");
    if (i == 7) r.conditions[3] = Range(Variant("FAN-100"), Variant("FAN-300"));
    requests.push_back(r);
  }
  return requests;
}

// One run in a child process: the report form built in the child with its statements slowed
// down, or the module loaded by the child as a host loads it.
Outcome ChildRun(const Variant& request, bool viaModule) {
  if (viaModule) {
    Outcome out;
    try {
      Module module(Edition());
      const Module::Result r = module.Run(request);
      out.code = r.code;
      out.message = r.message;
    } catch (const std::exception& e) {
      out.thrown = e.what();
    }
    return out;
  }
  CountingInjector slow;
  slow.onEach = [](db::FaultPoint p) {
    if (p != db::FaultPoint::Fetch) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  return RunInProcess(request, &slow);
}

class BomConcurrency : public EngineTest {};

TEST_P(BomConcurrency, RunsOfOneReportFileAreSerialised) {
  const std::vector<BomRequest> requests = EightRequests();
  const std::string file = requests[0].ReportFile();
  const Engine engine = GetParam();
  for (bool viaModule : {false, true}) {
    SCOPED_TRACE(viaModule ? "module loaded by each child" : "slowed form in each child");
    Installation inst(engine);
    std::vector<std::vector<std::map<std::string, std::string>>> reports;
    for (const BomRequest& r : requests) {
      const Outcome out = RunInProcess(r.Build());
      ASSERT_TRUE(out.Clean()) << out.message;
      reports.push_back(inst.ReadReport(file));
    }
    std::vector<pid_t> children;
    for (const BomRequest& r : requests) {
      const Variant request = r.Build();
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const Outcome out = ChildRun(request, viaModule);
        // Exit 0: success; 1: told that the file is taken (a wait past the engine's timeout);
        // 2: any other result.
        const bool waitedTooLong =
            out.thrown.empty() && out.message.rfind("报表档" + file + "正由另一个执行中的报表产生, 请稍后再试(", 0) == 0;
        if (!out.Clean())
          std::fprintf(stderr, "run %d: %s%s\n", static_cast<int>(::getpid()), out.thrown.c_str(), out.message.c_str());
        ::_exit(out.Clean() ? 0 : waitedTooLong ? 1 : 2);
      }
      children.push_back(pid);
    }
    int succeeded = 0;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "a run crashed";
      EXPECT_NE(WEXITSTATUS(status), 2) << "a run failed otherwise than by waiting for the file";
      succeeded += WEXITSTATUS(status) == 0;
    }
    EXPECT_GT(succeeded, 0);
    const auto now = inst.ReadReport(file);
    bool oneRun = false;
    for (const auto& report : reports) oneRun = oneRun || report == now;
    EXPECT_TRUE(oneRun) << "the report file (" << now.size() << " lines) is no run's complete report";
  }
}

// Why the report file could not be made goes with the message: another run holding it past
// the wait (a real one: another session holds the file's name), or the engine refusing to
// write (its storage full, a folder it cannot create its files in) when the new file is made
// or when it replaces the previous one. The previous file stays in every case.
TEST_P(BomConcurrency, AFileThatCannotBeMadeSaysWhy) {
  Installation inst(GetParam());
  inst.SetServerSetting("DBE Setting", "TempConnectionTimeOut", "1");
  inst.SetServerSetting("DBE Setting", "TempCommandTimeOut", "1");
  BomRequest r = WholeSample();
  const std::string file = r.ReportFile();
  ASSERT_TRUE(RunInProcess(r.Build()).Clean());
  const auto previous = inst.ReadReport(file);
  {
    db::Connection other("other");
    other.SetConnectionString(inst.ConnectionString("report"));
    ASSERT_TRUE(other.LockName(file));
    const Outcome out = RunInProcess(r.Build());
    EXPECT_EQ(out.message.rfind("报表档" + file + "正由另一个执行中的报表产生, 请稍后再试(", 0), 0u) << out.message;
    other.UnlockName(file);
  }
  EXPECT_EQ(inst.ReadReport(file), previous);
  // SQLite stages a file in a scratch database of the run's own, attached under a schema.
  const std::string createStaging = GetParam() == Engine::Sqlite ? "create table qbrl_stage.qstage_" : "create table qstage_";
  const struct {
    const char* what;
    std::string statement;  // the start of the statement that fails
    long code;              // the engine's cause: its code and text
    const char* cause;
    std::string recorded;  // the message's start
  } causes[] = {
      {"no room for the staging area", "ATTACH " + file, 13, "database or disk is full", "录入" + file},
      {"disk full making the file", createStaging, 13, "database or disk is full", "录入" + file},
      {"no folder for the journal", createStaging, 14, "unable to open database file", "录入" + file},
      {"no space on the server", createStaging, 53100, "SQLSTATE 53100: could not extend file", "录入" + file},
      {"disk full replacing the file", "DROP table " + file, 13, "database or disk is full", "生成报表时发生错误("},
      {"not the owner of the old file", "DROP table " + file, 42501, "SQLSTATE 42501: must be owner of table",
       "生成报表时发生错误("},
  };
  for (const auto& c : causes) {
    SCOPED_TRACE(c.what);
    struct FailStatement : db::FaultInjector {
      std::string start;
      DbSubError cause;
      void Before(db::FaultPoint point, const std::string& what) override {
        if (point == db::FaultPoint::Statement && what.rfind(start, 0) == 0) throw DbEngineError(cause.message, {cause});
      }
    } fail;
    fail.start = c.statement;
    fail.cause = DbSubError{c.code, c.cause};
    const Outcome out = RunInProcess(r.Build(), &fail);
    EXPECT_EQ(out.message.rfind(c.recorded, 0), 0u) << out.message;
    EXPECT_NE(out.message.find(c.cause), std::string::npos) << out.message;
    EXPECT_EQ(inst.ReadReport(file), previous);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomConcurrency, ::testing::ValuesIn(kEveryEngine), EngineParamName);

}  // namespace
