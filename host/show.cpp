// qbrl07 show [--format text|csv|json|html] [--raw] [--output DIR] [--run|--job] TABLE
// The report reader: reads a report file table through the server configuration, as the
// module writes it, from the report database that holds it (that of the server
// configuration, or the job-server one of WebReportConfig), and prints it for a person (text, or the HTML page the generator
// "HTMLGeneratorS.Class1" writes for it) or for other programs (csv, json).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <stdexcept>
#include <vector>

#include "base/text.h"
#include "host/commands.h"
#include "host/report_databases.h"
#include "host/show_planner.h"
#include "render/bom_lines.h"
#include "render/render.h"
#include "platform/codepage.h"
#include "db/db.h"

namespace qbrl::host {

namespace {

using htmlgen::ReportFile;
using htmlgen::ReportLine;

// Pads to a width counted in display columns: a CJK character takes two.
std::string Pad(const std::string& text, size_t width) {
  // Takes the length in code page 936, where an ASCII character is one byte and a Chinese one two,
  // matching their widths on screen. One Chinese character after AB measures 4, so a width of 10
  // adds 6 spaces. Text that fills or exceeds the width still gets one space, so it never runs
  // into the next column.
  size_t w = platform::CodePageByteLength(text, 936);
  return w >= width ? text + " " : text + std::string(width - w, ' ');
}

// Empty parts vanish together with their separator: a, an empty string and b give a and b with two
// spaces between, not four.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += "  ";
    out += p;
  }
  return out;
}

void PrintSupplier(const ReportFile& f, const ReportLine& l, const char* indent) {
  const std::string code = f.Get(l, "mh002");
  // An empty mh002 means the line carries no supplier, so callers may call this for any line
  // without testing first.
  if (code.empty()) return;
  std::printf("%s%s%s%s\n", indent, Pad("supplier", 10).c_str(), Pad(code, 10).c_str(),
              Join({f.Get(l, "ma002"), f.Get(l, "mh005"), f.Get(l, "mh003"), f.Get(l, "mh006"), f.Get(l, "mh010"),
                    f.Get(l, "mh007"), f.Get(l, "mh008"), f.Get(l, "mh009")})
                  .c_str());
}

// The text page, one line at a time: only the state of the current BOM and component is kept
// between lines.
// " (incomplete: cancelled at 8 %)" for a file its run left incomplete; empty otherwise.
std::string IncompleteNote(const ReportFile& f) {
  return f.runRecord.Incomplete() ? " (incomplete: " + f.runRecord.ending + ")" : std::string();
}

// CSV and JSON keep their form: an incomplete file is named on standard error.
void WarnIfIncomplete(const ReportFile& f) {
  if (f.runRecord.Incomplete())
    std::fprintf(stderr, "qbrl07 show: report file %s is incomplete: %s\n", f.table.c_str(), f.runRecord.ending.c_str());
}

// Begin comes before the lines and End after them. Line has to see the lines in table order,
// because the reader and the flags below carry state from one to the next.
class TextPrinter {
 public:
  void Begin(const ReportFile& f, long long count) {
    std::printf("Report file %s: %lld lines%s\n", f.table.c_str(), count, IncompleteNote(f).c_str());
  }
  void Line(const ReportFile& f, const ReportLine& l);
  // The legend of the marks printed.
  void End() {
    if (marked) std::printf("\n* the component has substitute items\n");
    // The blank line before the legend is printed once: by the substitute note when there is one,
    // otherwise by this one.
    if (originsMarked)
      std::printf("%s[BOM] a line of the BOM tables, [change order] a line of the change-order tables\n",
                  marked ? "" : "\n");
  }

 private:
  // A line's origin after its text, when the report file records origins.
  std::string Origin(const ReportLine& l) {
    if (l.origin == htmlgen::LineOrigin::kUnknown) return "";
    // Set only when a tag is really returned, so the legend explains origins just when some were
    // printed.
    originsMarked = true;
    return std::string("  [") + htmlgen::OriginName(l.origin) + "]";
  }
  htmlgen::BomLineReader reader;  // what each line is
  bool headed = false;  // the component headings of the current BOM are printed
  bool marked = false;  // a "*" was printed
  bool originsMarked = false;  // a line's origin was printed
};

void TextPrinter::Line(const ReportFile& f, const ReportLine& l) {
  using htmlgen::LineRole;
  // Runs for each line, before any return below: the reader works out roles from the lines it has
  // seen, so skipping one could change what later lines are taken for.
  const htmlgen::LineStep step = reader.Next(f, l);
  const std::string remark = f.Get(l, "qzremark");
  const std::string seq = f.Get(l, "md002"), item = f.Get(l, "mc001"), name = f.Get(l, "mb002");
  // Only a range with both ends empty disappears; with md011 empty and md012 holding B it still
  // shows as ..B, an open start.
  auto window = [&] {
    const std::string w = f.Get(l, "md011") + ".." + f.Get(l, "md012");
    return w == ".." ? std::string() : w;
  };
  if (step.newBom) headed = false;
  switch (step.role) {
    case LineRole::kPrintDate:
    case LineRole::kFootText: std::printf("%s\n", remark.c_str()); return;
    // Closes a block with a rule of 100 dashes. Clearing headed makes the next component print its
    // headings again, even if no new BOM was announced.
    case LineRole::kEnd:
      std::printf("%s\n", std::string(100, '-').c_str());
      headed = false;
      return;
    // The module repeats a component's scrap table after each of its supplier lines: the
    // first one is printed.
    case LineRole::kScrapCaption:
    case LineRole::kScrapRow: std::printf("%s%s\n", std::string(16, ' ').c_str(), remark.c_str()); return;
    // Dropped without output; the repeat was already recognised by the reader.
    case LineRole::kScrapRepeat: return;
    case LineRole::kParent:
      // Empty fields drop out in Join, but the batch part never does, because its label is joined
      // to the value beforehand.
      std::printf("\n%s%s%s\n", Pad("BOM " + f.Get(l, "mainmc001"), 26).c_str(),
                  Join({name, f.Get(l, "mb003"), f.Get(l, "mc002"), "batch " + f.Get(l, "mc004"), f.Get(l, "mc005"),
                        f.Get(l, "mq002"), f.Get(l, "mc678"), f.Get(l, "mc009")})
                      .c_str(),
                  Origin(l).c_str());
      std::printf("    created %s  modified %s  main supplier %s %s\n", f.Get(l, "create_date").c_str(),
                  f.Get(l, "modi_date").c_str(), f.Get(l, "ma001c").c_str(), f.Get(l, "ma002c").c_str());
      PrintSupplier(f, l, "    ");
      return;
    case LineRole::kComponent:
      // The headings wait for the first component, so a BOM without components shows none.
      if (!headed) {
        // The widths 6, 22, 24 and 34 must stay the same as in the component and substitute rows
        // below. With the two leading spaces, the quantity column starts after 88 columns.
        std::printf("  %s%s%s%s%s\n", Pad("seq", 6).c_str(), Pad("item", 22).c_str(), Pad("name", 24).c_str(),
                    Pad("description", 34).c_str(), "qty/base, scrap%, valid from..to, line flag");
        headed = true;
      }
      // The same test decides the star in the row below; the flag only makes End print its legend.
      if (f.Get(l, "bommb003") == "*") marked = true;
      // The star is added before padding, so it counts towards the 22 columns. An item of 19
      // columns with its star takes 21 and keeps the layout; from 20 on, the rest of the row
      // shifts right.
      std::printf("  %s%s%s%s%s%s\n", Pad(seq, 6).c_str(), Pad(item + (f.Get(l, "bommb003") == "*" ? " *" : ""), 22).c_str(),
                  Pad(name, 24).c_str(), Pad(f.Get(l, "mb003"), 34).c_str(),
                  Join({"qty " + f.Get(l, "md006") + "/" + f.Get(l, "md007"), "scrap% " + f.Get(l, "md008"), window(),
                        f.Get(l, "md014")})
                      .c_str(),
                  Origin(l).c_str());
      PrintSupplier(f, l, "        ");
      return;
    case LineRole::kSubstitute:
      // The label is 5 columns wide inside the 6 of the sequence number, which lines a substitute
      // up under its component's columns.
      std::printf("  %s%s%s%s%s%s\n", Pad("  sub", 6).c_str(), Pad(item, 22).c_str(), Pad(name, 24).c_str(),
                  Pad(f.Get(l, "mb003"), 34).c_str(), Join({"qty " + f.Get(l, "md006"), window(), f.Get(l, "mc010")}).c_str(),
                  Origin(l).c_str());
      PrintSupplier(f, l, "        ");
      return;
    // A further supplier line is indented like the first one of its owner: 4 spaces under a
    // parent, 8 under a component.
    case LineRole::kContinuation: PrintSupplier(f, l, step.owner == LineRole::kParent ? "    " : "        "); return;
    case LineRole::kNone:
      // Lines without a role are shown by key and remark rather than lost, except the RM and JP
      // kinds, which print nothing.
      if (l.kind != "RM" && l.kind != "JP") std::printf("%s %s\n", l.key.c_str(), remark.c_str());
      return;
  }
}

std::string CsvField(const std::string& v) {
  // Only a comma, a quote or a line break makes quoting necessary. Inside quotes each quote is
  // doubled, so a"b becomes "a""b".
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void CsvHead(const ReportFile& f) {
  std::string head = "key,kind";
  // Starts at 1 because the key heading stands in for column 0. CsvLine skips the same index, and
  // the two must stay in step for the headings to fit the values.
  for (size_t i = 1; i < f.columns.size(); ++i) head += "," + f.columns[i];
  std::printf("%s\n", head.c_str());
}

void CsvLine(const ReportLine& l) {
  std::string row = CsvField(l.key) + "," + l.kind;
  for (size_t i = 1; i < l.values.size(); ++i) row += "," + CsvField(l.values[i]);
  std::printf("%s\n", row.c_str());
}

// The JSON array, one element at a time, laid out as a whole array dumped with indent 2.
class JsonPrinter {
 public:
  void Line(const ReportFile& f, const ReportLine& l) {
    // The ordered type keeps the columns in the table's order; the plain json type would sort them
    // by name.
    nlohmann::ordered_json columns = nlohmann::ordered_json::object();
    for (size_t i = 1; i < l.values.size(); ++i) columns[f.columns[i]] = l.values[i];
    const nlohmann::ordered_json element = {{"key", l.key}, {"kind", l.kind}, {"columns", columns}};
    std::string text = element.dump(2);
    // dump lays the element out as if it stood alone, so two spaces are put before its first line
    // and after every line break to nest it in the array.
    std::string indented = "  ";
    for (char c : text) {
      indented += c;
      if (c == '\n') indented += "  ";
    }
    // The separator goes before an element, not after it, since the last one is not known while
    // streaming: the first call opens the array and later ones write a comma.
    std::printf("%s\n%s", any_ ? "," : "[", indented.c_str());
    any_ = true;
  }
  // Without any element no bracket was opened, so the whole empty array is printed here and the
  // output is still valid JSON.
  void End() { std::printf("%s\n", any_ ? "\n]" : "[]"); }

 private:
  bool any_ = false;
};

const char kUsage[] =
    "usage: qbrl07 show [--format text|csv|json|html] [--raw] [--output DIR] [--run|--job] TABLE\n"
    "Prints a report file table of a report database (read through the server configuration).\n"
    "\n"
    "  --format text   a page for a person (default); text, csv and json stream the table\n"
    "  --format csv    what a planner reads: a row per parent, component, supplier, substitute and\n"
    "                  scrap-table line, its kind first, under the run's captions (the report's own\n"
    "                  caption lines, the message table, the data dictionary); control lines and\n"
    "                  columns left out; UTF-8 with a byte-order mark\n"
    "  --format json   the same lines as objects keyed by caption (empty values left out)\n"
    "  --raw           with csv or json: every line and column as stored (key, kind, then the\n"
    "                  columns by name)\n"
    "  --format html   the page the HTML generator writes for the report file; a large report is an\n"
    "                  index page and part pages, written with --output DIR (their paths printed)\n"
    "  --output DIR    with --format html: write the page or pages into DIR instead of standard output\n"
    "  --run           read it from the report database of the server configuration (qbrl07 run)\n"
    "  --job           read it from the job-server report database of WebReportConfig (qbrl07 job)\n"
    "                  (without either: the first of the two that holds the table)\n"
    "  TABLE           the report file, e.g. qbrl07j0001a (JobName + job id + column set; qbrl07 list)\n"
    "exit status: 0 printed; 2 the table cannot be read, or a usage error\n";

int Show(int argc, char** argv) {
  std::string format = "text", table, output;
  bool run = false, job = false, raw = false;
  // Any bad argument empties table and ends the loop, and the test below turns that into a usage
  // error. This covers unknown options, a second table name, and --format or --output as the last
  // word, which falls through to the test for a leading dash.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) format = argv[++i];
    else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) output = argv[++i];
    else if (std::strcmp(argv[i], "--run") == 0) run = true;
    else if (std::strcmp(argv[i], "--job") == 0) job = true;
    else if (std::strcmp(argv[i], "--raw") == 0) raw = true;
    else if (argv[i][0] == '-') table.clear(), i = argc;
    else if (table.empty()) table = argv[i];
    else table.clear(), i = argc;
  }
  if (table.empty() || (format != "text" && format != "csv" && format != "json" && format != "html") ||
      (raw && format != "csv" && format != "json")) {
    return UsageError("show");
  }
  // Done before the database is chosen, so the lookup and the reading both use the same lower-case
  // name.
  table = base::LowerCase(table);
  htmlgen::ReportSource source(ReportDatabaseOf(table, run, job));
  if (format == "html") {
    // HTML needs the whole report in memory, because the pages are made from the complete file.
    const ReportFile f = source.Read(table);
    const std::vector<htmlgen::HtmlPage> pages = htmlgen::RenderHtmlPages(f, htmlgen::Captions(source.ReadCaptions(f)));
    if (output.empty() && pages.size() == 1) {
      // Written by length, so percent signs or null bytes in the page pass through unchanged.
      std::fwrite(pages[0].html.data(), 1, pages[0].html.size(), stdout);
      return 0;
    }
    if (output.empty()) {
      std::fprintf(stderr, "qbrl07 show: the HTML of %s is an index page and %zu part pages: give --output DIR\n",
                   table.c_str(), pages.size() - 1);
      return kExitError;
    }
    for (const htmlgen::HtmlPage& page : pages) {
      // output cannot be empty here, as both cases above have returned, so back() is valid. The
      // slash is added only when missing: out and out/ give the same path.
      const std::string path = output + (output.back() == '/' ? "" : "/") + page.name;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << page.html;
      // Closed before the test, so that an error on the final flush is seen too; a path is printed
      // only once its page is written.
      out.close();
      if (!out) throw std::runtime_error("the HTML page " + path + " cannot be written");
      std::printf("%s\n", path.c_str());
    }
    return 0;
  }
  // The other formats stream the table: memory stays flat whatever its size.
  if (!raw && format != "text") {
    // The callback holds source by reference and may be called during the walk, so source has to
    // outlive the planner.
    PlannerPrinter planner(format == "json", [&](const ReportFile& f) { return source.ReadCaptions(f); });
    source.Walk(
        table,
        [&](const ReportFile& f, long long) {
          WarnIfIncomplete(f);
          planner.Begin(f);
        },
        [&](const ReportFile& f, const ReportLine& l) { planner.Line(f, l); });
    planner.End();
    return 0;
  }
  // Both printers are made whatever the format, but only the chosen one receives lines and is
  // ended; CSV needs no closing text.
  TextPrinter text;
  JsonPrinter json;
  source.Walk(
      table,
      [&](const ReportFile& f, long long count) {
        if (format != "text") WarnIfIncomplete(f);
        if (format == "csv") CsvHead(f);
        else if (format == "text") text.Begin(f, count);
      },
      [&](const ReportFile& f, const ReportLine& l) {
        if (format == "csv") CsvLine(l);
        else if (format == "json") json.Line(f, l);
        else text.Line(f, l);
      });
  if (format == "json") json.End();
  if (format == "text") text.End();
  return 0;
}

// Nothing else here refers to Show: this object hands it over with its name and usage text when
// the program's static objects are constructed.
CommandRegistrar reg("show", Show, kUsage);

}  // namespace

}  // namespace qbrl::host
