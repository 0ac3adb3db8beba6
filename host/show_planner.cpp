/*
 * Turns a stream of report lines into a planner's table, as CSV rows or JSON objects under
 * readable captions. Begin stores the table's description and Line then takes every line in order.
 * Opening lines are held back until the first line of another kind, because the captions may come
 * from them; Head then fixes the columns and headings once, and Row fills its cells in that same
 * order. End must come last: it closes the output and prints the headings of a report that never
 * got past its opening lines.
 */
#include "host/show_planner.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "base/text.h"

namespace qbrl::host {

namespace {

using htmlgen::LineRole;
using htmlgen::ReportFile;
using htmlgen::ReportLine;

// Columns of the module's own bookkeeping: never shown.
bool ControlColumn(const std::string& c) {
  // Dropped as columns only: Head and Row still read drillnum and qzremark for captions and scrap
  // values.
  return c == "firstkey" || c == "drillnum" || c == "qzremark" || c == "remarkey";
}

// The caption of a report-file column: the page's caption of that column, else the data
// dictionary's field it is declared from.
struct ColumnCaption {
  const char* column;
  const char* caption;     // caption id of the page, or ""
  const char* dictionary;  // "TABLE.FIELD", or ""
};
// Entries with neither caption nor dictionary field, such as md017, end up under their upper-cased
// name unless the run supplies a caption. mdc01 and md015 share a caption id, which Head tells
// apart.
const ColumnCaption kColumnCaptions[] = {
    {"mainmc001", "parent", "BOMMC.MC001"}, {"md002", "seq", "BOMMD.MD002"},
    {"mc001", "item", "BOMMC.MC001"},       {"mb002", "name", "INVMB.MB002"},
    {"mb003", "itemspec", "INVMB.MB003"},   {"mc002", "unit", ""},
    {"mc003", "purchaseUnit", ""},          {"mb025", "nature", ""},
    {"md013", "position", "BOMMD.MD013"},   {"bommb003", "substituteMark", ""},
    {"mc004", "batch", "BOMMC.MC004"},      {"mc005", "bomKind", "BOMMC.MC005"},
    {"mq002", "bomKindName", "CMSMQ.MQ002"}, {"mc678", "changeOrder", ""},
    {"mc010", "remark", "BOMMC.MC010"},     {"mc009", "drawing", "BOMMC.MC009"},
    {"create_date", "created", ""},         {"modi_date", "modified", ""},
    {"md006", "qty", ""},                   {"md007", "base", "BOMMD.MD007"},
    {"md008", "scrapRate", "BOMMD.MD008"},  {"md009", "operation", "BOMMD.MD009"},
    {"md011", "validFrom", ""},             {"md012", "validTo", ""},
    {"md014", "lineFlag", ""},              {"mdc01", "lineRemark", ""},
    {"md015", "lineRemark", "BOMMD.MD015"}, {"md016", "", "BOMMD.MD016"},
    {"md017", "", ""},                      {"md018", "fixedScrap", ""},
    {"md019", "", "BOMMD.MD019"},           {"md020", "", "BOMMD.MD020"},
    {"md021", "", "BOMMD.MD021"},           {"md022", "", "BOMMD.MD022"},
    {"md023", "", "BOMMD.MD023"},           {"mh002", "supplier", "BOMMH.MH002"},
    {"ma002", "supplierName", "PURMA.MA002"}, {"mh005", "supplierItemName", "BOMMH.MH005"},
    {"mh003", "supplierItem", "BOMMH.MH003"}, {"mh006", "supplierItemSpec", "BOMMH.MH006"},
    {"mh010", "supplierRemark", "BOMMH.MH010"}, {"mh007", "approved", ""},
    {"mh008", "supplierFrom", ""},          {"mh009", "supplierTo", ""},
    {"ma001c", "mainSupplier", "PURMA.MA001"}, {"ma002c", "mainSupplierName", "PURMA.MA002"},
    {"md031", "scrapTable", ""},            {"md030", "", "BOMMD.MD030"},
};

std::string CsvField(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

// The callback is kept and called once, from Head, so whatever it refers to must live until then.
PlannerPrinter::PlannerPrinter(bool json, std::function<htmlgen::CaptionSource(const ReportFile&)> captions)
    : json_(json), captionsOf_(std::move(captions)) {}

void PlannerPrinter::Begin(const ReportFile& f) {
  head_.table = f.table;
  head_.columns = f.columns;
  head_.hasOrigins = f.hasOrigins;
}

// Settles `columns_` and `headers_` for all later rows, so it must run exactly once, after the
// opening lines are collected in `head_`.
void PlannerPrinter::Head(const ReportFile& f) {
  headed_ = true;
  const htmlgen::CaptionSource source = captionsOf_(head_);
  const htmlgen::Captions captions(source);
  // The run's own column-caption lines (RH: DrillNum is the column number from 1).
  std::map<int, std::string> own;
  for (const ReportLine& l : head_.lines)
    if (l.kind == "RH") own[std::atoi(f.Get(l, "drillnum").c_str())] = f.Get(l, "qzremark");
  headers_ = {captions.Text("lineKind")};
  // A report file that records line origins: each row's origin next to its kind.
  withOrigins_ = f.hasOrigins;
  if (withOrigins_) headers_.push_back(captions.Text("origin"));
  std::map<std::string, int> used;
  // The first use of a caption stays plain and later ones get the column name added, e.g. "Remark"
  // and then "Remark (md015)". In JSON the captions are keys, so equal ones would overwrite each
  // other.
  auto unique = [&](std::string caption, const std::string& column) {
    if (used[caption]++) caption += " (" + column + ")";
    return caption;
  };
  for (size_t i = 0; i < f.columns.size(); ++i) {
    const std::string& c = f.columns[i];
    if (ControlColumn(c)) continue;
    std::string caption;
    // Captions are tried in order: the run's own, the page's, the dictionary's unless the language
    // is ENG, and last the column name. DrillNum 3 belongs to `f.columns[3]`.
    if (auto it = own.find(static_cast<int>(i)); it != own.end() && !it->second.empty()) caption = it->second;
    for (const ColumnCaption& cc : kColumnCaptions) {
      if (!caption.empty() || c != cc.column) continue;
      if (*cc.caption) caption = captions.Text(cc.caption);
      if (caption.empty() && *cc.dictionary && source.language != "ENG") {
        auto d = source.dictionary.find(cc.dictionary);
        if (d != source.dictionary.end()) caption = d->second;
      }
    }
    if (caption.empty()) caption = base::UpperCase(c);
    columns_.push_back(static_cast<int>(i));
    headers_.push_back(unique(caption, c));
  }
  // Four extra columns for the scrap table, matching the four cells that Row appends. Three carry
  // the table's caption, which keeps them apart from columns such as md008.
  for (const char* id : {"qtyFrom", "scrapRate", "fixedScrap", "remark"})
    headers_.push_back(unique(captions.Text(id) + (std::string(id) == "qtyFrom" ? "" : " (" + captions.Text("scrapTable") + ")"),
                              id));
  // JSON has no heading row; the captions serve as keys.
  if (json_) return;
  std::string row = "\xEF\xBB\xBF";  // a byte-order mark: spreadsheets then read UTF-8
  for (size_t i = 0; i < headers_.size(); ++i) row += (i ? "," : "") + CsvField(headers_[i]);
  std::printf("%s\n", row.c_str());
}

void PlannerPrinter::Line(const ReportFile& f, const ReportLine& l) {
  // Called before the line may be held back, because the reader has to follow the opening lines
  // too.
  const htmlgen::LineStep s = reader_.Next(f, l);
  if (!headed_) {
    // Only the opening lines are kept in memory. The first line of another kind prints the
    // headings and is then handled as usual.
    if (l.kind == "RM" || l.kind == "PD" || l.kind == "PF" || l.kind == "FT" || l.kind == "HD" || l.kind == "RH") {
      head_.lines.push_back(l);
      return;
    }
    Head(f);
  }
  switch (s.role) {
    case LineRole::kParent: Row(f, l, "parent"); break;
    case LineRole::kComponent: Row(f, l, "component"); break;
    case LineRole::kSubstitute: Row(f, l, "substitute"); break;
    // Continuations count only when they bring a supplier; roles not listed here produce no row.
    case LineRole::kContinuation:
      if (s.supplier) Row(f, l, "supplier");
      break;
    case LineRole::kScrapRow: Row(f, l, "scrap"); break;
    default: break;
  }
}

void PlannerPrinter::Row(const ReportFile& f, const ReportLine& l, const std::string& kind) {
  std::vector<std::string> cells = {kind};
  if (withOrigins_) cells.push_back(htmlgen::OriginName(l.origin));
  const bool scrap = kind == "scrap";
  // A scrap row leaves the report columns blank but present, so its own values land under the last
  // four headings.
  for (int i : columns_) cells.push_back(scrap ? std::string() : l.values[static_cast<size_t>(i)]);
  std::vector<std::string> table = scrap ? htmlgen::SplitScrapRow(f.Get(l, "qzremark")) : std::vector<std::string>();
  if (table.size() == 1) table = {"", "", "", table[0]};  // a row of another shape: its text as the remark
  // Exactly four cells, padded or cut, so that cells and `headers_` have the same length and share
  // an index.
  table.resize(4);
  cells.insert(cells.end(), table.begin(), table.end());
  if (json_) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    // Empty values are left out, but the kind at index 0 is always written.
    for (size_t i = 0; i < cells.size(); ++i)
      if (i == 0 || !cells[i].empty()) o[headers_[i]] = cells[i];
    std::printf("%s%s", any_ ? ",\n  " : "[\n  ", o.dump().c_str());
  } else {
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) row += (i ? "," : "") + CsvField(cells[i]);
    std::printf("%s\n", row.c_str());
  }
  any_ = true;
}

void PlannerPrinter::End() {
  // Reached when no line followed the opening ones: CSV then still gets its heading row, JSON an
  // empty array.
  if (!headed_) Head(head_);
  if (json_) std::printf("%s\n", any_ ? "\n]" : "[]");
}

}  // namespace qbrl::host
