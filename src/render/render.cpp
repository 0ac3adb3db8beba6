// The HTML page of a BOM list report file.
#include "render/render.h"

#include "base/text.h"
#include "render/render_tree.h"

namespace qbrl::htmlgen {

using base::EscapeHtml;

namespace {

// Styles of the page: a table on a wide screen, one card per line on a narrow one; printing
// drops the contents list and opens the scrap tables. Chinese text takes the first CJK family
// the machine has (Noto Sans CJK, Source Han, WenQuanYi, then those of macOS and Windows);
// labels stay on one line, since a CJK word may break between any two characters.
const char* const kStyle = R"css(
:root{color-scheme:light}
body{font-family:system-ui,-apple-system,"Segoe UI","Noto Sans CJK SC","Noto Sans CJK TC","Source Han Sans SC","Source Han Sans CN","WenQuanYi Zen Hei","WenQuanYi Micro Hei","PingFang SC","Hiragino Sans GB","Microsoft YaHei","Microsoft JhengHei",sans-serif;margin:0 auto;max-width:80rem;padding:1rem;color:#1d1d1f;background:#fff;line-height:1.45}
header.head{border-bottom:2px solid #333;margin-bottom:1rem}
h1{font-size:1.4rem;margin:.2rem 0}
header.head p,header.head ul{margin:.2rem 0}
.report-file{color:#666;font-size:.85rem}
nav.toc ol{columns:14rem;padding-left:1.4rem}
.bom{margin:1.5rem 0;padding-top:.5rem;border-top:1px solid #bbb}
.bom h2{font-size:1.15rem;margin:.3rem 0}
.code{font-family:ui-monospace,"Cascadia Mono",Menlo,monospace;white-space:nowrap}
dl.facts{display:grid;grid-template-columns:repeat(auto-fill,minmax(14rem,1fr));gap:.2rem 1rem;margin:.5rem 0}
dl.facts div{display:flex;gap:.4rem}
dt{color:#555;white-space:nowrap;flex:none}
dd{margin:0}
ul.suppliers{list-style:none;padding:0;margin:.3rem 0}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:.9rem}
th,td{border-bottom:1px solid #ddd;padding:.25rem .4rem;text-align:left;vertical-align:top}
th{background:#f2f2f2;white-space:nowrap}
.num{text-align:right;white-space:nowrap}
tr.supplier td,tr.scrap td,ul.suppliers li{background:#fafafa;font-size:.85rem;padding-left:1.6rem}
tr.substitute td{background:#f3f6ff}
.tag{display:inline-block;white-space:nowrap;font-size:.75rem;padding:0 .35rem;border-radius:.3rem;background:#e4e4e4;margin-right:.3rem}
.mark{color:#b00;font-weight:bold;margin-left:.2rem}
.empty{color:#666}
summary{cursor:pointer;white-space:nowrap}
table.scrap{width:auto;margin:.3rem 0}
ul.tree,ul.tree ul{list-style:none;padding-left:1.2rem;margin:.1rem 0}
ul.tree li{margin:.1rem 0}
ul.tree .extended,ul.tree .gross{font-variant-numeric:tabular-nums;margin-left:.4rem}
ul.tree .gross::before{content:"(";color:#666}ul.tree .gross::after{content:")";color:#666}
ul.tree .used,ul.tree .window,ul.tree .supplier,.leaf-mark{color:#666;font-size:.85rem;margin-left:.4rem}
li.substitute{background:#f3f6ff}
details.needs{margin:.4rem 0 1rem}
@media (max-width:700px){
table.lines thead{display:none}
table.lines tr{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));border-bottom:1px solid #ccc;padding:.3rem 0}
table.lines td{display:block;border:0;padding:.1rem .4rem;text-align:left}
table.lines td.wide,table.lines td[colspan]{grid-column:1/-1}
table.lines td[data-label]::before{content:attr(data-label) ": ";color:#666}
table.lines td:empty{display:none}
}
@media print{
body{padding:0;font-size:10pt;max-width:none}
nav.toc{display:none}
.scroll{overflow:visible}
thead{display:table-header-group}
tr{break-inside:avoid}
}
@media print{details::details-content{content-visibility:visible;display:contents}}
)css";

// Styles of the origin labels, on the pages of report files that record line origins.
const char* const kOriginStyle =
    ".origin{display:inline-block;white-space:nowrap;font-size:.75rem;padding:0 .35rem;border-radius:.3rem;"
    "background:#e4e4e4;margin-left:.3rem}.origin.origin-change-order{background:#fde8c8}\n";

// Opens every scrap table before printing (closed details would not print).
const char* const kScript =
    "addEventListener('beforeprint',function(){"
    "document.querySelectorAll('details').forEach(function(d){d.open=true;});});";

// A string buffer with chained appends. Raw takes finished markup and Text takes values to be
// escaped, so the choice between them at each call decides whether a "<" in a report value can
// break the page. The captions are held by reference and must outlive the page.
class Page {
 public:
  explicit Page(const Captions& c) : c_(c) {}
  Page& Raw(const std::string& s) {
    out_ += s;
    return *this;
  }
  Page& Text(const std::string& s) {
    out_ += EscapeHtml(s);
    return *this;
  }
  // Escaped like report values, because a caption may come from the message or dictionary tables
  // and not from the built-in list.
  Page& Caption(const std::string& id) { return Text(c_.Text(id)); }
  // <tag class="cls">text</tag>
  Page& Element(const char* tag, const char* cls, const std::string& text) {
    // `tag` and `cls` are written unescaped and must be plain names; "" as class leaves the
    // attribute out, and null is not allowed.
    Raw("<").Raw(tag);
    if (*cls) Raw(" class=\"").Raw(cls).Raw("\"");
    return Raw(">").Text(text).Raw("</").Raw(tag).Raw(">");
  }
  // Returns a mutable reference so that the finished buffer can be moved out; the page is not to
  // be used after that.
  std::string& str() { return out_; }
  const Captions& captions() const { return c_; }

 private:
  const Captions& c_;
  std::string out_;
};

struct Column {
  const char* caption;
  const char* field;  // report-file column; "" for the computed remark
  bool number;
  bool wide = false;  // a whole line of a card on a narrow screen
};

// The columns of the component table.
const Column kColumns[] = {
    {"seq", "md002", false},        {"item", "mc001", false},      {"name", "mb002", false, true},
    {"itemspec", "mb003", false, true}, {"unit", "mc002", false},      {"qty", "md006", true},
    {"base", "md007", true},        {"scrapRate", "md008", true},  {"fixedScrap", "md018", true},
    {"validFrom", "md011", false},  {"validTo", "md012", false},   {"lineFlag", "md014", false},
    {"position", "md013", false},   {"operation", "md009", false}, {"remark", "", false, true},
};
// Supplier and scrap rows span the table with this count, so a column added to kColumns widens
// them too.
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

// Skips empty parts, so no separator is doubled or left at an end: "A1", "", "5 mm" joined by a
// blank give "A1 5 mm". All parts empty give empty text, which the callers take as nothing to
// show.
std::string Joined(std::initializer_list<std::string> parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Writes the content alone; the caller supplies the enclosing table cell or list item. Code and
// name are written even when empty, the other values only when present, each with its own
// separator in front.
void SupplierText(Page& p, const Supplier& s) {
  const Captions& c = p.captions();
  p.Element("span", "tag", c.Text("supplier")).Element("b", "code", s.code).Raw(" ").Text(s.name);
  const std::string item = Joined({s.item, s.itemName, s.itemSpec}, " ");
  if (!item.empty()) p.Raw(" · ").Text(c.Text("supplierItem") + " " + item);
  if (!s.approved.empty()) p.Raw(" · ").Text(c.Text("approved") + " " + s.approved);
  if (!s.from.empty()) p.Raw(" · ").Text(c.Text("validFrom") + " " + s.from);
  if (!s.to.empty()) p.Raw(" · ").Text(c.Text("validTo") + " " + s.to);
  if (!s.remark.empty()) p.Raw(" · ").Text(s.remark);
}

// For a component the presence of the mdc01 column decides, not its content: when the file has the
// column and the line leaves it empty, the remark stays empty and md015 is not consulted.
std::string RemarkOf(const ReportFile& f, const ReportLine& l, bool substitute) {
  if (substitute) return f.Get(l, "mc010");
  return f.Column("mdc01") >= 0 ? f.Get(l, "mdc01") : f.Get(l, "md015");
}

// The label of a line's origin (none when the report file does not record origins).
void OriginLabel(Page& p, LineOrigin origin) {
  if (origin == LineOrigin::kUnknown) return;
  p.Raw(" <span class=\"origin ").Raw(OriginClass(origin)).Raw("\">");
  // Anything known that is not kBom is labelled as a change order, so a further origin would need
  // its own case here.
  p.Caption(origin == LineOrigin::kBom ? "originBom" : "originChangeOrder").Raw("</span>");
}

// Writes one table row for a component or a substitute, then a full-width row for each of its
// suppliers. item.line must be set; ParseBomReport sets it as soon as it adds the item.
void ItemRow(Page& p, const ReportFile& f, const BomItem& item, bool substitute) {
  const Captions& c = p.captions();
  const ReportLine& l = *item.line;
  // The class attribute stays open here so that the origin class can join it before the closing
  // quote.
  p.Raw(substitute ? "<tr class=\"substitute" : "<tr class=\"component");
  if (l.origin != LineOrigin::kUnknown) p.Raw(" ").Raw(OriginClass(l.origin));
  p.Raw("\">");
  for (const Column& col : kColumns) {
    // The caption is repeated in every cell because the narrow layout hides the header row and
    // prints data-label in front of the value.
    p.Raw("<td data-label=\"").Caption(col.caption);
    // `number` is tested first, so a column marked both number and wide would get only the "num"
    // class.
    p.Raw(col.number ? "\" class=\"num\">" : col.wide ? "\" class=\"wide\">" : "\">");
    const std::string field = col.field;
    // The special cases must come before the plain field lookup at the end of the chain. A
    // substitute's md007, md008 and md018 write nothing at all, which leaves the cell truly empty,
    // and the narrow layout hides empty cells.
    if (field == "md002" && substitute) {
      // The substitute's own sequence stands in BOMMB003.
      p.Element("span", "tag", c.Text("substitute")).Text(f.Get(l, "bommb003"));
    } else if (field == "mc001") {
      p.Element("span", "code", f.Get(l, field));
      // On a component line a "*" in BOMMB003 says that substitutes exist. On a substitute line
      // the same column holds its sequence, hence the test on `substitute`.
      if (!substitute && f.Get(l, "bommb003") == "*")
        p.Raw("<span class=\"mark\" title=\"").Caption("hasSubstitute").Raw("\">*</span>");
      OriginLabel(p, l.origin);
    } else if (substitute && (field == "md007" || field == "md008" || field == "md018")) {
      // Not given for a substitute.
    } else if (field.empty()) {
      p.Text(RemarkOf(f, l, substitute));
    } else {
      p.Text(f.Get(l, field));
    }
    p.Raw("</td>");
  }
  p.Raw("</tr>\n");
  for (const Supplier& s : item.suppliers) {
    p.Raw("<tr class=\"supplier\"><td colspan=\"").Raw(std::to_string(kColumnCount)).Raw("\">");
    SupplierText(p, s);
    p.Raw("</td></tr>\n");
  }
}

// One full-width row with a closed details element, whose summary shows the number of rows. It is
// written whenever the caption line was met, so a table without rows appears with (0).
void ScrapTable(Page& p, const BomItem& item) {
  p.Raw("<tr class=\"scrap\"><td colspan=\"").Raw(std::to_string(kColumnCount)).Raw("\"><details><summary>");
  p.Caption("scrapTable").Text(" (" + std::to_string(item.scrapRows.size()) + ")").Raw("</summary>");
  p.Raw("<table class=\"scrap\"><thead><tr><th class=\"num\">").Caption("qtyFrom");
  p.Raw("</th><th class=\"num\">").Caption("scrapRate").Raw("</th><th class=\"num\">").Caption("fixedScrap");
  p.Raw("</th><th>").Caption("remark").Raw("</th></tr></thead><tbody>\n");
  for (const std::vector<std::string>& row : item.scrapRows) {
    p.Raw("<tr>");
    // Four cells mean SplitScrapRow could read the row. Otherwise the row is its unsplit text,
    // shown across all four columns so that nothing from the report is lost.
    if (row.size() == 4) {
      for (int i = 0; i < 3; ++i) p.Element("td", "num", row[static_cast<size_t>(i)]);
      p.Element("td", "", row[3]);
    } else {
      p.Raw("<td colspan=\"4\">").Text(row.empty() ? std::string() : row[0]).Raw("</td>");
    }
    p.Raw("</tr>\n");
  }
  p.Raw("</tbody></table></details></td></tr>\n");
}

// An empty value writes nothing, so BomSection can pass every field without testing it. `caption`
// is a caption id, not the text.
void Fact(Page& p, const char* caption, const std::string& value) {
  if (value.empty()) return;
  p.Raw("<div><dt>").Caption(caption).Raw("</dt><dd>").Text(value).Raw("</dd></div>");
}

// `index` is the zero-based position in the whole report, on part pages too. The anchor is one
// higher (index 0 gives "bom-1"), and the contents lists compute the same number for their links,
// so both sides must change together.
void BomSection(Page& p, const ReportFile& f, const Bom& bom, size_t index) {
  p.Raw("<section class=\"bom\" id=\"bom-").Raw(std::to_string(index + 1)).Raw("\">\n<h2>");
  p.Element("span", "code", bom.parentItem);
  // Null for a BOM that has no parent line. The heading then shows just the item code and the
  // facts are left out; both branches close the h2 themselves.
  const ReportLine* l = bom.parent.line;
  if (l) {
    p.Raw(" ").Element("span", "item-name", f.Get(*l, "mb002"));
    OriginLabel(p, l->origin);
    p.Raw("</h2>\n<dl class=\"facts\">");
    Fact(p, "itemspec", f.Get(*l, "mb003"));
    Fact(p, "unit", f.Get(*l, "mc002"));
    Fact(p, "nature", f.Get(*l, "mb025"));
    Fact(p, "batch", f.Get(*l, "mc004"));
    Fact(p, "bomKind", Joined({f.Get(*l, "mc005"), f.Get(*l, "mq002")}, " "));
    Fact(p, "changeOrder", f.Get(*l, "mc678"));
    Fact(p, "drawing", f.Get(*l, "mc009"));
    Fact(p, "remark", f.Get(*l, "mc010"));
    Fact(p, "created", f.Get(*l, "create_date"));
    Fact(p, "modified", f.Get(*l, "modi_date"));
    Fact(p, "mainSupplier", Joined({f.Get(*l, "ma001c"), f.Get(*l, "ma002c")}, " "));
    p.Raw("</dl>\n");
  } else {
    p.Raw("</h2>\n");
  }
  if (!bom.parent.suppliers.empty()) {
    p.Raw("<ul class=\"suppliers\">");
    for (const Supplier& s : bom.parent.suppliers) {
      p.Raw("<li class=\"supplier\">");
      SupplierText(p, s);
      p.Raw("</li>");
    }
    p.Raw("</ul>\n");
  }
  // Leaves early, so this branch has to close the section itself.
  if (bom.components.empty()) {
    p.Element("p", "empty", p.captions().Text("noLines")).Raw("\n</section>\n");
    return;
  }
  p.Raw("<div class=\"scroll\"><table class=\"lines\"><caption hidden>").Caption("components");
  p.Raw("</caption><thead><tr>");
  for (const Column& col : kColumns) p.Raw(col.number ? "<th class=\"num\">" : "<th>").Caption(col.caption).Raw("</th>");
  p.Raw("</tr></thead>\n");
  // Each component gets its own tbody, which holds its row, suppliers, scrap table and
  // substitutes. The scrap table comes before the substitutes because it belongs to the component.
  for (const BomItem& component : bom.components) {
    p.Raw("<tbody class=\"component\">\n");
    ItemRow(p, f, component, false);
    if (component.hasScrapTable) ScrapTable(p, component);
    for (const BomItem& sub : component.substitutes) ItemRow(p, f, sub, true);
    p.Raw("</tbody>\n");
  }
  p.Raw("</table></div>\n</section>\n");
}

// The page up to and including <main>; `part` is added to the title ("" for a whole page).
void PageHead(Page& p, const ReportFile& f, const BomReport& r, const std::string& part) {
  const Captions& c = p.captions();
  // Uses the same "ENG" test as Captions::Text, so the declared language agrees with the built-in
  // captions.
  p.Raw("<!DOCTYPE html>\n<html lang=\"").Raw(c.Language() == "ENG" ? "en" : "zh").Raw("\">\n<head>\n");
  p.Raw("<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  p.Raw("<title>").Caption("title").Text(" " + f.table + part).Raw("</title>\n");
  // Style and script go out unescaped because browsers do not decode entities inside these
  // elements. The origin styles are added only when the file records origins.
  p.Raw("<style>").Raw(kStyle).Raw(f.hasOrigins ? kOriginStyle : "").Raw("</style>\n<script>").Raw(kScript).Raw("</script>\n</head>\n<body>\n");
  // A file its run left incomplete says so first.
  if (f.runRecord.Incomplete()) p.Element("p", "incomplete", c.Text("incomplete") + ": " + f.runRecord.ending).Raw("\n");
  p.Raw("<header class=\"head\">\n").Element("h1", "", c.Text("title")).Raw("\n");
  if (!r.printDate.empty()) p.Element("p", "print-date", r.printDate).Raw("\n");
  if (!r.footTexts.empty()) {
    p.Raw("<ul class=\"foot-texts\">");
    for (const std::string& t : r.footTexts) p.Element("li", "", t);
    p.Raw("</ul>\n");
  }
  // Leaves main, body and html open; the sections follow, and PageTail must close them.
  p.Element("p", "report-file", c.Text("reportFile") + ": " + f.table + part).Raw("\n</header>\n<main>\n");
}

void PageTail(Page& p) { p.Raw("</main>\n</body>\n</html>\n"); }

// Parts count from 0 in the code and from 1 in the name: part 0 of table T is "T-1.html". Links
// and file names both come from here, which keeps them equal.
std::string PartName(const ReportFile& f, size_t part) { return f.table + "-" + std::to_string(part + 1) + ".html"; }

// Links of a part page: the index, the part before and the part after.
void PartLinks(Page& p, const ReportFile& f, size_t part, size_t parts) {
  // The links are bare file names, so the pages of one report have to stand in the same directory.
  p.Raw("<nav class=\"parts\"><a href=\"").Text(f.table + ".html").Raw("\">").Caption("index").Raw("</a>");
  // The test also keeps part - 1 from wrapping around, since `part` is unsigned.
  if (part > 0) p.Raw(" <a rel=\"prev\" href=\"").Text(PartName(f, part - 1)).Raw("\">").Caption("previous").Raw("</a>");
  if (part + 1 < parts) p.Raw(" <a rel=\"next\" href=\"").Text(PartName(f, part + 1)).Raw("\">").Caption("next").Raw("</a>");
  p.Raw("</nav>\n");
}

}  // namespace

// Builds the whole report as one page, whatever its size. The file is read twice: by
// ParseBomReport for the sections and by BomGraph::Of for the multi-level views.
std::string RenderHtml(const ReportFile& f, const Captions& c) {
  const BomReport r = ParseBomReport(f);
  Page p(c);
  PageHead(p, f, r, "");
  // A single BOM gets no contents list.
  if (r.boms.size() > 1) {
    p.Raw("<nav class=\"toc\"><h2>").Caption("contents").Raw("</h2><ol>");
    for (size_t i = 0; i < r.boms.size(); ++i) {
      const Bom& b = r.boms[i];
      p.Raw("<li><a href=\"#bom-").Raw(std::to_string(i + 1)).Raw("\">").Text(b.parentItem);
      if (b.parent.line) p.Text(" " + f.Get(*b.parent.line, "mb002"));
      p.Raw("</a></li>");
    }
    p.Raw("</ol></nav>\n");
  }
  if (r.boms.empty()) p.Element("p", "empty", c.Text("noData")).Raw("\n");
  // RenderTrees returns finished HTML, so it must not go through Text, which would show its tags
  // as words.
  p.Raw(RenderTrees(BomGraph::Of(f), c));
  for (size_t i = 0; i < r.boms.size(); ++i) BomSection(p, f, r.boms[i], i);
  PageTail(p);
  // str() returns a reference, so without the move the whole page would be copied.
  return std::move(p.str());
}

// Returns one page when the report fits, else an index page followed by the parts. The first page
// is named after the table in both cases, so a caller can open the same name either way.
// `maxBytes` steers the split but is no hard limit: a section larger than the room still goes out
// whole, and the index is not measured.
std::vector<HtmlPage> RenderHtmlPages(const ReportFile& f, const Captions& c, size_t maxBytes) {
  const BomReport r = ParseBomReport(f);
  // The sections one by one, to see whether the report fits one page.
  std::vector<std::string> sections;
  size_t total = 0;
  for (size_t i = 0; i < r.boms.size(); ++i) {
    Page s(c);
    BomSection(s, f, r.boms[i], i);
    // The size has to be read before the next line moves the text away.
    total += s.str().size();
    sections.push_back(std::move(s.str()));
  }
  // The sections alone are a lower bound for the page, so a total above the limit saves rendering
  // it. Below the limit the full page is still measured, because head, contents and trees come on
  // top; when they push it over, the report is split, and the parts carry no trees.
  if (total <= maxBytes) {
    std::string page = RenderHtml(f, c);
    if (page.size() <= maxBytes) return {{f.table + ".html", std::move(page)}};
  }
  // Parts of whole sections within the bound (the head and links take their share).
  const size_t room = maxBytes > 16384 ? maxBytes - 16384 : maxBytes / 2;
  std::vector<std::pair<size_t, size_t>> parts;  // [first, end) sections
  // Fills each part with as many consecutive sections as fit. With maxBytes 100000 the room is
  // 83616: sections of 50000, 30000 and 10000 bytes give [0, 2) and [2, 3), since the third would
  // make 90000. The first section of a part is taken whatever its size, so `end` passes `i` and
  // the loop ends.
  for (size_t i = 0; i < sections.size();) {
    size_t end = i, size = 0;
    while (end < sections.size() && (end == i || size + sections[end].size() <= room)) size += sections[end++].size();
    parts.emplace_back(i, end);
    i = end;
  }
  std::vector<HtmlPage> pages;
  Page index(c);
  PageHead(index, f, r, "");
  index.Raw("<nav class=\"toc\"><h2>").Caption("contents").Raw("</h2><ol>");
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string name = PartName(f, k);
    index.Raw("<li><a href=\"").Text(name).Raw("\">").Caption("part").Text(" " + std::to_string(k + 1)).Raw("</a><ol>");
    for (size_t i = parts[k].first; i < parts[k].second; ++i) {
      const Bom& b = r.boms[i];
      // Links to file and anchor together, such as "T-2.html#bom-7". The anchor number runs
      // through the whole report and does not restart with each part.
      index.Raw("<li><a href=\"").Text(name).Raw("#bom-").Raw(std::to_string(i + 1)).Raw("\">").Text(b.parentItem);
      if (b.parent.line) index.Text(" " + f.Get(*b.parent.line, "mb002"));
      index.Raw("</a></li>");
    }
    index.Raw("</ol></li>");
  }
  index.Raw("</ol></nav>\n");
  PageTail(index);
  pages.push_back({f.table + ".html", std::move(index.str())});
  for (size_t k = 0; k < parts.size(); ++k) {
    Page p(c);
    // Left unescaped, because PageHead passes it through Text in the title and in the report file
    // line. The second of three parts reads " (Part 2/3)" in English.
    const std::string label = " (" + c.Text("part") + " " + std::to_string(k + 1) + "/" + std::to_string(parts.size()) + ")";
    PageHead(p, f, r, label);
    PartLinks(p, f, k, parts.size());
    // Reuses the sections rendered for measuring. They are already HTML and carry their
    // report-wide anchors, so they go in unchanged.
    for (size_t i = parts[k].first; i < parts[k].second; ++i) p.Raw(sections[i]);
    PartLinks(p, f, k, parts.size());
    PageTail(p);
    pages.push_back({PartName(f, k), std::move(p.str())});
  }
  return pages;
}

}  // namespace qbrl::htmlgen
