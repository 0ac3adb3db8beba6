// Reading a BOM list's report file in the end-to-end tests: the lines as Installation's
// ReadReport gives them, a value by column, and a line in short.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qbrl::test {

using Line = std::map<std::string, std::string>;
using Report = std::vector<Line>;

// Remark of a parent line: the columns MD006, MD007, MD008 and MD018.
inline const char* const kHeaderRemark = " ;18,19,20,28";

// The value of `column` (lower case), empty when the line has no such column.
inline std::string Get(const Line& l, const std::string& column) {
  auto it = l.find(column);
  return it == l.end() ? std::string() : it->second;
}

// A line in short: its kind, or for data lines "P parent", "C sequence component",
// "S substitute" or "X supplier" (a supplier continuation line), followed by the line's
// supplier when it carries one.
inline std::string Describe(const Line& l) {
  const std::string kind = Get(l, "firstkey").substr(8);
  if (kind != "DT") return kind;
  const std::string supplier = Get(l, "mh002");
  const std::string with = supplier.empty() ? "" : " " + supplier;
  if (Get(l, "md002").empty() && Get(l, "mc001").empty() && Get(l, "mb002").empty() && !supplier.empty())
    return "X " + supplier;
  if (Get(l, "qzremark") == kHeaderRemark) return "P " + Get(l, "mainmc001") + with;
  if (Get(l, "md002").empty() && !Get(l, "mc001").empty()) return "S " + Get(l, "mc001") + with;
  return "C " + Get(l, "md002") + " " + Get(l, "mc001") + with;
}
inline std::vector<std::string> Describe(const Report& r) {
  std::vector<std::string> d;
  for (const Line& l : r) d.push_back(Describe(l));
  return d;
}

}  // namespace qbrl::test
