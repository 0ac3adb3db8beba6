/*
 * Builds the companion table's name and statement, and condenses line origins into run starts.
 */
#include "framework/line_origins.h"

namespace qbrl::framework {

std::string OriginTableName(const std::string& table) {
  const std::string name = table + "_origin";
  return name.size() > kMaxTableNameBytes ? std::string() : name;
}

std::string OriginTableStatement(const std::string& origins) {
  return "create table " + origins + " (firstkey varchar(20) primary key, pflag decimal(2))";
}

void LineOriginRuns::Clear() {
  runs_.clear();
  last_ = 0;
}

void LineOriginRuns::Note(const std::string& key, int origin) {
  // Origins 1, 1, 0, 1, 2 give two runs: 0 leaves last_ alone, so the next 1 continues the first.
  if (origin == 0 || origin == last_) return;
  runs_.emplace_back(key, origin);
  last_ = origin;
}

}  // namespace qbrl::framework
