// Query: SQL text, parameters, statement reuse, open/execute, row changes.
#include "db/query.h"

#include <chrono>

#include <algorithm>

#include "base/text.h"
#include "platform/codepage.h"
#include "db/compiled_statement.h"
#include "db/connection.h"
#include "db/fault.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

namespace {
// A window with fewer rows is taken as the end of the walk, so a cursor has to fill its windows
// until the rows run out. A result of exactly 1024 rows is read as 512, 512 and 0.
constexpr std::size_t kWindowRows = 512;  // rows of a forward-only walk read at a time
// Windows the background reader keeps ready: enough to carry the walk over the stretches where
// the engine is slow (a large item master read page by page), at about a megabyte a window.
constexpr std::size_t kAheadWindows = 10;
}  // namespace

// ---- SqlText -----------------------------------------------------------------------------

void SqlText::Changed() {
  // Each editing method ends here, after the lines are changed. The new version makes SourceText
  // test again for the Exec form, and SqlChanged closes the query and drops what was derived from
  // the old text.
  ++version_;
  textValid_ = false;
  owner_.SqlChanged();
}

void SqlText::Clear() {
  lines_.clear();
  Changed();
}

void SqlText::Add(const std::string& line) {
  lines_.push_back(line);
  Changed();
}

void SqlText::Insert(int index, const std::string& line) {
  // An index equal to Count() is allowed here and appends the line; Delete and Set refuse it.
  if (index < 0 || index > Count()) Raise("List index out of bounds (" + std::to_string(index) + ")");
  lines_.insert(lines_.begin() + index, line);
  Changed();
}

void SqlText::Delete(int index) {
  if (index < 0 || index >= Count()) Raise("List index out of bounds (" + std::to_string(index) + ")");
  lines_.erase(lines_.begin() + index);
  Changed();
}

void SqlText::Set(int index, const std::string& line) {
  if (index < 0 || index >= Count()) Raise("List index out of bounds (" + std::to_string(index) + ")");
  lines_[static_cast<std::size_t>(index)] = line;
  Changed();
}

// "a\r\nb\n" gives the two lines a and b: a line end at the very end opens no further line, while
// an empty line in the middle is kept. An empty text gives no lines.
void SqlText::SetText(const std::string& text) {
  lines_.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::size_t len = end - start;
    // The length test keeps an empty line from looking at the character before its own start.
    if (len > 0 && text[end - 1] == '\r') --len;
    lines_.push_back(text.substr(start, len));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  Changed();
}

const std::string& SqlText::operator[](int index) const {
  if (index < 0 || index >= Count()) Raise("List index out of bounds (" + std::to_string(index) + ")");
  return lines_[static_cast<std::size_t>(index)];
}

const std::string& SqlText::Text() const {
  // The joined text is built on the first call after a change and then reused. The reference leads
  // to this buffer, so its content changes with the next edit and call.
  if (!textValid_) {
    text_.clear();
    for (const std::string& l : lines_) {
      text_ += l;
      text_ += '\n';
    }
    textValid_ = true;
  }
  return text_;
}

// ---- Query -------------------------------------------------------------------------------

namespace {

// True for the text "Exec (:SQL)": the statement to run is the text bound to SQL.
bool IsExecForm(const std::string& text) {
  // Only significant tokens are counted, and exactly four must remain; one more of them after the
  // closing parenthesis makes the text an ordinary statement.
  std::vector<sql::Token> t;
  for (sql::Token& tok : sql::Tokenize(text))
    if (tok.Significant()) t.push_back(std::move(tok));
  return t.size() == 4 && (t[0].IsWord("EXEC") || t[0].IsWord("EXECUTE")) && t[1].Is("(") &&
         t[2].kind == sql::TokenKind::Param && base::SameText(t[2].ParamName(), "SQL") && t[3].Is(")");
}

}  // namespace

// The bare throw passes the exception on with its own type. Calls should not be nested, or one
// failure would be noted at each level; ApplyUpdates therefore runs its check and its write in
// separate calls. The connection is tested because the failure may be that there is none.
template <typename F>
auto Query::Noting(F&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const std::exception& e) {
    if (conn_) conn_->NoteFailure(e.what());
    throw;
  }
}

Query::Query(Connection* connection, const std::string& name) : DataSet(name), sql_(*this) {
  SetConnection(connection);
}

Query::~Query() {
  // The background reader works with this object and its cursor, so it is stopped before anything
  // is released. Detaching comes last because the steps before it still use the connection.
  DropPrefetch();
  if (conn_) conn_->Quiesce();  // the cursor and statement may be closed on the engine
  rows_.reset();
  compiled_.reset();
  if (conn_) conn_->Detach(this);
}

void Query::SetConnection(Connection* connection) {
  if (connection == conn_) return;
  // Close and ReleaseStatement must run while conn_ is still the old connection, since they bring
  // its background work to rest before the cursor and statement go.
  Close();
  ReleaseStatement();
  if (conn_) conn_->Detach(this);
  conn_ = connection;
  if (conn_) conn_->Attach(this);
}

Connection& Query::Conn() {
  if (!conn_) Raise("Missing connection" + (Name().empty() ? "" : " (" + Name() + ")"));
  return *conn_;
}

void Query::SqlChanged() {
  Close();
  paramsValid_ = false;
  prepared_ = false;
  // A statement the connection keeps is held on: when the text comes back the same (a
  // report rebuilds it for every row) it is executed again without being looked up.
  if (compiled_ && !compiled_->kept) {
    if (conn_) conn_->Quiesce();
    compiled_.reset();
  }
  // Bound arguments are recognized by the address of their statement, and a later statement could
  // be created at the same address. Clearing the mark forces BindArgs to collect them again.
  argsFor_ = nullptr;
}

const Query::TextFacts& Query::FactsOf(const std::string& text) {
  constexpr std::size_t kKeptTexts = 4;
  for (std::size_t i = 0; i < facts_.size(); ++i) {
    if (facts_[i].text != text) continue;
    // Moves the hit to the front and keeps the order of the others: a hit on C in A, B, C, D gives
    // C, A, B, D. The reference returned holds until the next call, which may reorder or replace
    // the entries.
    if (i > 0) std::rotate(facts_.begin(), facts_.begin() + static_cast<long>(i), facts_.begin() + static_cast<long>(i) + 1);
    return facts_.front();
  }
  TextFacts f;
  f.text = text;
  f.params = sql::ParamNames(text);
  f.execForm = IsExecForm(text);
  if (facts_.size() >= kKeptTexts) facts_.pop_back();
  facts_.insert(facts_.begin(), std::move(f));
  return facts_.front();
}

void Query::ParseParams() {
  const std::vector<std::string>& names = FactsOf(sql_.Text()).params;
  // The same names as before, in the same order: the parameters stay as they are.
  bool same = names.size() == params_.size();
  // Names are compared in their exact spelling here, so a mere change of case builds new
  // parameters; the search with SameText below then carries the values over.
  for (std::size_t i = 0; same && i < names.size(); ++i) same = params_[i]->Name() == names[i];
  if (same) {
    paramsValid_ = true;
    argsFor_ = nullptr;
    return;
  }
  // A parameter that keeps its name across a change of the text keeps its value, so a value
  // set before the text is completed (table markers resolved, lines added) stays set.
  std::vector<std::unique_ptr<Param>> previous = std::move(params_);
  params_.clear();
  for (const std::string& name : names) {
    auto param = std::make_unique<Param>(name);
    for (auto& old : previous) {
      if (old && base::SameText(old->Name(), name)) {
        param->SetValue(old->Value());
        param->SetSize(old->Size());
        break;
      }
    }
    params_.push_back(std::move(param));
  }
  paramsValid_ = true;
  argsFor_ = nullptr;
}

int Query::ParamCount() {
  if (!paramsValid_) ParseParams();
  return static_cast<int>(params_.size());
}

Param& Query::Params(int index) {
  // ParamCount also parses the parameters when the text has changed, so the index is checked
  // against the current list.
  if (index < 0 || index >= ParamCount()) Raise("Parameter index out of range: " + std::to_string(index));
  return *params_[static_cast<std::size_t>(index)];
}

Param* Query::FindParam(const std::string& name) {
  if (!paramsValid_) ParseParams();
  for (auto& p : params_)
    if (base::SameText(p->Name(), name)) return p.get();
  return nullptr;
}

Param& Query::ParamByName(const std::string& name) {
  Param* p = FindParam(name);
  if (!p) Raise("Parameter '" + name + "' not found");
  return *p;
}

const std::string& Query::SourceText() {
  // execVersion_ starts at the highest value while the text starts at version 0, so the first call
  // makes the test.
  if (execVersion_ != sql_.Version()) {
    execForm_ = FactsOf(sql_.Text()).execForm;
    execVersion_ = sql_.Version();
  }
  if (!execForm_) return sql_.Text();
  Param* p = FindParam("SQL");
  if (!p || p->IsNull()) Raise("Parameter 'SQL' has no value");
  // Read anew at each call, because setting the SQL parameter does not change the version of the
  // text. Compiled notices a new statement by comparing the source.
  execText_ = p->Value().AsText();
  return execText_;
}

CompiledStatement& Query::Compiled(bool needStatement) {
  const std::string& source = SourceText();
  // A statement compiled for ExecSQL may lack a prepared form; Open and Prepare need one and have
  // it compiled again. A text of several statements is exempt, since it would otherwise be
  // recompiled at each such call.
  if (!compiled_ || compiled_->source != source || (needStatement && !compiled_->stmt && !compiled_->multi)) {
    argsFor_ = nullptr;
    compiled_ = Conn().Compile(source, needStatement);
  }
  return *compiled_;
}

void Query::BindArgs(CompiledStatement& c) {
  if (argsFor_ == &c) return;
  args_.clear();
  for (const std::string& name : c.adapted.paramNames) {
    // In the Exec form the SQL parameter is used up as the statement text, so a parameter named
    // inside that text has no value to take and raises.
    Param* p = execForm_ ? nullptr : FindParam(name);
    if (!p) Raise("Parameter '" + name + "' not found");
    // The pointers lead to the values inside the Param objects. A value set later is seen by the
    // next execution without binding again, as long as the parameters are not rebuilt.
    args_.push_back(&p->Value());
  }
  argsFor_ = &c;
}

void Query::Prepare() {
  Noting([&] {
    if (!paramsValid_) ParseParams();
    FaultCheck(FaultPoint::Statement, sql_.Text());
    Compiled(true);
  });
  prepared_ = true;
}

void Query::Unprepare() {
  // Needs the source text held by compiled_, so it comes before the reset. ReleaseStatement, by
  // contrast, lets go of the statement without asking the connection to forget it.
  if (compiled_ && conn_) conn_->Forget(compiled_->source);
  if (conn_) conn_->Quiesce();
  compiled_.reset();
  argsFor_ = nullptr;
  prepared_ = false;
}

void Query::ReleaseStatement() {
  DropPrefetch();
  if (conn_) conn_->Quiesce();
  rows_.reset();
  compiled_.reset();
  argsFor_ = nullptr;
  prepared_ = false;
  writeReady_ = false;
}

void Query::Open() {
  if (Active()) return;
  Noting([&] { OpenRows(); });
}

void Query::OpenRows() {
  Conn().GetDriver();
  if (!paramsValid_) ParseParams();
  CompiledStatement& c = Compiled(true);
  // Checked before c.stmt is used, as Compiled accepts such a text without a prepared statement.
  if (c.multi) Raise("A text of several statements cannot be opened");
  BindArgs(c);
  ClearRows();
  sink_.rows = &store_;
  sink_.hasResult = false;
  // Where the engine offers no cursor, the call returns false with the sink as set up here, and
  // the rows are read whole below.
  if (forwardOnly_ && OpenStreamed(c)) return;
  try {
    FaultCheck(FaultPoint::Statement, c.source);
    c.stmt->Execute(args_, &sink_);
    if (!sink_.hasResult) Raise("CommandText does not return a result set");
    if (FaultsInstalled())
      for (std::size_t r = 0; r < store_.rows().size(); ++r) FaultCheck(FaultPoint::Fetch, c.source);
  } catch (...) {
    // Rows that arrived before the failure are dropped, so the query stays closed and empty.
    ClearRows();
    throw;
  }
  // The table and key columns for writing were worked out for the previous result; CheckModifiable
  // has to find them again for the new columns.
  writeReady_ = false;
  SetColumns(sink_.columns);
  Activate();
}

// Opens the forward-only walk and reads its first window; false where the engine has no
// cursor for it.
bool Query::OpenStreamed(CompiledStatement& c) {
  Driver& d = Conn().GetDriver();
  FaultCheck(FaultPoint::Statement, c.source);
  JoinCounter();
  rowsCount_ = -1;
  counted_.store(-1);
  // The count starts with the walk: both share the engine's work before the first row.
  if (countOnOpen_) StartCount(d.CountTask(c.adapted.text, c.adapted.paramNames.size(), args_));
  std::unique_ptr<RowCursor> rows = d.OpenCursor(c.adapted.text, c.adapted.paramNames.size(), args_);
  if (!rows) {
    JoinCounter();
    counted_.store(-1);
    return false;
  }
  rows_ = std::move(rows);
  rowsSource_ = c.source;
  std::size_t first = 0;
  allRead_ = false;
  try {
    sink_.columns.clear();
    first = ReadWindow(store_);
  } catch (...) {
    rows_.reset();
    ClearRows();
    throw;
  }
  writeReady_ = false;
  SetColumns(sink_.columns);
  SetStreamed(true);
  Activate();
  if (first == kWindowRows) StartPrefetch();
  else allRead_ = true;
  return true;
}

std::size_t Query::ReadWindow(RowStore& into) {
  if (!rows_) return 0;
  Conn().Settle();
  sink_.rows = &into;
  const std::size_t n = rows_->Fetch(sink_, kWindowRows);
  // The sink goes back to the query's own store, since into may be a store that belongs to the
  // caller.
  sink_.rows = &store_;
  CheckFetchFaults(n);
  return n;
}

void Query::CheckFetchFaults(std::size_t rows) {
  if (FaultsInstalled())
    for (std::size_t r = 0; r < rows; ++r) FaultCheck(FaultPoint::Fetch, rowsSource_);
}

std::size_t Query::ReadAhead(RowStore& into) {
  return Noting([&] {
    const bool readHere = !prefetching_;
    const std::size_t n = readHere ? ReadWindow(into) : TakePrefetch(into);
    if (n == kWindowRows) StartPrefetch();  // a short window is the end of the walk
    else if (readHere) allRead_ = true;
    return n;
  });
}

void Query::StartPrefetch() {
  if (!rows_ || !conn_) return;
  {
    std::lock_guard<std::mutex> lock(readAhead_.m);
    if (readAhead_.reading || readAhead_.ended || readAhead_.ready.size() >= kAheadWindows) return;
    // Set under the lock and before the job is handed over, so that a second call finds a reader
    // at work and does not start another on the same cursor.
    readAhead_.reading = true;
    if (readAhead_.sink.columns.empty()) readAhead_.sink.columns = sink_.columns;  // once per walk
  }
  prefetching_ = true;
  // The job works with the bare cursor, so rows_ may be reset only once the connection is quiet.
  RowCursor* cursor = rows_.get();
  const Connection* conn = conn_;
  conn_->RunInBackground([this, cursor, conn] { ReadWindowsAhead(*cursor, *conn); });
}

// The background reader: windows one after the other until enough are ready, the walk ends
// or fails, or another use of the connection asks it to stop.
void Query::ReadWindowsAhead(RowCursor& cursor, const Connection& conn) {
  ResultSink& sink = readAhead_.sink;  // only the running reader uses it
  for (;;) {
    AheadWindow w;
    {
      std::lock_guard<std::mutex> lock(readAhead_.m);
      // Asked only between windows, so a stop waits for the window being read. The ended mark
      // stays false in this case, which lets StartPrefetch resume the walk later.
      if (conn.StopAsked() || readAhead_.ready.size() >= kAheadWindows) {
        readAhead_.reading = false;
        readAhead_.changed.notify_all();
        return;
      }
      if (!readAhead_.spare.empty()) {
        w.rows = std::move(readAhead_.spare.back());
        readAhead_.spare.pop_back();
      }
    }
    w.rows.RecycleAll();
    sink.rows = &w.rows;
    try {
      // The lock is not held during the read, so the caller can take finished windows meanwhile.
      // With a single reader the windows enter the queue in walk order.
      w.count = cursor.Fetch(sink, kWindowRows);
    } catch (...) {
      // The exception is kept with its window and thrown when the caller reaches it, after the
      // windows read before it have been delivered. Rows of the failed read are discarded.
      w.failure = std::current_exception();
      w.rows.RecycleAll();
    }
    const bool last = w.failure || w.count < kWindowRows;
    std::lock_guard<std::mutex> lock(readAhead_.m);
    // The window and the end marks change under one lock, so a waiting caller never sees the last
    // window missing while the reader counts as stopped.
    readAhead_.ready.push_back(std::move(w));
    if (last) {
      readAhead_.ended = true;
      readAhead_.reading = false;
    }
    readAhead_.changed.notify_all();
    if (last) return;
  }
}

// The next window read in the background, as ReadWindow would have read it now: its failure
// and the fault hook's checks come here, at the point the walk asks for the rows. Where the
// reader stopped for another use of the connection before it, the window is read now.
std::size_t Query::TakePrefetch(RowStore& into) {
  AheadWindow w;
  {
    std::unique_lock<std::mutex> lock(readAhead_.m);
    // Waits for a window or for the reader to stop. Testing only for a window would wait forever
    // after a stop that left the queue empty.
    readAhead_.changed.wait(lock, [this] { return !readAhead_.ready.empty() || !readAhead_.reading; });
    if (readAhead_.ready.empty()) {
      prefetching_ = false;
      lock.unlock();
      // The cursor stands right after the last window read, so reading directly continues the walk
      // without a gap or repeat. If this window is full, ReadAhead starts the reader again.
      return ReadWindow(into);
    }
    w = std::move(readAhead_.ready.front());
    readAhead_.ready.pop_front();
    prefetching_ = readAhead_.reading || !readAhead_.ready.empty();
  }
  if (w.failure) {
    Conn().Settle();
    std::rethrow_exception(w.failure);
  }
  // The caller gets the filled store, and its old one goes to the spare list for a later window.
  std::swap(into, w.rows);
  {
    std::lock_guard<std::mutex> lock(readAhead_.m);
    if (readAhead_.spare.size() <= kAheadWindows) readAhead_.spare.push_back(std::move(w.rows));
  }
  CheckFetchFaults(w.count);
  return w.count;
}

void Query::DropPrefetch() noexcept {
  JoinCounter();
  if (prefetching_ && conn_) conn_->Quiesce();  // the reader stops after its current window
  std::lock_guard<std::mutex> lock(readAhead_.m);
  prefetching_ = false;
  readAhead_.ready.clear();
  readAhead_.sink.columns.clear();
  readAhead_.reading = false;
  readAhead_.ended = false;
}

int Query::StreamedCount() const {
  JoinCounter();
  if (rowsCount_ < 0 && counted_.load() >= 0) rowsCount_ = counted_.load();
  if (rowsCount_ < 0 && rows_) {
    if (conn_) conn_->Quiesce();  // the cursor may be reading ahead
    rowsCount_ = rows_->Count();
  }
  return static_cast<int>(rowsCount_);
}

void Query::StartCount(std::function<long long()> task) {
  if (!task) return;
  counter_ = std::thread([this, task = std::move(task)] {
    try {
      counted_.store(task());
    } catch (...) {
      counted_.store(-2);
    }
  });
}

long long Query::RowsIfAllRead() {
  std::lock_guard<std::mutex> lock(readAhead_.m);
  if (!allRead_ && !readAhead_.ended) return -1;
  long long n = WindowStart() + static_cast<long long>(store_.rows().size());
  for (const AheadWindow& w : readAhead_.ready) {
    if (w.failure) return -1;
    n += static_cast<long long>(w.count);
  }
  return n;
}

int Query::KnownRecordCount(int waitMs) {
  if (!Streamed() || rowsCount_ >= 0) return RecordCount();
  // A walk that holds all its rows already counts them itself.
  if (counted_.load() == -1 && counter_.joinable())
    if (const long long n = RowsIfAllRead(); n >= 0) {
      rowsCount_ = n;
      return static_cast<int>(n);
    }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (counted_.load() == -1 && counter_.joinable()) {
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return RecordCount();
}

void Query::JoinCounter() const noexcept {
  if (counter_.joinable()) counter_.join();
}

void Query::Close() {
  DropPrefetch();
  // DropPrefetch brings the connection to rest only when windows were being read ahead; an open
  // cursor needs this also after a walk without them.
  if (rows_ && conn_) conn_->Quiesce();
  rows_.reset();
  SetStreamed(false);
  DataSet::Close();
}

long long Query::ExecSQL() {
  return Noting([&] { return Execute(); });
}

long long Query::Execute() {
  Driver& d = Conn().GetDriver();
  if (!paramsValid_) ParseParams();
  CompiledStatement& c = Compiled(false);
  FaultCheck(FaultPoint::Statement, c.source);
  if (c.multi) {
    if (!c.adapted.paramNames.empty()) Raise("Parameters cannot be used in a text of several statements");
    long long total = 0;
    // The parts run in order, and an exception ends the loop; the parts already run are not undone
    // here. Each part is adapted by itself because it may name other databases.
    for (const std::string& part : sql::SplitStatements(c.source)) {
      AdaptedSql a = AdaptStatement(part, Conn().Options());
      d.UseDatabases(a.databases, a.firstWord == "CREATE");
      // A negative count is taken as 0 so that it does not reduce the sum: 3, -1 and 2 give 5.
      total += std::max(0LL, d.ExecuteDirect(a.text));
    }
    return total;
  }
  // Without a prepared form the adapted text goes to the engine as it is, and no arguments are
  // bound.
  if (!c.stmt) return d.ExecuteDirect(c.adapted.text);
  BindArgs(c);
  return c.stmt->Execute(args_, nullptr);
}

// ---- row changes -------------------------------------------------------------------------

void Query::CheckModifiable() {
  if (Streamed()) Raise("Cannot modify a read-only dataset: the rows of a forward-only query cannot be changed" +
                        (Name().empty() ? std::string() : " (" + Name() + ")"));
  // The check is made once per result; opening again or releasing the statement clears the mark.
  if (writeReady_) return;
  std::string table = compiled_ && !execForm_ ? SingleTableOf(compiled_->adapted.text) : std::string();
  if (table.empty())
    Raise("Cannot modify a read-only dataset: rows can be changed only on the result of a single-table select" +
          (Name().empty() ? std::string() : " (" + Name() + ")"));
  write_ = TableWrite{};
  write_.table = table;
  for (const ColumnInfo& c : columns_) write_.columns.push_back(c.name);
  // The key is used whole or not at all: with a key of two columns of which the result shows one,
  // keyColumns ends up empty. It is also empty for a table that reports no primary key.
  for (const std::string& key : Conn().GetDriver().PrimaryKey(table)) {
    int found = -1;
    for (std::size_t c = 0; c < columns_.size(); ++c)
      if (base::SameText(columns_[c].name, key)) found = static_cast<int>(c);
    if (found < 0) {  // the key is not in the result: rows are found by all their values
      write_.keyColumns.clear();
      break;
    }
    write_.keyColumns.push_back(found);
  }
  writeReady_ = true;
}

// The changes hold pointers to rows, not copies, so the rows must stay in place until ApplyChanges
// returns.
void Query::WriteChanges(const std::vector<RowChange>& changes) {
  Noting([&] {
    FaultCheck(FaultPoint::Apply, write_.table);
    Conn().GetDriver().ApplyChanges(write_, changes);
  });
}

void Query::WriteInsert(const Row& row) { WriteChanges({RowChange{RowChange::Kind::Insert, &row, nullptr}}); }

void Query::WriteUpdate(const Row& values, const Row& original) {
  WriteChanges({RowChange{RowChange::Kind::Update, &values, &original}});
}

void Query::WriteDelete(const Row& original) {
  WriteChanges({RowChange{RowChange::Kind::Delete, nullptr, &original}});
}

void Query::ApplyUpdates() {
  if (!Active() || !HasPendingChanges()) return;
  Noting([&] { CheckModifiable(); });
  std::vector<RowChange> changes;
  changes.reserve(store_.rows().size() + deleted_.size());
  // Deletes go first, so that a new or changed row can take over the key of a deleted one. Updates
  // and inserts follow in row order.
  for (const Row& d : deleted_) changes.push_back(RowChange{RowChange::Kind::Delete, nullptr, &d});
  for (std::size_t r = 0; r < meta_.size(); ++r) {
    if (meta_[r].status == RowStatus::Modified)
      changes.push_back(RowChange{RowChange::Kind::Update, &store_.rows()[r], meta_[r].original.get()});
    else if (meta_[r].status == RowStatus::Inserted)
      changes.push_back(RowChange{RowChange::Kind::Insert, &store_.rows()[r], nullptr});
  }
  WriteChanges(changes);
  // Reached only when the write succeeded; after a failure the changes are still pending and can
  // be applied again or cancelled.
  MarkChangesApplied();
}

bool Query::ApplyAppendsAndRelease() {
  if (!Active() || State() != DataSetState::Browse || !HasPendingChanges() || !deleted_.empty()) return false;
  for (const RowMeta& m : meta_)
    if (m.status != RowStatus::Inserted) return false;
  // The engine writes these rows while the caller goes on (inside the connection's
  // transaction, or in one of their own): the rows move to the writing thread with the texts
  // they point to. A failure fails the connection's next statement.
  Noting([&] {
    CheckModifiable();
    FaultCheck(FaultPoint::Apply, write_.table);
    store_ = Conn().AppendInBackground(write_, std::move(store_));
  });
  ClearRows();
  Activate();
  return true;
}

void Query::CancelUpdates() {
  if (!Active() || !HasPendingChanges()) return;
  // Ends an edit in progress first, so that it is not mixed with the rows restored below.
  Cancel();
  std::vector<Row> kept;
  for (std::size_t r = 0; r < meta_.size(); ++r) {
    if (meta_[r].status == RowStatus::Inserted) continue;
    kept.push_back(meta_[r].original ? std::move(*meta_[r].original) : std::move(store_.rows()[r]));
  }
  // Deleted rows return at the end, not at their former position: with A modified, B inserted and
  // C deleted, the result is the original A followed by C.
  for (Row& d : deleted_) kept.push_back(std::move(d));
  // Only the list of rows is replaced. The store stays, and with it the texts the kept cells point
  // to.
  store_.rows() = std::move(kept);
  meta_.clear();
  MarkChangesApplied();
  Activate();
}

void SetParamText(Param& param, const std::string& text) {
  param.SetText(text);
  // Param::SetText leaves the size untouched, so it is set again with each text. The length is
  // asked of the code page because a letter outside ASCII may take a different number of bytes
  // there.
  param.SetSize(text.empty() ? 1 : static_cast<int>(platform::CodePageByteLength(text)));
}

void SetParamText(Query& query, const std::string& name, const std::string& text) {
  SetParamText(query.ParamByName(name), text);
}

}  // namespace qbrl::db
