// The target of a run's lines is chosen for each run: one form whose runs change kind writes
// every run's lines to that run's own target (text file, report file table, the lines in
// memory of a query-report run) and nothing to the others.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_framework/fw_fixture.h"
#include "support/test_support.h"
#include "testreport/test_report.h"

namespace qbrl::test {
namespace {

// The test report, counting the lines its own viewer finds in memory.
struct CountingForm : testreport::TfrmTest01 {
  int memoryLines = -1;
  void OpenQueryReport() override {
    TfrmTest01::OpenQueryReport();
    db::MemDataSet& ds = QueryInfo->DataSet();
    ds.SetFiltered(false);
    memoryLines = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) ++memoryLines;
  }
};

TEST(LineTargets, EachRunOfOneFormWritesToItsOwnTarget) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  CountingForm form;
  struct Step {
    const char* runKind;
    int queryMode;
    bool text, table;
    int memoryLines;  // -1: the viewer hook is not called
  } steps[] = {
      {"F", 0, true, false, -1},
      {"R", 0, false, true, -1},
      {"R", 2, false, false, 10},
      {"F", 0, true, false, -1},
      {"R", 0, false, true, -1},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.runKind) + ", query mode " + std::to_string(s.queryMode));
    form.memoryLines = -1;
    TestRequest r;
    r.jobId = "J" + std::to_string(++n);  // a text file and a report file table of its own
    const std::string textFile = inst.Folder() + "/data/text/Tes/Test01" + r.jobId + ".Txt";
    r.runKind = s.runKind;
    r.queryMode = s.queryMode;
    form.Run(r.Build());
    EXPECT_EQ(form.ResultCode + form.ResultMessage, "");
    EXPECT_EQ(std::filesystem::exists(textFile), s.text);
    if (s.text) {
      EXPECT_EQ(ReadCodePageFile(textFile).rfind("DT\tG1\tI01\t", 0), 0u);
    }
    EXPECT_EQ(inst.ReportExists(r.ReportFile()), s.table);
    if (s.table) {
      EXPECT_EQ(inst.ReportKeys(r.ReportFile()).size(), 10u);
    }
    EXPECT_EQ(form.memoryLines, s.memoryLines);
  }
}

}  // namespace
}  // namespace qbrl::test
