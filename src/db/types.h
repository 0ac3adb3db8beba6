// Basic types of the database access layer: field types, stored cell values, rows and the
// description of a result column. Shared by the data sets and the engine drivers.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbrl::db {

enum class FieldType { Unknown, String, Memo, SmallInt, Integer, LargeInt, Word, Float, Currency, Boolean, Date, Time, DateTime };

enum class CursorLocation { Client, Server };

// The SQL dialect a driver speaks. SQL Server receives statements unchanged (only the named
// parameters become "?"); SQLite and PostgreSQL get the adapted form.
enum class Dialect { SqlServer, Sqlite, Postgres };

// Storage for the texts of a data set's cells: texts are copied into large chunks, so that
// filling many rows does not allocate once per text. Reset forgets every text (keeping the
// first chunk for reuse).
class TextArena {
 public:
  TextArena() = default;
  // A moved-from arena is empty and can store texts again.
  TextArena(TextArena&& o) noexcept
      : chunks_(std::move(o.chunks_)), used_(std::exchange(o.used_, 0)), cap_(std::exchange(o.cap_, 0)),
        firstCap_(std::exchange(o.firstCap_, 0)) {
    o.chunks_.clear();
  }
  TextArena& operator=(TextArena&& o) noexcept {
    if (this != &o) {
      chunks_ = std::move(o.chunks_);
      o.chunks_.clear();
      used_ = std::exchange(o.used_, 0);
      cap_ = std::exchange(o.cap_, 0);
      firstCap_ = std::exchange(o.firstCap_, 0);
    }
    return *this;
  }
  const char* Store(const char* p, std::size_t n) {
    if (n == 0) return "";
    if (n > cap_ - used_) Grow(n);
    char* out = chunks_.back().get() + used_;
    std::memcpy(out, p, n);
    used_ += n;
    return out;
  }
  void Reset() {
    if (chunks_.size() > 1) {
      chunks_.erase(chunks_.begin() + 1, chunks_.end());
      cap_ = firstCap_;
    }
    used_ = 0;
  }

 private:
  void Grow(std::size_t n) {
    std::size_t cap = n > kChunk ? n : kChunk;
    chunks_.push_back(std::unique_ptr<char[]>(new char[cap]));
    if (chunks_.size() == 1) firstCap_ = cap;
    cap_ = cap;
    used_ = 0;
  }
  static constexpr std::size_t kChunk = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0, cap_ = 0, firstCap_ = 0;
};

// One stored value (16 bytes). Text points into the TextArena of the data set that holds the
// cell; a date is the serial of qbrl::DateValue in f.
struct Cell {
  enum class Kind : std::uint8_t { Null, Int, Float, Bool, Date, Text };
  Kind kind = Kind::Null;
  std::uint32_t len = 0;
  union {
    long long i;
    double f;
    const char* p;
  };

  Cell() : i(0) {}
  bool IsNull() const { return kind == Kind::Null; }
  void SetNull() { kind = Kind::Null; }
  void SetInt(long long v) { kind = Kind::Int; i = v; }
  void SetFloat(double v) { kind = Kind::Float; f = v; }
  void SetBool(bool v) { kind = Kind::Bool; i = v ? 1 : 0; }
  void SetDate(double serial) { kind = Kind::Date; f = serial; }
  void SetText(TextArena& arena, const char* text, std::size_t n) {
    kind = Kind::Text;
    len = static_cast<std::uint32_t>(n);
    p = arena.Store(text, n);
  }
  void SetText(TextArena& arena, std::string_view text) { SetText(arena, text.data(), text.size()); }
  std::string_view Text() const { return kind == Kind::Text ? std::string_view(p, len) : std::string_view(); }
};

using Row = std::vector<Cell>;

// A result column as the engine describes it.
struct ColumnInfo {
  std::string name;
  FieldType type = FieldType::Unknown;
  int size = 0;  // declared size of text columns (varchar(n) gives n), else 0
  bool operator==(const ColumnInfo& o) const { return name == o.name && type == o.type && size == o.size; }
};

// Rows of a data set with the arena of their texts, and spare rows kept for reuse so that
// re-running a statement does not allocate again.
class RowStore {
 public:
  TextArena& arena() { return arena_; }
  std::vector<Row>& rows() { return rows_; }
  const std::vector<Row>& rows() const { return rows_; }
  // A row of n cells appended at the end, taken from the spare rows when there are any.
  Row& AddRow(std::size_t n) {
    if (!spare_.empty()) {
      rows_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    } else {
      rows_.emplace_back();
    }
    Row& r = rows_.back();
    r.resize(n);
    return r;
  }
  // Moves every row into the spare rows (at most a few are kept).
  void Recycle() { RecycleKeeping(kMaxSpare); }
  // The same, keeping every row: for a store that is filled with about as many rows again (a
  // window of a walk, a batch of written rows), often on another thread than the one that
  // allocated its rows, where freeing them would only have them allocated again (and have two
  // threads wait for each other in the allocator).
  void RecycleAll() { RecycleKeeping(rows_.size() + spare_.size()); }
  // A spare row for a caller that fills a row before adding it (empty when there is none).
  Row SpareRow() {
    if (spare_.empty()) return Row();
    Row r = std::move(spare_.back());
    spare_.pop_back();
    return r;
  }

 private:
  void RecycleKeeping(std::size_t most) {
    for (auto& r : rows_) {
      if (spare_.size() >= most) break;
      spare_.push_back(std::move(r));
    }
    rows_.clear();
    arena_.Reset();
  }
  static constexpr std::size_t kMaxSpare = 64;
  TextArena arena_;
  std::vector<Row> rows_;
  std::vector<Row> spare_;
};

}  // namespace qbrl::db
