// The BOM graph of a report file: exact quantities, the explosion through shared
// sub-assemblies, cycles, missing sub-BOMs, scrap ranges and substitute windows, where-used
// paths and the requirement list, on a small hand-built report file with known answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "render/bom_graph.h"

namespace qbrl::htmlgen {
namespace {

TEST(Quantity, ReadsAndWritesDecimalTextExactly) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"17.5", true, "17.5"}, {"0.24", true, "0.24"}, {"100", true, "100"}, {"-2", true, "-2"},
      {"1e-05", true, "0.00001"}, {" 0.50 ", true, "0.5"}, {"", false, "0"}, {"abc", false, "0"},
      {"1.2.3", false, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    bool ok = false;
    EXPECT_EQ(Quantity::Parse(c.in, &ok).Text(), c.out);
    EXPECT_EQ(ok, c.ok);
  }
  EXPECT_EQ((Quantity(1) / Quantity(3)).Text(), "0.3333333333");
  EXPECT_EQ((Quantity(2) / Quantity(3)).Text(), "0.6666666667");
  EXPECT_EQ((Quantity(1) / Quantity(3) * Quantity(3)).Text(), "1");  // no rounding on the way
  EXPECT_EQ((Quantity::Parse("0.1") + Quantity::Parse("0.2")).Text(), "0.3");
  EXPECT_THROW(Quantity(1) / Quantity(0), std::runtime_error);
}

// A report file written line by line, in the shapes the BOM list report writes.
class Report {
 public:
  Report() {
    f.table = "rpt";
    f.columns = {"firstkey", "md002", "mc001", "mb002", "mc002", "mc004", "md006", "md007", "md008", "md018",
                 "md011", "md012", "mainmc001", "ma001c", "ma002c", "mh002", "ma002", "bommb003", "qzremark"};
  }
  Report& Line(const std::string& kind, std::map<std::string, std::string> v) {
    ReportLine l;
    char key[16];
    std::snprintf(key, sizeof key, "%08zu", f.lines.size() + 1);
    l.key = key + kind;
    l.kind = kind;
    v["firstkey"] = l.key;
    for (const std::string& c : f.columns) l.values.push_back(v[c]);
    f.lines.push_back(std::move(l));
    return *this;
  }
  Report& Parent(const std::string& item, const std::string& batch) {
    return Line("DT", {{"mainmc001", item}, {"mb002", item + " name"}, {"mc004", batch}, {"qzremark", " ;18,19,20,28"}});
  }
  Report& Component(const std::string& parent, const std::string& seq, const std::string& item, const std::string& qty,
                    const std::string& base, const std::string& rate = "0", const std::string& fixed = "0",
                    const std::string& supplier = "") {
    return Line("DT", {{"mainmc001", parent}, {"md002", seq}, {"mc001", item}, {"md006", qty}, {"md007", base},
                       {"md008", rate}, {"md018", fixed}, {"ma001c", supplier}, {"mh002", supplier},
                       {"qzremark", " ;10"}});
  }
  Report& Substitute(const std::string& parent, const std::string& item, const std::string& qty,
                     const std::string& from, const std::string& to) {
    return Line("DT", {{"mainmc001", parent}, {"mc001", item}, {"md006", qty}, {"md011", from}, {"md012", to},
                       {"bommb003", "0001"}, {"qzremark", " ;10"}});
  }
  Report& Drill(const std::string& text) { return Line("DR", {{"qzremark", text}}); }
  Report& End() { return Line("LN", {}); }
  ReportFile f;
};

// TOP uses A and SUB; A uses SUB again (a shared sub-assembly on two paths) and P1 (batch from
// A's standard batch, with a substitute valid from 2027); SUB's P2 has a scrap table whose
// second range begins at 10; X has no BOM in the report; C1 and C2 use each other.
ReportFile Sample() {
  Report r;
  r.Line("PD", {{"qzremark", "制表日期: 2026/12/18"}});
  r.Parent("TOP", "1").Component("TOP", "0010", "A", "2", "1").Component("TOP", "0020", "SUB", "1", "1");
  r.Component("TOP", "0030", "X", "1", "1").Component("TOP", "0040", "C1", "1", "1").End();
  r.Parent("A", "10").Component("A", "0010", "SUB", "5", "10").Component("A", "0020", "P1", "3", "0", "0", "0", "V2");
  r.Substitute("A", "P1S", "6", "2027/01/01", "").End();
  r.Parent("SUB", "1").Component("SUB", "0010", "P1", "1", "1", "10", "0.5", "V2");
  r.Component("SUB", "0020", "P2", "3", "1", "0", "0", "V1");
  r.Drill("        数量以上         损耗率%        固定损耗  备注");
  r.Drill("            0.00            2.00            0.00  small");
  r.Drill("           10.00            1.00            1.00  large");
  r.Line("DT", {{"mainmc001", "SUB"}, {"mh002", "V9"}, {"qzremark", " ;10"}});  // second supplier of P2
  r.Drill("        数量以上         损耗率%        固定损耗  备注");
  r.Drill("            0.00            2.00            0.00  small");
  r.Drill("           10.00            1.00            1.00  large");
  r.End();
  r.Parent("C1", "1").Component("C1", "0010", "C2", "1", "1").Component("C1", "0020", "P1", "1", "1", "0", "0", "V2").End();
  r.Parent("C2", "1").Component("C2", "0010", "C1", "1", "1").End();
  return r.f;
}

std::string Describe(const TreeLine& t) {
  std::string s = std::to_string(t.level) + (t.substitute ? " ~" : " ") + t.line->item + " " + t.extended.Text() +
                  " " + t.scrap.gross.Text();
  if (t.cycle) s += " cycle";
  if (t.cut) s += " cut";
  if (t.hasBom) s += " bom";
  if (t.outside) s += " outside";
  return s;
}

std::vector<std::string> Tree(const ReportFile& f, const TreeRequest& r) {
  const BomGraph g = BomGraph::Of(f);
  std::vector<std::string> out;
  for (const TreeLine& t : Explode(g, r)) out.push_back(Describe(t));
  return out;
}

TEST(BomGraph, ExplodesThroughSharedSubAssembliesCyclesAndScrapRanges) {
  const ReportFile f = Sample();
  const std::vector<std::string> one = {
      "1 A 2 2 bom",       "2 SUB 1 1 bom",      "3 P1 1 1.6",     "3 P2 3 3.06", "2 P1 0.6 0.6",
      "2 ~P1S 1.2 1.2",    "1 SUB 1 1 bom",      "2 P1 1 1.6",     "2 P2 3 3.06", "1 X 1 1",
      "1 C1 1 1 bom",      "2 C2 1 1 bom",       "3 C1 1 1 cycle bom", "2 P1 1 1",
  };
  EXPECT_EQ(Tree(f, {"TOP", 1, 0, ""}), one);
  // Four units: the extended quantity 12 of P2 crosses into the range from 10 (1 % and 1).
  const std::vector<std::string> four = Tree(f, {"TOP", 4, 0, ""});
  EXPECT_EQ(four[3], "3 P2 12 13.12");
  EXPECT_EQ(four[1], "2 SUB 4 4 bom");
  // One level, and a date outside the substitute's window.
  EXPECT_EQ(Tree(f, {"TOP", 1, 1, ""}), (std::vector<std::string>{"1 A 2 2 cut bom", "1 SUB 1 1 cut bom", "1 X 1 1",
                                                                  "1 C1 1 1 cut bom"}));
  EXPECT_EQ(Tree(f, {"TOP", 1, 0, "20261218"})[5], "2 ~P1S 1.2 1.2 outside");
  EXPECT_EQ(Tree(f, {"TOP", 1, 0, "20270101"})[5], "2 ~P1S 1.2 1.2");
  EXPECT_THROW(Tree(f, {"NOPE", 1, 0, ""}), std::runtime_error);
}

TEST(BomGraph, ReadsSuppliersAndTheScrapTableOnce) {
  const BomGraph g = BomGraph::Of(Sample());
  const GraphLine& p2 = g.BomOf("SUB")->components[1];
  ASSERT_EQ(p2.scrapRows.size(), 2u);  // the repeat after the second supplier is not read again
  EXPECT_EQ(p2.scrapRows[1].from.Text(), "10");
  ASSERT_EQ(p2.suppliers.size(), 2u);
  EXPECT_EQ(p2.suppliers[1].code, "V9");
  EXPECT_EQ(g.BomOf("A")->components[1].substitutes.size(), 1u);
  EXPECT_EQ(g.BomOf("X"), nullptr);
}

TEST(BomGraph, WhereUsedListsEveryPathWithItsQuantityPerTopItem) {
  const BomGraph g = BomGraph::Of(Sample());
  std::vector<std::string> paths;
  for (const UsePath& p : WhereUsed(g, "P2")) {
    std::string s;
    for (const std::string& i : p.items) s += i + ">";
    paths.push_back(s + " " + p.perUnit.Text());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"TOP>SUB>P2> 3", "TOP>A>SUB>P2> 3"}));
  size_t cycles = 0, p1 = 0;
  for (const UsePath& p : WhereUsed(g, "P1")) {
    ++p1;
    if (p.cycle) ++cycles;
  }
  EXPECT_EQ(p1, 5u);  // TOP>A>SUB, TOP>A, TOP>SUB, TOP>C1, and C1>C2>C1 (a cycle)
  EXPECT_EQ(cycles, 1u);
  EXPECT_TRUE(WhereUsed(g, "TOP").empty());
  EXPECT_THROW(WhereUsed(g, "NOPE"), std::runtime_error);
}

TEST(BomGraph, NeedsSumEveryPathWithScrapBySupplierThenItem) {
  const BomGraph g = BomGraph::Of(Sample());
  auto list = [&](const TreeRequest& r) {
    std::vector<std::string> out;
    for (const Need& n : Needs(g, r)) out.push_back(n.line->mainSupplier.code + " " + n.line->item + " " + n.gross.Text());
    return out;
  };
  EXPECT_EQ(list({"TOP", 1, 0, ""}), (std::vector<std::string>{"V1 P2 6.12", "V2 P1 4.8", " X 1"}));
  EXPECT_EQ(list({"TOP", 4, 0, ""}), (std::vector<std::string>{"V1 P2 26.24", "V2 P1 16.2", " X 4"}));
  const std::vector<Need> needs = Needs(g, {"TOP", 1, 0, ""});
  ASSERT_EQ(needs[0].suppliers.size(), 2u);
  EXPECT_EQ(needs[0].suppliers[1].code, "V9");
}

}  // namespace
}  // namespace qbrl::htmlgen
