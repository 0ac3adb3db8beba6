// The BOM list's auxiliary reads within one run: the suppliers of an item are read once
// however many lines show the item, a component without substitute rows asks no substitute
// query, and when the keys of those tables cannot be read the run asks every row's query as
// before, with the same report file and a clean result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "e2e_bom/bom_report.h"
#include "e2e_bom/in_process.h"
#include "reports/bom_aux_rows.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

// Counts the statements whose text holds `mark`, and fails those whose text holds one of
// `fail`.
struct StatementWatch : db::FaultInjector {
  std::string mark;
  std::vector<std::string> fail;
  long marked = 0;
  void Before(db::FaultPoint point, const std::string& what) override {
    if (point != db::FaultPoint::Statement) return;
    const std::string text = base::UpperCase(what);
    if (!mark.empty() && text.find(mark) != std::string::npos) ++marked;
    for (const std::string& f : fail)
      if (text.find(f) != std::string::npos) throw DbEngineError("injected fault");
  }
};

// Every BOM of the sample with substitutes and suppliers.
BomRequest Whole() {
  BomRequest r;
  r.edition = Edition();
  r.conditions[6] = Variant("20261201");
  r.conditions[8] = Variant("Y");
  r.conditions[9] = Variant("Y");
  return r;
}

class BomAuxReads : public EngineTest {};

TEST_P(BomAuxReads, SuppliersOfAnItemAreReadOncePerRun) {
  Installation inst(GetParam());
  const BomRequest r = Whole();
  StatementWatch watch;
  watch.mark = "MH001=";
  ASSERT_TRUE(RunInProcess(r.Build(), &watch).Clean());
  const long items =
      std::stol(inst.Query("comp01", "SELECT COUNT(DISTINCT MH001) FROM BOMMH WHERE MH004='Y'").at(0).at(0));
  EXPECT_GT(watch.marked, 0);
  EXPECT_LE(watch.marked, items);
  EXPECT_FALSE(ReadReportIn(inst, "report", r.ReportFile()).empty());
}

TEST_P(BomAuxReads, UnreadableKeysLeaveTheRowQueriesAndTheReport) {
  Installation inst(GetParam());
  const BomRequest r = Whole();
  ASSERT_TRUE(RunInProcess(r.Build()).Clean());
  const auto expected = ReadReportIn(inst, "report", r.ReportFile());
  ASSERT_FALSE(expected.empty());
  const std::vector<std::vector<std::string>> failing{
      {"DISTINCT MH001"}, {"DISTINCT MB001"}, {"DISTINCT MH001", "DISTINCT MB001"}};
  for (const auto& keys : failing) {
    SCOPED_TRACE(keys.back() + " of " + std::to_string(keys.size()));
    StatementWatch watch;
    watch.fail = keys;
    const Outcome out = RunInProcess(r.Build(), &watch);
    EXPECT_TRUE(out.Clean()) << out.thrown << out.message;
    EXPECT_EQ(ReadReportIn(inst, "report", r.ReportFile()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomAuxReads, ::testing::ValuesIn(kNativeEngines), EngineParamName);

// Keys compare loosely: what an engine's comparison could match is never ruled out.
TEST(BomKeyPresence, AdmitsWhatTheEngineCouldMatch) {
  reports::KeyPresence keys;
  EXPECT_TRUE(keys.MayHave("ANY"));  // not read yet
  keys.Set({"ABC-1", "xy  ", ""});
  struct Case {
    const char* key;
    bool may;
  } cases[] = {{"ABC-1", true}, {"abc-1", true}, {"ABC-1  ", true}, {"XY", true}, {"", true},
               {" ABC-1", false}, {"ABC-2", false}, {"ABC", false}};
  for (const Case& c : cases) EXPECT_EQ(keys.MayHave(c.key), c.may) << "[" << c.key << "]";
  keys.MarkUnreadable();
  EXPECT_TRUE(keys.MayHave("ABC-2"));
  keys.Reset();
  EXPECT_FALSE(keys.Known());
}

}  // namespace
