// The BOM list end to end through the module and the report file: the order and kind of the
// lines (parent, components, suppliers, scrap-table drill lines, substitutes, separators), the
// remark columns, the two column sets, and the values of each line layout. Runs on every
// available engine; the sample company data says which item exercises which case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e_bom/bom_report.h"
#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {


const char* const kDetailRemark = " ;10";           // MC004

const bool k70 = Edition() == 70;
// Columns of the report file (FirstKey, the report's columns, DrillNum, QzRemark, Remarkey).
const size_t kColumnsWithSuppliers = k70 ? 49 : 46;
const size_t kColumnsWithoutSuppliers = k70 ? 40 : 37;

double Num(const Line& l, const std::string& column) { return std::stod(Get(l, column)); }

// The keys the lines must have: numbered from 1 in writing order, then the line kind.
std::vector<std::string> KeysOf(const std::vector<std::string>& described) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < described.size(); ++i) {
    char n[24];
    std::snprintf(n, sizeof n, "%08zu", i + 1);
    const std::string& d = described[i];
    keys.push_back(n + (d.size() > 2 && d[1] == ' ' ? std::string("DT") : d));
  }
  return keys;
}
std::vector<std::string> Keys(const Report& r) {
  std::vector<std::string> k;
  for (const Line& l : r) k.push_back(Get(l, "firstkey"));
  return k;
}
// The whole sequence: descriptions and keys.
void ExpectSequence(const Report& r, const std::vector<std::string>& expected) {
  EXPECT_EQ(Describe(r), expected);
  EXPECT_EQ(Keys(r), KeysOf(expected));
}
const Line& Find(const Report& r, const std::string& described) {
  for (const Line& l : r)
    if (Describe(l) == described) return l;
  ADD_FAILURE() << "no line " << described;
  static const Line none;
  return none;
}
// Drill lines (edition 9.0 only) in the sequences.
std::vector<std::string> Dr(int n) { return k70 ? std::vector<std::string>() : std::vector<std::string>(n, "DR"); }
std::vector<std::string> Seq(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> s;
  for (const auto& p : parts) s.insert(s.end(), p.begin(), p.end());
  return s;
}

BomRequest Parents(std::vector<Variant> parents, const char* suppliers = "N") {
  BomRequest r;
  r.conditions[3] = parents.size() == 1 ? Range(parents[0], parents[0]) : List(parents);
  r.conditions[9] = Variant(suppliers);
  return r;
}

}  // namespace

class BomLines : public EngineTest {};

TEST_P(BomLines, SeparatorsBetweenBomsAndRemarkColumns) {
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 101};

  // One BOM: its lines and one "LN", no "JP". TIE-150 has a substitute record (marker "*")
  // but substitutes are not printed.
  Report one = runs.Run(Parents({Variant("CTL-01")}));
  ExpectSequence(one, {"RM", "PD", "P CTL-01", "C 0010 SW-3", "C 0020 TIE-150", "C 0030 BOX-CTL", "LN"});
  EXPECT_EQ(Get(Find(one, "C 0020 TIE-150"), "bommb003"), "*");
  EXPECT_EQ(Get(Find(one, "C 0010 SW-3"), "bommb003"), "");
  EXPECT_EQ(Get(one[0], "qzremark"), "MainMC001");

  // Several BOMs, listed in any order: by parent, "LN" and "JP" between, "LN" after the last.
  for (const char* suppliers : {"N", "Y"}) {
    SCOPED_TRACE(suppliers);
    const bool y = suppliers[0] == 'Y';
    Report several = runs.Run(Parents({Variant("PCB-RC"), Variant("CTL-01"), Variant("BASE-01")}, suppliers));
    ExpectSequence(several, {"RM", "PD", "P BASE-01", "C 0010 BASE-P", "C 0020 POLE-12",
                             y ? "C 0030 SCR-M4 V005" : "C 0030 SCR-M4", "C 0040 WT-01", "LN", "JP", "P CTL-01",
                             y ? "C 0010 SW-3 V001" : "C 0010 SW-3", "C 0020 TIE-150", "C 0030 BOX-CTL", "LN", "JP",
                             "P PCB-RC", "C 0010 PCB-01", "C 0020 IC-RX", "C 0030 MCU-01", "C 0040 RLY-01", "LN"});
    for (const Line& l : several) EXPECT_EQ(l.size(), y ? kColumnsWithSuppliers : kColumnsWithoutSuppliers);
  }

  // Remark columns with either column set: the parent-item header's lines (the parent line
  // and its supplier continuation lines) name MD006, MD007, MD008 and MD018; every line of
  // the detail band names MC004.
  for (const char* suppliers : {"N", "Y"}) {
    SCOPED_TRACE(suppliers);
    BomRequest r = Parents({Variant("MOT-16")}, suppliers);
    r.conditions[8] = Variant("Y");
    Report report = runs.Run(r);
    bool header = false;
    int dataLines = 0;
    for (const Line& l : report) {
      const std::string d = Describe(l);
      if (d[0] == 'P') header = true;
      if (d[0] == 'C') header = false;
      if (d.size() > 2 && d[1] == ' ') {
        ++dataLines;
        EXPECT_EQ(Get(l, "qzremark"), header ? kHeaderRemark : kDetailRemark) << d;
        EXPECT_EQ(Get(l, "drillnum"), "-1") << d;
        EXPECT_EQ(Get(l, "remarkey"), "") << d;
      }
    }
    EXPECT_EQ(dataLines, suppliers[0] == 'Y' ? 15 : 10);
  }
}

TEST_P(BomLines, SupplierColumnSets) {
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 101};
  BomRequest r = Parents({Variant("MOT-16")});
  r.conditions[6] = Variant("20261201");
  r.conditions[8] = Variant("Y");

  // "N": no supplier columns, 37 values a line.
  r.conditions[9] = Variant("N");
  Report n = runs.Run(r);
  ExpectSequence(n, Seq({{"RM", "PD", "P MOT-16", "C 0010 STA-16", "C 0020 ROT-16", "C 0030 CU-WIRE",
                          "C 0040 BRG-608", "S BRG-608C", "C 0050 CAP-15"},
                         Dr(3),
                         {"S CAP-15B", "S CAP-15X", "LN"}}));
  for (const Line& l : n) EXPECT_EQ(l.size(), kColumnsWithoutSuppliers);

  // "Y": 46 values a line; each owner line carries its first supplier, every further one a
  // continuation line (V099 has no supplier master row, V005's approval date is malformed);
  // the drill table follows the component line and each of its supplier lines.
  r.conditions[9] = Variant("Y");
  Report y = runs.Run(r);
  ExpectSequence(y, Seq({{"RM", "PD", "P MOT-16 V008", "X V099", "C 0010 STA-16", "C 0020 ROT-16",
                          "C 0030 CU-WIRE", "C 0040 BRG-608 V001", "X V002", "X V005", "S BRG-608C",
                          "C 0050 CAP-15 V001"},
                         Dr(3),
                         {"X V006"},
                         Dr(3),
                         {"S CAP-15B V001", "X V006", "S CAP-15X", "LN"}}));
  for (const Line& l : y) EXPECT_EQ(l.size(), kColumnsWithSuppliers);
  const Line& parent = y[2];
  EXPECT_EQ(Get(parent, "ma002"), "华益电机");
  EXPECT_EQ(Get(parent, "mh003"), "HY-YYHS40");
  EXPECT_EQ(Get(parent, "mh005"), "罩极电机");
  EXPECT_EQ(Get(parent, "mh006"), "YYHS-40 55W");
  EXPECT_EQ(Get(parent, "mh010"), "主供应商");
  EXPECT_EQ(Get(parent, "mh007") + " " + Get(parent, "mh008") + " " + Get(parent, "mh009"),
            "2024/11/15 2024/12/01 2027/12/31");
  // Continuation lines: empty item columns, zero quantities, the group's parent, the
  // owner's main supplier columns.
  const Line& v099 = y[3];
  EXPECT_EQ(Get(v099, "ma002"), "");
  EXPECT_EQ(Get(v099, "mainmc001"), "MOT-16");
  EXPECT_EQ(Get(v099, "ma001c") + " " + Get(v099, "ma002c"), "V008 华益电机");
  for (const char* c : {"mc004", "md006", "md007", "md008", "md018"}) EXPECT_EQ(Num(v099, c), 0) << c;
  const Line& v005 = Find(y, "X V005");
  EXPECT_EQ(Get(v005, "mh007"), "");
  EXPECT_EQ(Get(v005, "mh008"), "2024/06/01");
  EXPECT_EQ(Get(v005, "ma001c"), "V002");  // BRG-608's main supplier
  const Line& v006 = Find(y, "X V006");  // the first: under CAP-15
  EXPECT_EQ(Get(v006, "bommb003"), "");
  if (!k70) {
    EXPECT_EQ(Get(v006, "md031"), "Y");
    EXPECT_EQ(Num(v006, "md030"), 1000);
  }
  // The substitute's continuation line carries the substitute record's number.
  const Line& subContinuation = y[y.size() - 3];
  EXPECT_EQ(Describe(subContinuation), "X V006");
  EXPECT_EQ(Get(subContinuation, "bommb003"), "0001");
  EXPECT_EQ(Get(subContinuation, "ma001c"), "V006");

  // Neither "Y" nor "N": no supplier columns are declared but the lines carry them, so the
  // first data line fails the column-count check, and so does every later one: only the
  // head and the separator remain, and the run reports that it has no data.
  BomRequest x = Parents({Variant("CTL-01")}, "X");
  Report none = runs.Run(x, false);
  ExpectSequence(none, {"RM", "PD", "LN"});
  const std::string count =
      k70 ? "报表档的字段数为40但要写到报表档的字段数为49" : "报表档的字段数为37但要写到报表档的字段数为46";
  EXPECT_EQ(runs.last.message, count + "; 报表没有信息; ");
  EXPECT_EQ(runs.last.code.rfind("E;-1; ", 0), 0u) << runs.last.code;
}

TEST_P(BomLines, ScrapTableDrillLines) {
  const std::string caption = "        数量以上         损耗率%        固定损耗  备注";
  auto row = [](const char* qty, const char* rate, const char* fixed, const std::string& remark) {
    auto r16 = [](const std::string& t) { return std::string(16 - t.size(), ' ') + t; };
    return r16(qty) + r16(rate) + r16(fixed) + "  " + remark;
  };
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 101};
  // BLD-16/0010 has three scrap rows, BLD-16/0020 none (caption only), FAN-200/0060 has a
  // row but MD031 'y' (no drill lines), MOT-16/0050 two rows.
  Report report = runs.Run(Parents({Variant("MOT-16"), Variant("FAN-200"), Variant("BLD-16")}));
  ExpectSequence(report, Seq({{"RM", "PD", "P BLD-16", "C 0010 RM-AS"},
                              Dr(4),
                              {"C 0020 PIG-BL"},
                              Dr(1),
                              {"LN", "JP", "P FAN-200", "C 0010 MOT-12", "C 0020 BLD-12", "C 0030 CTL-01",
                               "C 0040 GRD-12", "C 0050 CORD-18", "C 0060 BOX-12", "LN", "JP", "P MOT-16",
                               "C 0010 STA-16", "C 0020 ROT-16", "C 0030 CU-WIRE", "C 0040 BRG-608", "C 0050 CAP-15"},
                              Dr(3),
                              {"LN"}}));
  if (k70) return;
  std::vector<std::string> texts;
  for (const Line& l : report)
    if (Describe(l) == "DR") {
      texts.push_back(Get(l, "qzremark"));
      EXPECT_EQ(Get(l, "drillnum"), "32");  // position of MD031 without supplier columns
    }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       caption, row("0.00", "8.00", "0.50", "试模小批量"), row("1000.00", "5.00", "2.00", "正常生产"),
                       row("5000.00", "2.00", "5.00", "大批量连续生产"), caption, caption,
                       row("0.00", "1.00", "0.00", "常规装配"), row("1000.00", "5.00", "2.00", "批量装配另加固定损耗")}));

  // With supplier columns MD031 stands at 41; the table follows each supplier line.
  Report y = runs.Run(Parents({Variant("MOT-16")}, "Y"));
  int drill = 0;
  for (const Line& l : y)
    if (Describe(l) == "DR") {
      ++drill;
      EXPECT_EQ(Get(l, "drillnum"), "41");
    }
  EXPECT_EQ(drill, 6);
}

TEST_P(BomLines, SubstitutesByParentAndEffectiveDate) {
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 101};
  BomRequest r = Parents({Variant("MOT-16"), Variant("CTL-01"), Variant("MOT-12")});
  r.conditions[8] = Variant("Y");
  r.conditions[6] = Variant("20261201");
  Report report = runs.Run(r);
  // Parent-specific records (TIE-100 for CTL-01, AL-WIRE and BRG-608Z for MOT-12, BRG-608C
  // for MOT-16) only under their parent; all-parents records (CAP-15B, CAP-15X) under any.
  // BRG-608N expires on the effective date (not listed), BRG-608C starts on it (listed).
  ExpectSequence(report, Seq({{"RM", "PD", "P CTL-01", "C 0010 SW-3", "C 0020 TIE-150", "S TIE-100",
                               "C 0030 BOX-CTL", "LN", "JP", "P MOT-12", "C 0010 STA-12", "C 0020 ROT-12",
                               "C 0030 CU-WIRE", "S AL-WIRE", "C 0040 BRG-608", "S BRG-608Z", "C 0050 CAP-12", "LN",
                               "JP", "P MOT-16", "C 0010 STA-16", "C 0020 ROT-16", "C 0030 CU-WIRE",
                               "C 0040 BRG-608", "S BRG-608C", "C 0050 CAP-15"},
                              Dr(3),
                              {"S CAP-15B", "S CAP-15X", "LN"}}));
  EXPECT_EQ(Num(Find(report, "S TIE-100"), "md006"), 3);  // 2 x 1.5
  EXPECT_DOUBLE_EQ(Num(Find(report, "S AL-WIRE"), "md006"), 0.375);
  const Line& c = Find(report, "S BRG-608C");
  EXPECT_EQ(Num(c, "md006"), 2);
  EXPECT_EQ(Get(c, "mb002") + "|" + Get(c, "mb003") + "|" + Get(c, "mc002"), "深沟球轴承|608-2RS 胶封|PCS");
  EXPECT_EQ(Get(c, "bommb003") + "|" + Get(c, "mc010"), "0002|胶封轴承 2026年12月起");
  EXPECT_EQ(Get(c, "md011") + "|" + Get(c, "md012"), "2026/12/01|");
  EXPECT_EQ(Get(c, "ma001c") + "|" + Get(c, "ma002c") + "|" + Get(c, "mainmc001"), "V005|顺发五金|MOT-16");
  for (const char* col : {"mc004", "md007", "md008", "md018"}) EXPECT_EQ(Num(c, col), 0) << col;
  if (!k70) {
    EXPECT_EQ(Get(c, "md031"), "N");
    EXPECT_EQ(Num(c, "md030"), 0);
  }
  // A substitute missing from the item master: its code, empty item values.
  const Line& x = Find(report, "S CAP-15X");
  EXPECT_EQ(Get(x, "mb002") + Get(x, "mb003") + Get(x, "mc002") + Get(x, "mc003") + Get(x, "mb025") +
                Get(x, "ma001c") + Get(x, "ma002c"),
            "");
  EXPECT_EQ(Get(x, "md011"), "2025/01/01");
  // The substitute marker stands only where the main query found a record for this parent.
  ASSERT_GT(report.size(), 22u);
  EXPECT_EQ(Describe(report[12]) + " " + Get(report[12], "mainmc001"), "C 0030 CU-WIRE MOT-12");
  EXPECT_EQ(Get(report[12], "bommb003"), "*");
  EXPECT_EQ(Describe(report[22]) + " " + Get(report[22], "mainmc001"), "C 0030 CU-WIRE MOT-16");
  EXPECT_EQ(Get(report[22], "bommb003"), "");

  // Without an effective date both BRG-608 substitutes of MOT-16 are listed.
  BomRequest open = Parents({Variant("MOT-16")});
  open.conditions[8] = Variant("Y");
  std::vector<std::string> subs;
  for (const std::string& d : Describe(runs.Run(open)))
    if (d[0] == 'S') subs.push_back(d);
  std::sort(subs.begin(), subs.begin() + std::min<size_t>(2, subs.size()));
  EXPECT_EQ(subs, (std::vector<std::string>{"S BRG-608C", "S BRG-608N", "S CAP-15B", "S CAP-15X"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, BomLines, ::testing::ValuesIn(kEveryEngine), EngineParamName);
