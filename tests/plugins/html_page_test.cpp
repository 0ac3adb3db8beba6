// The HTML page code: how report lines group into BOMs, how the generator names the report
// file, the run's language and captions, and escaping of stored values.
#include <gtest/gtest.h>

#include "render/render.h"

using namespace qbrl::htmlgen;

namespace {

// A report file of the BOM report's shape with only the columns the page reads.
struct FileBuilder {
  ReportFile f;
  FileBuilder() {
    // The table name also becomes the page name: the paging tests below expect qbrl07j0001a.html
    // and, for parts, qbrl07j0001a-1.html onwards.
    f.table = "qbrl07j0001a";
    f.columns = {"firstkey", "md002", "mc001", "mb002", "mb003", "bommb003", "md006", "mainmc001",
                 "mh002",    "ma002", "mh003", "mc010", "qzremark"};
  }
  // kind, then column=value pairs.
  FileBuilder& Line(const std::string& kind, std::initializer_list<std::pair<const char*, std::string>> values) {
    ReportLine l;
    char key[16];
    // Numbers lines from 1 by the count already stored, so the first RM line gets the key
    // 00000001RM. The line must be pushed only after its key is built.
    std::snprintf(key, sizeof key, "%08zu", f.lines.size() + 1);
    l.key = key + kind;
    l.kind = kind;
    // One empty value per column first, so a test names only the columns it cares about and the
    // rest read as empty.
    l.values.assign(f.columns.size(), "");
    l.values[0] = l.key;
    // Each name must be one of the columns above: the result of Column is used as an unchecked
    // index.
    for (const auto& [name, value] : values) l.values[static_cast<size_t>(f.Column(name))] = value;
    f.lines.push_back(l);
    return *this;
  }
};

// Values of qzremark on DT lines. The sample puts kParent on lines about the BOM's parent item and
// kDetail on lines about its components.
const std::string kParent = " ;18,19,20,28", kDetail = " ;10";

// Two BOMs, each closed by an LN line. A DT line with only a supplier in mh002 continues the item
// above it, as V008 does for the parent and V004 for RM-AS. RM-AS2 has no md002 and is expected as
// a substitute, while SCR-M4, with md002 0020, is a component of its own.
ReportFile SampleFile() {
  FileBuilder b;
  b.Line("RM", {{"qzremark", "MainMC001"}})
      .Line("PD", {{"qzremark", "制表日期: 2026/12/18"}})
      .Line("PF", {{"qzremark", "审核: 张三"}})
      .Line("DT", {{"mainmc001", "FAN-100"}, {"mb002", "落地扇"}, {"mh002", "V007"}, {"qzremark", kParent}})
      .Line("DT", {{"mainmc001", "FAN-100"}, {"mh002", "V008"}, {"qzremark", kParent}})  // parent's 2nd supplier
      .Line("DT", {{"mainmc001", "FAN-100"}, {"md002", "0010"}, {"mc001", "RM-AS"}, {"mh002", "V003"},
                   {"qzremark", kDetail}})
      .Line("DR", {{"qzremark", "        数量以上         损耗率%        固定损耗  备注"}})
      .Line("DR", {{"qzremark", "         1000.00            5.00            2.00  正常 生产"}})
      .Line("DT", {{"mainmc001", "FAN-100"}, {"mh002", "V004"}, {"qzremark", kDetail}})  // component's 2nd supplier
      .Line("DR", {{"qzremark", "        数量以上         损耗率%        固定损耗  备注"}})  // repeated table
      .Line("DR", {{"qzremark", "         1000.00            5.00            2.00  正常 生产"}})
      .Line("DT", {{"mainmc001", "FAN-100"}, {"mc001", "RM-AS2"}, {"bommb003", "0001"}, {"mh002", "V009"},
                   {"qzremark", kDetail}})  // substitute with a supplier
      .Line("DT", {{"mainmc001", "FAN-100"}, {"md002", "0020"}, {"mc001", "SCR-M4"}, {"bommb003", "*"},
                   {"qzremark", kDetail}})
      .Line("LN", {})
      .Line("JP", {})
      .Line("DT", {{"mainmc001", "EMPTY-1"}, {"mb002", "无明细"}, {"qzremark", kParent}})
      .Line("DT", {{"mainmc001", "EMPTY-1"}, {"qzremark", kDetail}})  // a header without lines
      .Line("LN", {});
  return b.f;
}

}  // namespace

TEST(HtmlPage, LinesGroupIntoBomsWithSuppliersSubstitutesAndOneScrapTable) {
  const ReportFile f = SampleFile();
  const BomReport r = ParseBomReport(f);
  EXPECT_EQ(r.printDate, "制表日期: 2026/12/18");
  EXPECT_EQ(r.footTexts, std::vector<std::string>{"审核: 张三"});
  // Fatal checks on sizes guard the indexing that follows; a wrong count ends the test instead of
  // reading past the end.
  ASSERT_EQ(r.boms.size(), 2u);

  const Bom& fan = r.boms[0];
  EXPECT_EQ(fan.parentItem, "FAN-100");
  ASSERT_EQ(fan.parent.suppliers.size(), 2u);
  EXPECT_EQ(fan.parent.suppliers[1].code, "V008");
  // RM-AS and SCR-M4 only: the substitute RM-AS2 must hang under RM-AS and not count as a third
  // component.
  ASSERT_EQ(fan.components.size(), 2u);
  const BomItem& rm = fan.components[0];
  EXPECT_EQ(f.Get(*rm.line, "mc001"), "RM-AS");
  ASSERT_EQ(rm.suppliers.size(), 2u);
  // V004 comes after the first scrap table, so DR lines must not end the component they belong to.
  EXPECT_EQ(rm.suppliers[1].code, "V004");
  EXPECT_TRUE(rm.hasScrapTable);
  ASSERT_EQ(rm.scrapRows.size(), 1u);  // caption line dropped, repetition after the supplier ignored
  // The blank inside the remark does not split it: only the three leading numbers become cells of
  // their own.
  EXPECT_EQ(rm.scrapRows[0], (std::vector<std::string>{"1000.00", "5.00", "2.00", "正常 生产"}));
  ASSERT_EQ(rm.substitutes.size(), 1u);
  EXPECT_EQ(f.Get(*rm.substitutes[0].line, "mc001"), "RM-AS2");
  ASSERT_EQ(rm.substitutes[0].suppliers.size(), 1u);
  EXPECT_EQ(rm.substitutes[0].suppliers[0].code, "V009");
  // SCR-M4 has no DR lines after it, so the table of RM-AS must not carry over.
  EXPECT_FALSE(fan.components[1].hasScrapTable);

  const Bom& empty = r.boms[1];
  EXPECT_EQ(empty.parentItem, "EMPTY-1");
  // The detail line of EMPTY-1 has neither an item nor a supplier, so it must add nothing to the
  // BOM.
  EXPECT_TRUE(empty.components.empty());
  EXPECT_TRUE(empty.parent.suppliers.empty());
}

TEST(HtmlPage, ScrapRowsSplitIntoThreeNumbersAndTheRemark) {
  // Three numbers followed by blanks still give a fourth, empty cell. Text that does not begin
  // with three numbers, such as "1.00 2.00", comes back whole as one trimmed cell.
  const struct {
    std::string text;
    std::vector<std::string> cells;
  } cases[] = {
      {"            0.00            8.00            0.50  试模小批量", {"0.00", "8.00", "0.50", "试模小批量"}},
      {"         5000.00            2.00            5.00  ", {"5000.00", "2.00", "5.00", ""}},
      {"  not a row  ", {"not a row"}},
      {"1.00 2.00", {"1.00 2.00"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitScrapRow(c.text), c.cells) << c.text;
}

TEST(HtmlPage, ReportFileNamesComeFromTheSerialCutDownMostSpecificFirst) {
  // Everything is lower-cased, then the serial loses its last character at each step while the
  // closing "a" stays. Seven characters in J000101 therefore give eight names, the last without
  // any serial.
  EXPECT_EQ(ReportTableCandidates("Qbrl07", "J000101", "A"),
            (std::vector<std::string>{"qbrl07j000101a", "qbrl07j00010a", "qbrl07j0001a", "qbrl07j000a", "qbrl07j00a",
                                      "qbrl07j0a", "qbrl07ja", "qbrl07a"}));
  EXPECT_EQ(ReportTableCandidates(" Qbrl07 ", "J1", ""), (std::vector<std::string>{"qbrl07j1", "qbrl07j", "qbrl07"}));
  // A serial that would change the statement yields only the names that stay identifiers.
  EXPECT_EQ(ReportTableCandidates("Qbrl07", "x;drop", ""), (std::vector<std::string>{"qbrl07x", "qbrl07"}));
  // The blank sits in the first part, which every candidate contains, so no name is left.
  EXPECT_TRUE(ReportTableCandidates("a b", "", "").empty());
}

TEST(HtmlPage, LanguageFollowsThePrintDateLine) {
  const struct {
    std::string printDate, english, chinese, language;
  } cases[] = {
      {"Print date: 2026/12/18", "Print date", "制表日期", "ENG"},
      {"制表日期: 2026/12/18", "Print date", "制表日期", "CHT"},
      {"Print date: 2026/12/18", "", "制表日期", "CHT"},            // no English text in the table
      {"制表日期: 2026/12/18", "制表日期", "制表日期", "CHT"},      // same text in both tables
      {"Print dates: 2026/12/18", "Print date", "制表日期", "CHT"},
  };
  // ENG needs the whole text before the colon to equal a non-empty English caption that differs
  // from the Chinese one. "Print dates" merely starts with the caption, so it falls back to CHT.
  for (const auto& c : cases) {
    FileBuilder b;
    b.Line("PD", {{"qzremark", c.printDate}});
    EXPECT_EQ(LanguageOfReport(b.f, c.english, c.chinese), c.language) << c.printDate;
  }
}

TEST(HtmlPage, CaptionsTakeTheMessageTableThenTheDictionaryInChineseRuns) {
  CaptionSource cht;
  cht.messages = {{"100001", "物品"}, {"100002", ""}};
  cht.dictionary = {{"INVMB.MB002", "品名(字典)"}, {"BOMMD.MD002", "序号(字典)"}};
  // The copy keeps the dictionary on purpose: "seq" must still give "Seq." in the English run,
  // which shows that the dictionary is not consulted there.
  CaptionSource eng = cht;
  eng.language = "ENG";
  eng.messages = {{"100001", "Part"}};
  const struct {
    const CaptionSource* source;
    std::string id, text;
  } cases[] = {
      {&cht, "item", "物品"},        {&cht, "name", "品名(字典)"},  // empty message text: the dictionary
      {&cht, "seq", "序号(字典)"},   {&cht, "unit", "单位"},       {&eng, "item", "Part"},
      {&eng, "seq", "Seq."},         {&eng, "title", "Bill of materials"},
  };
  // "unit" has neither a message nor a dictionary entry here, so its text comes from the built-in
  // captions.
  for (const auto& c : cases) EXPECT_EQ(Captions(*c.source).Text(c.id), c.text) << c.id;
}

TEST(HtmlPage, StoredValuesAreEscapedAndThePageIsSelfContained) {
  FileBuilder b;
  b.Line("PD", {{"qzremark", "制表日期: <b>&"}})
      .Line("DT", {{"mainmc001", "P1"}, {"mb002", "<script>alert(1)</script>"}, {"qzremark", kParent}})
      .Line("DT", {{"mainmc001", "P1"}, {"md002", "0010"}, {"mc001", "C\"1'"}, {"qzremark", kDetail}})
      .Line("LN", {});
  const std::string html = RenderHtml(b.f, Captions());
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("制表日期: &lt;b&gt;&amp;"), std::string::npos);
  EXPECT_NE(html.find("C&quot;1&#39;"), std::string::npos);
  // The search covers the whole page, stored values included, so the sample data must not contain
  // these strings itself.
  for (const char* outside : {"http:", "https:", "src=", "<link", "@import"}) EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

namespace {

// Many BOMs of one component each.
ReportFile ManyBoms(int count) {
  FileBuilder b;
  b.Line("PD", {{"qzremark", "制表日期: 2026/12/18"}});
  // Each pass adds a parent, a component and an LN line, so 400 BOMs make 1201 lines with the PD
  // line.
  for (int i = 1; i <= count; ++i) {
    const std::string parent = "P-" + std::to_string(i);
    b.Line("DT", {{"mainmc001", parent}, {"mb002", "部件"}, {"qzremark", kParent}})
        .Line("DT", {{"mainmc001", parent}, {"md002", "0010"}, {"mc001", "C-" + std::to_string(i)}, {"qzremark", kDetail}})
        .Line("LN", {});
  }
  return b.f;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Continues behind each match, so overlapping matches count once. The searched text must not be
  // empty, or the position would never advance.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

TEST(HtmlPages, AReportWithinTheBoundIsTheOnePageAsBefore) {
  const ReportFile f = ManyBoms(3);
  const std::vector<HtmlPage> pages = RenderHtmlPages(f, Captions());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].name, "qbrl07j0001a.html");
  EXPECT_EQ(pages[0].html, RenderHtml(f, Captions()));
}

TEST(HtmlPages, ALargerReportIsAnIndexAndBoundedPartsLinkedBothWays) {
  const ReportFile f = ManyBoms(400);
  const size_t bound = 64 * 1024;
  // Proves the premise: a report that fitted the bound would come back as one page and leave the
  // paging untested.
  ASSERT_GT(RenderHtml(f, Captions()).size(), bound);
  const std::vector<HtmlPage> pages = RenderHtmlPages(f, Captions(), bound);
  // An index and at least three parts, so that at least one part has neighbours on both sides.
  ASSERT_GT(pages.size(), 3u);
  const std::string& index = pages[0].html;
  EXPECT_EQ(pages[0].name, "qbrl07j0001a.html");
  size_t boms = 0;
  // Starts at 1 because page 0 is the index; k is then also the number in the part's file name.
  for (size_t k = 1; k < pages.size(); ++k) {
    const HtmlPage& part = pages[k];
    SCOPED_TRACE(part.name);
    EXPECT_EQ(part.name, "qbrl07j0001a-" + std::to_string(k) + ".html");
    EXPECT_LE(part.html.size(), bound);
    EXPECT_NE(index.find("<a href=\"" + part.name + "\">"), std::string::npos);  // index to part
    EXPECT_NE(part.html.find("<a href=\"qbrl07j0001a.html\">"), std::string::npos);  // part to index
    EXPECT_EQ(part.html.find("rel=\"prev\"") != std::string::npos, k > 1);
    // With five pages, part 4 is the last: 4 + 1 < 5 is false, so it must have no next link.
    EXPECT_EQ(part.html.find("rel=\"next\"") != std::string::npos, k + 1 < pages.size());
    // The tag is left open in the search text so that further attributes may follow the class.
    boms += Count(part.html, "<section class=\"bom\"");
  }
  EXPECT_EQ(boms, 400u);  // every BOM once
  // The index also links to single BOMs inside a part, through their anchors.
  EXPECT_NE(index.find("qbrl07j0001a-2.html#bom-"), std::string::npos);
}
