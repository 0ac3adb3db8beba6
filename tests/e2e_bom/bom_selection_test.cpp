// The BOM list end to end: which BOMs and lines the selection admits (sources, header flag,
// flagged lines, validity date, category kinds, parent and date conditions as ranges and
// lists), a user under a data rule, and the values of the parent and component layouts of
// each edition. Runs on every available engine over the sample company data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e_bom/bom_report.h"
#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {


const bool k70 = Edition() == 70;

double Num(const Line& l, const std::string& column) { return std::stod(Get(l, column)); }
std::string Kind(const Line& l) { return Get(l, "firstkey").substr(8); }
bool IsParent(const Line& l) { return Kind(l) == "DT" && Get(l, "qzremark") == kHeaderRemark; }
std::string Quantity(const Line& l) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", Num(l, "md006"));
  return b;
}

// The parent items of the report, in order.
std::vector<std::string> ParentsOf(const Report& r) {
  std::vector<std::string> p;
  for (const Line& l : r)
    if (IsParent(l)) p.push_back(Get(l, "mainmc001"));
  return p;
}
// The head, parent and separator lines: "RM", "PD", "P parent", "LN", "JP".
[[maybe_unused]] std::vector<std::string> Skeleton(const Report& r) {
  std::vector<std::string> s;
  for (const Line& l : r) {
    const std::string k = Kind(l);
    if (IsParent(l))
      s.push_back("P " + Get(l, "mainmc001"));
    else if (k != "DT" && k != "DR")
      s.push_back(k);
  }
  return s;
}
// Per parent item, its component lines as "sequence component quantity", each followed by the
// texts of its drill lines; sorted, for statements whose order within a parent is open.
[[maybe_unused]] std::map<std::string, std::vector<std::string>> Blocks(const Report& r) {
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<std::string>* blocks = nullptr;
  for (const Line& l : r) {
    if (IsParent(l)) {
      blocks = &groups[Get(l, "mainmc001")];
    } else if (Kind(l) == "DT" && blocks) {
      blocks->push_back(Get(l, "md002") + " " + Get(l, "mc001") + " " + Quantity(l));
    } else if (Kind(l) == "DR" && blocks && !blocks->empty()) {
      blocks->back() += " |" + Get(l, "qzremark");
    }
  }
  for (auto& g : groups) std::sort(g.second.begin(), g.second.end());
  return groups;
}
// The component lines of one parent item as "sequence component", in order.
std::vector<std::string> LinesOf(const Report& r, const std::string& parent) {
  std::vector<std::string> lines;
  for (const Line& l : r)
    if (Kind(l) == "DT" && !IsParent(l) && Get(l, "mainmc001") == parent)
      lines.push_back(Get(l, "md002") + " " + Get(l, "mc001"));
  return lines;
}
const Line& Find(const Report& r, const std::string& parent, const std::string& sequence) {
  for (const Line& l : r)
    if (Get(l, "mainmc001") == parent && Kind(l) == "DT" &&
        (sequence.empty() ? IsParent(l) : !IsParent(l) && Get(l, "md002") == sequence))
      return l;
  ADD_FAILURE() << "no line " << parent << " " << sequence;
  static const Line none;
  return none;
}

const std::vector<std::string> kAllParents = {"BASE-01", "BLD-12", "BLD-16",  "CTL-01", "FAN-100", "FAN-200", "FAN-300",
                                              "FAN-400", "GRD-16", "HEAD-16", "MOT-12", "MOT-16",  "PCB-RC"};

}  // namespace

class BomSelection : public EngineTest {};

TEST_P(BomSelection, ConditionsChooseBomsAndLines) {
  using Set = std::vector<std::pair<int, Variant>>;  // condition number and entry
  struct Case {
    const char* name;
    Set set;
    std::vector<std::string> parents;
    std::string parent = {};              // optional: a parent whose lines are checked
    std::vector<std::string> lines = {};  // its component lines, in order
  };
  auto all = [](std::initializer_list<const char*> without) {
    std::vector<std::string> p;
    for (const auto& x : kAllParents)
      if (std::find_if(without.begin(), without.end(), [&](const char* w) { return x == w; }) == without.end())
        p.push_back(x);
    return p;
  };
  const Variant fg = Range(Variant("FG"), Variant("FG"));
  // clang-format off
  const std::vector<Case> cases = {
    {"no condition", {}, kAllParents, "FAN-100",
     {"0010 HEAD-16", "0020 BLD-16", "0030 GRD-16", "0040 BASE-01", "0050 SW-3", "0060 SW-R", "0070 CORD-18",
      "0080 SCR-M4", "0090 BOX-16", "0100 MAN-01"}},
    {"category 1 range", {{1, Variant("1")}, {2, fg}}, {"FAN-100", "FAN-200", "FAN-300", "FAN-400"}},
    {"category 2 list", {{1, Variant("2")}, {2, List({Variant("TS"), Variant("BS")})}},
     {"BLD-12", "FAN-200", "FAN-300", "FAN-400", "PCB-RC"}},
    {"category 3 value (from it on)", {{1, Variant("3")}, {2, Variant("1406")}},
     all({"FAN-100", "FAN-200", "FAN-300", "FAN-400"})},
    {"category 4 open lower bound", {{1, Variant("4")}, {2, Range(Variant(""), Variant("A"))}},
     {"FAN-100", "FAN-200", "HEAD-16", "MOT-12", "MOT-16", "PCB-RC"}},
    {"category 0", {{1, Variant("0")}, {2, fg}}, kAllParents},
    {"category 5", {{1, Variant("5")}, {2, fg}}, kAllParents},
    {"parent range", {{3, Range(Variant("FAN-100"), Variant("FAN-300"))}}, {"FAN-100", "FAN-200", "FAN-300"}},
    {"parent list", {{3, List({Variant("MOT-16"), Variant("BLD-12")})}}, {"BLD-12", "MOT-16"}},
    // HEAD-16's malformed creation date lies outside every range.
    {"created range", {{4, Range(Variant("20250101"), Variant("20251231"))}},
     {"BASE-01", "CTL-01", "FAN-100", "FAN-200", "FAN-300", "GRD-16", "PCB-RC"}},
    {"created list", {{4, List({Variant("20241121"), Variant("20241120")})}}, {"MOT-12", "MOT-16"}},
    {"modified from", {{5, Range(Variant("20260101"), Variant(""))}}, {"FAN-100", "FAN-300", "HEAD-16"}},
    {"modified up to", {{5, Range(Variant(""), Variant("20241231"))}}, {"BLD-12", "FAN-400", "MOT-12"}},
    {"modified list", {{5, List({Variant("20250110"), Variant("20241202")})}}, {"BLD-12", "GRD-16"}},
    {"flagged lines", {{7, Variant("Y")}}, all({"FAN-400"}), "FAN-100",
     {"0010 HEAD-16", "0020 BLD-16", "0030 GRD-16", "0040 BASE-01", "0050 SW-3", "0060 SW-R", "0070 CORD-18",
      "0090 BOX-16"}},
    // A line ending on the effective date is out, one starting on it is in; FAN-300's
    // WALL-BKT starts later; FAN-400 has no line.
    {"effective date", {{6, Variant("20261201")}}, all({"FAN-400"}), "FAN-100",
     {"0010 HEAD-16", "0020 BLD-16", "0030 GRD-16", "0040 BASE-01", "0060 SW-R", "0070 CORD-18", "0080 SCR-M4",
      "0090 BOX-16", "0100 MAN-01"}},
    {"effective date, FAN-300", {{6, Variant("20261201")}}, all({"FAN-400"}), "FAN-300",
     {"0010 HEAD-16", "0020 BLD-16", "0030 GRD-16", "0040 PCB-RC", "0050 REMOTE", "0060 BOX-16"}},
#if QBRL07_EDITION != 70
    {"status 1", {{10, Variant("1")}}, all({"BLD-12", "FAN-300", "FAN-400", "GRD-16"})},
    {"status 2", {{10, Variant("2")}}, {"BLD-12", "FAN-300"}},
    {"status 3", {{10, Variant("3")}}, {"FAN-400", "GRD-16"}},
    {"status 4", {{10, Variant("4")}}, kAllParents},
    {"status letter", {{10, Variant("Y")}}, kAllParents},
    {"change orders, status 1", {{11, Variant("2")}, {10, Variant("1")}}, {"FAN-100"}},
    {"change orders, status 2", {{11, Variant("2")}, {10, Variant("2")}}, {"BLD-16"}},
    {"change orders, status 3", {{11, Variant("2")}, {10, Variant("3")}}, {"MOT-12"}},
    {"both, status 2", {{11, Variant("3")}, {10, Variant("2")}}, {"BLD-12", "BLD-16", "FAN-300"}},
    {"change orders, parent list", {{11, Variant("2")}, {3, List({Variant("MOT-12"), Variant("FAN-100")})}},
     {"FAN-100", "MOT-12"}},
    {"change orders, created from", {{11, Variant("2")}, {4, Range(Variant("20260401"), Variant(""))}},
     {"BLD-16", "MOT-12"}},
    {"change orders, flagged lines", {{11, Variant("2")}, {7, Variant("Y")}}, {"BLD-16", "FAN-100", "MOT-12"},
     "FAN-100", {"0060 SW-R", "0110 BOX-16B"}},
#endif
  };
  // clang-format on
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 201};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BomRequest r;
    for (const auto& [number, entry] : c.set) r.conditions[number] = entry;
    const Report report = runs.Run(r);
    EXPECT_EQ(ParentsOf(report), c.parents);
    if (!c.parent.empty()) {
      std::vector<std::string> lines = LinesOf(report, c.parent);
      if (r.conditions[11] == Variant("2")) std::sort(lines.begin(), lines.end());  // order within a parent is open
      EXPECT_EQ(lines, c.lines);
    }
  }
}

#if QBRL07_EDITION != 70

// Sources: BOMs, open change orders (CA017 'N'; their scrap tables come from BOMMP), and both
// mixed under one parent line per parent item.
TEST_P(BomSelection, SourcesBomsChangeOrdersAndBoth) {
  auto r16 = [](const std::string& t) { return std::string(16 - t.size(), ' ') + t; };
  const std::string caption = "        数量以上         损耗率%        固定损耗  备注";
  const std::map<std::string, std::vector<std::string>> changeOrders = {
      {"BLD-16", {"0010 RM-AS 17.5"}},
      {"FAN-100",
       {"0060 SW-R 1",
        "0110 BOX-16B 1 |" + caption + " |" + r16("0.00") + r16("2.00") + r16("0.00") + "  试用期" + " |" +
            r16("500.00") + r16("1.00") + r16("1.00") + "  批量",
        "0120 MAN-01 1"}},
      {"MOT-12", {"0030 CU-WIRE 0.24"}},
  };
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 201};
  BomRequest r;
  const Report boms = runs.Run(r);
  r.conditions[11] = Variant("2");
  const Report orders = runs.Run(r);
  r.conditions[11] = Variant("3");
  const Report both = runs.Run(r);

  std::vector<std::string> skeleton = {"RM", "PD"};
  for (const auto& p : kAllParents) skeleton.insert(skeleton.end(), {"P " + p, "LN", "JP"});
  skeleton.pop_back();
  EXPECT_EQ(Skeleton(boms), skeleton);
  EXPECT_EQ(Skeleton(both), skeleton);
  EXPECT_EQ(Skeleton(orders), (std::vector<std::string>{"RM", "PD", "P BLD-16", "LN", "JP", "P FAN-100", "LN", "JP",
                                                        "P MOT-12", "LN"}));
  EXPECT_EQ(Blocks(orders), changeOrders);
  // Both: every BOM line and every open change-order line under its parent; FAN-300's
  // carried-over order (CA017 'Y') adds nothing.
  auto expected = Blocks(boms);
  for (const auto& [parent, lines] : changeOrders) {
    auto& g = expected[parent];
    g.insert(g.end(), lines.begin(), lines.end());
    std::sort(g.begin(), g.end());
  }
  EXPECT_EQ(Blocks(both), expected);
  EXPECT_EQ(Blocks(both)["FAN-300"].size(), 7u);

  // The change order's header values stand on its parent line.
  const Line& p = Find(orders, "FAN-100", "");
  EXPECT_EQ(Get(p, "mc010") + "|" + Get(p, "mc678") + "|" + Get(p, "create_date"),
            "16寸落地扇 变更|5101-20260300001-0001|2026/03/10");
}

#endif

// ZHAO's data rule names COPMA, CRMMA and CMSMC; the BOM query reads none of them, so the
// rewrite of the main query admits every row and ZHAO lists exactly what ADMIN lists.
TEST_P(BomSelection, DataRuleOnTablesTheQueryDoesNotReadChangesNothing) {
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 201};
  BomRequest r;
  r.conditions[8] = Variant("Y");
  r.conditions[9] = Variant("Y");
  r.conditions[6] = Variant("20261201");
  const Report admin = runs.Run(r);
  r.user = "ZHAO";
  const Report zhao = runs.Run(r);
  ASSERT_GT(admin.size(), 80u);
  EXPECT_EQ(zhao, admin);
#if QBRL07_EDITION != 70
  r.conditions[11] = Variant("3");
  const Report zhaoBoth = runs.Run(r);
  r.user = "ADMIN";
  const Report adminBoth = runs.Run(r);
  EXPECT_EQ(Skeleton(zhaoBoth), Skeleton(adminBoth));
  EXPECT_EQ(Blocks(zhaoBoth), Blocks(adminBoth));
#endif
}

// The parent and component layouts of the edition, on the plain run over every BOM.
TEST_P(BomSelection, ParentAndComponentValues) {
  struct Expect {
    const char* parent;
    const char* sequence;  // empty: the parent line
    const char* column;
    std::string value;
  };
  std::vector<Expect> expects = {
      {"FAN-100", "", "mb002", "16寸落地扇"},
      {"FAN-100", "", "mb003", "FS40-16A 三档 白色 220V/50Hz 55W"},
      {"FAN-100", "", "mc002", "台"},
      {"FAN-100", "", "mc003", "箱"},
      {"FAN-100", "", "mb025", "自制件"},
      {"FAN-100", "", "mc005", "01"},
      {"FAN-100", "", "mq002", "标准BOM"},
      {"FAN-100", "", "mc678", "5101-20250300001-0001"},
      {"FAN-100", "", "mc010", "16寸落地扇标准结构 2025版"},
      {"FAN-100", "", "mc009", "HF-FS40-000"},
      {"FAN-100", "", "create_date", "2025/01/05"},
      {"FAN-100", "", "modi_date", "2026/03/10"},
      {"FAN-100", "", "md002", ""},
      {"FAN-100", "", "mc001", ""},
      {"FAN-100", "", "md009", ""},
      {"FAN-200", "", "mc678", ""},  // empty code parts: no separators alone
      {"FAN-400", "", "mc678", ""},
      {"FAN-400", "", "mq002", ""},
      {"FAN-400", "", "modi_date", ""},
      {"HEAD-16", "", "create_date", ""},  // stored as '2026-1-5'
      {"MOT-16", "", "ma001c", "V008"},
      {"MOT-16", "", "ma002c", "华益电机"},
      {"FAN-100", "0080", "mc001", "SCR-M4"},
      {"FAN-100", "0080", "md009", "总装"},
      {"FAN-100", "0080", "md014", "否"},
      {"FAN-100", "0080", "mb025", "采购件"},
      {"FAN-100", "0080", "ma001c", "V005"},
      {"FAN-100", "0080", "ma002c", "顺发五金"},
      {"FAN-100", "0080", "mainmc001", "FAN-100"},
      {"FAN-100", "0010", "md013", "总装1"},
      {"FAN-100", "0050", "md012", "2026/12/01"},
      {"FAN-100", "0050", "md017", "CO250301"},
      {"FAN-100", "0060", "md011", "2026/12/01"},
      {"FAN-300", "0040", "md016", "遥控版专用"},
  };
  if (k70) {
    expects.push_back({"FAN-100", "0010", "md019", "RoHS"});
    expects.push_back({"FAN-100", "0050", "md015", "2026年12月起改用旋钮定时开关"});
    expects.push_back({"BLD-16", "0010", "md020", "模号M16-01"});
    expects.push_back({"FAN-100", "", "md019", ""});
  } else {
    expects.push_back({"FAN-100", "0010", "mdc01",
                       "机头组件装配时注意: 电机引出线须穿过后壳线槽并用扎带固定, 摇头齿轮箱离合器方向朝下. "
                       "电机轴伸出前壳的长度控制在12mm至13mm之间, 超差须返修. 整机出厂前按'三档全速'各运行5分钟, "
                       "噪音不得超过55分贝."});
    expects.push_back({"FAN-100", "0080", "md031", "N"});
    expects.push_back({"MOT-16", "0050", "md031", "Y"});
    expects.push_back({"FAN-200", "0060", "md031", "y"});
    expects.push_back({"FAN-100", "", "md031", ""});
  }
  const struct {
    const char* parent;
    const char* sequence;
    const char* column;
    double value;
  } numbers[] = {
      {"FAN-100", "", "mc004", 1},     {"BLD-16", "", "mc004", 100},     {"FAN-100", "", "md006", 0},
      {"FAN-100", "", "md007", 0},     {"FAN-100", "", "md008", 0},      {"FAN-100", "", "md018", 0},
      {"FAN-100", "0080", "mc004", 0}, {"FAN-100", "0080", "md006", 6},  {"FAN-100", "0080", "md007", 1},
      {"FAN-100", "0080", "md008", 2},  // 0.02 as a percentage
      {"FAN-100", "0080", "md018", 2}, {"BLD-16", "0010", "md007", 100},
  };
  const Engine engine = GetParam();
  Installation inst(engine);
  Runs runs{inst, 201};
  const Report report = runs.Run(BomRequest());
  for (const Expect& e : expects)
    EXPECT_EQ(Get(Find(report, e.parent, e.sequence), e.column), e.value)
        << e.parent << " " << e.sequence << " " << e.column;
  for (const auto& n : numbers)
    EXPECT_DOUBLE_EQ(Num(Find(report, n.parent, n.sequence), n.column), n.value)
        << n.parent << " " << n.sequence << " " << n.column;
  // The edition's own columns.
  for (const char* c : {"md015", "md019", "md020", "md021", "md022", "md023"}) EXPECT_EQ(report[2].count(c), k70) << c;
  for (const char* c : {"mdc01", "md031", "md030"}) EXPECT_EQ(report[2].count(c), !k70) << c;
  if (!k70) {
    EXPECT_EQ(Num(Find(report, "MOT-16", "0050"), "md030"), 1000);
    EXPECT_EQ(Num(Find(report, "FAN-100", ""), "md030"), 0);
  }
  // FAN-400 has no lines: one component line with empty item values and zero quantities.
  EXPECT_EQ(LinesOf(report, "FAN-400"), (std::vector<std::string>{" "}));
  for (const Line& l : report)
    if (Get(l, "mainmc001") == "FAN-400" && !IsParent(l)) {
      EXPECT_EQ(Get(l, "mb002") + Get(l, "mb003") + Get(l, "mc002") + Get(l, "bommb003"), "");
      EXPECT_EQ(Num(l, "md006") + Num(l, "md007") + Num(l, "md008") + Num(l, "md018"), 0);
    }
  EXPECT_EQ(report.size(), 2u + 13 + 57 + 1 + 13 + 12 + (k70 ? 0 : 8));  // head, parents, lines, LN, JP, DR
}

INSTANTIATE_TEST_SUITE_P(Engines, BomSelection, ::testing::ValuesIn(kEveryEngine), EngineParamName);
