// Run kinds and the outputs around the band run: job-server runs with progress and
// cancellation through JOBCACHE, the text output of run mode "F", and the HTML step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "e2e_framework/fw_fixture.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "testreport/test_report.h"
#include "support/scoped_env.h"

namespace qbrl::test {
namespace {

const bool kJobRuns = Edition() != 70;

TEST(RunKind, KindDecidesJobRunModeAndReportFile) {
  struct Case {
    const char* kind;
    std::string jobRun, runMode;
    bool progressWindow;
    std::string file;  // report file of job J0001, sub id 01
  };
  // Edition 7.0 has no job-server run kinds: the value is the run mode itself.
  const Case job90[] = {{"wr", "Y", "R", false, "test01j0001"},  {"RGRWR", "Y", "R", false, "test01j0001"},
                        {"cr", "Y", "R", true, "test01j0001"},   {"rgrcr", "Y", "R", true, "test01j0001"},
                        {"R", "N", "R", true, "test01j0001"},    {"C", "N", "C", true, "test01j000101"},
                        {"X", "N", "X", true, "test01j0001"}};
  const Case job70[] = {{"wr", "N", "wr", true, "test01j0001"}, {"C", "N", "C", true, "test01j000101"},
                        {"R", "N", "R", true, "test01j0001"}};
  const std::vector<Case> cases = kJobRuns ? std::vector<Case>(std::begin(job90), std::end(job90))
                                           : std::vector<Case>(std::begin(job70), std::end(job70));
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  ConfigureJobServer(inst);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    inst.Exec("report", "DROP TABLE IF EXISTS test01j0001; DROP TABLE IF EXISTS test01j000101;");
    testreport::TfrmTest01 form;
    TestRequest r;
    r.runKind = c.kind;
    form.Run(r.Build());
    EXPECT_EQ(form.ResultCode + form.ResultMessage, "");
    EXPECT_EQ(form.JobRun, c.jobRun);
    EXPECT_EQ(form.RunMode, c.runMode);
    EXPECT_EQ(form.ProgressWindow, c.progressWindow);
    EXPECT_EQ(inst.ReportKeys(c.file).size(), 10u);
  }
}

TEST(RunKind, OptionalParameters) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  testreport::TfrmTest01 form;
  TestRequest r;
  r.p9 = Variant(7);
  form.Run(r.Build());
  EXPECT_EQ(form.Param9, 7);
  r.highBound = 8;  // parameters 9 to 11 absent
  form.Run(r.Build());
  EXPECT_EQ(form.ResultCode, "");
  EXPECT_EQ(form.Param9, 3);
  EXPECT_EQ(form.QueryMode, 0);
  EXPECT_EQ(form.Language, "CHT");
  // Parameter 8 is always read: a shorter array fails with an array-bound error.
  Module module(TestModulePath(Edition()));
  r.highBound = 7;
  EXPECT_EQ(RunOnHost(module, r.Build()).thrown, "Variant or safe array index out of bounds");
}

class RunKind : public EngineTest {};

// Job-server runs write PROGRESS at the rows whose percentage is a multiple of 8 and read
// BREAKOFF there; other runs leave JOBCACHE alone.
TEST_P(RunKind, JobServerRunReportsProgressAndHonoursCancellation) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst, ManyRows(100));
  ConfigureJobServer(inst);
  LogJobCacheWrites(inst);
  Module module(TestModulePath(Edition()));
  const auto jobRow = [&](const char* job) {
    return inst.Query("jobdb", std::string("SELECT JOBNAME, USERID, STATUS, PROGRESS, BREAKOFF, REPORTFILE, MESSAGE "
                                           "FROM JOBCACHE WHERE JOBID='") + job + "' AND SUBID='01'").at(0);
  };
  const auto before = jobRow("J0001");

  TestRequest plain;
  EXPECT_EQ(RunOnHost(module, plain.Build()).code, "");
  EXPECT_TRUE(ProgressLog(inst).empty());

  TestRequest job;
  job.runKind = "WR";
  Outcome o = RunOnHost(module, job.Build());
  EXPECT_EQ(o.code + o.message, "");
  EXPECT_EQ(inst.ReportKeys(job.ReportFile()).size(), 2u + 100u + 3u);
  std::vector<std::string> log = ProgressLog(inst);
  if (!kJobRuns) {
    EXPECT_TRUE(log.empty());
    return;
  }
  // Each value once, also where two rows compute the same one (row 57 computes 56 again:
  // 57/100*100 is just below 57 in floating point).
  std::vector<std::string> expected;
  for (int p : {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}) expected.push_back("J0001/01:" + std::to_string(p));
  EXPECT_EQ(log, expected);
  auto after = jobRow("J0001");
  EXPECT_EQ(after[3], "96");
  after[3] = before[3];
  EXPECT_EQ(after, before);

  // J0002/01 is cancelled: the first progress point (row 8) is the last row handled.
  inst.Exec("jobdb", "DELETE FROM JOBLOG;");
  job.jobId = "J0002";
  o = RunOnHost(module, job.Build());
  EXPECT_EQ(o.code + o.message, "");
  EXPECT_EQ(ProgressLog(inst), (std::vector<std::string>{"J0002/01:8"}));
  auto lines = inst.ReadReport(job.ReportFile());
  ASSERT_EQ(lines.size(), 2u + 8u + 3u);
  EXPECT_EQ(lines[9]["ma002"], "I008");
  EXPECT_EQ(lines[10]["ma004"], "8");  // the group's sum over the rows handled
}

// The BOM report reads its row after the base detail handler. A run cancelled at its first
// progress point writes that row with its own values as the last one handled: the report
// file holds the lines of a whole run up to that row's lines, then the closing "LN".
TEST_P(RunKind, CancelledBomRunEndsWithTheCancellingRowsOwnLines) {
  if (!kJobRuns) GTEST_SKIP() << "edition 7.0 has no job-server runs";
  using Line = std::map<std::string, std::string>;
  const auto kind = [](const Line& l) { return l.at("firstkey").substr(8); };
  const Engine engine = GetParam();
  Installation inst(engine);
  ConfigureJobServer(inst);
  Module module(Edition());
  BomRequest r;
  r.edition = Edition();
  r.runKind = "WR";
  Module::Result result = module.Run(r.Build());  // J0001: not cancelled
  EXPECT_EQ(result.code + result.message, "");
  const std::vector<Line> whole = inst.ReadReport(r.ReportFile());
  r.jobId = "J0002";  // the job server has set BREAKOFF "Y"
  result = module.Run(r.Build());
  EXPECT_EQ(result.code + result.message, "");
  const std::vector<Line> cancelled = inst.ReadReport(r.ReportFile());

  // Every detail row writes one component line (no suppliers, no substitutes), then its
  // drill lines; the first row whose percentage is a multiple of 8 sees the cancel flag.
  std::vector<std::size_t> rowLines;
  for (std::size_t i = 0; i < whole.size(); ++i)
    if (kind(whole[i]) == "DT" && whole[i].at("qzremark") == " ;10") rowLines.push_back(i);
  const int rows = static_cast<int>(rowLines.size());
  const auto percent = [rows](int row) { return static_cast<int>(std::floor(static_cast<double>(row) / rows * 100.0)); };
  int stopRow = 1;
  while (percent(stopRow) == 0 || percent(stopRow) % 8 != 0) ++stopRow;
  ASSERT_LT(stopRow, rows) << "the cancel must come before the last row";
  std::size_t end = rowLines[static_cast<std::size_t>(stopRow - 1)] + 1;
  while (end < whole.size() && kind(whole[end]) == "DR") ++end;

  ASSERT_EQ(cancelled.size(), end + 1);
  std::size_t first = 0;
  while (first < end && kind(whole[first]) != "DT") ++first;  // the head names the job
  for (std::size_t i = first; i < end; ++i) EXPECT_EQ(cancelled[i], whole[i]) << "line " << i + 1;
  EXPECT_EQ(kind(cancelled[end]), "LN");
  const Line& last = cancelled[rowLines[static_cast<std::size_t>(stopRow - 1)]];
  std::string parent;  // the parent line of the last group
  for (std::size_t i = first; i < end; ++i)
    if (cancelled[i].at("qzremark") == " ;18,19,20,28") parent = cancelled[i].at("mainmc001");
  EXPECT_EQ(last.at("mainmc001"), parent);
}

TEST_P(RunKind, TextOutputWritesTheFileWithItsTrailer) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  TestRequest r;
  r.runKind = "F";
  r.queryMode = 1;  // forced to 0 in run mode "F"
  Outcome o = RunOnHost(module, r.Build());
  EXPECT_EQ(o.code + o.message, "");
  const std::string file = inst.Folder() + "/data/text/Tes/Test01J0001.Txt";
  const std::string text = ReadCodePageFile(file);
  // A line is its kind and the report columns, separated by tabs.
  EXPECT_EQ(text.rfind("DT\tG1\tI01\tWH01\t成品仓\t10.5\t甲\t是\r\nDT\tG1\tI02\t", 0), 0u) << text;
  const std::string trailer = "\r\n\r\n共计\t0\t页\r\n";
  ASSERT_GE(text.size(), trailer.size());
  EXPECT_EQ(text.substr(text.size() - trailer.size()), trailer);
  EXPECT_FALSE(inst.ReportExists(r.ReportFile()));  // no report file table in run mode "F"

  // Without a text path the run ends: no file, so no trailer either.
  std::remove(file.c_str());
  inst.SetServerSetting("Text Setting", "TextPath", "");
  o = RunOnHost(module, r.Build());
  EXPECT_EQ(o.code, Codes(1));
  EXPECT_EQ(o.message, "(请先设定文字报表的输出路径!); ");
  EXPECT_FALSE(platform::Platform::Current().FileExists(file));
}

INSTANTIATE_TEST_SUITE_P(Engines, RunKind, ::testing::ValuesIn(kNativeEngines), EngineParamName);

// A text folder that cannot be created is recorded and the run goes on; creating the file
// there then fails with an input/output error, which the main block records.
TEST(RunKind, TextFolderThatCannotBeCreated) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  const std::string blocker = inst.Folder() + "/blocker";
  platform::Platform::Current().WriteFile(blocker, "a file, not a folder");
  inst.SetServerSetting("Text Setting", "TextPath", blocker + "/text");
  Module module(TestModulePath(Edition()));
  TestRequest r;
  r.runKind = "F";
  const Outcome o = RunOnHost(module, r.Build());
  const std::string dir = blocker + "/text/Tes";
  EXPECT_EQ(o.code, Codes(2));
  EXPECT_EQ(o.message, "无法产生" + dir + "目录; Cannot create file " + dir + "/Test01J0001.Txt: Not a directory; ");
}

// The HTML step runs after a run with DT or ST lines when output flag 2 is set below 10; the
// generator's error description becomes the result.
TEST(RunKind, HtmlStep) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  TestRequest r;
  r.outputFlags = 2;
  RegisterHtmlGenerator(inst, false);
  EXPECT_EQ(RunOnHost(module, r.Build()).message, "生成Html过程发生错误!(Invalid class string); ");

  RegisterHtmlGenerator(inst);
  const std::string log = inst.Folder() + "/html.log";
  ScopedEnv logVariable("QBRL07_TEST_HTML_LOG", log);
  ScopedEnv init("QBRL07_TEST_HTML_INIT", std::nullopt), error("QBRL07_TEST_HTML_ERROR", std::nullopt);
  struct Case {
    const char* name;
    int flags;
    std::string runKind, group, init, error;
    std::string calls, code, message;
  } cases[] = {
      {"generated", 3, "R", "", "Y", "", "Init|ADMIN|Test01|J000101|;GenHTML;CloseCom;", "", ""},
      {"not initialised", 2, "R", "", "N", "", "Init|ADMIN|Test01|J000101|;CloseCom;", "", ""},
      {"error described", 2, "R", "", "Y", "磁盘已满", "Init|ADMIN|Test01|J000101|;GenHTML;CloseCom;", Codes(1),
       "磁盘已满; "},
      {"flags 10 and more", 10, "R", "", "Y", "", "", "", ""},
      {"no flag 2", 5, "R", "", "Y", "", "", "", ""},
      {"no source rows", 2, "R", "NONE", "Y", "", "", Codes(3), "报表没有信息; "},
      {"text output", 2, "F", "", "Y", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(log.c_str());
    init.Set(c.init);
    error.Set(c.error);
    TestRequest req;
    req.outputFlags = c.flags;
    req.runKind = c.runKind;
    req.group = Variant(c.group);
    const Outcome o = RunOnHost(module, req.Build());
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.message, c.message);
    std::string calls;
    if (platform::Platform::Current().FileExists(log)) {
      calls = platform::Platform::Current().ReadFile(log);
      for (char& ch : calls)
        if (ch == '\n') ch = ';';
    }
    EXPECT_EQ(calls, c.calls);
  }
}

// An empty error description of the HTML generator records nothing: what the run recorded
// before (here a line refused for a too-long text) stays the result.
TEST(RunKind, HtmlStepKeepsTheMessagesRecordedBefore) {
  Installation inst(Engine::Sqlite);
  std::vector<TstRow> rows = SampleRows();
  rows[1].item = "项目名称太长了";  // 14 bytes for a column of 10
  InstallTestReport(inst, rows);
  RegisterHtmlGenerator(inst);
  Module module(TestModulePath(Edition()));
  TestRequest r;
  const Outcome before = RunOnHost(module, r.Build());  // no HTML step
  ASSERT_NE(before.message, "");
  ASSERT_EQ(before.thrown, "");
  r.outputFlags = 2;
  struct Case {
    const char* error;
    std::string code, message;
  } cases[] = {{"", before.code, before.message},
               {"  ", before.code, before.message},
               {"磁盘已满", before.code + Codes(1), before.message + "磁盘已满; "}};
  ScopedEnv error("QBRL07_TEST_HTML_ERROR", std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    error.Set(c.error);
    const Outcome o = RunOnHost(module, r.Build());
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.message, c.message);
  }
}

}  // namespace
}  // namespace qbrl::test
