/*
 * Turns the query info of a report form into a plain QueryView and writes that view as aligned
 * text, CSV or HTML. ReadView is the one step that touches the form and its data set; the
 * renderers take the finished view as const, so they can run in any order or more than once.
 * Captions, numeric flags and the cells of a row share one index, the position among the visible
 * columns, and must stay in step.
 */
#include "reportquery/view.h"

#include <algorithm>

#include "base/text.h"
#include "framework/base_form.h"

namespace qbrl::reportquery {

namespace {

std::string ItemText(const framework::TReportInfo& item) {
  if (item.text2.empty()) return item.text1;
  if (item.text1.empty()) return item.text2;
  return item.text1 + " " + item.text2;
}

bool IsNumeric(db::FieldType t) {
  using T = db::FieldType;
  return t == T::Float || t == T::Integer || t == T::SmallInt || t == T::LargeInt || t == T::Currency || t == T::Word;
}

// A field without comma, quote, CR or LF stays bare; otherwise it is wrapped and inner quotes are
// doubled, so a"b,c becomes "a""b,c".
std::string CsvField(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Width is counted in terminal columns, not bytes: two wide characters padded to 6 get two blanks,
// though they take six bytes in UTF-8. A longer text comes back uncut, and the comparison keeps
// the unsigned subtraction from wrapping.
std::string Pad(const std::string& text, std::size_t width, bool right) {
  const std::size_t w = DisplayWidth(text);
  const std::string blanks(w < width ? width - w : 0, ' ');
  return right ? blanks + text : text + blanks;
}

// The group heading shown before the lines of title group k, empty when it has no items.
std::string GroupHeading(const QueryView& v, int k) {
  // k comes from the row data, so a negative or too large value is treated like a group without
  // items.
  if (k < 0 || static_cast<std::size_t>(k) >= v.groups.size()) return std::string();
  std::string out;
  for (const std::string& item : v.groups[static_cast<std::size_t>(k)]) out += (out.empty() ? "" : "  ") + item;
  return out;
}

}  // namespace

std::size_t DisplayWidth(const std::string& s) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Strips the length bits of the first byte, then adds six bits per following byte: E4 B8 AD
    // has length 3 and mask 0x0F, giving 4, then 0x138, then 0x4E2D, which counts as two columns.
    // The bound on i + k keeps a character cut off at the end from being read past the text.
    unsigned cp = len == 1 ? c : c & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    width += (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                     (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                     (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000
                 ? 2
                 : 1;
    i += len;
  }
  return width;
}

// QueryInfo must be set, which the caller checks beforehand. The data set is walked from its first
// line and left at its end.
QueryView ReadView(framework::TfrmBaseQR& form) {
  framework::TRptQueryInfo& qi = *form.QueryInfo;
  db::MemDataSet& ds = qi.DataSet();
  QueryView v;
  v.jobName = form.JobName;
  v.userId = form.UserID;
  for (const framework::TReportInfo& item : qi.headItems) v.head.push_back(ItemText(item));
  for (const framework::TReportTitle& group : qi.closedGroups) {
    // Added even for a group without items, so that the position in groups remains the group
    // number.
    v.groups.emplace_back();
    for (const framework::TReportInfo& item : group) v.groups.back().push_back(ItemText(item));
  }
  if (qi.remarks.IsArray() && qi.remarks.Count() > 0) {
    // The first element is not shown; an array with just one element yields no remarks.
    const int low = qi.remarks.LowBound();
    for (int i = low + 1; i <= qi.remarks.HighBound(); ++i) v.remarks.push_back(qi.remarks[i].AsText());
  }
  // Visible columns; a report column (between FirstKey and DrillNum) is captioned by its "RH"
  // line when the run wrote one.
  std::vector<int> columns;
  const int count = ds.FieldCount();
  for (int i = 0; i < count; ++i) {
    db::Field& f = ds.Fields(i);
    if (!f.Visible()) continue;
    std::string caption = f.Name();
    // Caption 0 belongs to field 2. With 10 fields, fields 2 to 6 use entries 0 to 4; the first
    // two and last three keep their field names. The test i >= 2 must come before the cast, as
    // entry is negative below that.
    const int entry = i - 2;
    if (i >= 2 && i < count - 3 && static_cast<std::size_t>(entry) < qi.columnCaptions.size() &&
        qi.columnCaptions[static_cast<std::size_t>(entry)].flag == 1)
      caption = qi.columnCaptions[static_cast<std::size_t>(entry)].caption;
    if (i == 0) v.groupColumn = true;
    columns.push_back(i);
    v.captions.push_back(caption);
    v.numeric.push_back(IsNumeric(f.DataType()));
  }
  for (ds.First(); !ds.Eof(); ds.Next()) {
    QueryView::Row row;
    // Read even when the column is hidden; groupColumn decides whether the renderers use it.
    row.group = count > 0 ? static_cast<int>(ds.Fields(0).AsInteger()) : 0;
    for (int i : columns) row.cells.push_back(ds.Fields(i).DisplayText());
    v.rows.push_back(std::move(row));
  }
  return v;
}

std::string RenderText(const QueryView& v) {
  std::string out = "Query report " + v.jobName + (v.userId.empty() ? "" : " (" + v.userId + ")") + "\n";
  for (const std::string& h : v.head) out += h + "\n";
  if (!v.remarks.empty()) {
    out += "Remarks:";
    for (const std::string& r : v.remarks) out += " " + r;
    out += "\n";
  }
  // Needs a full pass over the rows before the first line can be written, since one long cell
  // widens its whole column.
  std::vector<std::size_t> width(v.captions.size());
  for (std::size_t c = 0; c < v.captions.size(); ++c) width[c] = DisplayWidth(v.captions[c]);
  for (const QueryView::Row& r : v.rows)
    for (std::size_t c = 0; c < r.cells.size() && c < width.size(); ++c) width[c] = std::max(width[c], DisplayWidth(r.cells[c]));
  auto line = [&](const std::vector<std::string>& cells) {
    std::string l;
    for (std::size_t c = 0; c < cells.size() && c < width.size(); ++c) {
      if (c) l += "  ";
      l += Pad(cells[c], width[c], v.numeric[c]);
    }
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l + "\n";
  };
  out += line(v.captions);
  // A heading is written whenever the number changes, not once per group: rows 0, 0, 1, 0 give
  // three headings if both groups have items. Starting at -1 loses nothing, because negative
  // numbers have no heading.
  int group = -1;
  for (const QueryView::Row& r : v.rows) {
    if (v.groupColumn && r.group != group) {
      group = r.group;
      const std::string heading = GroupHeading(v, group);
      if (!heading.empty()) out += "-- " + heading + "\n";
    }
    out += line(r.cells);
  }
  out += std::to_string(v.rows.size()) + " lines\n";
  return out;
}

std::string RenderCsv(const QueryView& v) {
  std::string out = "\xEF\xBB\xBF";  // UTF-8 mark, so spreadsheet programs read the Chinese texts
  // Head items, remarks and group headings are left out of the CSV, so the output is just the
  // caption record and one record per row.
  auto row = [&](const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) out += (c ? "," : "") + CsvField(cells[c]);
    out += "\r\n";
  };
  row(v.captions);
  for (const QueryView::Row& r : v.rows) row(r.cells);
  return out;
}

// Texts from the view pass through EscapeHtml before they enter the markup. The class names "num"
// and "group" written below must match the style block here.
std::string RenderHtml(const QueryView& v) {
  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      base::EscapeHtml(v.jobName) +
      "</title>\n<style>body{font-family:system-ui,sans-serif;margin:1rem}.scroll{overflow-x:auto}"
      "table{border-collapse:collapse}th,td{border:1px solid #ccc;padding:.2rem .4rem;white-space:nowrap}"
      "th{background:#eee}td.num{text-align:right}tr.group td{background:#f6f6f6;font-weight:bold}"
      "</style>\n</head>\n<body>\n<h1>" +
      base::EscapeHtml(v.jobName) + "</h1>\n";
  for (const std::string& h : v.head) out += "<p class=\"head\">" + base::EscapeHtml(h) + "</p>\n";
  if (!v.remarks.empty()) {
    out += "<ul class=\"remarks\">";
    for (const std::string& r : v.remarks) out += "<li>" + base::EscapeHtml(r) + "</li>";
    out += "</ul>\n";
  }
  out += "<div class=\"scroll\"><table>\n<thead><tr>";
  for (const std::string& c : v.captions) out += "<th>" + base::EscapeHtml(c) + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  int group = -1;
  for (const QueryView::Row& r : v.rows) {
    if (v.groupColumn && r.group != group) {
      group = r.group;
      const std::string heading = GroupHeading(v, group);
      if (!heading.empty())
        out += "<tr class=\"group\"><td colspan=\"" + std::to_string(v.captions.size()) + "\">" + base::EscapeHtml(heading) +
               "</td></tr>\n";
    }
    out += "<tr>";
    // Indexes numeric by cell, so a row must not hold more cells than there are visible columns;
    // ReadView fills both from the same column list.
    for (std::size_t c = 0; c < r.cells.size(); ++c)
      out += std::string(v.numeric[c] ? "<td class=\"num\">" : "<td>") + base::EscapeHtml(r.cells[c]) + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody></table></div>\n<p>" + std::to_string(v.rows.size()) + " lines</p>\n</body>\n</html>\n";
  return out;
}

}  // namespace qbrl::reportquery
