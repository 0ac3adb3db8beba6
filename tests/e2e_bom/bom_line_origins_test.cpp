// The companion table of line origins beside a BOM list report file: a run of BOMs and change
// orders together marks every line with the PFLAG of the main-query row that wrote it, a run
// of BOMs alone drops an old companion, and a failed run leaves the old one as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_bom/bom_report.h"
#include "e2e_bom/in_process.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

BomRequest WithSource(const char* source) {
  BomRequest r;
  r.edition = Edition();
  r.conditions[8] = Variant("Y");  // substitutes
  r.conditions[9] = Variant("Y");  // suppliers
  if (Edition() == 90) r.conditions[11] = Variant(source);
  return r;
}

using Runs = std::vector<std::vector<std::string>>;  // firstkey, pflag

Runs CompanionOf(Installation& inst, const std::string& table) {
  return inst.Query("report", "SELECT firstkey, pflag FROM " + table + "_origin ORDER BY firstkey");
}

bool CompanionExists(Installation& inst, const std::string& table) {
  return !inst.Query("report", "SELECT tablename FROM pg_tables WHERE tablename='" + table + "_origin'").empty();
}

// The origin the companion gives a line: the flag of the greatest first key not above its own.
int MarkOf(const Runs& runs, const std::string& key) {
  int mark = 0;
  for (const auto& run : runs)
    if (run[0] <= key) mark = std::stoi(run[1]);
  return mark;
}

class BomLineOriginMarks : public EngineTest {};

// On every route to the report database, over ODBC too.
TEST_P(BomLineOriginMarks, EveryLineCarriesThePflagOfTheRowThatWroteIt) {
  if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no change orders";
  Installation inst(GetParam());
  const BomRequest r = WithSource("3");
  // The row of every detail band and the number of lines written before it.
  std::vector<std::pair<int, int>> rows;  // lines before, PFLAG
  const Outcome out = RunInProcess(r.Build(), nullptr, [&rows](reports::TfrmQbrl07& form) {
    form.OnDetailLine = [&rows](framework::TfrmBaseQR& f, const std::string&, int lineNo) {
      rows.emplace_back(lineNo, static_cast<int>(f.qryFrom.FieldByName("PFLAG").AsInteger()));
    };
  });
  ASSERT_TRUE(out.Clean()) << out.thrown << out.message;
  const Report report = ReadReportIn(inst, "report", r.ReportFile());
  const Runs runs = CompanionOf(inst, r.ReportFile());
  ASSERT_FALSE(rows.empty());
  // Line m (from 1) after the lines of detail row k (rows[k].first < m) is one of that row's
  // lines, unless the group's end (LN) came between them: then it belongs to the group header
  // of row k + 1. Lines before the first detail row are the first group header's.
  int both[3] = {0, 0, 0};
  for (size_t n = 0; n < report.size(); ++n) {
    const int m = static_cast<int>(n) + 1;
    const std::string key = Get(report[n], "firstkey"), kind = key.substr(8);
    if (kind != "DT" && kind != "DR") continue;
    int k = -1;
    while (k + 1 < static_cast<int>(rows.size()) && rows[static_cast<size_t>(k + 1)].first < m) ++k;
    bool ended = false;
    for (int j = k < 0 ? m : rows[static_cast<size_t>(k)].first + 1; j < m; ++j)
      ended = ended || Get(report[static_cast<size_t>(j - 1)], "firstkey").substr(8) == "LN";
    const size_t writer = k < 0 ? 0 : static_cast<size_t>(ended ? k + 1 : k);
    ASSERT_LT(writer, rows.size()) << key;
    const int expected = rows[writer].second;
    EXPECT_EQ(MarkOf(runs, key), expected) << key << " " << Describe(report[n]);
    ++both[expected];
  }
  EXPECT_GT(both[1], 0);
  EXPECT_GT(both[2], 0);
  // A run-length table: no two runs in a row of the same origin.
  for (size_t k = 1; k < runs.size(); ++k) EXPECT_NE(runs[k][1], runs[k - 1][1]) << runs[k][0];
  EXPECT_LT(runs.size(), report.size() / 4);
  // BLD-16 has both: its BOM line 0010 takes 18, its open change order 17.5.
  int seen = 0;
  for (const Line& l : report) {
    if (Get(l, "mainmc001") != "BLD-16" || Get(l, "md002") != "0010") continue;
    const std::string qty = Get(l, "md006");
    EXPECT_EQ(MarkOf(runs, Get(l, "firstkey")), qty.rfind("17.5", 0) == 0 ? 2 : 1) << qty;
    ++seen;
  }
  EXPECT_EQ(seen, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, BomLineOriginMarks, ::testing::ValuesIn(kEveryEngine), EngineParamName);

// Replacing the companion with the report file, in its transaction.
class BomLineOrigins : public EngineTest {};

TEST_P(BomLineOrigins, OnlyRunsWithChangeOrdersKeepACompanion) {
  Installation inst(GetParam());
  Module module(Edition());
  const std::string file = WithSource("1").ReportFile();
  struct Case {
    const char* source;
    bool companion;
    size_t runs;  // of the companion, 0: not counted
  };
  const std::vector<Case> cases = Edition() == 70
                                      ? std::vector<Case>{{"1", false, 0}}
                                      : std::vector<Case>{{"3", true, 0}, {"1", false, 0}, {"2", true, 1}, {"1", false, 0}};
  // A stale companion of an earlier run goes with the first run too.
  inst.Exec("report", "CREATE TABLE " + file + "_origin (firstkey varchar(20) PRIMARY KEY, pflag decimal(2));"
                      "INSERT INTO " + file + "_origin VALUES ('00000001DT', 2)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Module::Result result = module.Run(WithSource(c.source).Build());
    ASSERT_EQ(result.code, "") << result.message;
    ASSERT_TRUE(inst.ReportExists(file));
    EXPECT_EQ(CompanionExists(inst, file), c.companion);
    if (c.runs) {
      const Runs runs = CompanionOf(inst, file);
      ASSERT_EQ(runs.size(), c.runs);
      EXPECT_EQ(runs[0][1], "2");  // change orders only
    }
  }
  // A report file whose companion's name would be too long for the engine gets none.
  if (Edition() == 90) {
    BomRequest r = WithSource("3");
    r.jobId = std::string(52, 'L');
    ASSERT_GT(r.ReportFile().size() + 7, 63u);
    const Module::Result result = module.Run(r.Build());
    ASSERT_EQ(result.code, "") << result.message;
    EXPECT_TRUE(inst.ReportExists(r.ReportFile()));
    const auto others = inst.Query("report", "SELECT tablename FROM pg_tables WHERE tablename LIKE '" +
                                                 r.ReportFile().substr(0, 20) + "%' AND tablename NOT IN ('" + r.ReportFile() +
                                                 "', '" + r.ReportFile() + "_run')");
    EXPECT_TRUE(others.empty()) << others[0][0];
  }
}

TEST_P(BomLineOrigins, AFailedRunKeepsTheOldCompanion) {
  if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no change orders";
  Installation inst(GetParam());
  const std::string file = WithSource("3").ReportFile();
  CountingInjector counter;
  ASSERT_TRUE(RunInProcess(WithSource("3").Build(), &counter).Clean());
  const long applies = counter.counts[static_cast<int>(db::FaultPoint::Apply)];
  ASSERT_GE(applies, 2);  // the lines, then the companion
  const auto report = ReadReportIn(inst, "report", file);
  const Runs runs = CompanionOf(inst, file);
  ASSERT_FALSE(runs.empty());
  struct Case {
    const char* what;
    const char* source;
    long failAt;
  };
  const Case cases[] = {
      {"writing the lines of a run with change orders fails", "3", 1},
      {"writing the companion fails", "3", applies},
      {"writing the lines of a run of BOMs, which drops the companion, fails", "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingInjector fault;
    fault.kind = db::FaultPoint::Apply;
    fault.failAt = c.failAt;
    const Outcome out = RunInProcess(WithSource(c.source).Build(), &fault);
    EXPECT_FALSE(out.Clean());
    EXPECT_EQ(ReportOrNone(inst, file), report);
    EXPECT_EQ(CompanionOf(inst, file), runs);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomLineOrigins, ::testing::ValuesIn(kNativeEngines), EngineParamName);

}  // namespace
