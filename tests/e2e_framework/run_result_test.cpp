// Result texts of whole runs of the test report through the host interface: the run driver's
// failure rows, each ending the run with its own text, and the order in which messages reach
// the result code and message.
#include <gtest/gtest.h>

#include "e2e_framework/fw_fixture.h"
#include "support/test_support.h"
#include "testreport/test_report.h"

namespace qbrl::test {
namespace {

// One row of the table: the request's differences from a plain run and the expected texts.
struct Case {
  std::string name;
  int edition = 0;  // 0: both editions
  std::string fault, runKind = "R";
  std::string user = "ADMIN", company = "C01", companyDb = "COMP01", jobId = "J0001";
  Variant group = Variant(std::string());
  int codes = 0;
  std::string message, thrown;

  explicit Case(std::string n) : name(std::move(n)) {}
  Case& Only(int e) { edition = e; return *this; }
  Case& Fault(std::string f) { fault = std::move(f); return *this; }
  Case& Kind(std::string k) { runKind = std::move(k); return *this; }
  Case& Records(int n, std::string m) { codes = n; message = std::move(m); return *this; }
  Case& Throws(std::string t) { thrown = std::move(t); return *this; }
};

std::vector<Case> Cases() {
  const std::string rightsError =
      "Invalid database name for the rights tables: only letters, digits and underscores are allowed";
  std::vector<Case> c;
  c.push_back(Case("no problem"));
  // Early hooks: guarded only in job-server runs of edition 9.0, else the exception reaches the host.
  c.push_back(Case("environment raises").Fault("ENV_THROW").Throws("test environment failure"));
  c.push_back(Case("environment raises in a job run").Only(90).Fault("ENV_THROW").Kind("WR").Records(1, "设置环境时发生异常; "));
  c.push_back(Case("environment raises, no job runs").Only(70).Fault("ENV_THROW").Kind("WR").Throws("test environment failure"));
  c.push_back(Case("options raise").Fault("EXTRACT_THROW").Throws("test option failure"));
  c.push_back(Case("options raise in a job run").Only(90).Fault("EXTRACT_THROW").Kind("WR").Records(1, "条件解析时发生异常; "));
  c.push_back(Case("options raise, no job runs").Only(70).Fault("EXTRACT_THROW").Kind("WR").Throws("test option failure"));
  c.push_back(Case("options rejected").Fault("EXTRACT_FALSE").Records(1, "条件解析错误!; "));
  c.push_back(Case("structure raises").Fault("STRUCT_THROW").Throws("test structure failure"));
  c.push_back(Case("structure raises in a job run").Only(90).Fault("STRUCT_THROW").Kind("RGRCR").Records(1, "生成报表结构时发生异常; "));
  c.push_back(Case("no structure").Fault("NOSTRUCT").Records(2, "未指定报表文档结构; (参数检查错误!); "));
  c.push_back(Case("no structure past the check").Fault("NOSTRUCT_NOCHECK").Records(1, "没指定报表文档结构; "));
  c.push_back(Case("sums without count").Fault("NOTOTALS").Records(2, "没设置有几个字段要分别做小计; (参数检查错误!); "));
  Case noUser("no user");
  noUser.user = "";
  c.push_back(noUser.Records(2, "未指定用户ID; (参数检查错误!); "));
  Case noCompany("no user, no company");
  noCompany.user = noCompany.company = "";
  c.push_back(noCompany.Records(2, "未指定使用公司; (参数检查错误!); "));
  // A dictionary miss ends the run at the parameter check with its own text.
  c.push_back(Case("field not in the dictionary").Fault("MISSING_DEF")
                  .Records(3, "找不到TSTMA这个Table MA099 这些字段的定义; (参数检查错误!); "));
  c.push_back(Case("main query raises").Only(90).Fault("SQL_THROW").Records(1, "设置主SQL指令时发生异常; "));
  c.push_back(Case("main query raises, unguarded").Only(70).Fault("SQL_THROW").Throws("test main query failure"));
  c.push_back(Case("no main query").Fault("NOSQL").Records(1, "未指定SQL命令; "));
  Case badName("report file name refused");
  badName.jobId = "J-1";
  c.push_back(badName.Records(2, "录入test01j-1这个信息表及主索引时出了问题(invalid table name); 无法生成报表档; "));
  c.push_back(Case("related tables raise on opening").Fault("OPEN_THROW")
                  .Records(3, "开启关联的TABLE时发生错误(test related open failure); 报表没有信息; "));
  Case noRows("no source rows");
  noRows.group = Variant("NONE");
  c.push_back(noRows.Records(3, "报表没有信息; "));
  c.push_back(Case("band run raises").Fault("BAND_THROW").Records(2, "生成报表时发生错误(test band failure); "));
  c.push_back(Case("related tables raise on closing").Fault("CLOSE_THROW")
                  .Records(2, "关闭关联的TABLE时发生错误(test related close failure); "));
  c.push_back(Case("no DT or ST lines").Fault("NO_DT").Records(1, "报表没有信息; "));
  Case badDb("company database refused by the rights");
  badDb.companyDb = "COMP01;X";
  c.push_back(badDb.Records(1, rightsError + "; ").Throws(rightsError));
  return c;
}

class RunResult : public EngineTest {};

TEST_P(RunResult, EachFailureEndsTheRunWithItsTexts) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  ConfigureJobServer(inst);
  Module module(TestModulePath(Edition()));
  for (const Case& c : Cases()) {
    if (c.edition != 0 && c.edition != Edition()) continue;
    SCOPED_TRACE(c.name);
    TestRequest r;
    r.fault = c.fault;
    r.runKind = c.runKind;
    r.user = c.user;
    r.company = c.company;
    r.companyDb = c.companyDb;
    r.jobId = c.jobId;
    r.group = c.group;
    const Outcome o = RunOnHost(module, r.Build());
    EXPECT_EQ(o.thrown, c.thrown);
    if (c.thrown.empty() || c.codes > 0) {
      EXPECT_EQ(o.code, Codes(c.codes));
      EXPECT_EQ(o.message, c.message);
    }
  }
}

// A band run that raises leaves the report file as it was before the run: the new file is
// created and filled in one transaction, which the failure rolls back, lines and all.
TEST_P(RunResult, ABandFailureLeavesThePreviousReportFile) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  TestRequest r;
  EXPECT_EQ(RunOnHost(module, r.Build()).code, "");
  const auto previous = inst.ReadReport(r.ReportFile());
  ASSERT_EQ(previous.size(), 10u);
  r.fault = "BAND_THROW";
  EXPECT_EQ(RunOnHost(module, r.Build()).code, Codes(2));
  EXPECT_EQ(inst.ReadReport(r.ReportFile()), previous);
  // The first run of a file that fails leaves no file.
  r.jobId = "J0002";
  RunOnHost(module, r.Build());
  EXPECT_FALSE(inst.ReportExists(r.ReportFile()));
}

class RunResultWithOdbc : public EngineTest {};

// The cleanup after a failed band run: the report file is written in a transaction on every
// engine (the report database over ODBC too), so the run's lines are dropped with it and
// nothing is left to apply; the report file closes and both connections drop.
TEST_P(RunResultWithOdbc, FailedRunDropsItsLinesAndTheCleanupGoesOn) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  testreport::TfrmTest01 form;
  TestRequest r;
  r.fault = "FILE_GONE";
  form.Run(r.Build());
  const std::string band = "生成报表时发生错误(test band failure); ";
  EXPECT_EQ(form.ResultCode, Codes(2));
  EXPECT_EQ(form.ResultMessage, band);
  EXPECT_FALSE(form.qryReport.Active());
  EXPECT_FALSE(form.qryFrom.Active());
  EXPECT_FALSE(form.dbReport.Connected());
  EXPECT_FALSE(form.dbFrom.Connected());
  EXPECT_FALSE(inst.ReportExists(r.ReportFile()));
}

INSTANTIATE_TEST_SUITE_P(Engines, RunResultWithOdbc, ::testing::ValuesIn(kEveryEngine), EngineParamName);

INSTANTIATE_TEST_SUITE_P(Engines, RunResult, ::testing::ValuesIn(kNativeEngines), EngineParamName);

}  // namespace
}  // namespace qbrl::test
