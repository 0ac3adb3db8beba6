// Query (TQzADOQuery): an SQL text as lines, named parameters, prepared statements kept
// while the text stays the same, row-returning Open and ExecSQL, row changes written at once
// or cached and applied in one batch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/dataset.h"
#include "db/driver.h"

namespace qbrl::db {

class Connection;
class Query;
struct CompiledStatement;

// The SQL text of a query as a list of lines. Text() is every line followed by a line end,
// as the component's text reads; SetText splits at line ends. Any change closes the query
// and makes it re-read its parameters.
class SqlText {
 public:
  void Clear();
  void Add(const std::string& line);
  void Insert(int index, const std::string& line);
  void Delete(int index);
  void Set(int index, const std::string& line);
  void SetText(const std::string& text);
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const;
  const std::string& Text() const;
  unsigned long Version() const { return version_; }

 private:
  friend class Query;
  explicit SqlText(Query& owner) : owner_(owner) {}
  void Changed();
  Query& owner_;
  std::vector<std::string> lines_;
  mutable std::string text_;
  mutable bool textValid_ = true;
  unsigned long version_ = 0;
};

class Param {
 public:
  explicit Param(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void SetText(const std::string& text) { value_ = Variant(text); }
  void SetInteger(long long value) { value_ = Variant(value); }
  void SetValue(const Variant& value) { value_ = value; }
  const Variant& Value() const { return value_; }
  std::string AsString() const { return value_.AsText(); }
  bool IsNull() const { return value_.IsEmptyOrNull(); }
  void Clear() { value_ = Variant::Null(); }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }

 private:
  std::string name_;
  Variant value_ = Variant::Null();
  int size_ = 0;
};

class Query : public DataSet {
 public:
  explicit Query(Connection* connection = nullptr, const std::string& name = "");
  ~Query() override;

  void SetConnection(Connection* connection);
  Connection* GetConnection() const { return conn_; }

  SqlText& SQL() { return sql_; }
  const SqlText& SQL() const { return sql_; }

  // Parameters declared in the text (":NAME"), each name once, without regard to case.
  int ParamCount();
  Param& Params(int index);
  Param& ParamByName(const std::string& name);  // throws DbEngineError for an unknown name
  Param* FindParam(const std::string& name);

  void Prepare();
  void Unprepare();
  bool Prepared() const { return prepared_; }

  void Open() override;  // runs a row-returning statement; nothing when already open
  void Close() override;
  long long ExecSQL();   // runs a statement without rows; returns the rows affected

  // Cached updates: row changes stay in memory until ApplyUpdates writes them in one batch.
  void SetCachedUpdates(bool on) { cached_ = on; }
  bool CachedUpdates() const { return cached_; }
  void ApplyUpdates();
  // When appended rows are all that is pending: writes them, in a thread of the connection's
  // own while the caller goes on (Connection::AppendInBackground), and lets them go from
  // memory, so that the data set is empty and goes on taking appends. Inside the caller's
  // transaction they are only written, never committed; outside one they are written in a
  // transaction of their own. False (and nothing done) when other changes are pending or
  // there is nothing to write.
  bool ApplyAppendsAndRelease();
  void CancelUpdates();
  bool UpdatesPending() const { return HasPendingChanges(); }

  // From the next Open on, a forward-only walk's rows are counted beside the walk, on a
  // session of their own, where the engine can (see Driver::CountTask), starting with the walk
  // (both share the engine's work before the first row); the walk goes on meanwhile.
  // KnownRecordCount gives the count once there is one; RecordCount waits for it.
  void SetCountOnOpen(bool on) { countOnOpen_ = on; }
  // The count when there is one, waiting for it up to `waitMs`; -1 when it is still not there.
  int KnownRecordCount(int waitMs = 0);

  // Forward-only: the next Open reads the rows as the walk asks for them, a window at a time,
  // where the engine can (see DataSet); otherwise the rows are read whole as usual. Rows of
  // a forward-only query cannot be changed.
  void SetForwardOnly(bool on) { forwardOnly_ = on; }
  bool ForwardOnly() const { return forwardOnly_; }

  void SetCursorLocation(CursorLocation location) { cursor_ = location; }
  CursorLocation GetCursorLocation() const { return cursor_; }

  // Used by the connection.
  void ReleaseStatement();

 protected:
  bool TracksChanges() const override { return cached_; }
  void CheckModifiable() override;
  void WriteInsert(const Row& row) override;
  void WriteUpdate(const Row& values, const Row& original) override;
  void WriteDelete(const Row& original) override;
  std::size_t ReadAhead(RowStore& into) override;
  int StreamedCount() const override;

 private:
  friend class SqlText;
  // Runs an operation of the engine; a failure is noted on the connection and passed on.
  template <typename F>
  auto Noting(F&& operation) -> decltype(operation());
  void OpenRows();
  bool OpenStreamed(CompiledStatement& c);
  std::size_t ReadWindow(RowStore& into);
  void CheckFetchFaults(std::size_t rows);
  // The next windows of the walk, read by the engine in the background while the caller
  // works on the current one, a few ahead so that a slow window of either side evens out;
  // ReadAhead takes them in order. DropPrefetch stops the reader and forgets them.
  void StartPrefetch();
  std::size_t TakePrefetch(RowStore& into);
  void DropPrefetch() noexcept;
  long long Execute();
  void WriteChanges(const std::vector<RowChange>& changes);
  void SqlChanged();
  void ParseParams();
  // What the tokenizer says of a text of this query: its parameter names and whether it is
  // the "Exec (:SQL)" form. The last few texts are remembered, since a report rebuilds the
  // same statement texts for every row.
  struct TextFacts {
    std::string text;
    std::vector<std::string> params;
    bool execForm = false;
  };
  const TextFacts& FactsOf(const std::string& text);
  const std::string& SourceText();  // the text to run ("Exec (:SQL)" resolved)
  // The statement of SourceText; needStatement: prepared even when it changes the schema.
  CompiledStatement& Compiled(bool needStatement);
  void BindArgs(CompiledStatement& c);
  Connection& Conn();

  Connection* conn_ = nullptr;
  SqlText sql_;
  std::vector<std::unique_ptr<Param>> params_;
  std::vector<TextFacts> facts_;  // most recent first
  bool paramsValid_ = true;
  bool prepared_ = false;
  bool cached_ = false;
  CursorLocation cursor_ = CursorLocation::Client;
  std::shared_ptr<CompiledStatement> compiled_;
  unsigned long execVersion_ = ~0ul;  // SQL version of the "Exec (:SQL)" test below
  bool execForm_ = false;
  std::string execText_;
  std::vector<const Variant*> args_;
  const CompiledStatement* argsFor_ = nullptr;
  ResultSink sink_;
  TableWrite write_;
  bool writeReady_ = false;
  bool forwardOnly_ = false;
  std::unique_ptr<RowCursor> rows_;  // the open forward-only walk
  std::string rowsSource_;           // its statement text, for the fault hook
  mutable long long rowsCount_ = -1;
  // The count beside the walk: its thread, and its result (-1 not yet, -2 it failed).
  bool countOnOpen_ = false;
  mutable std::thread counter_;
  std::atomic<long long> counted_{-1};
  void JoinCounter() const noexcept;
  void StartCount(std::function<long long()> task);
  // The rows of the whole result where the walk has read them all (its last window is in
  // hand or read ahead); -1 while it has not.
  long long RowsIfAllRead();
  bool allRead_ = false;  // the walk read a short window itself: there are no more rows
  // The windows the background reader has read ahead, in walk order, for the caller to take.
  struct AheadWindow {
    RowStore rows;
    std::size_t count = 0;
    std::exception_ptr failure;  // the read failed; no rows
  };
  struct ReadAheadState {
    std::mutex m;
    std::condition_variable changed;
    std::deque<AheadWindow> ready;
    std::vector<RowStore> spare;  // stores taken back, for the next windows
    ResultSink sink;              // the reader's, with the columns the first window described
    bool reading = false;             // the reader runs
    bool ended = false;               // it read the last (short) window or failed
  };
  void ReadWindowsAhead(RowCursor& cursor, const Connection& conn);
  ReadAheadState readAhead_;
  bool prefetching_ = false;  // windows are ready or being read
};

// The parameter's value := the text; its size := the text's length in bytes of the module's
// code page, or 1 for an empty text.
void SetParamText(Query& query, const std::string& name, const std::string& text);
void SetParamText(Param& param, const std::string& text);

}  // namespace qbrl::db
