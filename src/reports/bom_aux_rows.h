// What one BOM list run learns about its auxiliary tables, kept for the rest of the run: the
// keys a table has rows for at all, and the supplier rows of the items already asked for.
// The report still asks the per-line queries it always asks; these only spare the engine a
// query whose answer the run already knows (nothing, or the rows it read before).
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qbrl::reports {

// The keys of one table that has rows, read set-based once per run. A key outside the set
// has no rows, so its per-line query need not run. Keys compare loosely (trailing blanks
// dropped, ASCII letters folded) so that the set admits everything the engine's own
// comparison could match. When the keys could not be read every key may have rows.
class KeyPresence {
 public:
  bool Known() const { return state_ != State::Unread; }
  void Set(const std::vector<std::string>& keys);
  void MarkUnreadable() { state_ = State::Unreadable; }
  bool MayHave(const std::string& key) const;
  void Reset();

 private:
  static std::string Loose(const std::string& key);
  enum class State { Unread, Read, Unreadable };
  State state_ = State::Unread;
  std::unordered_set<std::string> keys_;
};

// The supplier columns of one supplier row as the report writes them (dates already in the
// run's date format), in the report's supplier column order.
using SupplierRow = std::array<std::string, 9>;

// Supplier rows by item, for the items whose rows were read in full during this run.
class SupplierRows {
 public:
  const std::vector<SupplierRow>* Find(const std::string& item) const;
  void Keep(const std::string& item, std::vector<SupplierRow> rows) { rows_[item] = std::move(rows); }
  void Reset() { rows_.clear(); }

 private:
  std::unordered_map<std::string, std::vector<SupplierRow>> rows_;
};

}  // namespace qbrl::reports
