// Connection: driver selection, connect/disconnect, kept statements.
#include "db/connection.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/text.h"
#include "db/conn_string.h"
#include "db/fault.h"
#include "db/odbc/odbc_driver.h"
#include "db/query.h"
#include "db/statement/sql_tokenizer.h"
#include "db/compiled_statement.h"
#include "db/driver.h"
#include "db/pg/pg_driver.h"
#include "db/sqlite/sqlite_driver.h"

namespace qbrl::db {

namespace {

// A soft limit: statements that a query still holds are not dropped, so the map can grow beyond
// it.
constexpr std::size_t kMaxKeptStatements = 64;

[[maybe_unused]] const char kNoOdbc[] =
    "Cannot connect: the data source is a SQL Server name or an ODBC data source name, which needs the ODBC "
    "driver (unixODBC with FreeTDS tdsodbc for SQL Server, or the data source's own ODBC driver); the ODBC "
    "driver is not available in this build. Use a data source of the form sqlite:FOLDER, sqlite:FILE or "
    "postgresql:CONNINFO";

// Statements that change the schema are run once and not kept.
bool IsSchemaChange(const std::string& word) {
  // The comparison is exact, so the word must arrive in upper case.
  return word == "CREATE" || word == "DROP" || word == "ALTER" || word == "ATTACH" || word == "DETACH" ||
         word == "VACUUM" || word == "TRUNCATE";
}

// The password item of a libpq connection text, so that it is scrubbed wherever it appears.
std::string ConninfoPassword(const std::string& conninfo) {
  // The lower-cased copy serves only to find the key; the value is cut from the original text so
  // that its letter case is kept.
  std::string lower = base::LowerCase(conninfo);
  std::size_t p = lower.find("password");
  if (p == std::string::npos) return {};
  p = conninfo.find('=', p);
  if (p == std::string::npos) return {};
  ++p;
  while (p < conninfo.size() && conninfo[p] == ' ') ++p;
  // A space ends the value in the keyword form and "&" ends it in the query part of a URI. From
  // "host=h password='abc' port=1" this takes 'abc', and the next step strips the quotes.
  std::size_t e = conninfo.find_first_of(" &", p);
  std::string v = conninfo.substr(p, e == std::string::npos ? std::string::npos : e - p);
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

namespace {

// The factory of the driver of an engine.
DriverFactory FactoryFor(ConnectionSettings::Kind kind) {
  switch (kind) {
    case ConnectionSettings::Kind::SqliteFolder:
    case ConnectionSettings::Kind::SqliteFile: return OpenSqliteDriver;
    case ConnectionSettings::Kind::Postgres: return OpenPostgresDriver;
    case ConnectionSettings::Kind::Odbc:
#ifdef QBRL07_HAVE_ODBC
      return OpenOdbcDriver;
#else
      Raise(kNoOdbc);
#endif
    case ConnectionSettings::Kind::None: break;
  }
  // Reached for Kind::None. Raising here means that a caller gets either a usable factory or an
  // exception, never a null one.
  Raise("Cannot connect: the connection string names no data source");
}

}  // namespace

std::unique_ptr<Driver> OpenDriver(const ConnectionSettings& s, const Scrubber& scrubber) {
  return FactoryFor(s.kind)(s, scrubber);
}

Connection::Connection(std::string name)
    : name_(std::move(name)), settings_(std::make_unique<ConnectionSettings>()) {}

Connection::~Connection() {
  // The background thread uses the driver and members of this object, so it has to end before
  // anything is torn down.
  Quiesce();
  try {
    Disconnect();
  } catch (...) {
  }
  // The loop walks a copy, because a query that detaches itself erases its entry from queries_ and
  // would invalidate the iteration.
  std::vector<Query*> bound = queries_;
  for (Query* q : bound) q->SetConnection(nullptr);
}

void Connection::Connect() {
  if (driver_) return;
  *settings_ = ParseConnectionString(connectionString_);
  settings_->createMissing = createMissing_;
  scrubber_.Clear();
  scrubber_.AddSecret(connectionString_);
  scrubber_.AddSecret(settings_->password);
  // An ODBC data source or server name and an embedded database's file or folder are no
  // secrets (they name the target in messages: the file that cannot be written); a libpq
  // connection text may hold one. Password items are masked wherever they appear.
  if (settings_->kind == ConnectionSettings::Kind::Postgres) {
    scrubber_.AddSecret(settings_->location);
    scrubber_.AddSecret(ConninfoPassword(settings_->location));
  }
  driver_ = OpenDriver(*settings_, scrubber_);
}

bool Connection::DatabaseExists() const {
  const ConnectionSettings s = ParseConnectionString(connectionString_);
  if (s.kind != ConnectionSettings::Kind::SqliteFolder && s.kind != ConnectionSettings::Kind::SqliteFile) return true;
  const std::string file = SqliteFileOf(s);
  struct stat info;
  return !file.empty() && ::stat(file.c_str(), &info) == 0;
}

void Connection::Disconnect() {
  Quiesce();
  backgroundFailure_ = nullptr;  // the transaction it belonged to ends here
  written_ = RowStore();
  // Queries let go of their statements and the map is emptied while the driver still exists, so
  // prepared statements do not outlive the engine they were made on.
  for (Query* q : queries_) {
    if (q->Active()) q->Close();
    q->ReleaseStatement();
  }
  DropStatements();
  if (driver_) {
    try {
      // An open transaction is rolled back, not committed. A failure here is ignored because the
      // driver is dropped next in any case.
      driver_->Rollback();
    } catch (...) {
    }
  }
  driver_.reset();
}

void Connection::DropStatements() {
  // This gives up only the map's share; a statement that is still referenced elsewhere lives on
  // until that holder releases it.
  statements_.clear();
  order_.clear();
}

std::vector<DataSet*> Connection::OpenDataSets() const {
  std::vector<DataSet*> out;
  for (Query* q : queries_)
    if (q->Active()) out.push_back(q);
  return out;
}

void Connection::BeginTrans() {
  FaultCheck(FaultPoint::Statement, "BEGIN");
  GetDriver().Begin();
}
void Connection::CommitTrans() {
  FaultCheck(FaultPoint::Statement, "COMMIT");
  // GetDriver throws the failure of an earlier background write, so the commit is not reached when
  // a batch of rows was not written.
  GetDriver().Commit();
}
bool Connection::BeginLockedTrans(const std::string& name) {
  Driver& d = GetDriver();
  FaultCheck(FaultPoint::Statement, "BEGIN");
  return d.BeginLocked(name);
}

bool Connection::LockName(const std::string& name) {
  Driver& d = GetDriver();
  FaultCheck(FaultPoint::Statement, "LOCK " + name);
  return d.LockName(name);
}
void Connection::UnlockName(const std::string& name) { GetDriver().UnlockName(name); }
void Connection::BeginShortWaitTrans(int waitMs) {
  Driver& d = GetDriver();
  FaultCheck(FaultPoint::Statement, "BEGIN");
  d.BeginShortWait(waitMs);
}
void Connection::BeginConsistentRead(const std::string& table) {
  Driver& d = GetDriver();
  FaultCheck(FaultPoint::Statement, "BEGIN");
  d.BeginConsistentRead(table);
}
void Connection::ShareWriting() { GetDriver().ShareWriting(); }
void Connection::Checkpoint() { GetDriver().Checkpoint(); }
std::string Connection::OpenStagingArea(const std::string& name) {
  Driver& d = GetDriver();
  FaultCheck(FaultPoint::Statement, "ATTACH " + name);
  return d.OpenStagingArea(name);
}
void Connection::CloseStagingArea() noexcept {
  if (driver_) driver_->CloseStagingArea();
}

void Connection::NoteFailure(const std::string& text) {
  ++failures_;
  auto it = std::find_if(unhandled_.begin(), unhandled_.end(), [&](const auto& u) { return u.first == text; });
  if (it != unhandled_.end()) ++it->second;
  else unhandled_.emplace_back(text, 1);
  Quiesce();
  if (!lost_ && ((driver_ && driver_->Lost()) || FaultSaysConnectionGone())) {
    lost_ = true;
    lostFailure_ = text;
  }
}

const std::string& Connection::FirstFailure() const {
  static const std::string none;
  return unhandled_.empty() ? none : unhandled_.front().first;
}

void Connection::AcknowledgeFailure(const std::string& text) {
  auto it = std::find_if(unhandled_.begin(), unhandled_.end(), [&](const auto& u) { return u.first == text; });
  if (it == unhandled_.end()) return;
  failures_ -= it->second;
  unhandled_.erase(it);
}

void Connection::ResetFailures() {
  unhandled_.clear();
  failures_ = 0;
  lost_ = false;
  lostFailure_.clear();
}
bool Connection::InTransaction() const {
  Quiesce();
  return driver_ && driver_->InTransaction();
}
bool Connection::ReadOnly() const {
  Quiesce();
  return driver_ && driver_->ReadOnly();
}

std::size_t Connection::MaxNameBytes() const { return driver_ ? driver_->MaxNameBytes() : 0; }

void Connection::RollbackTrans() {
  // GetDriver is avoided here: it would throw the stored failure before the rollback ran, and
  // would open a connection just to roll back nothing.
  Quiesce();
  backgroundFailure_ = nullptr;  // rolled back with the rest
  if (driver_) driver_->Rollback();
}

Driver& Connection::GetDriver() {
  Settle();
  if (!driver_) Connect();
  return *driver_;
}

Dialect Connection::GetDialect() const { return driver_ ? driver_->GetDialect() : Dialect::SqlServer; }

AdaptOptions Connection::Options() const {
  AdaptOptions o;
  o.dialect = GetDialect();
  o.catalog = base::LowerCase(settings_->catalog);
  return o;
}

std::shared_ptr<CompiledStatement> Connection::Compile(const std::string& source, bool needStatement) {
  // The key is the exact source text; a difference in spacing alone makes a separate entry.
  auto it = statements_.find(source);
  if (it != statements_.end()) return it->second;
  const std::size_t statements = sql::SplitStatements(source).size();
  if (statements == 0) Raise("Command text was not set for the command object");
  // Must precede Options(), which takes the dialect from the open driver.
  Driver& d = GetDriver();
  auto c = std::make_shared<CompiledStatement>();
  c->source = source;
  c->adapted = AdaptStatement(source, Options());
  if (statements > 1) {
    c->multi = true;
    return c;
  }
  // The databases named in the text are announced before Prepare, because the prepared text refers
  // to them.
  d.UseDatabases(c->adapted.databases, c->adapted.firstWord == "CREATE");
  const bool schemaChange = IsSchemaChange(c->adapted.firstWord);
  // A schema change without parameters goes back unprepared, with stmt null, unless the caller
  // asks for a statement.
  if (schemaChange && c->adapted.paramNames.empty() && !needStatement) return c;
  c->stmt = d.Prepare(c->adapted.text, c->adapted.paramNames.size());
  if (schemaChange) return c;
  statements_[source] = c;
  c->kept = true;
  order_.push_back(source);
  // Keep the number of statements bounded: drop the oldest that no query holds.
  for (auto o = order_.begin(); statements_.size() > kMaxKeptStatements && o != order_.end();) {
    // A use count of 1 means that only the map holds the statement. The new one is also held by c,
    // so it survives this loop. With 65 entries and the oldest in use, the second oldest goes if
    // it is free.
    auto s = statements_.find(*o);
    if (s != statements_.end() && s->second.use_count() == 1) {
      s->second->kept = false;
      statements_.erase(s);
      o = order_.erase(o);
    } else {
      ++o;
    }
  }
  return c;
}

void Connection::Forget(const std::string& source) {
  Quiesce();  // a statement dropped here may be finalised on the engine
  auto it = statements_.find(source);
  // A query may still hold the statement, so the flag is cleared on the shared object before the
  // map lets go of it.
  if (it != statements_.end()) it->second->kept = false;
  statements_.erase(source);
  order_.remove(source);
}

void Connection::Attach(Query* query) {
  if (std::find(queries_.begin(), queries_.end(), query) == queries_.end()) queries_.push_back(query);
}

void Connection::Detach(Query* query) { queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end()); }

RowStore Connection::AppendInBackground(const TableWrite& table, RowStore&& rows) {
  Driver& d = GetDriver();  // waits for the write before this one
  RowStore reuse = std::move(written_);
  auto store = std::make_shared<RowStore>(std::move(rows));
  auto work = [this, &d, t = table, store] {
    try {
      std::vector<RowChange> changes;
      changes.reserve(store->rows().size());
      for (const Row& r : store->rows()) changes.push_back(RowChange{RowChange::Kind::Insert, &r, nullptr});
      d.ApplyChanges(t, changes);
    } catch (...) {
      backgroundFailure_ = std::current_exception();
    }
    // The rows go back to the caller's thread for the next batch instead of being freed here.
    store->RecycleAll();
    written_ = std::move(*store);
  };
  RunInBackground(std::move(work));
  return reuse;
}

void Connection::RunInBackground(std::function<void()> work) {
  // Assigning to a std::thread that is still joinable terminates the program, so the earlier work
  // is joined first.
  Quiesce();
  background_ = std::thread(std::move(work));
}

void Connection::Quiesce() const noexcept {
  if (!background_.joinable()) return;
  // Raised before the join so that stepwise work can end early, and lowered afterwards so that the
  // next work does not start with a stop request. Background work must not call this itself, as a
  // thread cannot join itself.
  stopAsked_.store(true, std::memory_order_release);
  background_.join();
  stopAsked_.store(false, std::memory_order_release);
}

void Connection::Settle() {
  Quiesce();
  if (!backgroundFailure_) return;
  std::exception_ptr failure = std::move(backgroundFailure_);
  // Cleared before the throw, so the failure is reported once and the next call goes through.
  backgroundFailure_ = nullptr;
  std::rethrow_exception(failure);
}

}  // namespace qbrl::db
