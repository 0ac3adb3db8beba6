// The BOM list end to end when part of a run cannot be done: the supplier table or the
// quantity-range scrap table missing or damaged, or the substitute statement failing (the
// failure is recorded with the engine's text, and the lines that do not depend on the table
// are still written), and a category kind that is not an integer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "e2e_bom/bom_report.h"
#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

const bool k70 = Edition() == 70;
const char* const kSupplierColumns[] = {"mh002", "ma002", "mh005", "mh003", "mh006",
                                        "mh010", "mh007", "mh008", "mh009"};

std::vector<std::string> Dr(int n) { return k70 ? std::vector<std::string>() : std::vector<std::string>(n, "DR"); }
std::vector<std::string> Seq(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> s;
  for (const auto& p : parts) s.insert(s.end(), p.begin(), p.end());
  return s;
}

// Overwrites the pages of a table (and of its indexes) in the company database file with
// bytes that are no b-tree page, so that reading the table fails as on a damaged disk.
void DamageTable(Installation& inst, const std::string& table) {
  const int pageSize = std::stoi(inst.Query("comp01", "pragma page_size").at(0).at(0));
  const auto roots = inst.Query("comp01", "select rootpage from sqlite_master where tbl_name = '" + table + "'");
  ASSERT_FALSE(roots.empty()) << table;
  std::fstream f(inst.Folder() + "/data/comp01.db", std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good());
  const std::string garbage(static_cast<size_t>(pageSize), '\xff');
  for (const auto& row : roots) {
    f.seekp(static_cast<std::streamoff>(std::stoi(row.at(0)) - 1) * pageSize);
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
}

// Ways of making a company table unreadable, with a piece of the engine's text they cause.
struct Breakage {
  const char* name;
  std::function<void(Installation&, const std::string&)> apply;
  std::string Text(const std::string& table) const { return name == std::string("damaged") ? "malformed" : base::LowerCase(table); }
};
std::vector<Breakage> Breakages(Engine engine) {
  std::vector<Breakage> b{{"dropped", [](Installation& i, const std::string& t) { i.Exec("comp01", "DROP TABLE " + t); }}};
  if (engine == Engine::Sqlite) b.push_back({"damaged", DamageTable});
  return b;
}

// MOT-16 with substitutes on the effective date 20261201 (its lines and supplier records are
// described in the sample data).
BomRequest Mot16(const char* suppliers) {
  BomRequest r;
  r.conditions[3] = Range(Variant("MOT-16"), Variant("MOT-16"));
  r.conditions[6] = Variant("20261201");
  r.conditions[8] = Variant("Y");
  r.conditions[9] = Variant(suppliers);
  return r;
}

// The recorded failure: the query's name and the engine's text in the message (the same
// failure of every line is one message); the code holds error entries only.
void ExpectRecordedFailure(const Module::Result& result, const std::string& query, const std::string& engineText) {
  EXPECT_EQ(result.code.rfind("E;-1; ", 0), 0u) << result.code;
  std::string entries = result.code;
  for (size_t at; (at = entries.find("E;-1; ")) != std::string::npos;) entries.erase(at, 6);
  EXPECT_EQ(entries, "") << result.code;
  const std::string head = "开启" + query + "发生错误, 请检查SQL指令(";
  EXPECT_EQ(result.message.rfind(head, 0), 0u) << result.message;
  EXPECT_NE(base::LowerCase(result.message).find(engineText), std::string::npos) << result.message;
  EXPECT_TRUE(result.message.size() > 3 && result.message.compare(result.message.size() - 3, 3, "); ") == 0)
      << result.message;
}

}  // namespace

class BomRunFailures : public EngineTest {};

TEST_P(BomRunFailures, UnreadableSupplierTableStillWritesEveryOwnerLine) {
  const Engine engine = GetParam();
  for (const Breakage& breakage : Breakages(engine)) {
    SCOPED_TRACE(std::string("BOMMH ") + breakage.name);
    Installation inst(engine);
    breakage.apply(inst, "BOMMH");
    Runs runs{inst, 301, false};
    // Parent, component and substitute lines all stand, without supplier values; the drill
    // table still follows its component line.
    Report report = runs.Run(Mot16("Y"));
    EXPECT_EQ(Describe(report), Seq({{"RM", "PD", "P MOT-16", "C 0010 STA-16", "C 0020 ROT-16", "C 0030 CU-WIRE",
                                      "C 0040 BRG-608", "S BRG-608C", "C 0050 CAP-15"},
                                     Dr(3),
                                     {"S CAP-15B", "S CAP-15X", "LN"}}));
    for (const Line& l : report) {
      if (Get(l, "firstkey").substr(8) != "DT") continue;
      EXPECT_EQ(l.size(), k70 ? 49u : 46u);
      for (const char* c : kSupplierColumns) EXPECT_EQ(Get(l, c), "") << Describe(l) << " " << c;
    }
    // The owner's own main supplier columns come from the main query, not from BOMMH.
    ASSERT_GT(report.size(), 2u);
    EXPECT_EQ(Get(report[2], "ma001c"), "V008");
    ExpectRecordedFailure(runs.last, "QryTemp", breakage.Text("BOMMH"));
  }
}

TEST_P(BomRunFailures, UnreadableScrapTableIsRecordedAndEndsOnlyThatRow) {
  const Engine engine = GetParam();
  for (const Breakage& breakage : Breakages(engine)) {
    SCOPED_TRACE(std::string("BOMMQ ") + breakage.name);
    Installation inst(engine);
    breakage.apply(inst, "BOMMQ");
    Runs runs{inst, 301, false};
    for (const char* suppliers : {"N", "Y"}) {
      SCOPED_TRACE(suppliers);
      const bool y = suppliers[0] == 'Y';
      Report report = runs.Run(Mot16(suppliers));
      std::vector<std::string> parent = {"RM", "PD", y ? "P MOT-16 V008" : "P MOT-16"};
      if (y) parent.push_back("X V099");
      const std::vector<std::string> lines = {"C 0010 STA-16", "C 0020 ROT-16", "C 0030 CU-WIRE",
                                              y ? "C 0040 BRG-608 V001" : "C 0040 BRG-608"};
      std::vector<std::string> brg = y ? std::vector<std::string>{"X V002", "X V005"} : std::vector<std::string>{};
      brg.push_back("S BRG-608C");
      const std::string cap = y ? "C 0050 CAP-15 V001" : "C 0050 CAP-15";
      if (k70) {
        // No drill lines in this edition: the scrap table is never read.
        std::vector<std::string> rest = y ? std::vector<std::string>{"X V006", "S CAP-15B V001", "X V006", "S CAP-15X"}
                                          : std::vector<std::string>{"S CAP-15B", "S CAP-15X"};
        rest.push_back("LN");
        EXPECT_EQ(Describe(report), Seq({parent, lines, brg, {cap}, rest}));
        EXPECT_EQ(runs.last.code, "");
        EXPECT_EQ(runs.last.message, "");
        continue;
      }
      // The caption line stands; the row's further supplier and substitute lines do not,
      // and the next rows (here: the separator) follow as usual.
      EXPECT_EQ(Describe(report), Seq({parent, lines, brg, {cap, "DR", "LN"}}));
      ExpectRecordedFailure(runs.last, "qryTemp1", breakage.Text("BOMMQ"));
    }
  }
}

// A substitute statement that fails (the main query marks components by BOMMB too, so only
// a column the substitute statement alone reads is missing) is recorded as a failed supplier
// or scrap-table read is: every component line and its drill lines stand, without
// substitutes, and the walk goes on to the end.
TEST_P(BomRunFailures, FailingSubstituteStatementIsRecordedAndTheWalkGoesOn) {
  Installation inst(GetParam());
  inst.Exec("comp01", "ALTER TABLE BOMMB DROP COLUMN MB008");
  Runs runs{inst, 301, false};
  Report report = runs.Run(Mot16("N"));
  EXPECT_EQ(Describe(report), Seq({{"RM", "PD", "P MOT-16", "C 0010 STA-16", "C 0020 ROT-16", "C 0030 CU-WIRE",
                                    "C 0040 BRG-608", "C 0050 CAP-15"},
                                   Dr(3),
                                   {"LN"}}));
  ExpectRecordedFailure(runs.last, "Qryinstead", "mb008");
}

INSTANTIATE_TEST_SUITE_P(Engines, BomRunFailures, ::testing::ValuesIn(kEveryEngine), EngineParamName);

#if QBRL07_EDITION != 70

class BomRunFailuresNative : public EngineTest {};

// A category kind must be an integer; "1.5" is not read as kind 2. The main query is not
// built, nothing is written.
TEST_P(BomRunFailuresNative, CategoryKindThatIsNoIntegerEndsTheRun) {
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 301, false};
  for (const char* kind : {"1.5", "2.0", "x"}) {
    SCOPED_TRACE(kind);
    BomRequest r;
    r.conditions[1] = Variant(kind);
    r.conditions[2] = Range(Variant("A"), Variant("Z"));
    EXPECT_TRUE(runs.Run(r).empty());
    EXPECT_EQ(runs.last.code, "E;-1; ");
    EXPECT_EQ(runs.last.message, "设置主SQL指令时发生异常; ");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomRunFailuresNative, ::testing::ValuesIn(kNativeEngines), EngineParamName);

#endif
