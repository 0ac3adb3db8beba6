// The BOM list's auxiliary reads within one run: the suppliers of an item are read once
// however many lines show the item, a component without substitute rows asks no substitute
// query, and when the keys of those tables cannot be read the run asks every row's query as
// before, with the same report file and a clean result. Past a number of keyed queries the
// scrap and substitute tables are read whole: the report file is the one the keyed queries
// write, also when such a read fails and the run goes back to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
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

// The report file `now` is `expected`; the first line that differs is named.
void ExpectSameReport(const Report& now, const Report& expected) {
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
        ExpectSameReport(ReadReportIn(inst, "report", r.ReportFile()), expected);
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

// Keys compare as SQLite and PostgreSQL compare them, case included; a key that differs from
// one read only in trailing blanks (which a character(n) column ignores) is never ruled out.
// SQL Server's collations decide for themselves: there no key is ruled out by a set.
TEST(BomKeyPresence, AdmitsWhatTheEngineCouldMatch) {
  reports::KeyPresence keys;
  EXPECT_TRUE(keys.MayHave("ANY"));  // not read yet
  keys.Set({"ABC-1", "xy  ", ""});
  struct Case {
    const char* key;
    bool may;
  } cases[] = {{"ABC-1", true}, {"ABC-1  ", true}, {"xy", true},     {"xy ", true},    {"", true},
               {"  ", true},    {"abc-1", false},  {"XY", false},    {" ABC-1", false}, {"ABC-2", false},
               {"ABC", false}};
  for (const Case& c : cases) EXPECT_EQ(keys.MayHave(c.key), c.may) << "[" << c.key << "]";
  // A key hashes as its text without trailing blanks, case kept; a pair's hash is not that
  // of the joined text.
  for (const char* k : {"ABC-1 ", "abc-1  ", "  ", "X Y ", "\xb9\xe6\xb8\xf1 "})
    EXPECT_EQ(reports::KeyHash(k), reports::KeyHash(reports::WithoutTrailingBlanks(k))) << "[" << k << "]";
  EXPECT_NE(reports::KeyHash("abc-1"), reports::KeyHash("ABC-1"));
  EXPECT_EQ(reports::KeyHash("P1 ", "0010"), reports::KeyHash("P1", "0010  "));
  EXPECT_NE(reports::KeyHash("p1", "0010"), reports::KeyHash("P1", "0010"));
  EXPECT_NE(reports::KeyHash("AB", "C"), reports::KeyHash("A", "BC"));
  EXPECT_TRUE(reports::KeysCompareAsHeld(db::Dialect::Sqlite));
  EXPECT_TRUE(reports::KeysCompareAsHeld(db::Dialect::Postgres));
  EXPECT_FALSE(reports::KeysCompareAsHeld(db::Dialect::SqlServer));
  // A large set: every key present, nearly every other key ruled out.
  std::vector<std::string> many;
  for (int i = 0; i < 50000; ++i) many.push_back("C" + std::to_string(i * 7));
  reports::KeyPresence big;
  big.Set(many);
  int present = 0, admitted = 0;
  for (int i = 0; i < 350000; ++i) {
    const bool in = big.MayHave("C" + std::to_string(i) + " ");
    if (i % 7 == 0) present += in;
    else admitted += in;
  }
  EXPECT_EQ(present, 50000);
  EXPECT_EQ(admitted, 0);
  EXPECT_FALSE(big.MayHave("c7"));
  keys.MarkUnreadable();
  EXPECT_TRUE(keys.MayHave("ABC-2"));
  keys.Reset();
  EXPECT_FALSE(keys.Known());
}

// A held table answers what the keyed statement's comparison gives, case included; a key that
// differs from one of its rows only in trailing blanks is left to the engine.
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
  // In key order, as the table is read; "Q1" comes back after "q1", as rows of a key that
  // sorts with others under the engine's collation can, and so does "R1" after "S1"; "T1 "
  // differs from "T1" only in trailing blanks.
  for (const Stored& r : {Stored{"P1", "0010", 0}, Stored{"P1", "0010", 500}, Stored{"P1", "0020", 0},
                          Stored{"p2", "0010", 0}, Stored{"Q1", "0010", 0}, Stored{"q1", "0010", 0},
                          Stored{"Q1", "0010", 100}, Stored{"R1", "0010", 0}, Stored{"S1", "0010", 0},
                          Stored{"R1", "0010", 100}, Stored{"T1", "0010", 0}, Stored{"T1 ", "0010", 0}})
    scrap.Add(r.parent, r.sequence, ScrapRow{r.from, 0, 0, ""});
  scrap.MarkRead();
  struct ScrapCase {
    const char* parent;
    const char* sequence;
    bool told;
    std::vector<double> from;
  } scrapCases[] = {{"P1", "0010", true, {0, 500}}, {"P1", "0020", true, {0}}, {"P1", "0030", true, {}},
                    {"p1", "0010", true, {}},       {"P1", "0010 ", false, {}}, {"P2", "0010", true, {}},
                    {"p2", "0010", true, {0}},      {"Q1", "0010", false, {}},  {"q1", "0010", true, {0}},
                    {"R1", "0010", false, {}},      {"S1", "0010", true, {0}},  {"T1", "0010", false, {}}};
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
                                 row("C1", "P2", "0001"), row("C2", "P1", "0001"), row("C2", "p3", "0001"),
                                 row("C3 ", any, "0001"), row("C4", "P4 ", "0001")})
    substitutes.Add(r.component, r);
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
                         {"C2", "p3", true, {"p30001"}},
                         {"C2", "P3", true, {}},
                         {"c1", "P1", true, {}},
                         {"C3", "P1", false, {}},
                         {"C4", "P4", false, {}},
                         {"C4", "P1", true, {}},
                         {"C5", "P1", true, {}}};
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

// ---- held tables against the keyed statements, on every engine --------------------------

class BomHeldTables : public EngineTest {};

const char* const kSupplierRowQuery = "MH001=:MH001";

// Rebuilds a company table as a copy of itself without its primary key: its key columns take
// NULL, and with no index the engines return a keyed statement's rows in the order the rows
// were added instead of key order.
void WithoutPrimaryKey(Installation& inst, const std::string& table) {
  inst.Exec("comp01", "CREATE TABLE " + table + "_COPY AS SELECT * FROM " + table);
  inst.Exec("comp01", "DROP TABLE " + table);
  inst.Exec("comp01", "ALTER TABLE " + table + "_COPY RENAME TO " + table);
}

// Adds rows to a company table: `columns` and each row's values follow the audit columns.
void AddRows(Installation& inst, const std::string& table, const std::string& columns,
             const std::vector<std::string>& rows) {
  for (const std::string& values : rows)
    inst.Exec("comp01", "INSERT INTO " + table +
                            " (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, " + columns +
                            ") VALUES ('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, " + values + ")");
}

// Listed supplier rows, each item (an SQL literal or NULL) with its supplier.
void AddSuppliers(Installation& inst, const std::vector<std::pair<std::string, std::string>>& itemAndSupplier) {
  std::vector<std::string> rows;
  for (const auto& [item, supplier] : itemAndSupplier)
    rows.push_back(item + ", '" + supplier + "', 'X-" + supplier + "', 'Y', '', '', '20250101', '', '', ''");
  AddRows(inst, "BOMMH", "MH001, MH002, MH003, MH004, MH005, MH006, MH007, MH008, MH009, MH010", rows);
}

const char* const kScrapColumns = "MQ001, MQ002, MQ003, MQ004, MQ005, MQ006";

// The statements the tests count: the keyed queries and whole-table reads of the three tables.
std::vector<std::string> HeldMarks() {
  return {kScrapRowQuery, kSubstituteRowQuery, kSupplierRowQuery, kScrapTableRead, kSubstituteTableRead,
          kSupplierTableRead};
}

// The data lines after the first line that `match` finds, up to the next component line: in
// short (Describe), and the drill lines' quantity from (the first 16 characters of a value
// line) up to the next data line.
struct Block {
  std::vector<std::string> lines;
  std::vector<std::string> drillFroms;
};
Block BlockOf(const Report& report, const std::function<bool(const Line&)>& match) {
  Block b;
  std::size_t i = 0;
  while (i < report.size() && !match(report[i])) ++i;
  if (i == report.size()) return b;
  b.lines.push_back(Describe(report[i]));
  bool inDrill = true, caption = true;
  for (++i; i < report.size(); ++i) {
    const std::string kind = Describe(report[i]);
    if (kind == "DR") {
      if (inDrill && !caption) b.drillFroms.push_back(base::TrimSpace(Get(report[i], "qzremark").substr(0, 16)));
      caption = false;
      continue;
    }
    inDrill = false;
    if (kind.rfind("C ", 0) == 0 || kind.rfind("P ", 0) == 0 || kind == "LN") break;
    if (kind.rfind("X ", 0) == 0 || kind.rfind("S ", 0) == 0) b.lines.push_back(kind);
  }
  return b;
}

// Runs the request with its tables held after `after` keyed queries, expecting a clean run
// that writes `expected`, the report of the keyed statements alone; the statements counted.
StatementWatch RunHeldAsKeyed(Installation& inst, const BomRequest& r, const Report& expected, int after) {
  StatementWatch watch;
  watch.marks = HeldMarks();
  const Outcome out = RunInProcess(r.Build(), &watch, ReadAfter(after));
  EXPECT_TRUE(out.Clean()) << out.thrown << out.message;
  ExpectSameReport(ReadReportIn(inst, "report", r.ReportFile()), expected);
  return watch;
}

// Keys match as the engine's comparison matches them: a NULL key matches nothing (also not a
// line whose item is empty, which the keyed statement asks for as ''), case counts, and a key
// that differs from a held one only in trailing blanks asks its own query.
TEST_P(BomHeldTables, KeysMatchAsTheKeyedStatementsMatchThem) {
  Installation inst(GetParam());
  WithoutPrimaryKey(inst, "BOMMH");
  WithoutPrimaryKey(inst, "BOMMB");
  AddSuppliers(inst, {{"NULL", "V001"}, {"''", "V002"}, {"'brg-608'", "V003"}, {"'CAP-15 '", "V004"}});
  AddRows(inst, "BOMMB", "MB001, MB002, MB003, MB004, MB005, MB006, MB007, MB008",
          {"NULL, '********************', '0001', 'CAP-15X', 1, '', '', ''",
           "'', '********************', '0001', 'TIE-100', 1, '', '', ''",
           "'brg-608', '********************', '0009', 'SCR-M4S', 1, '', '', ''",
           "'BRG-608 ', '********************', '0008', 'CAP-15B', 1, '', '', ''",
           "'CU-WIRE', NULL, '0009', 'CAP-15X', 1, '', '', ''"});
  AddRows(inst, "BOMMQ", kScrapColumns,
          {"'mot-16', '0050', 0, 0.5, 0, 'lower case'", "'BLD-16 ', '0010', 0, 0.5, 0, 'trailing blank'"});
  // A line of FAN-100 with an empty item, a copy of its line 0100; FAN-400 has no lines, so
  // without an effective date its one row has a NULL item.
  const std::string lineColumns =
      "MD004, MD005, MD006, MD007, MD008, MD009, MD010, MD011, MD012, MD013, MD014, MD015, MD016, MD017, MD018, "
      "MD019, MD020, MD021, MD022, MD023, MDC01, MD030, MD031";
  inst.Exec("comp01", "INSERT INTO BOMMD (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, MD001, "
                      "MD002, MD003, " + lineColumns + ") SELECT COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, "
                      "MODI_DATE, FLAG, MD001, '0110', '', " + lineColumns +
                      " FROM BOMMD WHERE MD001='FAN-100' AND MD002='0100'");
  BomRequest r = WholeSample();
  r.conditions[6] = Variant("");
  StatementWatch keyed;
  keyed.marks = HeldMarks();
  ASSERT_TRUE(RunInProcess(r.Build(), &keyed, ReadAfter(1 << 30)).Clean());
  const Report expected = ReadReportIn(inst, "report", r.ReportFile());
  // The keyed statements give an empty item the rows of '' alone: FAN-100's line 0110 and
  // FAN-400's one line (its parent line first, then the line with its substitute).
  EXPECT_EQ(BlockOf(expected, [](const Line& l) { return Get(l, "md002") == "0110"; }).lines,
            (std::vector<std::string>{"C 0110  V002", "S TIE-100"}));
  std::vector<std::string> fan400;
  for (const Line& l : expected)
    if (Get(l, "mainmc001") == "FAN-400") fan400.push_back(Get(l, "mh002"));
  EXPECT_EQ(fan400, (std::vector<std::string>{"", "V002", ""}));
  for (int after : {0, 3}) {
    SCOPED_TRACE("after " + std::to_string(after));
    StatementWatch watch = RunHeldAsKeyed(inst, r, expected, after);
    EXPECT_EQ(watch.seen[kSupplierTableRead], 1);
    if (after == 0) {
      // Held from the start, the tables leave only the keys beside a trailing-blank twin to
      // their queries: the suppliers of CAP-15 and the scrap table of BLD-16's line 0010.
      EXPECT_EQ(watch.seen[kSupplierRowQuery], 1);
      if (Edition() != 70) {
        EXPECT_EQ(watch.seen[kScrapRowQuery], 1);
      }
    }
  }
}

// An item's supplier lines, a line's scrap rows and a component's substitutes come in the
// order of their table's primary key, whether the run read them by their keyed statements
// (which the engines answer in the order the rows were added, here out of key order) or
// from the table held whole, and whether an item was first read before or after that.
TEST_P(BomHeldTables, LinesComeInKeyOrderHoweverTheirTableWasRead) {
  Installation inst(GetParam());
  for (const char* table : {"BOMMH", "BOMMQ", "BOMMB"}) WithoutPrimaryKey(inst, table);
  AddSuppliers(inst, {{"'BRG-608'", "V000"}, {"'CAP-15'", "V000"}});
  AddRows(inst, "BOMMQ", kScrapColumns, {"'MOT-16', '0050', 500, 0.03, 1, 'added'"});
  AddSubstitutes(inst);
  const BomRequest r = WholeSample();
  StatementWatch keyed;
  keyed.marks = HeldMarks();
  ASSERT_TRUE(RunInProcess(r.Build(), &keyed, ReadAfter(1 << 30)).Clean());
  const Report expected = ReadReportIn(inst, "report", r.ReportFile());
  const Block brg = BlockOf(expected, [](const Line& l) {
    return Get(l, "mainmc001") == "MOT-12" && Get(l, "mc001") == "BRG-608";
  });
  const std::vector<std::string> brgLines{"C 0040 BRG-608 V000", "X V001", "X V002", "X V005", "S BRG-608Z",
                                          "S CAP-15B V001", "X V006", "S BRG-608Z"};
  EXPECT_EQ(brg.lines, brgLines);
  if (Edition() != 70) {
    const Block cap = BlockOf(expected, [](const Line& l) {
      return Get(l, "mainmc001") == "MOT-16" && Get(l, "md002") == "0050";
    });
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"C 0050 CAP-15 V000", "X V001", "X V006", "S CAP-15B V001", "X V006",
                                                   "S CAP-15X"}));
    EXPECT_EQ(cap.drillFroms, (std::vector<std::string>{"0.00", "500.00", "1000.00"}));
  }
  for (int after : {0, 2, 8}) {
    SCOPED_TRACE("after " + std::to_string(after));
    StatementWatch watch = RunHeldAsKeyed(inst, r, expected, after);
    EXPECT_EQ(watch.seen[kSupplierTableRead], 1);
    EXPECT_EQ(watch.seen[kSubstituteTableRead], 1);
  }
}

// A second run on one form starts as the first did: it opens none of the statements the
// first left in the auxiliary queries (a whole-table read among them) and writes the same
// report file.
TEST_P(BomHeldTables, ASecondRunOnOneFormStartsFromNothing) {
  Installation inst(GetParam());
  const BomRequest r = WholeSample();
  StatementWatch watch;
  watch.marks = HeldMarks();
  watch.marks.push_back("DISTINCT MH001");
  InjectorScope scope(&watch);
  std::unique_ptr<reports::TfrmQbrl07> form(static_cast<reports::TfrmQbrl07*>(reports::NewTfrmQbrl07()));
  form->AuxTableReadAfter = 0;
  form->Run(r.Build());
  ASSERT_EQ(form->ResultCode, "") << form->ResultMessage;
  const Report first = ReadReportIn(inst, "report", r.ReportFile());
  ASSERT_EQ(watch.seen[kSupplierTableRead], 1);
  ASSERT_EQ(watch.seen[kSubstituteTableRead], 1);
  // Now with keyed queries only: any whole-table read would be the first run's, opened again.
  watch.seen.clear();
  form->AuxTableReadAfter = 1 << 30;
  form->Run(r.Build());
  EXPECT_EQ(form->ResultCode, "") << form->ResultMessage;
  EXPECT_EQ(watch.seen[kSupplierTableRead] + watch.seen[kSubstituteTableRead] + watch.seen[kScrapTableRead], 0);
  EXPECT_EQ(watch.seen["DISTINCT MH001"], 1);
  EXPECT_GT(watch.seen[kSupplierRowQuery], 0);
  ExpectSameReport(ReadReportIn(inst, "report", r.ReportFile()), first);
}

INSTANTIATE_TEST_SUITE_P(Engines, BomHeldTables, ::testing::ValuesIn(kEveryEngine), EngineParamName);

}  // namespace
