// Where the lines of a report file come from, kept beside it in a small companion table, so
// that the report file itself stays as other programs read it.
//
// The companion of report file T is T + "_origin": columns firstkey varchar(20) (primary key)
// and pflag decimal(2). It holds one row at the first line of every run of consecutive lines
// of the same origin; lines without an origin (head lines, separators) start no run. A line's
// origin is the flag of the greatest firstkey not above its own: keys are eight digits and
// the line kind, so their text order is the line order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qbrl::framework {

// The longest table name the report databases take as it is (PostgreSQL cuts longer names).
inline constexpr size_t kMaxTableNameBytes = 63;

// The companion table of report file `table` (lower case); empty text when that name would be
// too long: such a report file has no companion.
std::string OriginTableName(const std::string& table);
// The statement that makes companion `origins`.
std::string OriginTableStatement(const std::string& origins);

// The runs of one origin over the lines of a report file, in line order.
class LineOriginRuns {
 public:
  void Clear();
  // The line `key` was written with `origin` (0: none, which starts no run).
  void Note(const std::string& key, int origin);
  const std::vector<std::pair<std::string, int>>& Runs() const { return runs_; }

 private:
  std::vector<std::pair<std::string, int>> runs_;
  int last_ = 0;
};

}  // namespace qbrl::framework
