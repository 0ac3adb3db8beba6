// qbrl07 diff: the component lines a change order adds to, changes in or removes from its BOM,
// per parent item, from two report files of the same selection: one of BOMs (source 1) and one
// of change orders (source 2). A report file of both together (source 3) does not say which
// line comes from which: the module writes no origin column, and the order of the lines of one
// parent is the database's.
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

BomGraph Read(const std::string& table, bool run, bool job) {
  htmlgen::ReportSource source(ReportDatabaseOf(table, run, job));
  BomGraph g;
  source.Walk(
      table, [](const htmlgen::ReportFile&, long long) {},
      [&](const htmlgen::ReportFile& f, const htmlgen::ReportLine& l) { g.Add(f, l); });
  return g;
}

std::string Substitutes(const GraphLine& l) {
  std::string s;
  for (const GraphLine& u : l.substitutes)
    s += (s.empty() ? "" : "; ") + u.item + " " + u.qty.Text() + (u.validFrom.empty() && u.validTo.empty() ? "" : " " + u.validFrom + ".." + u.validTo);
  return s;
}

std::string ScrapTable(const GraphLine& l) {
  std::string s;
  for (const auto& r : l.scrapRows)
    s += (s.empty() ? "" : "; ") + r.from.Text() + ": " + r.rate.Text() + "% + " + r.fixed.Text();
  return s;
}

struct Field {
  std::string name, before, after;
};

struct Change {
  std::string kind;  // added, changed, removed
  const GraphLine* line = nullptr;
  std::vector<Field> fields;
};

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

const GraphLine* BySeq(const GraphBom& bom, const std::string& seq) {
  for (const GraphLine& l : bom.components)
    if (l.seq == seq) return &l;
  return nullptr;
}

const char kUsage[] =
    "usage: qbrl07 diff [--whole] [--format text|csv|json] [--run|--job] BOM_TABLE CHANGE_TABLE [ITEM]\n"
    "Lists per parent item the component lines a change order adds, changes and removes.\n"
    "\n"
    "  BOM_TABLE       a report file of BOMs (request --source 1)\n"
    "  CHANGE_TABLE    a report file of change orders of the same selection (request --source 2)\n"
    "  ITEM            only that parent item\n"
    "  --whole         the change orders list the whole new structure: a BOM line they do not list\n"
    "                  is removed (default: such a line is unchanged)\n"
    "  --format        text (default), csv (UTF-8 with a byte-order mark) or json\n"
    "  --run, --job    the report database to read (as for qbrl07 show)\n"
    "Lines are paired by sequence: a sequence only in the change order is added; one in both is\n"
    "changed when item, quantity, base, scrap rate, fixed scrap, dates, scrap table or substitutes\n"
    "differ. A report of both sources together (--source 3) does not say which line comes from\n"
    "which, so it cannot be compared.\n"
    "exit status: 0 printed; 2 a report file cannot be read, or a usage error\n";

std::string CsvField(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

int Diff(int argc, char** argv) {
  std::string format = "text";
  bool whole = false, run = false, job = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) format = argv[++i];
    else if (a == "--whole") whole = true;
    else if (a == "--run") run = true;
    else if (a == "--job") job = true;
    else if (!a.empty() && a[0] == '-') return UsageError("diff");
    else names.push_back(a);
  }
  if (names.size() == 1) {
    std::fprintf(stderr,
                 "qbrl07 diff: give a report file of BOMs and one of change orders (request --source 1 and 2): a\n"
                 "report file of both (--source 3) does not say which line comes from the change order\n");
    return kExitError;
  }
  if (names.size() < 2 || names.size() > 3 || (format != "text" && format != "csv" && format != "json"))
    return UsageError("diff");
  for (int k = 0; k < 2; ++k) names[static_cast<size_t>(k)] = base::LowerCase(names[static_cast<size_t>(k)]);
  const std::string only = names.size() == 3 ? names[2] : "";
  const BomGraph boms = Read(names[0], run, job), orders = Read(names[1], run, job);

  struct Parent {
    const GraphBom* order;
    std::vector<Change> changes;
  };
  std::vector<Parent> parents;
  for (const GraphBom& order : orders.Boms()) {
    if (orders.BomOf(order.parent.item) != &order || (!only.empty() && order.parent.item != only)) continue;
    const GraphBom* bom = boms.BomOf(order.parent.item);
    Parent p{&order, {}};
    for (const GraphLine& l : order.components) {
      const GraphLine* before = bom ? BySeq(*bom, l.seq) : nullptr;
      if (!before) {
        p.changes.push_back({"added", &l, {}});
        continue;
      }
      std::vector<Field> fields = Compare(*before, l);
      if (!fields.empty()) p.changes.push_back({"changed", &l, std::move(fields)});
    }
    if (whole && bom)
      for (const GraphLine& l : bom->components)
        if (!BySeq(order, l.seq)) p.changes.push_back({"removed", &l, {}});
    parents.push_back(std::move(p));
  }

  if (format == "csv") {
    std::printf("\xEF\xBB\xBFparent,change,seq,item,field,before,after\n");
    for (const Parent& p : parents)
      for (const Change& c : p.changes) {
        const std::string head = CsvField(p.order->parent.item) + "," + c.kind + "," + CsvField(c.line->seq) + "," + CsvField(c.line->item);
        if (c.fields.empty()) std::printf("%s,,,\n", head.c_str());
        for (const Field& f : c.fields)
          std::printf("%s,%s,%s,%s\n", head.c_str(), f.name.c_str(), CsvField(f.before).c_str(), CsvField(f.after).c_str());
      }
    return 0;
  }
  if (format == "json") {
    nlohmann::ordered_json root = {{"bom_report_file", names[0]}, {"change_report_file", names[1]},
                                   {"parents", nlohmann::ordered_json::array()}};
    for (const Parent& p : parents) {
      nlohmann::ordered_json changes = nlohmann::ordered_json::array();
      for (const Change& c : p.changes) {
        nlohmann::ordered_json fields = nlohmann::ordered_json::array();
        for (const Field& f : c.fields) fields.push_back({{"field", f.name}, {"before", f.before}, {"after", f.after}});
        changes.push_back({{"change", c.kind}, {"seq", c.line->seq}, {"item", c.line->item},
                           {"quantity", c.line->qty.Text()}, {"fields", fields}});
      }
      root["parents"].push_back({{"parent", p.order->parent.item}, {"name", p.order->parent.name}, {"changes", changes}});
    }
    std::printf("%s\n", root.dump(2).c_str());
    return 0;
  }
  std::printf("Change orders (report file %s) against BOMs (report file %s)\n", names[1].c_str(), names[0].c_str());
  for (const Parent& p : parents) {
    std::printf("\n%s %s%s\n", p.order->parent.item.c_str(), p.order->parent.name.c_str(),
                p.changes.empty() ? ": no line changed" : "");
    for (const Change& c : p.changes) {
      std::string what;
      auto shown = [](const std::string& v) { return v.empty() ? std::string("(none)") : v; };
      for (const Field& f : c.fields)
        what += (what.empty() ? "" : ", ") + f.name + " " + shown(f.before) + " -> " + shown(f.after);
      if (c.fields.empty()) what = "quantity " + c.line->qty.Text() + "/" + c.line->base.Text();
      std::printf("  %-8s %-5s %-16s %s\n", c.kind.c_str(), c.line->seq.c_str(), c.line->item.c_str(), what.c_str());
    }
  }
  return 0;
}

CommandRegistrar reg("diff", Diff, kUsage);

}  // namespace

}  // namespace qbrl::host
