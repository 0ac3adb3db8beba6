// Reads whose failure a BOM list run goes on from, as a normal run and as a query-report run:
// the company texts (never used by the list: nothing recorded), the system values (the dates
// fall back to their default style and the alert log names the table), a text of the message
// table and an auxiliary query opened before the walk (both recorded). None of them may end
// the run or cost it its report file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "e2e_bom/bom_report.h"
#include "e2e_bom/in_process.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Fails the `nth` statement whose text holds `mark` (upper case).
struct FailNth : db::FaultInjector {
  std::string mark;
  int nth = 1, seen = 0;
  void Before(db::FaultPoint point, const std::string& what) override {
    if (point == db::FaultPoint::Statement && base::UpperCase(what).find(mark) != std::string::npos && ++seen == nth)
      throw DbEngineError("injected fault");
  }
};

class BomToleratedReads : public EngineTest {};

TEST_P(BomToleratedReads, MissingCompanyTextsOrSystemValuesLeaveTheRunClean) {
  const struct {
    const char* table;
    bool logged;
  } cases[] = {{"CMSML", false}, {"CMSMA", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Installation inst(GetParam());
    // Dates of the intact sample, whose system values are the defaults (style 1, "/").
    Runs runs{inst, 1};
    const Report intact = runs.Run(WholeSample());
    ASSERT_FALSE(intact.empty());
    inst.Exec("comp01", std::string("UPDATE CMSMA SET MA002='-'"));
    const Report dashed = runs.Run(WholeSample());
    ASSERT_NE(dashed, intact) << "the dates show the company's separator";
    inst.Exec("comp01", std::string("DROP TABLE ") + c.table);
    // The list itself, and the query-report path, which reads the same values.
    const Report after = runs.Run(WholeSample());
    EXPECT_EQ(after, c.logged ? intact : dashed);
    BomRequest query = WholeSample();
    query.queryMode = 3;
    const Module::Result result = runs.module.Run(query.Build());
    EXPECT_EQ(result.code, "");
    EXPECT_EQ(result.message, "");
    const std::string logs = AlertLogs(inst);
    EXPECT_EQ(Count(logs, "COMP01.CMSMA"), c.logged ? 2u : 0u) << logs;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomToleratedReads, ::testing::ValuesIn(kEveryEngine), EngineParamName);

// The message table failing once the run has started (its statement was prepared), and a
// query the walk opens beside the report file: recorded, the report file written in full.
class BomToleratedStatements : public EngineTest {};

TEST_P(BomToleratedStatements, AFailedMessageTextOrRelatedQueryIsRecordedAndTheFileWritten) {
  const struct {
    const char* mark;
    int nth;
    const char* recorded;
  } cases[] = {
      {" AS MSG FROM", 2, "(injected fault); "},
      {"SELECT TODAY=", 1, "开启qryGetDay发生错误, 请检查SQL指令(injected fault); "},
  };
  Installation inst(GetParam());
  BomRequest r = WholeSample();
  const Variant request = r.Build();
  ASSERT_TRUE(RunInProcess(request).Clean());
  const Report expected = ReportOrNone(inst, r.ReportFile());
  ASSERT_FALSE(expected.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    inst.Exec("report", "DROP TABLE " + r.ReportFile());
    FailNth fault;
    fault.mark = c.mark;
    fault.nth = c.nth;
    const Outcome out = RunInProcess(request, &fault);
    EXPECT_GE(fault.seen, c.nth);
    EXPECT_EQ(out.thrown, "");
    EXPECT_EQ(out.message, c.recorded);
    const Report now = ReportOrNone(inst, r.ReportFile());
    // A message text that failed is empty where the line shows it; every other line stands.
    ASSERT_EQ(now.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < now.size(); ++i) differing += now[i] != expected[i];
    EXPECT_LE(differing, std::string(c.mark) == " AS MSG FROM" ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomToleratedStatements, ::testing::ValuesIn(kEveryEngine), EngineParamName);

}  // namespace
