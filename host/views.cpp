// qbrl07 tree | where-used | needs: multi-level views of a BOM list report file. They read the
// report file once, build its BOM graph in memory (htmlgen/bom_graph.h, where the arithmetic
// is) and print the explosion of an item, where an item is used, or what a quantity of an
// item needs of every bought item, as text, CSV or JSON.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "host/commands.h"
#include "host/report_databases.h"
#include "render/bom_graph.h"
#include "render/render_tree.h"
#include "platform/codepage.h"

namespace qbrl::host {

namespace {

using htmlgen::BomGraph;
using htmlgen::GraphLine;
using htmlgen::Quantity;
using nlohmann::ordered_json;

// Reads a BOM report file once into an in-memory graph and prints one of three views of it: the
// explosion of an item, the paths that use it, or its gross requirements. Each command parses its
// options into a shared ViewArgs, has ReadGraph build the graph and complete those arguments, asks
// htmlgen for the result and formats it. ReadGraph must therefore run before anything looks at
// origins or incomplete. Results go to standard output and warnings to standard error, so that CSV
// and JSON stay parseable.
struct ViewArgs {
  // An empty date means that no validity date was asked for; the views test for that before they
  // mention one.
  std::string format = "text", table, item, date;
  Quantity qty = 1;
  // Since qty starts at 1, its value can't tell a missing --qty from --qty 1; needs, which
  // requires the option, looks at this flag.
  bool qtyGiven = false;
  // 0 stands for no limit. ParseArgs refuses a typed 0, so it can only mean that --levels was left
  // out.
  int levels = 0;
  bool run = false, job = false;
  // This and the next field are not options: ReadGraph sets them from the graph once the report
  // file has been read.
  bool origins = false;  // the report file records the origin of its lines: they are marked
  std::string incomplete;  // how the run that left the report file incomplete ended
};

// The first line of a text view names an incomplete report file; JSON says it in a key of its
// own; CSV keeps its form and standard error says it.
std::string IncompleteNote(const ViewArgs& a) { return a.incomplete.empty() ? "" : " (incomplete: " + a.incomplete + ")"; }
void MarkIncomplete(ordered_json& root, const ViewArgs& a) {
  // The key is left out for a complete file, so a reader tests for its presence, not for an empty
  // value.
  if (!a.incomplete.empty()) root["incomplete"] = a.incomplete;
}

// Reads the options of a view; false on a wrong command line (`withQty`/`withLevels`: the
// options the view takes).
bool ParseArgs(int argc, char** argv, bool withQty, bool withLevels, ViewArgs& a) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last fails its own test, falls through to the dash
    // branch below and is refused. The same happens to --qty, --levels or --date in a view that
    // does not take them.
    const bool more = i + 1 < argc;
    if (arg == "--format" && more) {
      a.format = argv[++i];
    } else if (arg == "--qty" && more && withQty) {
      bool ok = false;
      a.qty = Quantity::Parse(argv[++i], &ok);
      // The quantity must be above zero; 0 and negative numbers end as a usage error.
      if (!ok || !(Quantity(0) < a.qty)) return false;
      a.qtyGiven = true;
    } else if (arg == "--levels" && more && withLevels) {
      const std::string v = argv[++i];
      // At most four digits, so stoi sees 9999 at the highest and cannot overflow or throw. Signs
      // and blanks are refused by the digit test; 0 and 0000 pass it and are stopped by the check
      // after the conversion.
      if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos) return false;
      a.levels = std::stoi(v);
      if (a.levels < 1) return false;
    } else if (arg == "--date" && more && withQty) {
      a.date = argv[++i];
      // Exactly eight digits: 20240131 is accepted, while 2024-01-31 has ten characters and is
      // refused.
      if (a.date.size() != 8 || a.date.find_first_not_of("0123456789") != std::string::npos) return false;
    } else if (arg == "--run") {
      a.run = true;
    } else if (arg == "--job") {
      a.job = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // Catches unknown options as well as known ones without their value. A table or item that
      // begins with a dash can't be given for the same reason.
      return false;
    } else {
      names.push_back(arg);
    }
  }
  // The names are positional, table first and item second, but options may stand before, between
  // or after them.
  if (names.size() != 2) return false;
  a.table = names[0];
  a.item = names[1];
  // Only the table is folded to lower case; the item is looked up and printed as typed.
  a.table = base::LowerCase(a.table);
  // Checked after the loop, so with a repeated --format only the last one has to be valid.
  return a.format == "text" || a.format == "csv" || a.format == "json" || a.format == "html";
}

// A BOM that lists a sequence twice mixes two versions of its lines: a report of BOMs and
// change orders together (source 3); without its companion table its lines do not say which
// is which. Both are counted; standard error says so.
void WarnOfMixedSources(const BomGraph& g) {
  for (const htmlgen::GraphBom& bom : g.Boms()) {
    // The graph can hold several BOMs with the same parent item. Only the one that BomOf finds is
    // examined, so an item is not reported once for each of them.
    if (g.BomOf(bom.parent.item) != &bom) continue;
    std::vector<std::string> seen;
    for (const GraphLine& l : bom.components) {
      // Lines without a sequence can't repeat one, so several of them in a BOM are no sign of
      // mixed sources.
      if (l.seq.empty()) continue;
      if (std::find(seen.begin(), seen.end(), l.seq) == seen.end()) {
        seen.push_back(l.seq);
        continue;
      }
      if (g.HasOrigins())
        std::fprintf(stderr, "qbrl07: BOM %s lists sequence %s twice (see the lines' origins): both lines are counted\n",
                     bom.parent.item.c_str(), l.seq.c_str());
      else
        std::fprintf(stderr,
                     "qbrl07: BOM %s lists sequence %s twice (a report of BOMs and change orders together?): both "
                     "lines are counted\n",
                     bom.parent.item.c_str(), l.seq.c_str());
      // One warning for a BOM is enough: the first repeated sequence is named and the rest of its
      // lines are skipped.
      break;
    }
  }
}

// Reads the report file into its graph; with `captions`, also the captions of its run. Notes
// in `a` whether the lines carry their origin.
BomGraph ReadGraph(ViewArgs& a, htmlgen::CaptionSource* captions = nullptr) {
  htmlgen::ReportSource source(ReportDatabaseOf(a.table, a.run, a.job));
  BomGraph g;
  htmlgen::ReportFile head;  // the columns and the print-date line, for the run's language
  // Walk takes two callbacks: the first receives the file's description, from which the columns
  // are kept, and the second receives the lines one at a time and feeds the graph.
  source.Walk(
      a.table, [&](const htmlgen::ReportFile& f, long long) { head.columns = f.columns; },
      [&](const htmlgen::ReportFile& f, const htmlgen::ReportLine& l) {
        // Only the first PD line is kept, and only if captions are wanted. The line is still added
        // to the graph like the others.
        if (captions && l.kind == "PD" && head.lines.empty()) head.lines.push_back(l);
        g.Add(f, l);
      });
  // Has to follow the walk, because head gets its columns and its line from the callbacks.
  if (captions) *captions = source.ReadCaptions(head);
  WarnOfMixedSources(g);
  // The graph can answer these two questions only after every line has been added, so they are
  // copied to the arguments here.
  a.origins = g.HasOrigins();
  a.incomplete = g.IncompleteRun();
  // The CSV form has no place for the note, so it goes to standard error; text and JSON carry it
  // in their own output.
  if (!a.incomplete.empty() && a.format == "csv")
    std::fprintf(stderr, "qbrl07: report file %s is incomplete: %s\n", a.table.c_str(), a.incomplete.c_str());
  return g;
}

// The page of one item (tree, requirement list) on standard output.
int HtmlPage(ViewArgs& a, bool tree, bool needs) {
  // ReadGraph fills this during the same pass that builds the graph; it must be complete before
  // Captions is made from it below.
  htmlgen::CaptionSource captions;
  const BomGraph g = ReadGraph(a, &captions);
  const std::string page =
      htmlgen::RenderItemPage(g, {a.item, a.qty, a.levels, a.date}, htmlgen::Captions(captions), tree, needs);
  // Written by length, so the page is neither scanned for a format nor cut at a null byte.
  std::fwrite(page.data(), 1, page.size(), stdout);
  return 0;
}

// Pads to a width counted in display columns: a CJK character takes two.
std::string Pad(const std::string& text, size_t width) {
  // In code page 936 an ASCII character is one byte and a CJK character two, so the byte length
  // equals the display width. A name of three CJK characters measures 6 and gets 16 blanks in a
  // column of 22.
  const size_t w = platform::CodePageByteLength(text, 936);
  // Text that fills or exceeds its column is not cut but gets one blank, so neighbours never run
  // together. An item of 24 characters in the column of 24 takes 25, and the rest of that row
  // moves by one.
  return w >= width ? text + " " : text + std::string(width - w, ' ');
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// 12" rod becomes "12"" rod".
std::string CsvField(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Cells are matched to the header by position alone, so a row must have as many cells, in the same
// order, as the list given to CsvHead.
void CsvRow(const std::vector<std::string>& cells) {
  std::string row;
  for (size_t i = 0; i < cells.size(); ++i) row += (i ? "," : "") + CsvField(cells[i]);
  std::printf("%s\n", row.c_str());
}

// CSV for spreadsheets: UTF-8 with a byte-order mark, one header row; with `origins`, an
// "origin" column last.
void CsvHead(std::vector<std::string> cells, bool origins = false) {
  // The cells were taken by value, so the extra column is added to this function's own copy.
  if (origins) cells.push_back("origin");
  // The byte-order mark counts only as the very first bytes of the output; nothing may be printed
  // to standard output before this call.
  std::fputs("\xEF\xBB\xBF", stdout);
  CsvRow(cells);
}

// The origin of a line in the text views, in a column of its own.
std::string OriginCell(const ViewArgs& a, const std::string& origin) { return a.origins ? Pad(origin, 14) : ""; }

// An open end stays blank around the dots: a line valid from 20240101 with no end gives
// "20240101..". With neither end the result is empty rather than bare dots.
std::string Window(const GraphLine& l) {
  return l.validFrom.empty() && l.validTo.empty() ? "" : l.validFrom + ".." + l.validTo;
}

std::string SupplierCodes(const std::vector<htmlgen::GraphSupplier>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : " ") + s.code;
  return out;
}

// ---- tree ----

std::string Mark(const htmlgen::TreeLine& t, const ViewArgs& a) {
  std::string m;
  // Marks are joined with a comma and a blank, so a line with two of them, such as "leaf: no BOM
  // in the report, scrap range", is quoted by CsvField in CSV.
  auto add = [&](const std::string& s) { m += (m.empty() ? "" : ", ") + s; };
  // At most one of these four applies, and the order decides which. Substitutes come first because
  // they are not exploded here, and would otherwise be marked as leaves whenever hasBom is false.
  if (t.substitute) add("substitute");
  else if (t.cycle) add("cycle: not followed");
  else if (t.cut) add("below --levels");
  else if (!t.hasBom) add("leaf: no BOM in the report");
  // The scrap and validity marks are independent of the four above and may be added to any line.
  if (t.scrap.fromTable) add("scrap range");
  if (t.outside) add("not valid on " + a.date);
  return m;
}

// Builds one node without its children; Tree hangs those in later. Quantities are written as the
// text that Text() gives, not as JSON numbers, so a reader need not pass them through floating
// point.
ordered_json TreeJson(const htmlgen::TreeLine& t, const ViewArgs& a) {
  const GraphLine& l = *t.line;
  ordered_json j;
  j["level"] = t.level;
  j["kind"] = t.substitute ? "substitute" : "component";
  j["seq"] = l.seq;
  j["item"] = l.item;
  j["name"] = l.name;
  j["description"] = l.description;
  j["unit"] = l.unit;
  j["quantity"] = l.qty.Text();
  j["batch"] = t.batch.Text();
  j["extended"] = t.extended.Text();
  j["scrap_rate"] = t.scrap.rate.Text();
  j["fixed_scrap"] = t.scrap.fixed.Text();
  j["scrap_from_range"] = t.scrap.fromTable;
  j["with_scrap"] = t.scrap.gross.Text();
  j["valid_from"] = l.validFrom;
  j["valid_to"] = l.validTo;
  j["main_supplier"] = l.mainSupplier.code;
  j["main_supplier_name"] = l.mainSupplier.name;
  // A substitute is never called a leaf, whether or not it has a BOM.
  j["leaf"] = !t.substitute && !t.hasBom;
  j["cycle"] = t.cycle;
  if (a.origins) j["origin"] = htmlgen::OriginName(l.origin);
  // Present only when a date was asked for, so a missing key means "not checked" rather than "not
  // valid".
  if (!a.date.empty()) j["valid_on_date"] = !t.outside;
  // Tree appends to this array later. Creating it now also gives a component without substitutes
  // an empty list instead of no key.
  if (!t.substitute) j["substitutes"] = ordered_json::array();
  // Tree uses the presence of this key to decide whether the node can take children. A component
  // with leaf and cycle both false and no components key was therefore cut by --levels.
  if (!t.substitute && t.hasBom && !t.cycle && !t.cut) j["components"] = ordered_json::array();
  return j;
}

int Tree(int argc, char** argv) {
  ViewArgs a;
  if (!ParseArgs(argc, argv, true, true, a)) return UsageError("tree");
  // Goes before ReadGraph because HtmlPage reads the report file itself, with the captions it
  // needs; further down the file would be read twice.
  if (a.format == "html") return HtmlPage(a, true, false);
  const BomGraph g = ReadGraph(a);
  htmlgen::TreeRequest req{a.item, a.qty, a.levels, a.date};
  const std::vector<htmlgen::TreeLine> tree = htmlgen::Explode(g, req);
  const htmlgen::GraphLine& top = g.BomOf(a.item)->parent;
  if (a.format == "csv") {
    CsvHead({"level", "kind", "seq", "item", "name", "description", "unit", "quantity", "batch", "extended",
             "scrap_rate", "fixed_scrap", "with_scrap", "valid_from", "valid_to", "main_supplier",
             "main_supplier_name", "mark"}, a.origins);
    for (const auto& t : tree) {
      const GraphLine& l = *t.line;
      // The order of these cells has to follow the header above; the origin, if there is one,
      // comes after the mark.
      std::vector<std::string> row{std::to_string(t.level), t.substitute ? "substitute" : "component", l.seq, l.item,
                                   l.name, l.description, l.unit, l.qty.Text(), t.batch.Text(), t.extended.Text(),
                                   t.scrap.rate.Text(), t.scrap.fixed.Text(), t.scrap.gross.Text(), l.validFrom,
                                   l.validTo, l.mainSupplier.code, l.mainSupplier.name, Mark(t, a)};
      if (a.origins) row.push_back(htmlgen::OriginName(l.origin));
      CsvRow(row);
    }
    return 0;
  }
  if (a.format == "json") {
    // ordered_json prints keys in the order they are inserted, so the date and the incomplete note
    // added next stand before the components.
    ordered_json root = {{"report_file", a.table}, {"item", a.item},   {"name", top.name},
                         {"description", top.description}, {"unit", top.unit}, {"quantity", a.qty.Text()}};
    if (!a.date.empty()) root["date"] = a.date;
    MarkIncomplete(root, a);
    root["components"] = ordered_json::array();
    // The flat explosion nests by level: a component's children follow it one level deeper.
    std::vector<ordered_json*> open{&root};
    // open holds the chain of nodes that can take children, with the root at index 0. A line of
    // level n belongs under open[n-1], so the chain is cut back to n entries first: after a level
    // 3 line, a level 1 line leaves just the root.
    for (const auto& t : tree) {
      const size_t level = static_cast<size_t>(t.level);
      if (t.substitute) {  // right after its component, which may already be open
        // A substitute has the level of its component. If that component opened, the chain is
        // longer than the level and its end is the component; at level 1 that is a size of 2. If
        // it didn't open, the component is the last child of the chain's end.
        ordered_json& component = open.size() > level ? *open.back() : (*open.back())["components"].back();
        component["substitutes"].push_back(TreeJson(t, a));
        continue;
      }
      while (open.size() > level) open.pop_back();
      ordered_json& parent = *open.back();
      parent["components"].push_back(TreeJson(t, a));
      // A pointer to this element is valid until its parent's array grows. That happens only when
      // a sibling is added, and by then the loop above has removed the pointer from open.
      ordered_json& added = parent["components"].back();
      if (added.contains("components")) open.push_back(&added);
    }
    std::printf("%s\n", root.dump(2).c_str());
    return 0;
  }
  std::printf("Explosion of %s %s for %s %s (report file %s)%s%s\n", a.item.c_str(), top.name.c_str(),
              a.qty.Text().c_str(), top.unit.c_str(), a.table.c_str(),
              a.date.empty() ? "" : (", valid on " + a.date).c_str(), IncompleteNote(a).c_str());
  // The mark comes last and is not padded, so its length can't push other columns aside.
  std::printf("%s%s%s%s%s%s%s%s%s%s%s%s\n", Pad("lvl", 4).c_str(), Pad("seq", 6).c_str(), Pad("item", 24).c_str(),
              Pad("name", 22).c_str(), Pad("qty/batch", 12).c_str(), Pad("extended", 12).c_str(),
              Pad("scrap%+fixed", 14).c_str(), Pad("with scrap", 12).c_str(), Pad("valid", 24).c_str(),
              Pad("main supplier", 14).c_str(), OriginCell(a, "origin").c_str(), "mark");
  for (const auto& t : tree) {
    const GraphLine& l = *t.line;
    // Two blanks for each level below the first, so level 3 is indented by four. Levels must start
    // at 1: at 0 the negative product would turn into a huge size.
    const std::string indent(static_cast<size_t>(2 * (t.level - 1)), ' ');
    // The level is left blank for a substitute, which shows the ~ sign in front of its item
    // instead.
    std::printf("%s%s%s%s%s%s%s%s%s%s%s%s\n", Pad(t.substitute ? "" : std::to_string(t.level), 4).c_str(),
                Pad(l.seq, 6).c_str(), Pad(indent + (t.substitute ? "  ~ " : "") + l.item, 24).c_str(),
                Pad(l.name, 22).c_str(), Pad(l.qty.Text() + "/" + t.batch.Text(), 12).c_str(),
                Pad(t.extended.Text(), 12).c_str(), Pad(t.scrap.rate.Text() + "+" + t.scrap.fixed.Text(), 14).c_str(),
                Pad(t.scrap.gross.Text(), 12).c_str(), Pad(Window(l), 24).c_str(),
                Pad(l.mainSupplier.code, 14).c_str(), OriginCell(a, htmlgen::OriginName(l.origin)).c_str(),
                Mark(t, a).c_str());
  }
  return 0;
}

// ---- where-used ----

int WhereUsedCommand(int argc, char** argv) {
  ViewArgs a;
  // The two false values refuse --qty, --levels and --date, since --date is tied to the quantity
  // switch.
  if (!ParseArgs(argc, argv, false, false, a)) return UsageError("where-used");
  const BomGraph g = ReadGraph(a);
  const std::vector<htmlgen::UsePath> paths = htmlgen::WhereUsed(g, a.item);
  auto steps = [](const htmlgen::UsePath& p) {
    // items has one entry more than lines: items[0] is the top item and lines[i] leads from
    // items[i] to items[i + 1]. Items A, B, C with sequences 10 and 20 give "A > 10 B > 20 C". The
    // other formats rely on the same pairing.
    std::string s = p.items[0];
    for (size_t i = 0; i < p.lines.size(); ++i) s += " > " + p.lines[i]->seq + " " + p.items[i + 1];
    return s;
  };
  // The origin of each step's line, in the order of the steps.
  auto origins = [](const htmlgen::UsePath& p) {
    std::string s;
    for (const GraphLine* l : p.lines) s += (s.empty() ? "" : " > ") + std::string(htmlgen::OriginName(l->origin));
    return s;
  };
  // A path as text, each step marked with its origin when the report file records them.
  auto markedSteps = [&](const htmlgen::UsePath& p) {
    // Without recorded origins this is the plain path. CSV uses the plain path in either case and
    // puts the origins in their own column.
    if (!a.origins) return steps(p);
    std::string s = p.items[0];
    for (size_t i = 0; i < p.lines.size(); ++i)
      s += " > " + p.lines[i]->seq + " " + p.items[i + 1] + " [" + htmlgen::OriginName(p.lines[i]->origin) + "]";
    return s;
  };
  if (a.format == "html") {
    const std::string title = "Where " + a.item + " is used (report file " + a.table + ")";
    std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + base::EscapeHtml(title) +
                       "</title>\n<style>body{font-family:system-ui,sans-serif;margin:1rem}.per-unit{margin-left:.6rem;"
                       "font-variant-numeric:tabular-nums}.cycle{color:#b00}" +
                       (a.origins ? ".origin{font-size:.75rem;padding:0 .3rem;border-radius:.3rem;background:#e4e4e4}"
                                    ".origin.origin-change-order{background:#fde8c8}"
                                  : "") +
                       "</style>\n</head>\n<body>\n<h1>" +
                       base::EscapeHtml(title) + "</h1>\n<ol class=\"paths\">\n";
    // With origins, each step is marked: a label with the class of its origin.
    auto pathHtml = [&](const htmlgen::UsePath& p) {
      // The whole path can be escaped at once here. With origins it contains markup, so each piece
      // of text is escaped separately and the separator is written as an entity.
      if (!a.origins) return base::EscapeHtml(steps(p));
      std::string s = base::EscapeHtml(p.items[0]);
      for (size_t i = 0; i < p.lines.size(); ++i) {
        const htmlgen::LineOrigin o = p.lines[i]->origin;
        s += " &gt; " + base::EscapeHtml(p.lines[i]->seq + " " + p.items[i + 1]) + " <span class=\"origin " +
             htmlgen::OriginClass(o) + "\">" + base::EscapeHtml(htmlgen::OriginName(o)) + "</span>";
      }
      return s;
    };
    for (const auto& p : paths)
      page += "<li><span class=\"path\">" + pathHtml(p) + "</span><span class=\"per-unit\">" +
              p.perUnit.Text() + " per " + base::EscapeHtml(p.items[0]) + "</span>" +
              (p.cycle ? " <span class=\"cycle\">cycle: not followed further</span>" : "") + "</li>\n";
    page += "</ol>\n</body>\n</html>\n";
    std::fwrite(page.data(), 1, page.size(), stdout);
    return 0;
  }
  if (a.format == "csv") {
    CsvHead({"top_item", "path", "quantity_per_unit", "cycle"}, a.origins);
    for (const auto& p : paths) {
      // The quantity is the one for a single unit of the top item in the first cell, along this
      // path alone; an item reached by two paths has two rows.
      std::vector<std::string> row{p.items[0], steps(p), p.perUnit.Text(), p.cycle ? "Y" : "N"};
      if (a.origins) row.push_back(origins(p));
      CsvRow(row);
    }
    return 0;
  }
  if (a.format == "json") {
    // The paths array exists from the start, so an item without any path prints an empty list
    // rather than no key.
    ordered_json root = {{"report_file", a.table}, {"item", a.item}, {"paths", ordered_json::array()}};
    MarkIncomplete(root, a);
    for (const auto& p : paths) {
      ordered_json hops = ordered_json::array();
      for (size_t i = 0; i < p.lines.size(); ++i)
      {
        // Each hop names both its parent and its item, so the item of one hop is the parent of the
        // next and a reader can use a hop alone.
        ordered_json hop = {{"parent", p.items[i]}, {"seq", p.lines[i]->seq}, {"item", p.items[i + 1]},
                            {"quantity", p.lines[i]->qty.Text()}};
        if (a.origins) hop["origin"] = htmlgen::OriginName(p.lines[i]->origin);
        hops.push_back(hop);
      }
      root["paths"].push_back(
          {{"top_item", p.items[0]}, {"steps", hops}, {"quantity_per_unit", p.perUnit.Text()}, {"cycle", p.cycle}});
    }
    std::printf("%s\n", root.dump(2).c_str());
    return 0;
  }
  std::printf("Where %s is used (report file %s)%s\n", a.item.c_str(), a.table.c_str(), IncompleteNote(a).c_str());
  // Said in the text view only; CSV then has just its header, and JSON an empty list.
  if (paths.empty()) std::printf("no BOM of the report file uses %s\n", a.item.c_str());
  for (const auto& p : paths)
    std::printf("%s  %s per %s%s\n", markedSteps(p).c_str(), p.perUnit.Text().c_str(), p.items[0].c_str(),
                p.cycle ? "  (cycle: not followed further)" : "");
  return 0;
}

// ---- needs ----

int NeedsCommand(int argc, char** argv) {
  ViewArgs a;
  // Unlike tree, this view does not fall back to a quantity of 1; leaving out --qty is a usage
  // error.
  if (!ParseArgs(argc, argv, true, false, a) || !a.qtyGiven) return UsageError("needs");
  if (a.format == "html") return HtmlPage(a, false, true);
  const BomGraph g = ReadGraph(a);
  // The 0 asks for no level limit. A limit would stop at sub-assemblies whose bought parts also
  // have to be counted.
  htmlgen::TreeRequest req{a.item, a.qty, 0, a.date};
  const std::vector<htmlgen::Need> needs = htmlgen::Needs(g, req);
  const htmlgen::GraphLine& top = g.BomOf(a.item)->parent;
  if (a.format == "csv") {
    CsvHead({"main_supplier", "main_supplier_name", "item", "name", "description", "unit", "gross_requirement",
             "purchase_suppliers"}, a.origins);
    for (const auto& n : needs) {
      const GraphLine& l = *n.line;
      // The line supplies the descriptive cells, while the requirement and the purchase suppliers
      // come from the need itself, which sums over every path to the item.
      std::vector<std::string> row{l.mainSupplier.code, l.mainSupplier.name, l.item, l.name, l.description, l.unit,
                                   n.gross.Text(), SupplierCodes(n.suppliers)};
      // One need can combine lines of different origins, so its own origins are printed, not the
      // origin of its line.
      if (a.origins) row.push_back(n.origins.Text());
      CsvRow(row);
    }
    return 0;
  }
  if (a.format == "json") {
    ordered_json root = {{"report_file", a.table}, {"item", a.item}, {"name", top.name}, {"quantity", a.qty.Text()}};
    if (!a.date.empty()) root["date"] = a.date;
    MarkIncomplete(root, a);
    root["needs"] = ordered_json::array();
    for (const auto& n : needs) {
      const GraphLine& l = *n.line;
      ordered_json suppliers = ordered_json::array();
      // The inner braces are pairs that begin with a text, which the JSON library turns into an
      // object with the keys code and name.
      for (const auto& s : n.suppliers) suppliers.push_back({{"code", s.code}, {"name", s.name}});
      ordered_json need = {{"main_supplier", l.mainSupplier.code}, {"main_supplier_name", l.mainSupplier.name},
                           {"item", l.item}, {"name", l.name}, {"description", l.description}, {"unit", l.unit},
                           {"gross_requirement", n.gross.Text()}, {"purchase_suppliers", suppliers}};
      if (a.origins) need["origin"] = n.origins.Text();
      root["needs"].push_back(need);
    }
    std::printf("%s\n", root.dump(2).c_str());
    return 0;
  }
  std::printf("Requirements for %s %s %s (report file %s)%s%s\n", a.qty.Text().c_str(), top.unit.c_str(),
              a.item.c_str(), a.table.c_str(), a.date.empty() ? "" : (", valid on " + a.date).c_str(),
              IncompleteNote(a).c_str());
  // Wider than the 14 of OriginCell because a need can have both origins: that text has 18
  // characters and would overflow the narrower column and shift what follows.
  const size_t originWidth = 20;  // "BOM + change order" and a blank
  std::printf("%s%s%s%s%s%s%s%s\n", Pad("supplier", 10).c_str(), Pad("supplier name", 16).c_str(),
              Pad("item", 16).c_str(), Pad("name", 22).c_str(), Pad("unit", 6).c_str(), Pad("gross", 14).c_str(),
              a.origins ? Pad("origin", originWidth).c_str() : "", "purchase suppliers");
  for (const auto& n : needs) {
    const GraphLine& l = *n.line;
    std::printf("%s%s%s%s%s%s%s%s\n", Pad(l.mainSupplier.code, 10).c_str(), Pad(l.mainSupplier.name, 16).c_str(),
                Pad(l.item, 16).c_str(), Pad(l.name, 22).c_str(), Pad(l.unit, 6).c_str(), Pad(n.gross.Text(), 14).c_str(),
                a.origins ? Pad(n.origins.Text(), originWidth).c_str() : "", SupplierCodes(n.suppliers).c_str());
  }
  return 0;
}

// The options listed here must be kept in step with ParseArgs and with the two switches that Tree
// passes to it.
const char kTreeUsage[] =
    "usage: qbrl07 tree [--qty Q] [--levels N] [--date YYYYMMDD] [--format text|csv|json|html] [--run|--job] TABLE ITEM\n"
    "Prints the multi-level explosion of ITEM through every sub-assembly whose BOM is in report file TABLE.\n"
    "\n"
    "  --qty Q         the quantity of ITEM to explode (default 1); extended quantities are for Q units\n"
    "  --levels N      follow sub-assemblies down to level N only (default: every level)\n"
    "  --date D        mark the lines and substitutes not valid on D (from inclusive, to exclusive)\n"
    "  --format        text (default), csv (UTF-8 with a byte-order mark), json (nested components) or\n"
    "                  html (a page of its own with the tree open)\n"
    "  --run, --job    the report database to read (as for qbrl07 show)\n"
    "Per line: level, sequence, item, name, quantity/batch, extended quantity, scrap rate % + fixed\n"
    "scrap (of the quantity range the extended quantity falls in, where the line has a scrap table),\n"
    "quantity with scrap, validity, main supplier; substitutes follow their component (~). A\n"
    "component without a BOM in the report is a leaf; a cycle is shown once and not followed.\n"
    "exit status: 0 printed; 2 the report file cannot be read, holds no BOM of ITEM, or a usage error\n";

const char kWhereUsedUsage[] =
    "usage: qbrl07 where-used [--format text|csv|json|html] [--run|--job] TABLE ITEM\n"
    "Prints every path from ITEM up to the top items that use it, with ITEM's quantity per top item.\n"
    "\n"
    "  --format        text (default), csv (UTF-8 with a byte-order mark), json or html (a page)\n"
    "  --run, --job    the report database to read (as for qbrl07 show)\n"
    "exit status: 0 printed; 2 the report file cannot be read, ITEM is in none of its BOMs, or a usage error\n";

const char kNeedsUsage[] =
    "usage: qbrl07 needs --qty Q [--date YYYYMMDD] [--format text|csv|json|html] [--run|--job] TABLE ITEM\n"
    "Prints the gross requirement of every bought item for Q units of ITEM, by supplier then item.\n"
    "\n"
    "  --qty Q         the quantity of ITEM (required)\n"
    "  --date D        leave out the lines not valid on D (and what is below them)\n"
    "  --format        text (default), csv (UTF-8 with a byte-order mark), json or html (a page)\n"
    "  --run, --job    the report database to read (as for qbrl07 show)\n"
    "Bought items are the components without a BOM in the report; their quantities with scrap are\n"
    "summed over every path; substitutes are not counted.\n"
    "exit status: 0 printed; 2 the report file cannot be read, holds no BOM of ITEM, or a usage error\n";

// These objects register the commands while the program starts, before main. The usage texts are
// constant arrays, so they are ready by then, whatever the order of initialization among the
// source files.
CommandRegistrar regTree("tree", Tree, kTreeUsage);
CommandRegistrar regWhereUsed("where-used", WhereUsedCommand, kWhereUsedUsage);
CommandRegistrar regNeeds("needs", NeedsCommand, kNeedsUsage);

}  // namespace

}  // namespace qbrl::host
