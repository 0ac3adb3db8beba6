// The query-report path of the test report: query mode 2 hands the collected lines to the
// report's own viewer hook; other modes never call it.
#include <gtest/gtest.h>

#include "e2e_framework/fw_fixture.h"
#include "testreport/test_report.h"

namespace qbrl::test {
namespace {

class QueryMode : public EngineTest {};

TEST_P(QueryMode, OnlyModeTwoCallsTheReportsOwnViewer) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  for (int mode : {2, 3, 0}) {
    SCOPED_TRACE(mode);
    testreport::TfrmTest01 form;
    TestRequest r;
    r.jobId = "Q" + std::to_string(mode);
    r.queryMode = mode;
    form.Run(r.Build());
    EXPECT_EQ(form.ResultCode, "");
    EXPECT_EQ(form.ResultMessage, "");
    EXPECT_EQ(form.QueryReportOpens, mode == 2 ? 1 : 0);
    // Query-report runs write no report file table; the lines stayed in memory.
    EXPECT_EQ(inst.ReportExists(r.ReportFile()), mode == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryMode, ::testing::ValuesIn(kNativeEngines), EngineParamName);

}  // namespace
}  // namespace qbrl::test
