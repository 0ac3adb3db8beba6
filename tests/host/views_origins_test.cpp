// The origins of a report file's lines (its companion table) in show, tree, where-used, needs
// and the one-table diff: a small hand-built report file with known answers, and the sample's
// report of BOMs and change orders together against the two-table diff of the same selection.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "host/host_run.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

// TOP uses A (2, a BOM line) and P1 (1 on its BOM line, 3 on its change order's line 0020), and
// its change order adds NEW; A uses P1 (5). The header lines and A's BOM are of BOM origin.
void WriteMarkedReport(Installation& inst, bool withCompanion = true) {
  inst.Exec("report",
            "CREATE TABLE marked (firstkey varchar(20) PRIMARY KEY, mainmc001 varchar(40), md002 varchar(4),"
            " mc001 varchar(40), mb002 varchar(60), mc002 varchar(4), mc004 varchar(20), md006 varchar(20),"
            " md007 varchar(20), md008 varchar(20), md018 varchar(20), md011 varchar(10), md012 varchar(10),"
            " ma001c varchar(10), ma002c varchar(40), mh002 varchar(10), ma002 varchar(40), bommb003 varchar(8),"
            " qzremark varchar(500));"
            "INSERT INTO marked VALUES"
            " ('00000001PD','','','','','','0','0','0','0','0','','','','','','','','制表日期: 2026/12/18'),"
            " ('00000002DT','TOP','','','整机','台','1','0','0','0','0','','','','','','','',' ;18,19,20,28'),"
            " ('00000003DT','TOP','0010','A','组件A','PCS','0','2','1','0','0','','','','','','','',' ;10'),"
            " ('00000004DT','TOP','0020','P1','零件1','PCS','0','1','1','0','0','','','V1','甲厂','','','',' ;10'),"
            " ('00000005DT','TOP','0020','P1','零件1','PCS','0','3','1','0','0','','','V1','甲厂','','','',' ;10'),"
            " ('00000006DT','TOP','0030','NEW','新件','PCS','0','1','1','0','0','','','V1','甲厂','','','',' ;10'),"
            " ('00000007LN','','','','','','0','0','0','0','0','','','','','','','',''),"
            " ('00000008DT','A','','','组件A','PCS','1','0','0','0','0','','','','','','','',' ;18,19,20,28'),"
            " ('00000009DT','A','0010','P1','零件1','PCS','0','5','1','0','0','','','V1','甲厂','','','',' ;10'),"
            " ('00000010LN','','','','','','0','0','0','0','0','','','','','','','','');");
  // The companion is named after the report file with "_origin" added; pflag 1 means a BOM line
  // and 2 a change-order line. It has rows only where an origin starts, and the lines after take
  // it over: 02 marks 03 and 04 as BOM, 05 marks 06 as change order, and 08 marks 09 as BOM again.
  if (withCompanion)
    inst.Exec("report",
              "CREATE TABLE marked_origin (firstkey varchar(20) PRIMARY KEY, pflag decimal(2));"
              "INSERT INTO marked_origin VALUES ('00000002DT', 1), ('00000005DT', 2), ('00000008DT', 1);");
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Returns the first line that contains `what`, without its line break, or "" if there is none, so
// that a search for a mark in the result fails. On the first line rfind finds nothing and npos + 1
// wraps round to 0; on a last line without a line break substr stops at the end of the text.
std::string LineWith(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return "";
  const size_t begin = text.rfind('\n', at) + 1, end = text.find('\n', at);
  return text.substr(begin, end - begin);
}

TEST(ViewsOrigins, EveryViewMarksTheOriginOfItsLines) {
  Installation inst(Engine::Sqlite);
  WriteMarkedReport(inst);

  const HostResult show = RunHost({"show", "marked"});
  ASSERT_EQ(show.status, 0) << show.err;
  // Each quantity picks out one line here: 3/1 is P1 on the change order and 1/1 is P1 on the BOM.
  // Searching that line alone matters, since the legend at the end contains both marks.
  EXPECT_TRUE(Has(LineWith(show.out, "BOM TOP"), "[BOM]")) << show.out;
  EXPECT_TRUE(Has(LineWith(show.out, "qty 3/1"), "[change order]")) << show.out;
  EXPECT_TRUE(Has(LineWith(show.out, "qty 1/1"), "[BOM]")) << show.out;
  EXPECT_TRUE(Has(show.out, "[BOM] a line of the BOM tables, [change order] a line of the change-order tables")) << show.out;
  const HostResult planner = RunHost({"show", "--format", "csv", "marked"});
  ASSERT_EQ(planner.status, 0) << planner.err;
  // The origin column comes directly after the kind, before the report's own columns.
  EXPECT_EQ(planner.out.rfind("\xEF\xBB\xBF行类别,来源,", 0), 0u) << planner.out;
  EXPECT_TRUE(Has(planner.out, "\ncomponent,change order,TOP,0030,NEW,")) << planner.out;
  EXPECT_TRUE(Has(planner.out, "\nparent,BOM,")) << planner.out;
  const HostResult json = RunHost({"show", "--format", "json", "marked"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json rows = nlohmann::json::parse(json.out);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[4]["来源"], "change order");
  EXPECT_EQ(rows[1]["来源"], "BOM");
  const HostResult html = RunHost({"show", "--format", "html", "marked"});
  ASSERT_EQ(html.status, 0) << html.err;
  EXPECT_TRUE(Has(html.out, "<tr class=\"component origin-change-order\">")) << html.out;
  // The report page has its marks in Chinese, while the where-used page below has "change order"
  // in English; the class name is the same in both.
  EXPECT_TRUE(Has(html.out, "<span class=\"origin origin-change-order\">变更单</span>")) << html.out;

  const HostResult tree = RunHost({"tree", "marked", "TOP"});
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_TRUE(Has(LineWith(tree.out, "lvl seq"), "main supplier origin        mark")) << tree.out;
  // 3/1 is P1 on TOP's change order, and 5/1 below is P1 inside A. The same item is marked per
  // line, not per item.
  EXPECT_TRUE(Has(LineWith(tree.out, "3/1"), "change order  leaf")) << tree.out;
  EXPECT_TRUE(Has(LineWith(tree.out, "5/1"), "BOM           leaf")) << tree.out;
  const HostResult treeCsv = RunHost({"tree", "--format", "csv", "marked", "TOP"});
  ASSERT_EQ(treeCsv.status, 0) << treeCsv.err;
  EXPECT_TRUE(Has(treeCsv.out, ",mark,origin\n")) << treeCsv.out;
  EXPECT_TRUE(Has(treeCsv.out, ",leaf: no BOM in the report,change order\n")) << treeCsv.out;
  // The status is not asserted here: parse throws on output that is not JSON, and that fails the
  // test.
  const nlohmann::json treeJson = nlohmann::json::parse(RunHost({"tree", "--format", "json", "marked", "TOP"}).out);
  // TOP's components in order are A, P1 with 1, P1 with 3, and NEW. So index 3 is NEW, and the
  // nested [0][0] is the P1 under A.
  EXPECT_EQ(treeJson["components"][0]["origin"], "BOM");
  EXPECT_EQ(treeJson["components"][0]["components"][0]["origin"], "BOM");
  EXPECT_EQ(treeJson["components"][3]["origin"], "change order");

  const HostResult used = RunHost({"where-used", "marked", "P1"});
  ASSERT_EQ(used.status, 0) << used.err;
  // Quantities multiply along the path: 2 of A per TOP times 5 of P1 per A makes 10. Each step has
  // its own mark, as steps may differ in origin.
  EXPECT_TRUE(Has(used.out, "TOP > 0010 A [BOM] > 0010 P1 [BOM]  10 per TOP\n")) << used.out;
  EXPECT_TRUE(Has(used.out, "TOP > 0020 P1 [change order]  3 per TOP\n")) << used.out;
  const HostResult usedCsv = RunHost({"where-used", "--format", "csv", "marked", "P1"});
  // In the CSV the path stays free of marks. The origins have a column of their own, one for each
  // step below TOP and in the order of the path.
  EXPECT_TRUE(Has(usedCsv.out, "TOP,TOP > 0010 A > 0010 P1,10,N,BOM > BOM\n")) << usedCsv.out;
  const HostResult usedHtml = RunHost({"where-used", "--format", "html", "marked", "P1"});
  EXPECT_TRUE(Has(usedHtml.out, "0020 P1 <span class=\"origin origin-change-order\">change order</span>")) << usedHtml.out;

  // P1: 2 x 5 under A, 1 on TOP's BOM line and 3 on its change order's: 14 of both origins.
  const HostResult needs = RunHost({"needs", "--qty", "1", "--format", "csv", "marked", "TOP"});
  ASSERT_EQ(needs.status, 0) << needs.err;
  EXPECT_TRUE(Has(needs.out, ",purchase_suppliers,origin\n")) << needs.out;
  // The needs add up all uses of an item into one row, so its origin can only be a list. NEW is
  // used once, on the change order, and keeps a single origin.
  EXPECT_TRUE(Has(needs.out, "V1,甲厂,P1,零件1,,PCS,14,,BOM + change order\n")) << needs.out;
  EXPECT_TRUE(Has(needs.out, "V1,甲厂,NEW,新件,,PCS,1,,change order\n")) << needs.out;
  const HostResult needsText = RunHost({"needs", "--qty", "1", "marked", "TOP"});
  EXPECT_TRUE(Has(LineWith(needsText.out, "NEW"), "change order")) << needsText.out;

  // The one-table diff: TOP's change order changes 0020 and adds 0030; A has none.
  const HostResult diff = RunHost({"diff", "marked"});
  ASSERT_EQ(diff.status, 0) << diff.err;
  // Lines are paired by sequence number and item, so 0020 P1 shows as a change from 1 to 3 instead
  // of a removal and an addition. A at 0010 is missing from the change order, but that is left
  // unsaid without --whole.
  EXPECT_EQ(diff.out,
            "Change orders against BOMs (report file marked)\n\n"
            "TOP 整机\n"
            "  changed  0020  P1               quantity 1 -> 3\n"
            "  added    0030  NEW              quantity 1/1\n");
  const HostResult whole = RunHost({"diff", "--whole", "--format", "csv", "marked", "TOP"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The same report with --whole: A, which the change order does not list, now counts as removed.
  EXPECT_TRUE(Has(whole.out, "TOP,removed,0010,A,,,\n")) << whole.out;
}

TEST(ViewsOrigins, WithoutTheCompanionNothingIsMarked) {
  Installation inst(Engine::Sqlite);
  WriteMarkedReport(inst, false);
  // One command line for each kind of view, in several formats, because each writes its marks
  // differently.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"show", "marked"},
                                             {"show", "--format", "csv", "marked"},
                                             {"show", "--format", "html", "marked"},
                                             {"tree", "--format", "csv", "marked", "TOP"},
                                             {"where-used", "marked", "P1"},
                                             {"needs", "--qty", "1", "--format", "json", "marked", "TOP"}}) {
    const HostResult r = RunHost(args);
    ASSERT_EQ(r.status, 0) << args[0] << r.err;
    // "origin" covers the English column headers, the JSON keys and the class names in the page;
    // the other three are the visible texts.
    EXPECT_FALSE(Has(r.out, "origin") || Has(r.out, "来源") || Has(r.out, "change order") || Has(r.out, "[BOM]"))
        << args[0] << "\n" << r.out;
  }
  // The views still work without origins, but the diff of one table has nothing to divide the
  // lines by, so it fails and says how to get a result.
  const HostResult diff = RunHost({"diff", "marked"});
  EXPECT_EQ(diff.status, 2);
  EXPECT_TRUE(Has(diff.err,
                  "the report file marked records no line origins: run it with source 3, or give the BOM and the "
                  "change-order report files"))
      << diff.err;
  // Two names of which the second is no report file: the first is meant alone.
  EXPECT_TRUE(Has(RunHost({"diff", "marked", "TOP"}).err, "records no line origins"));
}

// The sample's report of BOMs and change orders together gives, per parent, the changes the
// two-table diff finds between its report of BOMs and its report of change orders.
TEST(ViewsOrigins, OneTableDiffAgreesWithTheTwoTableDiff) {
  if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no change orders";
  Installation inst(Engine::Sqlite);
  // Source 3 puts BOMs and change orders into one table with line origins. The three runs differ
  // only in source and job id, so the two diffs must find the same changes.
  for (const char* source : {"1", "2", "3"}) {
    const HostResult request = RunHost({"request", "--job-id", std::string("D000") + source, "--source", source, "--substitutes"});
    ASSERT_EQ(request.status, 0) << request.err;
    const std::string path = inst.Folder() + "/request" + source + ".json";
    std::ofstream(path) << request.out;
    ASSERT_EQ(RunHost({"run", "--module", ModuleOfEdition(), path}).status, 0);
  }
  // The title names the report files and so differs between the two commands. The text has to
  // contain a line break, because substr throws when find returns npos.
  auto body = [](const std::string& text) { return text.substr(text.find('\n')); };  // without the title
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {}, {"--whole"}, {"--format", "csv"}, {"--whole", "--format", "csv"}, {"--format", "json"}}) {
    std::vector<std::string> one = {"diff"}, two = {"diff"};
    one.insert(one.end(), options.begin(), options.end());
    two.insert(two.end(), options.begin(), options.end());
    one.push_back("qbrl07d0003");
    two.insert(two.end(), {"qbrl07d0001", "qbrl07d0002"});
    const HostResult a = RunHost(one), b = RunHost(two);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // Only {"--format", "json"} has two options ending in "json". The documents are compared by
    // their parents, since report_file names the table and differs.
    if (options.size() == 2 && options[1] == "json") {
      EXPECT_EQ(nlohmann::json::parse(a.out)["parents"], nlohmann::json::parse(b.out)["parents"]);
      EXPECT_EQ(nlohmann::json::parse(a.out)["report_file"], "qbrl07d0003");
    } else if (options.empty() || options.back() == "--whole") {
      EXPECT_EQ(body(a.out), body(b.out));
      // Equal output alone could also mean that both are empty, so one known change is looked for
      // as well.
      EXPECT_TRUE(Has(a.out, "changed  0010  RM-AS            quantity 18 -> 17.5")) << a.out;
    } else {
      EXPECT_EQ(a.out, b.out);
    }
  }
  // One parent: TABLE ITEM.
  const HostResult mot = RunHost({"diff", "qbrl07d0003", "MOT-12"});
  ASSERT_EQ(mot.status, 0) << mot.err;
  EXPECT_TRUE(Has(mot.out, "CU-WIRE          quantity 0.25 -> 0.24")) << mot.out;
  // The item behind the table name limits the diff to that parent, so no other parent may appear.
  EXPECT_FALSE(Has(mot.out, "BLD-16")) << mot.out;
}

}  // namespace
}  // namespace qbrl::test::host
