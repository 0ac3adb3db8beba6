// qbrl07 diff: the component lines a change order adds to, changes in or removes from its BOM,
// per parent item: from one report file that records the origin of its lines (a run of BOMs
// and change orders together, source 3, whose companion table says which line comes from
// which), or from two report files of the same selection, one of BOMs (source 1) and one of
// change orders (source 2).
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "host/commands.h"
#include "host/report_databases.h"
#include "render/bom_graph.h"

namespace qbrl::host {

namespace {

using htmlgen::BomGraph;
using htmlgen::GraphBom;
using htmlgen::GraphLine;

// Collects the lines of one report file into a graph; the file-level callback has nothing to add.
// An exception from ReportDatabaseOf passes through to the caller.
BomGraph Read(const std::string& table, bool run, bool job) {
  htmlgen::ReportSource source(ReportDatabaseOf(table, run, job));
  BomGraph g;
  source.Walk(
      table, [](const htmlgen::ReportFile&, long long) {},
      [&](const htmlgen::ReportFile& f, const htmlgen::ReportLine& l) { g.Add(f, l); });
  return g;
}

// Joins the substitutes into one text, so that Compare treats them as a single field. Two entries
// read "A 2; B 1 from..to"; the range appears when at least one date is set, so an open start
// reads " ..to". The same substitutes in another order give a different text and count as a
// change.
std::string Substitutes(const GraphLine& l) {
  std::string s;
  for (const GraphLine& u : l.substitutes)
    s += (s.empty() ? "" : "; ") + u.item + " " + u.qty.Text() + (u.validFrom.empty() && u.validTo.empty() ? "" : " " + u.validFrom + ".." + u.validTo);
  return s;
}

// One text for all scrap rows, for the same reason as Substitutes: a row from 100 with rate 5 and
// fixed scrap 2 reads "100: 5% + 2", and rows are joined by "; ".
std::string ScrapTable(const GraphLine& l) {
  std::string s;
  for (const auto& r : l.scrapRows)
    s += (s.empty() ? "" : "; ") + r.from.Text() + ": " + r.rate.Text() + "% + " + r.fixed.Text();
  return s;
}

// One differing value, already in display form: before is the BOM's text, after the change
// order's.
struct Field {
  std::string name, before, after;
};

// For added and changed, line is the change order's line; for removed, it is the BOM's. It points
// into a BomGraph, which must outlive the change. Only changed fills fields, and the output code
// relies on that to tell it from the other two.
struct Change {
  std::string kind;  // added, changed, removed
  const GraphLine* line = nullptr;
  std::vector<Field> fields;
};

// Takes the BOM line first and the change-order line second. Values are compared as text, so
// numbers are equal only when their Text() is equal. An empty result means the line is unchanged.
std::vector<Field> Compare(const GraphLine& a, const GraphLine& b) {
  std::vector<Field> out;
  auto add = [&](const char* name, const std::string& x, const std::string& y) {
    if (x != y) out.push_back({name, x, y});
  };
  add("item", a.item, b.item);
  add("quantity", a.qty.Text(), b.qty.Text());
  add("base", a.base.Text(), b.base.Text());
  add("scrap rate", a.rate.Text(), b.rate.Text());
  add("fixed scrap", a.fixed.Text(), b.fixed.Text());
  add("valid from", a.validFrom, b.validFrom);
  add("valid to", a.validTo, b.validTo);
  add("scrap table", ScrapTable(a), ScrapTable(b));
  add("substitutes", Substitutes(a), Substitutes(b));
  return out;
}

using Lines = std::vector<const GraphLine*>;

// The first line with this sequence wins; a later duplicate in the searched list is not reached.
// Null means no match.
const GraphLine* BySeq(const Lines& lines, const std::string& seq) {
  for (const GraphLine* l : lines)
    if (l->seq == seq) return l;
  return nullptr;
}

// The component lines of a section; with `origin`, only those of that origin.
Lines ComponentsOf(const GraphBom* bom, htmlgen::LineOrigin origin = htmlgen::LineOrigin::kUnknown) {
  // A null section gives an empty list, so a parent without a BOM gets all its change-order lines
  // reported as added. The default origin kUnknown means no filter.
  Lines out;
  if (bom)
    for (const GraphLine& l : bom->components)
      if (origin == htmlgen::LineOrigin::kUnknown || l.origin == origin) out.push_back(&l);
  return out;
}

// The changes from the BOM's lines to the change order's, paired by sequence: a sequence only
// in the change order is added, one in both changed where a field differs; with `whole`, a
// BOM line the change order does not list is removed.
std::vector<Change> Changes(const Lines& bom, const Lines& order, bool whole) {
  std::vector<Change> out;
  for (const GraphLine* l : order) {
    const GraphLine* before = BySeq(bom, l->seq);
    if (!before) {
      out.push_back({"added", l, {}});
      continue;
    }
    // The BOM line goes first, which fixes the direction of before and after.
    std::vector<Field> fields = Compare(*before, *l);
    if (!fields.empty()) out.push_back({"changed", l, std::move(fields)});
  }
  if (whole)
    for (const GraphLine* l : bom)
      if (!BySeq(order, l->seq)) out.push_back({"removed", l, {}});
  return out;
}

const char kUsage[] =
    "usage: qbrl07 diff [--whole] [--format text|csv|json] [--run|--job] BOM_TABLE CHANGE_TABLE [ITEM]\n"
    "Lists per parent item the component lines a change order adds, changes and removes.\n"
    "   or: qbrl07 diff [--whole] [--format text|csv|json] [--run|--job] TABLE [ITEM]\n"
    "\n"
    "  TABLE           a report file that records the origin of its lines (request --source 3): its\n"
    "                  change-order lines against its BOM lines\n"
    "  BOM_TABLE       a report file of BOMs (request --source 1)\n"
    "  CHANGE_TABLE    a report file of change orders of the same selection (request --source 2)\n"
    "  ITEM            only that parent item\n"
    "  --whole         the change orders list the whole new structure: a BOM line they do not list\n"
    "                  is removed (default: such a line is unchanged)\n"
    "  --format        text (default), csv (UTF-8 with a byte-order mark) or json\n"
    "  --run, --job    the report database to read (as for qbrl07 show)\n"
    "Lines are paired by sequence: a sequence only in the change order is added; one in both is\n"
    "changed when item, quantity, base, scrap rate, fixed scrap, dates, scrap table or substitutes\n"
    "differ. Two names are TABLE ITEM when the first records line origins (or the second is no\n"
    "report file), else BOM_TABLE CHANGE_TABLE.\n"
    "exit status: 0 printed; 2 a report file cannot be read or records no line origins, or a usage error\n";

// Quotes a value only when it holds a comma, a quote or a line break, and doubles inner quotes:
// a"b becomes "a""b".
std::string CsvField(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// True when `table` is a report file of the report database chosen.
bool IsReportFile(const std::string& table, bool run, bool job) {
  // ReportDatabaseOf is called only to see whether it throws; any standard exception counts as no.
  try {
    ReportDatabaseOf(table, run, job);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int Diff(int argc, char** argv) {
  std::string format = "text";
  bool whole = false, run = false, job = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A --format without a value after it fails this test and ends as a usage error at the dash
    // check below.
    if (a == "--format" && i + 1 < argc) format = argv[++i];
    else if (a == "--whole") whole = true;
    else if (a == "--run") run = true;
    else if (a == "--job") job = true;
    else if (!a.empty() && a[0] == '-') return UsageError("diff");
    else names.push_back(a);
  }
  if (names.empty() || names.size() > 3 || (format != "text" && format != "csv" && format != "json"))
    return UsageError("diff");
  // Table names are lower-cased, but ITEM is not: it must match the parent item exactly, including
  // case.
  names[0] = base::LowerCase(names[0]);
  // The first file is read before the mode is known, because its line origins help decide whether
  // a second name is an item or a table.
  const BomGraph first = Read(names[0], run, job);
  // One report file with line origins (TABLE [ITEM]), or a BOM and a change-order report file.
  const bool one = names.size() == 1 || (names.size() == 2 && (first.HasOrigins() || !IsReportFile(base::LowerCase(names[1]), run, job)));
  // Reached with a single name, or with two when the second is no report file. Three names always
  // mean two tables, so origins are not required then.
  if (one && !first.HasOrigins()) {
    std::fprintf(stderr,
                 "qbrl07 diff: the report file %s records no line origins: run it with source 3, or give the BOM "
                 "and the change-order report files\n",
                 names[0].c_str());
    return kExitError;
  }
  if (!one) names[1] = base::LowerCase(names[1]);
  // The item is the name after the tables: the second of two with one table, the third of three
  // with two. With two tables and no third name, this stays empty, which means every parent.
  const std::string only = names.size() == (one ? 2u : 3u) ? names.back() : "";
  const BomGraph second = one ? BomGraph() : Read(names[1], run, job);
  const BomGraph& boms = first;
  // With one table both references name the same graph, and the origin filter below separates its
  // two sides. Both graphs must live until the output is done, since parents keeps pointers into
  // them.
  const BomGraph& orders = one ? first : second;

  struct Parent {
    const GraphBom* order;
    std::vector<Change> changes;
  };
  std::vector<Parent> parents;
  for (const GraphBom& order : orders.Boms()) {
    // When a parent item has several sections, only the one BomOf returns is used, so the parent
    // is not listed twice.
    if (orders.BomOf(order.parent.item) != &order || (!only.empty() && order.parent.item != only)) continue;
    if (one) {
      if (!order.origins.Has(htmlgen::LineOrigin::kChangeOrder)) continue;  // no change order of this parent
      parents.push_back({&order, Changes(ComponentsOf(&order, htmlgen::LineOrigin::kBom),
                                         ComponentsOf(&order, htmlgen::LineOrigin::kChangeOrder), whole)});
    } else {
      // Here the files themselves separate the sides, so no origin filter is needed. A BOM whose
      // parent has no change order is not listed, because the loop runs over the change orders.
      parents.push_back({&order, Changes(ComponentsOf(boms.BomOf(order.parent.item)), ComponentsOf(&order), whole)});
    }
  }

  if (format == "csv") {
    // The letter p is no hex digit, so it ends the \xBF escape; a header starting with a to f
    // would be taken into it.
    std::printf("\xEF\xBB\xBFparent,change,seq,item,field,before,after\n");
    for (const Parent& p : parents)
      for (const Change& c : p.changes) {
        const std::string head = CsvField(p.order->parent.item) + "," + c.kind + "," + CsvField(c.line->seq) + "," + CsvField(c.line->item);
        // Added and removed lines get one row with field, before and after empty, keeping seven
        // columns. A changed line gets one row per differing field, and a parent without changes
        // gets none.
        if (c.fields.empty()) std::printf("%s,,,\n", head.c_str());
        for (const Field& f : c.fields)
          std::printf("%s,%s,%s,%s\n", head.c_str(), f.name.c_str(), CsvField(f.before).c_str(), CsvField(f.after).c_str());
      }
    return 0;
  }
  if (format == "json") {
    nlohmann::ordered_json root = one ? nlohmann::ordered_json{{"report_file", names[0]}}
                                      : nlohmann::ordered_json{{"bom_report_file", names[0]}, {"change_report_file", names[1]}};
    // Set explicitly so that a run without parents prints an empty array rather than leaving the
    // key out.
    root["parents"] = nlohmann::ordered_json::array();
    for (const Parent& p : parents) {
      nlohmann::ordered_json changes = nlohmann::ordered_json::array();
      for (const Change& c : p.changes) {
        nlohmann::ordered_json fields = nlohmann::ordered_json::array();
        // nlohmann makes an object of a list whose elements are all pairs starting with a string;
        // ordered_json keeps the keys in the order written here.
        for (const Field& f : c.fields) fields.push_back({{"field", f.name}, {"before", f.before}, {"after", f.after}});
        changes.push_back({{"change", c.kind}, {"seq", c.line->seq}, {"item", c.line->item},
                           {"quantity", c.line->qty.Text()}, {"fields", fields}});
      }
      root["parents"].push_back({{"parent", p.order->parent.item}, {"name", p.order->parent.name}, {"changes", changes}});
    }
    std::printf("%s\n", root.dump(2).c_str());
    return 0;
  }
  if (one)
    std::printf("Change orders against BOMs (report file %s)\n", names[0].c_str());
  else
    std::printf("Change orders (report file %s) against BOMs (report file %s)\n", names[1].c_str(), names[0].c_str());
  // Unlike the CSV, the text also lists parents without changes.
  for (const Parent& p : parents) {
    std::printf("\n%s %s%s\n", p.order->parent.item.c_str(), p.order->parent.name.c_str(),
                p.changes.empty() ? ": no line changed" : "");
    for (const Change& c : p.changes) {
      std::string what;
      auto shown = [](const std::string& v) { return v.empty() ? std::string("(none)") : v; };
      for (const Field& f : c.fields)
        what += (what.empty() ? "" : ", ") + f.name + " " + shown(f.before) + " -> " + shown(f.after);
      // No fields means added or removed, so the line shows its quantity and base instead:
      // quantity 2 on base 1 reads "quantity 2/1".
      if (c.fields.empty()) what = "quantity " + c.line->qty.Text() + "/" + c.line->base.Text();
      std::printf("  %-8s %-5s %-16s %s\n", c.kind.c_str(), c.line->seq.c_str(), c.line->item.c_str(), what.c_str());
    }
  }
  // Finding differences does not alter the exit status; it is 0 with or without them.
  return 0;
}

CommandRegistrar reg("diff", Diff, kUsage);

}  // namespace

}  // namespace qbrl::host
