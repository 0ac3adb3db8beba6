// What one BOM list run learns about its auxiliary tables, kept for the rest of the run: the
// keys a table has rows for at all, the supplier rows of the items already asked for, and
// the whole scrap and substitute tables once a run has asked enough of their per-line
// queries. The report writes what the per-line queries give; these only spare the engine a
// query whose answer the run already knows (nothing, or rows it has read).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/types.h"

namespace qbrl::reports {

// Keys compare as the engines the tables are held for compare them (SQLite, PostgreSQL: byte
// for byte, case included; a key never matches NULL, so NULL keys are never held). A key is
// found by a hash of its text without trailing blanks: keys that differ only in trailing
// blanks meet there and are left to the per-line query, whose engine decides by the column's
// type (a character(n) column ignores them, a varchar column does not).
std::uint64_t KeyHash(std::string_view key);
std::uint64_t KeyHash(std::string_view key, std::string_view key2);
// A key without its trailing blanks: the form under which such keys meet.
std::string_view WithoutTrailingBlanks(std::string_view key);

// Whether the engine of a dialect compares keys as the held tables do. SQL Server compares by
// the database's collation (case, accents, widths may be ignored): there every key asks its
// query.
bool KeysCompareAsHeld(db::Dialect dialect);

// The keys of one table that has rows, read set-based once per run (NULL keys left out). A
// key outside the set has no rows, so its per-line query need not run. A key is in the set
// when it is one of the keys read or differs from one only in trailing blanks. When the keys
// could not be read every key may have rows. The set holds the keys' hashes in one flat
// table: a key whose hash meets another's only looks present, and its per-line query runs
// and finds nothing, as without the set.
class KeyPresence {
 public:
  bool Known() const { return state_ != State::Unread; }
  void Set(const std::vector<std::string>& keys);
  void MarkUnreadable() { state_ = State::Unreadable; }
  bool MayHave(const std::string& key) const;
  void Reset();

 private:
  enum class State { Unread, Read, Unreadable };
  State state_ = State::Unread;
  std::vector<std::uint64_t> slots_;  // open addressing; 0 is a free slot
};

// The supplier columns of one supplier row as the report writes them (dates already in the
// run's date format), in the report's supplier column order: the supplier code MH002 first.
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

// One row of a line's quantity-range scrap table (BOMMQ): its values; the line it belongs to
// (MQ001 parent, MQ002 sequence) is the key it is kept under.
struct ScrapRow {
  double from = 0, rate = 0, fixed = 0;  // MQ003, MQ004, MQ005
  std::string remark;  // MQ006
};

// One substitute row as the substitute statement selects it, with the table's key (the
// component BOM.MB001 and the parent BOM.MB002, an item or twenty asterisks).
struct SubstituteRow {
  std::string component, parent;
  std::string item;  // BOM.MB004
  std::string mb025, mb002, mb003, mb004, mb072;  // of the substitute item (INVMB)
  std::string mb008, validFrom, validTo, sequence;  // BOM.MB008, MB006, MB007, MB003
  std::string mainSupplier, supplierName;  // INV.MB032, PUR.MA002
  double factor = 0;  // BOM.MB005
};

// Whether a whole table is read and held: not tried yet, due once a run has asked `after`
// per-line queries of it, held, or unreadable (a read that failed part-way keeps nothing, and
// the run goes on with the per-line queries). `Groups` holds the rows by their key.
template <class Groups>
class WholeTable {
 public:
  // Whether the table is to be read now: not tried yet and enough per-line queries asked.
  bool Due(long after) const { return state_ == State::Unread && asked_ >= after; }
  bool Held() const { return state_ == State::Read; }
  void CountQuery() { ++asked_; }
  void MarkRead() { state_ = State::Read; }
  void MarkUnreadable() {
    groups_.clear();
    state_ = State::Unreadable;
  }
  void Reset() {
    groups_.clear();
    asked_ = 0;
    state_ = State::Unread;
  }

 protected:
  Groups groups_;

 private:
  enum class State { Unread, Read, Unreadable };
  State state_ = State::Unread;
  long asked_ = 0;
};

// The rows of a whole auxiliary table, read set-based once the run has asked `after`
// per-line queries of it (small reports stay with those), grouped by their key without its
// trailing blanks, in the order the table was read. Where the read failed, or where a group
// holds a row whose key differs from the one asked for only in trailing blanks, the per-line
// query answers, with the engine's own comparison.
template <class Row>
class TableRows : public WholeTable<std::unordered_map<std::string, std::vector<Row>>> {
 public:
  void Add(const std::string& key, Row row) {
    this->groups_[std::string(WithoutTrailingBlanks(key))].push_back(std::move(row));
  }
  // The rows whose key is `key` or differs from it only in trailing blanks, in the order read
  // (none: no row).
  const std::vector<Row>* Group(const std::string& key) const {
    const auto it = this->groups_.find(std::string(WithoutTrailingBlanks(key)));
    return it == this->groups_.end() ? nullptr : &it->second;
  }
};

using SubstituteTable = TableRows<SubstituteRow>;

// Items appended one after the other and kept in place, in blocks of a fixed size: no block
// is moved or doubled as the list grows, so a list of a few hundred thousand rows takes what
// its rows take.
template <class T>
class BlockList {
 public:
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const T& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  T& back() { return (*this)[size_ - 1]; }
  void push_back(T item) {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique<T[]>(kBlock));
    (*this)[size_++] = std::move(item);
  }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 1024;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

// A whole table read as TableRows is, but kept compactly, by an exact key of one or two
// parts given once for all its rows: the scrap table by line (parent, sequence; a run at a
// million BOM lines holds some 300,000 rows), the supplier table by item. The rows lie in
// the order read, a key's rows one after the other, and each key is found by its KeyHash.
// Where two keys meet under one hash (keys that differ only in trailing blanks, or a key
// whose rows come back after another key's), the key found answers nothing, as in
// TableRows.
template <class Row>
struct KeyedStore {
  struct Group {
    const char* keys = "";  // the key, then the second part, in keyText
    std::uint32_t split = 0, size = 0, first = 0, count = 0;
    bool shared = false;  // another key has the same hash
  };
  BlockList<Row> rows;
  BlockList<Group> groups;
  db::TextArena keyText;
  std::unordered_map<std::uint64_t, std::uint32_t> byHash;
  bool lastOpen = false;  // the last row read went to the last group, which may take more
  void clear() {
    rows.clear();
    groups.clear();
    byHash = {};
    keyText = db::TextArena{};
    lastOpen = false;
  }
};

template <class Row>
class KeyedRows : public WholeTable<KeyedStore<Row>> {
  using Group = typename KeyedStore<Row>::Group;

 public:
  // Rows come in key order: a key's rows one after the other. A key met again after another
  // key's rows, or under the hash of another key, is left to the per-line query.
  void Add(const std::string& key, const std::string& key2, Row row) {
    KeyedStore<Row>& s = this->groups_;
    if (s.lastOpen && Is(s.groups.back(), key, key2)) {
      ++s.groups.back().count;
      s.rows.push_back(std::move(row));
      return;
    }
    const auto [it, added] = s.byHash.try_emplace(KeyHash(key, key2), static_cast<std::uint32_t>(s.groups.size()));
    s.lastOpen = added;
    if (!added) {
      s.groups[it->second].shared = true;  // neither key answers: the row need not be kept
      return;
    }
    const std::string keys = key + key2;
    s.groups.push_back(Group{s.keyText.Store(keys.data(), keys.size()), static_cast<std::uint32_t>(key.size()),
                             static_cast<std::uint32_t>(keys.size()), static_cast<std::uint32_t>(s.rows.size()), 1,
                             false});
    s.rows.push_back(std::move(row));
  }
  // The rows of the key in the order read; false when the table cannot tell (not held, or
  // another key meets this one under its hash).
  bool RowsOf(const std::string& key, const std::string& key2, std::vector<const Row*>& rows) const {
    rows.clear();
    if (!this->Held()) return false;
    const KeyedStore<Row>& s = this->groups_;
    const auto it = s.byHash.find(KeyHash(key, key2));
    if (it == s.byHash.end()) return true;
    const Group& g = s.groups[it->second];
    if (g.shared || !Is(g, key, key2)) return false;
    for (std::uint32_t i = 0; i < g.count; ++i) rows.push_back(&s.rows[g.first + i]);
    return true;
  }

 private:
  static bool Is(const Group& g, std::string_view key, std::string_view key2) {
    const std::string_view keys(g.keys, g.size);
    return key.size() == g.split && keys.substr(0, g.split) == key && keys.substr(g.split) == key2;
  }
};

using ScrapTable = KeyedRows<ScrapRow>;
using SupplierTable = KeyedRows<SupplierRow>;

// The rows the keyed per-line statements would give, from a held table: the scrap rows of
// line `sequence` of `parent`; the substitutes of `component` for `parent` (its rows whose
// parent is twenty asterisks or `parent`). False when the table cannot tell: it is not held
// or a row's key differs from the one asked for only in trailing blanks, where the engine's
// comparison decides.
bool ScrapRowsOf(const ScrapTable& table, const std::string& parent, const std::string& sequence,
                 std::vector<const ScrapRow*>& rows);
bool SubstitutesOf(const SubstituteTable& table, const std::string& component, const std::string& parent,
                   std::vector<const SubstituteRow*>& rows);

// Rows put in the order of their table's primary key, whichever way they were read (the
// per-line statements have no ORDER BY, and an engine returns their rows in the order its
// plan meets them): an item's supplier rows (key MH001, MH002) by supplier code, a line's
// scrap rows (key MQ001, MQ002, MQ003) by quantity from. Texts compare byte by byte, as
// under a binary collation; rows equal in the key column keep an order by their other values.
void InKeyOrder(std::vector<SupplierRow>& rows);
void InKeyOrder(std::vector<const SupplierRow*>& rows);
void InKeyOrder(std::vector<ScrapRow>& rows);

// The parent value of a substitute row that holds for every parent.
inline constexpr const char* kAnyParentItem = "********************";

}  // namespace qbrl::reports
