// The BOM list's auxiliary reads within one run: the suppliers of an item are read once
// however many lines show the item, a component without substitute rows asks no substitute
// query, and when the keys of those tables cannot be read the run asks every row's query as
// before, with the same report file and a clean result. Past a number of keyed queries the
// scrap and substitute tables are read whole: the report file is the one the keyed queries
// write, also when such a read fails and the run goes back to them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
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

// Counts the statements whose text holds `mark` (and by text each of `marks`), and fails
// those whose text holds one of `fail`.
struct StatementWatch : db::FaultInjector {
  std::string mark;
  std::vector<std::string> marks;
  std::vector<std::string> fail;
  long marked = 0;
  std::map<std::string, long> seen;
  void Before(db::FaultPoint point, const std::string& what) override {
    if (point != db::FaultPoint::Statement) return;
    const std::string text = base::UpperCase(what);
    if (!mark.empty() && text.find(mark) != std::string::npos) ++marked;
    for (const std::string& m : marks)
      if (text.find(m) != std::string::npos) ++seen[m];
    for (const std::string& f : fail)
      if (text.find(f) != std::string::npos) throw DbEngineError("injected fault");
  }
};

class BomAuxReads : public EngineTest {};

TEST_P(BomAuxReads, SuppliersOfAnItemAreReadOncePerRun) {
  Installation inst(GetParam());
  const BomRequest r = WholeSample();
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
  const BomRequest r = WholeSample();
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

// The statements of the tables: keyed per line, and whole.
const char* const kScrapRowQuery = "MQ001 = :MQ001";
const char* const kSubstituteRowQuery = "BOM.MB001=:MB001";
const char* const kScrapTableRead = "MQ001,MQ002,MQ003,MQ004";
const char* const kSubstituteTableRead = "AS B_MB001";
const char* const kSupplierTableRead = "MH001,MH002,MH003";

// Substitutes of both kinds for BRG-608 (lines of MOT-12 and MOT-16) and CU-WIRE, several
// sequences each, after the sample's own: rows for every parent sort before the rows of one.
void AddSubstitutes(Installation& inst) {
  inst.Exec("comp01",
            "INSERT INTO BOMMB (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, MB001, MB002, MB003, "
            "MB004, MB005, MB006, MB007, MB008) VALUES "
            "('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, 'BRG-608', '********************', '0001', 'BRG-608Z', "
            "2, '', '', 'any 1'), "
            "('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, 'BRG-608', '********************', '0002', 'CAP-15B', "
            "1, '20250101', '', 'any 2'), "
            "('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, 'BRG-608', '********************', '0003', 'BRG-608N', "
            "1, '20250101', '20260101', 'any 3, ended'), "
            "('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, 'BRG-608', 'MOT-16', '0003', 'SCR-M4S', 3, '', '', "
            "'MOT-16 3'), "
            "('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, 'CU-WIRE', '********************', '0001', 'TIE-100', "
            "1, '', '', 'any 1'), "
            "('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, 'CU-WIRE', 'MOT-12', '0002', 'CAP-15X', 1, '', '', "
            "'MOT-12 2')");
}

std::function<void(reports::TfrmQbrl07&)> ReadAfter(int queries) {
  return [queries](reports::TfrmQbrl07& form) { form.AuxTableReadAfter = queries; };
}

TEST_P(BomAuxReads, WholeTableReadsWriteWhatTheKeyedQueriesWrite) {
  Installation inst(GetParam());
  AddSubstitutes(inst);
  const std::vector<std::string> marks{kScrapRowQuery, kSubstituteRowQuery, kScrapTableRead, kSubstituteTableRead,
                                       kSupplierTableRead};
  // With and without the effective date (the substitutes' date conditions), with and without
  // suppliers (the scrap table after every supplier line).
  for (const char* date : {"20261201", ""}) {
    for (const char* suppliers : {"Y", "N"}) {
      SCOPED_TRACE(std::string("date [") + date + "], suppliers " + suppliers);
      BomRequest r = WholeSample();
      r.conditions[6] = Variant(date);
      r.conditions[9] = Variant(suppliers);
      StatementWatch keyed;
      keyed.marks = marks;
      ASSERT_TRUE(RunInProcess(r.Build(), &keyed, ReadAfter(1 << 30)).Clean());
      const auto expected = ReadReportIn(inst, "report", r.ReportFile());
      EXPECT_EQ(keyed.seen[kScrapTableRead] + keyed.seen[kSubstituteTableRead] + keyed.seen[kSupplierTableRead], 0);
      EXPECT_GT(keyed.seen[kSubstituteRowQuery], 3);
      // The sample's three lines with a scrap table, each read once however many supplier
      // lines repeat it.
      if (Edition() != 70) {
        EXPECT_EQ(keyed.seen[kScrapRowQuery], 3);
      }
      struct Case {
        int after;
        std::vector<std::string> fail;
      } cases[] = {{0, {}},
                   {1, {}},
                   {2, {}},
                   {0, {kScrapTableRead}},
                   {0, {kSubstituteTableRead}},
                   {1, {kScrapTableRead, kSubstituteTableRead}},
                   {0, {kSupplierTableRead}}};
      for (const Case& c : cases) {
        SCOPED_TRACE("after " + std::to_string(c.after) + ", failing " + std::to_string(c.fail.size()));
        StatementWatch watch;
        watch.marks = marks;
        watch.fail = c.fail;
        const Outcome out = RunInProcess(r.Build(), &watch, ReadAfter(c.after));
        EXPECT_TRUE(out.Clean()) << out.thrown << out.message;
        const auto now = ReadReportIn(inst, "report", r.ReportFile());
        const auto dn = Describe(now), de = Describe(expected);
        EXPECT_EQ(dn, de);
        for (std::size_t i = 0; i < std::min(dn.size(), de.size()); ++i)
          if (dn[i] != de[i]) {
            ADD_FAILURE() << "line " << i << ": " << dn[i] << " instead of " << de[i];
            break;
          }
        if (dn == de) {
          EXPECT_EQ(now, expected);
        }
        // Each table is read whole once; the keyed queries answer only before that or
        // after a failed read.
        EXPECT_EQ(watch.seen[kSubstituteTableRead], 1);
        EXPECT_EQ(watch.seen[kSupplierTableRead], std::string(suppliers) == "Y" ? 1 : 0);
        const bool substitutesHeld = c.fail.empty() || c.fail.back() != std::string(kSubstituteTableRead);
        EXPECT_EQ(watch.seen[kSubstituteRowQuery] <= c.after, substitutesHeld);
        if (!substitutesHeld) {
          EXPECT_EQ(watch.seen[kSubstituteRowQuery], keyed.seen[kSubstituteRowQuery]);
        }
        if (Edition() != 70) {
          EXPECT_EQ(watch.seen[kScrapTableRead], 1);
          const bool scrapHeld = c.fail.empty() || c.fail.front() != std::string(kScrapTableRead);
          EXPECT_EQ(watch.seen[kScrapRowQuery] <= c.after, scrapHeld);
          if (!scrapHeld) {
            EXPECT_EQ(watch.seen[kScrapRowQuery], keyed.seen[kScrapRowQuery]);
          }
        }
      }
    }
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
  // The hash of a key is that of its loose form; a pair's is not that of the joined text.
  for (const char* k : {"ABC-1", "abc-1  ", "  ", "", "X Y ", "\xb9\xe6\xb8\xf1"})
    EXPECT_EQ(reports::LooseHash(k), reports::LooseHash(reports::KeyPresence::Loose(k))) << "[" << k << "]";
  EXPECT_EQ(reports::LooseHash("P1 ", "0010"), reports::LooseHash("p1", "0010  "));
  EXPECT_NE(reports::LooseHash("AB", "C"), reports::LooseHash("A", "BC"));
  // A large set: every key present, nearly every other key ruled out.
  std::vector<std::string> many;
  for (int i = 0; i < 50000; ++i) many.push_back("C" + std::to_string(i * 7));
  reports::KeyPresence big;
  big.Set(many);
  int present = 0, admitted = 0;
  for (int i = 0; i < 350000; ++i) {
    const bool in = big.MayHave("c" + std::to_string(i) + " ");
    if (i % 7 == 0) present += in;
    else admitted += in;
  }
  EXPECT_EQ(present, 50000);
  EXPECT_EQ(admitted, 0);
  keys.MarkUnreadable();
  EXPECT_TRUE(keys.MayHave("ABC-2"));
  keys.Reset();
  EXPECT_FALSE(keys.Known());
}

// A held table answers only what the keyed statement's exact comparison would give: a key
// that matches one of its rows only loosely (case, trailing blanks) is left to the engine.
TEST(BomTableRows, AnswerWhatTheKeyedStatementsWouldGive) {
  using reports::ScrapRow;
  using reports::SubstituteRow;
  reports::ScrapTable scrap;
  std::vector<const ScrapRow*> rows;
  EXPECT_FALSE(reports::ScrapRowsOf(scrap, "P1", "0010", rows));  // not read yet
  struct Stored {
    const char* parent;
    const char* sequence;
    double from;
  };
  // In key order, as the table is read; "Q1" comes back after another line, as rows of a
  // key that sorts with others under the engine's collation can, and so does "R1" after a
  // key that does not match it even loosely.
  for (const Stored& r : {Stored{"P1", "0010", 0}, Stored{"P1", "0010", 500}, Stored{"P1", "0020", 0},
                          Stored{"p2", "0010", 0}, Stored{"Q1", "0010", 0}, Stored{"q1", "0010", 0},
                          Stored{"Q1", "0010", 100}, Stored{"R1", "0010", 0}, Stored{"S1", "0010", 0},
                          Stored{"R1", "0010", 100}})
    scrap.Add(r.parent, r.sequence, ScrapRow{r.from, 0, 0, ""});
  scrap.MarkRead();
  struct ScrapCase {
    const char* parent;
    const char* sequence;
    bool told;
    std::vector<double> from;
  } scrapCases[] = {{"P1", "0010", true, {0, 500}}, {"P1", "0020", true, {0}}, {"P1", "0030", true, {}},
                    {"p1", "0010", false, {}},      {"P1", "0010 ", false, {}}, {"P2", "0010", false, {}},
                    {"Q1", "0010", false, {}},      {"q1", "0010", false, {}},  {"R1", "0010", false, {}},
                    {"S1", "0010", true, {0}}};
  for (const ScrapCase& c : scrapCases) {
    SCOPED_TRACE(std::string(c.parent) + "/" + c.sequence);
    ASSERT_EQ(reports::ScrapRowsOf(scrap, c.parent, c.sequence, rows), c.told);
    std::vector<double> from;
    for (const ScrapRow* r : rows) from.push_back(r->from);
    if (c.told) {
      EXPECT_EQ(from, c.from);
    }
  }
  scrap.MarkUnreadable();
  EXPECT_FALSE(reports::ScrapRowsOf(scrap, "P1", "0010", rows));

  // A table of some thousand lines, its rows spread over many blocks, answers every line.
  reports::ScrapTable large;
  for (int line = 0; line < 2500; ++line)
    for (int k = 0; k <= line % 3; ++k) large.Add("P" + std::to_string(line), "0010", ScrapRow{line + k / 10.0, 0, 0, ""});
  large.MarkRead();
  for (int line = 0; line < 2500; ++line) {
    ASSERT_TRUE(reports::ScrapRowsOf(large, "P" + std::to_string(line), "0010", rows));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(line % 3 + 1)) << line;
    for (std::size_t k = 0; k < rows.size(); ++k) ASSERT_EQ(rows[k]->from, line + k / 10.0) << line;
  }

  const std::string any = reports::kAnyParentItem;
  reports::SubstituteTable substitutes;
  auto row = [](const std::string& component, const std::string& parent, const char* sequence) {
    SubstituteRow r;
    r.component = component;
    r.parent = parent;
    r.sequence = sequence;
    return r;
  };
  // In the order read: key order.
  for (const SubstituteRow& r : {row("C1", any, "0001"), row("C1", any, "0002"), row("C1", "P1", "0001"),
                                 row("C1", "P2", "0001"), row("C2", "P1", "0001"), row("C2", "p3", "0001")})
    substitutes.Add(reports::KeyPresence::Loose(r.component), r);
  substitutes.MarkRead();
  struct SubstituteCase {
    const char* component;
    const char* parent;
    bool told;
    std::vector<std::string> rows;
  } substituteCases[] = {{"C1", "P1", true, {"**0001", "**0002", "P10001"}},
                         {"C1", "P9", true, {"**0001", "**0002"}},
                         {"C2", "P1", true, {"P10001"}},
                         {"C2", "P9", true, {}},
                         {"C3", "P1", true, {}},
                         {"c1", "P1", false, {}},
                         {"C2", "P3", false, {}}};
  for (const SubstituteCase& c : substituteCases) {
    SCOPED_TRACE(std::string(c.component) + " of " + c.parent);
    std::vector<const SubstituteRow*> held;
    ASSERT_EQ(reports::SubstitutesOf(substitutes, c.component, c.parent, held), c.told);
    std::vector<std::string> got;
    for (const SubstituteRow* r : held) got.push_back((r->parent == any ? "**" : r->parent) + r->sequence);
    if (c.told) {
      EXPECT_EQ(got, c.rows);
    }
  }
}

}  // namespace
