// qbrl07 tree, where-used and needs through the host program: a small hand-built report file
// with known answers in every format, and the sample fan maker's report as the module writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "host/host_run.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

// TOP uses A (2) and SUB (1), A uses SUB again (5 per batch of 10) and P1 (3 per A's standard
// batch 10, with a substitute valid from 2027); SUB's P2 (3) has a scrap table whose second
// range begins at 10; X has no BOM in the report; C1 and C2 use each other.
void WriteHandBuiltReport(Installation& inst) {
  // The rows imitate a printed report, so structure comes from position as well as from columns. A
  // row with an item in mainmc001 and a blank mc001 opens that item's BOM and gives its batch in
  // mc004; the rows after it are its lines. The scrap ranges under P2 name no item at all and
  // belong to it only because they follow it. The running number in firstkey keeps this order, so
  // a new row needs a key that sorts into the right place. P1 and P1S under A have 0 in md007,
  // which makes A's batch of 10 their divisor.
  inst.Exec("report",
            "CREATE TABLE views (firstkey varchar(20) PRIMARY KEY, mainmc001 varchar(40), md002 varchar(4),"
            " mc001 varchar(40), mb002 varchar(60), mc002 varchar(4), mc004 varchar(20), md006 varchar(20),"
            " md007 varchar(20), md008 varchar(20), md018 varchar(20), md011 varchar(10), md012 varchar(10),"
            " ma001c varchar(10), ma002c varchar(40), mh002 varchar(10), ma002 varchar(40), bommb003 varchar(8),"
            " qzremark varchar(500));"
            "INSERT INTO views VALUES"
            " ('00000001PD','','','','','','0','0','0','0','0','','','','','','','','制表日期: 2026/12/18'),"
            " ('00000002DT','TOP','','','整机','台','1','0','0','0','0','','','','','','','',' ;18,19,20,28'),"
            " ('00000003DT','TOP','0010','A','组件A','PCS','0','2','1','0','0','','','','','','','',' ;10'),"
            " ('00000004DT','TOP','0020','SUB','组件S','PCS','0','1','1','0','0','','','','','','','',' ;10'),"
            " ('00000005DT','TOP','0030','X','外购X','PCS','0','1','1','0','0','','','','','','','',' ;10'),"
            " ('00000006DT','TOP','0040','C1','循环1','PCS','0','1','1','0','0','','','','','','','',' ;10'),"
            " ('00000007LN','','','','','','0','0','0','0','0','','','','','','','',''),"
            " ('00000008DT','A','','','组件A','PCS','10','0','0','0','0','','','','','','','',' ;18,19,20,28'),"
            " ('00000009DT','A','0010','SUB','组件S','PCS','0','5','10','0','0','','','','','','','',' ;10'),"
            " ('00000010DT','A','0020','P1','零件1','PCS','0','3','0','0','0','','','V2','乙厂','V2','乙厂','*',' ;10'),"
            " ('00000011DT','A','','P1S','零件1替代','PCS','0','6','0','0','0','2027/01/01','','','','','','0001',' ;10'),"
            " ('00000012LN','','','','','','0','0','0','0','0','','','','','','','',''),"
            " ('00000013DT','SUB','','','组件S','PCS','1','0','0','0','0','','','','','','','',' ;18,19,20,28'),"
            " ('00000014DT','SUB','0010','P1','零件1','PCS','0','1','1','10','0.5','','','V2','乙厂','V2','乙厂','',' ;10'),"
            " ('00000015DT','SUB','0020','P2','零件2','KG','0','3','1','0','0','','','V1','甲厂','V1','甲厂','',' ;10'),"
            " ('00000016DR','','','','','','0','0','0','0','0','','','','','','','','        数量以上         损耗率%        固定损耗  备注'),"
            " ('00000017DR','','','','','','0','0','0','0','0','','','','','','','','            0.00            2.00            0.00  small'),"
            " ('00000018DR','','','','','','0','0','0','0','0','','','','','','','','           10.00            1.00            1.00  large'),"
            " ('00000019LN','','','','','','0','0','0','0','0','','','','','','','',''),"
            " ('00000020DT','C1','','','循环1','PCS','1','0','0','0','0','','','','','','','',' ;18,19,20,28'),"
            " ('00000021DT','C1','0010','C2','循环2','PCS','0','1','1','0','0','','','','','','','',' ;10'),"
            " ('00000022LN','','','','','','0','0','0','0','0','','','','','','','',''),"
            " ('00000023DT','C2','','','循环2','PCS','1','0','0','0','0','','','','','','','',' ;18,19,20,28'),"
            " ('00000024DT','C2','0010','C1','循环1','PCS','0','1','1','0','0','','','','','','','',' ;10'),"
            " ('00000025LN','','','','','','0','0','0','0','0','','','','','','','','');");
}

// Splits at line feeds without the line feed itself. Text after the last line feed is dropped, so
// the size counts finished lines, and a carriage return would stay in the piece and make a
// whole-row comparison fail.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // The condition both searches and stores the position in nl, so the step can move on to the
  // character behind the line feed just found.
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  return out;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Runs one report through the four output formats of tree. Quantity 4 is used where P2 must reach
// its second scrap range; the runs without --qty count for one TOP, where P2 needs 3 and stays in
// the first range.
TEST(Views, TreeOfAHandBuiltReportInEveryFormat) {
  Installation inst(Engine::Sqlite);
  WriteHandBuiltReport(inst);

  const HostResult text = RunHost({"tree", "--qty", "4", "--date", "20261218", "views", "TOP"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(Has(text.out, "Explosion of TOP 整机 for 4 台 (report file views), valid on 20261218")) << text.out;
  // P2 under SUB under A: 4 x 2 x 5/10 x 3 = 12, in the range from 10: 12 x 1.01 + 1.
  EXPECT_TRUE(Has(text.out, "3   0020      P2  ")) << text.out;
  // The columns are quantity per base, extended quantity, scrap percent plus fixed scrap, and the
  // quantity with scrap. The range is picked by the extended 12, not by the 3 on the line.
  EXPECT_TRUE(Has(text.out, "3/1         12          1+1           13.12")) << text.out;
  EXPECT_TRUE(Has(text.out, "~ P1S")) << text.out;
  // The substitute starts on 2027/01/01, after the --date given. It is still printed, with a note,
  // and not left out.
  EXPECT_TRUE(Has(text.out, "substitute, not valid on 20261218")) << text.out;
  EXPECT_TRUE(Has(text.out, "X  ")) << text.out;
  EXPECT_TRUE(Has(text.out, "leaf: no BOM in the report")) << text.out;
  // TOP uses C1, C1 uses C2 and C2 uses C1 again. The second C1 is printed but not opened, which
  // is what ends the walk.
  EXPECT_TRUE(Has(text.out, "cycle: not followed")) << text.out;

  const HostResult csv = RunHost({"tree", "--format", "csv", "--levels", "2", "views", "TOP"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = Lines(csv.out);
  // Stops the test before rows[0] is read from an empty vector.
  ASSERT_GE(rows.size(), 2u);
  // The CSV output starts with the three-byte UTF-8 byte order mark, so the header text begins at
  // offset 3.
  EXPECT_EQ(rows[0].substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(rows[0].substr(3, 22), "level,kind,seq,item,na");
  // SUB has a BOM of its own, but --levels 2 ends at this row, and the last column says so, which
  // keeps it distinct from a real leaf. Extended is 2 x 5 / 10 = 1.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "2,component,0010,SUB,组件S,,PCS,5,10,1,0,0,1,,,,,below --levels"), rows.end())
      << csv.out;
  // The substitute has A's level and batch: 2 x 6 / 10 = 1.2. No --date was given, so the note is
  // a bare "substitute" although the start date is filled in.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "2,substitute,0001,P1S,零件1替代,,PCS,6,10,1.2,0,0,1.2,2027/01/01,,,,substitute"),
            rows.end())
      << csv.out;

  const HostResult json = RunHost({"tree", "--format", "json", "views", "TOP"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["item"], "TOP");
  // Components keep the order of the report rows: A is 0, SUB 1, X 2 and C1 3. The indexes below
  // depend on that, so a line added to TOP in the middle shifts them.
  const nlohmann::json& a = j["components"][0];
  EXPECT_EQ(a["item"], "A");
  EXPECT_EQ(a["components"][0]["item"], "SUB");
  // Quantities are JSON strings, not numbers, so the comparison is on the exact decimal text.
  EXPECT_EQ(a["components"][0]["extended"], "1");
  // For one TOP, P2 needs 2 x 5 / 10 x 3 = 3, below the range from 10, so the first range applies:
  // 3 x 1.02 + 0 = 3.06.
  EXPECT_EQ(a["components"][0]["components"][1]["with_scrap"], "3.06");
  EXPECT_EQ(a["components"][1]["substitutes"][0]["extended"], "1.2");
  const nlohmann::json& c2 = j["components"][3]["components"][0];
  EXPECT_EQ(c2["item"], "C2");
  EXPECT_EQ(c2["components"][0]["cycle"], true);
  // The repeated C1 must lack the key altogether, not hold an empty list. The check uses contains
  // because operator[] on a const object requires the key to exist.
  EXPECT_FALSE(c2["components"][0].contains("components"));
  EXPECT_EQ(j["components"][2]["leaf"], true);

  const HostResult html = RunHost({"tree", "--qty", "4", "--format", "html", "views", "TOP"});
  ASSERT_EQ(html.status, 0) << html.err;
  // Searching backwards from position 0 can match only at the very start, so this means "begins
  // with".
  EXPECT_EQ(html.out.rfind("<!DOCTYPE html>", 0), 0u);
  const size_t p2 = html.out.find("<b class=\"item\">P2</b>");
  ASSERT_NE(p2, std::string::npos) << html.out;
  // Both searches start at P2. Equal positions mean that the first extended quantity after P2 is
  // the 12 itself, not a 12 belonging to some later item.
  EXPECT_EQ(html.out.find("title=\"累计用量\">12</span>", p2), html.out.find("title=\"累计用量\">", p2)) << html.out;
  EXPECT_NE(html.out.find("<details open>"), std::string::npos);
  const HostResult needsHtml = RunHost({"needs", "--qty", "4", "--format", "html", "views", "TOP"});
  ASSERT_EQ(needsHtml.status, 0) << needsHtml.err;
  // P2 is reached through A and directly through SUB, 13.12 each time, and needs adds the two.
  EXPECT_NE(needsHtml.out.find("<td class=\"num gross\">26.24</td>"), std::string::npos) << needsHtml.out;

  const HostResult missing = RunHost({"tree", "views", "NOPE"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Has(missing.err, "the report file holds no BOM of item NOPE")) << missing.err;
  // A quantity of zero is refused with the same status as an unknown item.
  EXPECT_EQ(RunHost({"tree", "--qty", "0", "views", "TOP"}).status, 2);
}

// Covers the two views that turn the tree round: where-used lists the paths leading to an item,
// and needs sums what has to be bought over those paths.
TEST(Views, WhereUsedAndNeedsOfAHandBuiltReportInEveryFormat) {
  Installation inst(Engine::Sqlite);
  WriteHandBuiltReport(inst);

  const HostResult used = RunHost({"where-used", "views", "P2"});
  ASSERT_EQ(used.status, 0) << used.err;
  // Both paths give 3 by different sums: 1 x 3 directly, and 2 x 5 / 10 x 3 through A.
  EXPECT_TRUE(Has(used.out, "TOP > 0020 SUB > 0020 P2  3 per TOP\n")) << used.out;
  EXPECT_TRUE(Has(used.out, "TOP > 0010 A > 0010 SUB > 0020 P2  3 per TOP\n")) << used.out;
  const HostResult usedCsv = RunHost({"where-used", "--format", "csv", "views", "C2"});
  ASSERT_EQ(usedCsv.status, 0) << usedCsv.err;
  EXPECT_TRUE(Has(usedCsv.out, "TOP,TOP > 0040 C1 > 0010 C2,1,N\n")) << usedCsv.out;
  // Going up from C2 leads to C1, which is used by TOP and by C2 itself. The second path therefore
  // starts at the item asked for and carries Y in the last column to mark the cycle.
  EXPECT_TRUE(Has(usedCsv.out, "C2,C2 > 0010 C1 > 0010 C2,1,Y\n")) << usedCsv.out;
  const HostResult usedJson = RunHost({"where-used", "--format", "json", "views", "P2"});
  ASSERT_EQ(usedJson.status, 0) << usedJson.err;
  const nlohmann::json uj = nlohmann::json::parse(usedJson.out);
  // Paths start at TOP only. A and SUB, being used by something else, do not begin paths of their
  // own.
  ASSERT_EQ(uj["paths"].size(), 2u);
  EXPECT_EQ(uj["paths"][1]["steps"][1]["item"], "SUB");
  EXPECT_EQ(uj["paths"][1]["quantity_per_unit"], "3");
  const HostResult usedHtml = RunHost({"where-used", "--format", "html", "views", "C2"});
  ASSERT_EQ(usedHtml.status, 0) << usedHtml.err;
  EXPECT_NE(usedHtml.out.find("<li><span class=\"path\">TOP &gt; 0040 C1 &gt; 0010 C2</span><span class=\"per-unit\">1 per TOP</span></li>"),
            std::string::npos)
      << usedHtml.out;
  EXPECT_NE(usedHtml.out.find("cycle: not followed further"), std::string::npos) << usedHtml.out;
  EXPECT_EQ(RunHost({"where-used", "views", "NOPE"}).status, 2);

  const HostResult needs = RunHost({"needs", "--qty", "4", "views", "TOP"});
  ASSERT_EQ(needs.status, 0) << needs.err;
  const std::vector<std::string> lines = Lines(needs.out);
  // Two heading lines and three items. SUB and A are made and not bought, the cycle of C1 and C2
  // yields nothing to buy, and the substitute P1S is not counted beside P1.
  ASSERT_EQ(lines.size(), 5u) << needs.out;
  // Lines are grouped by supplier code, so P2 of V1 comes before P1 of V2 although the report has
  // P1 first. X has no supplier and comes last.
  EXPECT_EQ(lines[2].substr(0, 10), "V1        ");
  EXPECT_TRUE(Has(lines[2], "P2  ") && Has(lines[2], "26.24")) << needs.out;
  // Scrap is added per use and then summed: under A 4 x 2 x 3 / 10 = 2.4, and under each of the
  // two SUBs 4 x 1.1 + 0.5 = 4.9, together 12.2.
  EXPECT_TRUE(Has(lines[3], "P1  ") && Has(lines[3], "12.2 ")) << needs.out;
  EXPECT_TRUE(Has(lines[4], "X  ") && Has(lines[4], " 4 ")) << needs.out;
  const HostResult needsCsv = RunHost({"needs", "--qty", "1", "--format", "csv", "views", "TOP"});
  ASSERT_EQ(needsCsv.status, 0) << needsCsv.err;
  // For one TOP, P2 needs 3.06 twice and P1 0.6 + 1.6 + 1.6 = 3.8. The single string also fixes
  // the order and that no row stands between these three.
  EXPECT_TRUE(Has(needsCsv.out, "\nV1,甲厂,P2,零件2,,KG,6.12,V1\nV2,乙厂,P1,零件1,,PCS,3.8,V2\n,,X,外购X,,PCS,1,\n"))
      << needsCsv.out;
  const HostResult needsJson = RunHost({"needs", "--qty", "1", "--format", "json", "views", "TOP"});
  ASSERT_EQ(needsJson.status, 0) << needsJson.err;
  const nlohmann::json nj = nlohmann::json::parse(needsJson.out);
  EXPECT_EQ(nj["needs"][1]["gross_requirement"], "3.8");
  EXPECT_EQ(nj["needs"][1]["purchase_suppliers"][0]["code"], "V2");
  EXPECT_EQ(RunHost({"needs", "views", "TOP"}).status, 2);  // --qty is required
}

// The sample fan maker as the module writes it: suppliers and substitutes printed.
TEST(Views, SampleFanMaker) {
  // The steps depend on each other: request prints a job, the job is saved and run through the
  // module, and the views then read the report file that the run left in this installation.
  Installation inst(Engine::Sqlite);
  std::vector<std::string> args = {"request", "--job-id", "V0001", "--suppliers", "Y", "--substitutes"};
  if (Edition() == 70) args.insert(args.end(), {"--edition", "70"});
  const HostResult request = RunHost(args);
  ASSERT_EQ(request.status, 0) << request.err;
  const std::string path = inst.Folder() + "/request.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next command reads it.
  std::ofstream(path) << request.out;
  const HostResult run = RunHost({"run", "--module", ModuleOfEdition(), path});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const HostResult tree = RunHost({"tree", "--qty", "100", "--format", "json", "qbrl07v0001a", "FAN-100"});
  ASSERT_EQ(tree.status, 0) << tree.err;
  const nlohmann::json j = nlohmann::json::parse(tree.out);
  // The blade must be the second component; the ASSERT below stops the test before its children
  // are read from another item.
  const nlohmann::json& blade = j["components"][1];
  ASSERT_EQ(blade["item"], "BLD-16");
  const nlohmann::json& resin = blade["components"][0];
  EXPECT_EQ(resin["item"], "RM-AS");
  EXPECT_EQ(resin["extended"], "18");  // 100 x 18 / 100
  // 9.0 has the scrap table (from 0: 8 % and 0.5), 7.0 the line's own 5 %.
  EXPECT_EQ(resin["with_scrap"], Edition() == 70 ? "18.9" : "19.94");

  // SCR-M4: 4 per HEAD-16 with 5 %, 4 per BASE-01, 6 per FAN-100 with 2 % and 2 fixed.
  const HostResult needs = RunHost({"needs", "--qty", "100", "--format", "csv", "qbrl07v0001a", "FAN-100"});
  ASSERT_EQ(needs.status, 0) << needs.err;
  // 400 x 1.05 = 420 for the head, 400 for the base and 600 x 1.02 + 2 = 614 for the fan itself
  // make 1434.
  EXPECT_TRUE(Has(needs.out, "\nV005,顺发五金,SCR-M4,十字盘头螺丝,M4x10 镀锌,PCS,1434,V005\n")) << needs.out;

  const HostResult used = RunHost({"where-used", "qbrl07v0001a", "SCR-M4"});
  ASSERT_EQ(used.status, 0) << used.err;
  // Where-used gives the plain quantity per unit: 4 and 6, without the scrap that needs adds to
  // the same lines.
  EXPECT_TRUE(Has(used.out, "FAN-100 > 0010 HEAD-16 > 0050 SCR-M4  4 per FAN-100\n")) << used.out;
  EXPECT_TRUE(Has(used.out, "FAN-100 > 0080 SCR-M4  6 per FAN-100\n")) << used.out;
}

}  // namespace
}  // namespace qbrl::test::host
