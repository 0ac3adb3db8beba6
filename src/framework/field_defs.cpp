/*
 * Turns field-definition strings into the text of a CREATE TABLE statement and into sizes for
 * in-memory text columns. ParseFieldDef feeds ColumnTypeText, whose results ColumnDefinitionLines
 * packs into lines in the order of the definitions. CreateReportTableLines then puts the key
 * column before those lines and the fixed columns and primary key after them.
 */
#include "framework/field_defs.h"

#include <cctype>
#include <cstdlib>

#include "sqltext/text_routines.h"

namespace qbrl::framework {

namespace {

// Takes digits with an optional leading sign, so "12a" and a lone "+" fail; on failure out is left
// unset.
bool ParseSize(const std::string& s, int& out) {
  if (s.empty()) return false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') i = 1;
  if (i >= s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  out = std::atoi(s.c_str());
  return true;
}

int SizeOr10(const std::string& s) {
  int v;
  return ParseSize(s, v) ? v : 10;
}

}  // namespace

FieldDef ParseFieldDef(const std::string& definition) {
  FieldDef d;
  std::string rest = definition;
  // Each call removes one part from the front of rest, so the calls must follow field order; once
  // rest is used up, parts come back empty.
  auto cut = [&rest]() {
    size_t p = rest.find(',');
    std::string part = p == std::string::npos ? rest : rest.substr(0, p);
    rest = p == std::string::npos ? std::string() : rest.substr(p + 1);
    return sqltext::Trim(part);
  };
  d.name = cut();
  d.type = cut();
  d.size = cut();
  if (d.size.empty()) d.size = "10";
  return d;
}

std::string ColumnTypeText(const FieldDef& def, bool english) {
  std::string t = sqltext::UpperCase(def.type);
  if (t == "N") return " float8,";
  if (t == "L") return " Boolean,";
  if (t == "S") return " decimal(2),";
  std::string size = def.size;
  if (english && (t == "C" || t == "A")) {
    int n = SizeOr10(def.size);
    // "30" becomes 80 and "abc" becomes 60, while "60" keeps its text as written.
    if (n < 50) size = std::to_string(n + 50);
  }
  return " varchar(" + size + "),";
}

int WidenMemoryStringSize(const std::string& name, int size, bool english) {
  if (!english || sqltext::SameText(name, "FirstKey") || size >= 255) return size;
  // 49 gives 99, 50 gives 100, and 200 gives 400, cut to 255.
  int n = size < 50 ? size + 50 : size * 2;
  return n > 255 ? 255 : n;
}

int MemoryStringSize(const FieldDef& def, bool english) {
  return WidenMemoryStringSize(def.name, SizeOr10(def.size), english);
}

std::vector<std::string> ColumnDefinitionLines(const std::vector<std::string>& definitions, bool english) {
  std::vector<std::string> lines;
  std::string acc;
  for (size_t i = 0; i < definitions.size(); ++i) {
    FieldDef d = ParseFieldDef(definitions[i]);
    acc += d.name + ColumnTypeText(d, english);
    // Tested after appending, so a line can pass 200 characters but no definition is split; the
    // last definition flushes the rest.
    if (acc.size() > 200 || i + 1 == definitions.size()) {
      lines.push_back(acc);
      acc.clear();
    }
  }
  return lines;
}

std::vector<std::string> CreateReportTableLines(const std::string& table, const std::vector<std::string>& columnLines) {
  std::vector<std::string> lines;
  lines.push_back("CREATE TABLE " + table);
  // The first line also opens the parenthesis, so columnLines must not be empty;
  // CreateReportTableImpl checks this beforehand.
  for (size_t i = 0; i < columnLines.size(); ++i)
    lines.push_back(i == 0 ? " (FirstKey varchar(20)," + columnLines[i] : columnLines[i]);
#if QBRL07_EDITION == 70
  lines.push_back(" DrillNum decimal(4), QzRemark varchar(255), Remarkey varchar(255), ");
#else
  lines.push_back(" DrillNum decimal(4), QzRemark varchar(500), Remarkey varchar(255), ");
#endif
  lines.push_back("CONSTRAINT " + table + "_pkey PRIMARY KEY (" + "FirstKey" + ")) ");
  return lines;
}

}  // namespace qbrl::framework
