// The embedded driver over SQLite 3. A data folder holds one file per database of the
// product: the connection's catalog is opened as "main", every other database is attached
// under its (lower-case) name on first use. A temporary database is one file.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"
#include "db/driver.h"
#include "db/statement/sql_tokenizer.h"
#include "db/sqlite/name_locks.h"
#include "db/sqlite/sqlite_driver.h"

namespace qbrl::db {

namespace {

constexpr int kAttachedCacheKib = -12288;  // negative: the page cache's size in KiB
constexpr char kStagingSchema[] = "qbrl_stage";

class SqliteDriver;

class SqliteStatement : public Statement {
 public:
  SqliteStatement(SqliteDriver& driver, sqlite3_stmt* stmt) : driver_(driver), stmt_(stmt) {}
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }
  long long Execute(const std::vector<const Variant*>& args, ResultSink* sink) override;
  sqlite3_stmt* handle() { return stmt_; }
  void Bind(const std::vector<const Variant*>& args);
  // Steps up to `max` rows (0: all) into sink (null: rows are only counted); describe: the
  // columns are described, computed ones typed by the rows read. done: the statement ended.
  std::size_t Rows(ResultSink* sink, std::size_t max, bool describe, bool& done);

 private:
  void UpdateColumns(ResultSink& sink);
  SqliteDriver& driver_;
  sqlite3_stmt* stmt_;
  std::vector<std::string> texts_;  // parameter texts, alive while the statement runs
  std::vector<ColumnInfo> declared_;
  std::vector<bool> hasDeclared_;
};

class SqliteDriver : public Driver {
 public:
  SqliteDriver(const ConnectionSettings& s, const Scrubber& scrubber);
  ~SqliteDriver() override {
    CloseStagingArea();
    sqlite3_close_v2(db_);
  }
  Dialect GetDialect() const override { return Dialect::Sqlite; }
  void UseDatabases(const std::vector<std::string>& databases, bool creating) override;
  std::unique_ptr<Statement> Prepare(const std::string& sql, std::size_t paramCount) override;
  long long ExecuteDirect(const std::string& sql) override;
  std::unique_ptr<RowCursor> OpenCursor(const std::string& sql, std::size_t paramCount,
                                        const std::vector<const Variant*>& args) override;
  std::function<long long()> CountTask(const std::string& sql, std::size_t paramCount,
                                       const std::vector<const Variant*>& args) override;
  void Begin() override { ExecuteDirect("BEGIN"); }
  void Commit() override;
  void Rollback() override {
    if (InTransaction()) ExecuteDirect("ROLLBACK");
  }
  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  // The write lock of the database file covers every name in it; a second writer waits
  // for it as long as the busy timeout lasts.
  bool BeginLocked(const std::string&) override {
    ExecuteDirect("BEGIN IMMEDIATE");
    return true;
  }
  // A lock file beside the database file, "FILE.lock-NAME", waited for as long as the busy
  // timeout lasts.
  bool LockName(const std::string& name) override;
  void UnlockName(const std::string& name) override { nameLocks_.Unlock(file_ + ".lock-" + name); }
  // The write lock is taken at once: other writers hold it only for their commits.
  void BeginShortWait(int) override { ExecuteDirect("BEGIN IMMEDIATE"); }
  // In a write-ahead log, one read transaction sees one state of the file; else it holds the
  // file's shared lock, which keeps any writer's commit out.
  void BeginConsistentRead(const std::string&) override { ExecuteDirect("BEGIN"); }
  void ShareWriting() override;
  void Checkpoint() override { sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); }
  // A file beside the database, "FILE.stage-NAME", attached as kStagingSchema without a
  // journal: the file holds one run's staging tables, and writing them needs no lock of the
  // database file, which other runs write too. A database the session may only read gets
  // none, so that its first write fails as it would without one.
  std::string OpenStagingArea(const std::string& name) override;
  void CloseStagingArea() noexcept override;
  std::vector<std::string> PrimaryKey(const std::string& table) override;
  void ApplyChanges(const TableWrite& table, const std::vector<RowChange>& changes) override;

  bool ReadOnly() const override { return sqlite3_db_readonly(db_, "main") == 1; }
  // While another connection holds the lock a statement needs: tries again every millisecond
  // until the busy timeout has passed. SQLite's own handler sleeps ever longer (up to 100 ms
  // at a time), so a lock held for a moment cost a waiter up to that much more.
  static int WaitWhileBusy(void* self, int attempt);
  std::vector<std::string> Attached() const { return {attached_.begin(), attached_.end()}; }

  [[noreturn]] void Fail(int rc) const {
    const int code = sqlite3_extended_errcode(db_) ? sqlite3_extended_errcode(db_) : rc;
    std::string msg = WithFile(sqlite3_errmsg(db_), code);
    Raise(scrubber_, msg, {DbSubError{code, msg}});
  }
  // The engine's text of a refused write names no file: add the files it cannot write.
  std::string WithFile(std::string msg, int code) const;
  sqlite3* db() const { return db_; }

 private:
  sqlite3_stmt* PrepareRaw(const std::string& sql);
  const Scrubber& scrubber_;
  ConnectionSettings settings_;
  sqlite3* db_ = nullptr;
  std::string folder_, file_;
  int busyMs_ = 0;
  std::chrono::steady_clock::time_point busySince_;
  std::set<std::string> attached_;
  NameLocks nameLocks_;
  // The scratch file attached by OpenStagingArea; whether it is still attached (a detach
  // that failed leaves it so, and no second one is made).
  std::string stagingFile_;
  bool stagingAttached_ = false;
  // Commits that wrote the database sync its write-ahead log after they end (see Commit).
  bool syncCommits_ = false;
};

// SQLite keeps memory statistics by default, under one lock of the whole library taken at
// every allocation, so a walk read ahead, a batch written in the background and the run's
// own statements wait for each other there. The module reads none of the statistics. The
// setting takes only before the library starts; where the host started it already, it stays.
void TurnOffMemoryStatistics() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

SqliteDriver::SqliteDriver(const ConnectionSettings& s, const Scrubber& scrubber) : scrubber_(scrubber), settings_(s) {
  TurnOffMemoryStatistics();
  const std::string file = SqliteFileOf(s);
  if (s.kind == ConnectionSettings::Kind::SqliteFolder && file.empty())
    Raise("The embedded database needs a database name (Initial Catalog)");
  const std::size_t slash = file.rfind('/');
  folder_ = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
  struct stat info;
  if (!s.createMissing && ::stat(file.c_str(), &info) != 0)
    Raise("Cannot open the embedded database " + file + ": there is no such file (nothing was written to it yet)");
  const int create = s.createMissing ? SQLITE_OPEN_CREATE : 0;
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    Raise(scrubber_, "Cannot open the embedded database " + file + ": " + msg, {DbSubError{rc, msg}});
  }
  sqlite3_extended_result_codes(db_, 1);
  // A reader (one that makes no database) leaves the write-ahead log's checkpoint to the
  // writers: the last connection to close would otherwise copy the log into the file then,
  // and a reader that happened to close last would wait for that.
  if (!s.createMissing) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  file_ = file;
  busyMs_ = 1000 * (s.connectTimeout > 0 && s.connectTimeout < 60 ? s.connectTimeout : 60);
  sqlite3_busy_handler(db_, &SqliteDriver::WaitWhileBusy, this);
  // Text compares case-sensitively, LIKE included, as with the product's binary collation;
  // pg_tables answers the report file's existence check.
  try {
    ExecuteDirect(
        "PRAGMA case_sensitive_like=ON;"
        "CREATE TEMP VIEW IF NOT EXISTS pg_tables AS SELECT 'public' AS schemaname, lower(name) AS tablename,"
        " '' AS tableowner FROM main.sqlite_master WHERE type='table'");
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

sqlite3_stmt* SqliteDriver::PrepareRaw(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK) Fail(SQLITE_ERROR);
  if (!st) Raise("The statement is empty");
  for (; tail && *tail; ++tail) {
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') {
      sqlite3_finalize(st);
      Raise("Only one statement can be prepared at a time");
    }
  }
  return st;
}

void SqliteDriver::UseDatabases(const std::vector<std::string>& databases, bool creating) {
  for (const std::string& name : databases) {
    if (name == "main" || name == "temp" || attached_.count(name)) continue;
    std::string path = folder_ + "/" + name + ".db";
    // Attaching a missing file would create an empty database under the name: only a
    // statement that creates something may bring a new database into being.
    struct stat info;
    if (!creating && ::stat(path.c_str(), &info) != 0)
      Raise("Database '" + name + "' does not exist in the data folder of the connection (no file " + path + ")");
    sqlite3_stmt* st = PrepareRaw("ATTACH DATABASE ?1 AS " + QuoteName(name));
    sqlite3_bind_text(st, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) Fail(rc);
    attached_.insert(name);
    // The databases named in statements hold the company data: a list reads the item master
    // at random, once for every component. A page cache of 12 MB instead of SQLite's 2 MB
    // (taken only as pages are read) keeps most of a large item master in memory, so a large
    // walk reads far fewer pages from the file.
    ExecuteDirect("PRAGMA " + QuoteName(name) + ".cache_size=" + std::to_string(kAttachedCacheKib));
  }
}

std::unique_ptr<Statement> SqliteDriver::Prepare(const std::string& sql, std::size_t paramCount) {
  sqlite3_stmt* st = PrepareRaw(sql);
  auto stmt = std::make_unique<SqliteStatement>(*this, st);
  if (static_cast<std::size_t>(sqlite3_bind_parameter_count(st)) != paramCount)
    Raise("The statement's parameters do not match its placeholders");
  return stmt;
}

int SqliteDriver::WaitWhileBusy(void* self, int attempt) {
  auto& d = *static_cast<SqliteDriver*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) d.busySince_ = now;
  if (now - d.busySince_ >= std::chrono::milliseconds(d.busyMs_)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

bool SqliteDriver::LockName(const std::string& name) {
  const std::string path = file_ + ".lock-" + name;
  bool locked = false;
  try {
    locked = nameLocks_.Lock(path, busyMs_);
  } catch (const std::system_error& e) {
    const std::string msg = e.what();
    Raise(scrubber_, msg, {DbSubError{SQLITE_CANTOPEN, msg}});
  }
  if (!locked) {
    const std::string msg = "database is locked: " + name + " is held by another session (" + path + ")";
    Raise(scrubber_, msg, {DbSubError{SQLITE_BUSY, msg}});
  }
  return true;
}

void SqliteDriver::ShareWriting() {
  // A database that holds nothing yet gets pages of 16 KiB: report files are wide rows written
  // and read whole, and putting one in place then writes a quarter of the pages. The size
  // takes only before the first table; after it, it stays.
  sqlite3_stmt* st = PrepareRaw("PRAGMA main.page_count");
  const bool empty = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 0;
  sqlite3_finalize(st);
  // Both persistent in the file; a file that cannot be switched (read only, in use) stays as
  // it is.
  char* err = nullptr;
  if (empty) sqlite3_exec(db_, "PRAGMA main.page_size=16384", nullptr, nullptr, &err);
  sqlite3_free(err);
  err = nullptr;
  sqlite3_exec(db_, "PRAGMA main.journal_mode=WAL", nullptr, nullptr, &err);
  sqlite3_free(err);
}

std::string SqliteDriver::OpenStagingArea(const std::string& name) {
  CloseStagingArea();
  if (stagingAttached_ || ReadOnly()) return "";
  const std::string path = file_ + ".stage-" + name;
  ::unlink(path.c_str());  // left by a run that died holding the name
  sqlite3_stmt* st = PrepareRaw(std::string("ATTACH DATABASE ?1 AS ") + kStagingSchema);
  sqlite3_bind_text(st, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) Fail(rc);
  stagingFile_ = path;
  stagingAttached_ = true;
  // Nothing in the file outlives the run that writes it: neither a journal nor syncing.
  ExecuteDirect(std::string("PRAGMA ") + kStagingSchema + ".page_size=16384; PRAGMA " + kStagingSchema +
                ".journal_mode=OFF; PRAGMA " + kStagingSchema + ".synchronous=OFF");
  // The run's commits of the database (replacing its report file) are synced after the
  // write lock is given back rather than under it, so that other runs' commits need not wait
  // for the disk (see Commit). Deleted pages are overwritten only where that costs no more
  // writing: the previous file's pages are reused by the next at once. The log is copied
  // into the file once the report file is in place (Checkpoint), not at each commit.
  ExecuteDirect("PRAGMA main.synchronous=NORMAL; PRAGMA main.secure_delete=FAST; PRAGMA wal_autocheckpoint=0");
  syncCommits_ = true;
  return std::string(kStagingSchema) + ".";
}

void SqliteDriver::Commit() {
  const bool wrote = syncCommits_ && sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE;
  ExecuteDirect("COMMIT");
  if (!wrote) return;
  // In a write-ahead log a commit is on disk once the log is: syncing the log file after the
  // commit makes it as durable as syncing it inside the commit would.
  const std::string log = file_ + "-wal";
  const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // no log (not in write-ahead mode): the commit synced the file itself
  const int rc = ::fdatasync(fd);
  ::close(fd);
  if (rc != 0) {
    const std::string msg = "disk I/O error: the write-ahead log " + log + " cannot be synced (" + std::strerror(errno) + ")";
    Raise(scrubber_, msg, {DbSubError{SQLITE_IOERR_FSYNC, msg}});
  }
}

void SqliteDriver::CloseStagingArea() noexcept {
  if (stagingAttached_ && sqlite3_get_autocommit(db_) != 0 &&
      sqlite3_exec(db_, (std::string("DETACH DATABASE ") + kStagingSchema).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
    stagingAttached_ = false;
  // Still attached (a statement reads it): the file goes all the same, its space with the
  // session.
  if (!stagingFile_.empty()) ::unlink(stagingFile_.c_str());
  stagingFile_.clear();
}

long long SqliteDriver::ExecuteDirect(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db_);
    std::string msg = WithFile(err ? err : sqlite3_errstr(rc), code);
    sqlite3_free(err);
    Raise(scrubber_, msg, {DbSubError{code, msg}});
  }
  return sqlite3_changes(db_);
}

std::string SqliteDriver::WithFile(std::string msg, int code) const {
  if ((code & 0xff) != SQLITE_READONLY) return msg;
  std::string files;
  for (int i = 0; const char* name = sqlite3_db_name(db_, i); ++i) {
    const char* file = sqlite3_db_filename(db_, name);
    if (sqlite3_db_readonly(db_, name) == 1 && file && *file) files += std::string(files.empty() ? "" : ", ") + file;
  }
  if (code == SQLITE_READONLY_DIRECTORY)
    return msg + (files.empty() ? ": the folder " + folder_ : ": the folder of " + files) + " cannot be written";
  return files.empty() ? msg : msg + ": the database file " + files + " is read-only";
}

// Schema and table of "x.t" (schema "main" when unqualified).
void SplitTable(const std::string& table, std::string& schema, std::string& name) {
  std::size_t dot = std::string::npos;
  bool quoted = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] == '"') quoted = !quoted;
    else if (table[i] == '.' && !quoted) dot = i;
  }
  schema = dot == std::string::npos ? "main" : table.substr(0, dot);
  name = dot == std::string::npos ? table : table.substr(dot + 1);
  auto unquote = [](std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  };
  unquote(schema);
  unquote(name);
}

std::vector<std::string> SqliteDriver::PrimaryKey(const std::string& table) {
  std::string schema, name;
  SplitTable(table, schema, name);
  sqlite3_stmt* st = PrepareRaw("PRAGMA " + QuoteName(schema) + ".table_info(" + QuoteName(name) + ")");
  std::vector<std::pair<int, std::string>> keys;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    int pk = sqlite3_column_int(st, 5);
    if (pk > 0) keys.emplace_back(pk, reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) Fail(rc);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> out;
  for (auto& k : keys) out.push_back(k.second);
  return out;
}

// Binds a stored value; texts stay owned by the row, which outlives the step.
void BindCell(sqlite3_stmt* st, int index, const Cell& c, std::string& scratch) {
  switch (c.kind) {
    case Cell::Kind::Null: sqlite3_bind_null(st, index); break;
    case Cell::Kind::Int: sqlite3_bind_int64(st, index, c.i); break;
    case Cell::Kind::Bool: sqlite3_bind_int(st, index, c.i ? 1 : 0); break;
    case Cell::Kind::Float: sqlite3_bind_double(st, index, c.f); break;
    case Cell::Kind::Date:
      scratch = DateTimeText(c.f);
      sqlite3_bind_text(st, index, scratch.c_str(), static_cast<int>(scratch.size()), SQLITE_TRANSIENT);
      break;
    case Cell::Kind::Text: sqlite3_bind_text(st, index, c.p, static_cast<int>(c.len), SQLITE_STATIC); break;
  }
}

void SqliteDriver::ApplyChanges(const TableWrite& t, const std::vector<RowChange>& changes) {
  const std::size_t n = t.columns.size();
  std::vector<int> keys = t.keyColumns;
  if (keys.empty())
    for (std::size_t c = 0; c < n; ++c) keys.push_back(static_cast<int>(c));
  std::string where = " WHERE ";
  for (std::size_t k = 0; k < keys.size(); ++k)
    where += (k ? " AND " : "") + QuoteName(t.columns[keys[k]]) + " IS ?";
  std::string cols, marks, sets;
  for (std::size_t c = 0; c < n; ++c) {
    cols += (c ? "," : "") + QuoteName(t.columns[c]);
    marks += c ? ",?" : "?";
    sets += (c ? "," : "") + QuoteName(t.columns[c]) + "=?";
  }
  struct Stmt {
    sqlite3_stmt* p = nullptr;
    ~Stmt() { sqlite3_finalize(p); }
  } del, upd, ins;
  for (const RowChange& ch : changes) {  // prepare before the transaction begins
    if (ch.kind == RowChange::Kind::Delete && !del.p) del.p = PrepareRaw("DELETE FROM " + t.table + where);
    if (ch.kind == RowChange::Kind::Update && !upd.p) upd.p = PrepareRaw("UPDATE " + t.table + " SET " + sets + where);
    if (ch.kind == RowChange::Kind::Insert && !ins.p)
      ins.p = PrepareRaw("INSERT INTO " + t.table + " (" + cols + ") VALUES (" + marks + ")");
  }
  const bool own = !InTransaction();
  if (own) Begin();
  std::string scratch;
  auto run = [&](sqlite3_stmt* st, bool mustHit) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) Fail(rc);
    if (mustHit && sqlite3_changes(db_) == 0)
      Raise("Row cannot be located for updating. Some values may have been changed since it was last read.");
  };
  try {
    for (RowChange::Kind kind : {RowChange::Kind::Delete, RowChange::Kind::Update, RowChange::Kind::Insert}) {
      for (const RowChange& ch : changes) {
        if (ch.kind != kind) continue;
        int p = 1;
        if (kind == RowChange::Kind::Delete) {
          for (int k : keys) BindCell(del.p, p++, (*ch.original)[k], scratch);
          run(del.p, true);
        } else if (kind == RowChange::Kind::Update) {
          for (std::size_t c = 0; c < n; ++c) BindCell(upd.p, p++, (*ch.values)[c], scratch);
          for (int k : keys) BindCell(upd.p, p++, (*ch.original)[k], scratch);
          run(upd.p, true);
        } else {
          const Row& r = *ch.values;
          for (std::size_t c = 0; c < n; ++c) BindCell(ins.p, static_cast<int>(c) + 1, r[c], scratch);
          run(ins.p, false);
        }
      }
    }
    if (own) Commit();
  } catch (...) {
    if (own) Rollback();
    throw;
  }
}

// ---- statement execution ----------------------------------------------------------------

void SqliteStatement::UpdateColumns(ResultSink& sink) {
  const int n = sqlite3_column_count(stmt_);
  bool same = static_cast<int>(declared_.size()) == n;
  for (int c = 0; same && c < n; ++c) {
    const char* decl = sqlite3_column_decltype(stmt_, c);
    same = declared_[c].name == sqlite3_column_name(stmt_, c) && hasDeclared_[c] == (decl != nullptr);
  }
  if (!same) {
    declared_.assign(n, ColumnInfo{});
    hasDeclared_.assign(n, false);
    for (int c = 0; c < n; ++c) {
      const char* decl = sqlite3_column_decltype(stmt_, c);
      const char* name = sqlite3_column_name(stmt_, c);
      declared_[c] = decl ? TypeFromDeclaration(name, decl) : ColumnInfo{name, FieldType::String, 0};
      hasDeclared_[c] = decl != nullptr;
    }
  }
  if (sink.columns.size() != declared_.size()) sink.columns = declared_;
  for (std::size_t c = 0; c < declared_.size(); ++c)
    if (hasDeclared_[c] && !(sink.columns[c] == declared_[c])) sink.columns[c] = declared_[c];
}

// Reads one value as the column's type wants it.
void ReadCell(sqlite3_stmt* st, int c, FieldType type, bool declared, Cell& cell, TextArena& arena) {
  // The column's value is looked up once and read through its value object: the connections
  // are opened without their mutex, where that object reads as the column does.
  sqlite3_value* v = sqlite3_column_value(st, c);
  const int storage = sqlite3_value_type(v);
  if (storage == SQLITE_NULL) return cell.SetNull();
  const bool numeric = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
  if (declared) {
    switch (type) {
      case FieldType::String:
      case FieldType::Memo: break;
      case FieldType::Boolean:
        if (numeric) return cell.SetBool(sqlite3_value_int64(v) != 0);
        break;
      case FieldType::Float:
      case FieldType::Currency:
        if (numeric) return cell.SetFloat(sqlite3_value_double(v));
        break;
      case FieldType::Date:
      case FieldType::Time:
      case FieldType::DateTime: {
        double serial;
        auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        if (ParseDateTimeText(p, static_cast<std::size_t>(sqlite3_value_bytes(v)), serial)) return cell.SetDate(serial);
        break;
      }
      default:
        if (storage == SQLITE_INTEGER) return cell.SetInt(sqlite3_value_int64(v));
        if (storage == SQLITE_FLOAT) return cell.SetFloat(sqlite3_value_double(v));
    }
  } else if (storage == SQLITE_INTEGER) {
    return cell.SetInt(sqlite3_value_int64(v));
  } else if (storage == SQLITE_FLOAT) {
    return cell.SetFloat(sqlite3_value_double(v));
  }
  auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  cell.SetText(arena, p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// Type of a computed column (no declared type) from the values it returned.
ColumnInfo InferColumn(const std::string& name, const std::vector<Row>& rows, std::size_t from, std::size_t c) {
  ColumnInfo info{name, FieldType::String, 0};
  bool any = false, allInt = true, allNum = true, allDate = true, big = false;
  for (std::size_t r = from; r < rows.size(); ++r) {
    const Cell& cell = rows[r][c];
    if (cell.IsNull()) continue;
    any = true;
    allInt = allInt && cell.kind == Cell::Kind::Int;
    allNum = allNum && (cell.kind == Cell::Kind::Int || cell.kind == Cell::Kind::Float);
    if (cell.kind == Cell::Kind::Int && (cell.i > 2147483647LL || cell.i < -2147483648LL)) big = true;
    double serial;
    allDate = allDate && cell.kind == Cell::Kind::Text && cell.len == 19 && ParseDateTimeText(cell.p, cell.len, serial);
    if (cell.kind == Cell::Kind::Text) info.size = std::max(info.size, static_cast<int>(cell.len));
  }
  if (!any) return info;
  if (allInt) info = ColumnInfo{name, big ? FieldType::LargeInt : FieldType::Integer, 0};
  else if (allNum) info = ColumnInfo{name, FieldType::Float, 0};
  else if (allDate) info = ColumnInfo{name, FieldType::DateTime, 0};
  return info;
}

void SqliteStatement::Bind(const std::vector<const Variant*>& args) {
  sqlite3_stmt* st = stmt_;
  texts_.resize(args.size());
  for (std::size_t k = 0; k < args.size(); ++k) {
    const Variant& v = *args[k];
    const int idx = static_cast<int>(k) + 1;
    switch (v.type()) {
      case Variant::Type::Empty:
      case Variant::Type::Null: sqlite3_bind_null(st, idx); break;
      case Variant::Type::Integer: sqlite3_bind_int64(st, idx, v.AsInt()); break;
      case Variant::Type::Boolean: sqlite3_bind_int(st, idx, v.AsBool() ? 1 : 0); break;
      case Variant::Type::Float: sqlite3_bind_double(st, idx, v.AsFloat()); break;
      case Variant::Type::Date:
        texts_[k] = DateTimeText(v.AsDate().serial);
        sqlite3_bind_text(st, idx, texts_[k].data(), static_cast<int>(texts_[k].size()), SQLITE_STATIC);
        break;
      default: {
        const std::string* text = v.TextPtr();
        if (!text) {
          texts_[k] = v.AsText();
          text = &texts_[k];
        }
        sqlite3_bind_text(st, idx, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
      }
    }
  }
}

std::size_t SqliteStatement::Rows(ResultSink* sink, std::size_t max, bool describe, bool& done) {
  sqlite3_stmt* st = stmt_;
  const int ncol = sqlite3_column_count(st);
  std::size_t firstRow = 0;
  if (sink && ncol > 0) {
    sink->hasResult = true;
    firstRow = sink->rows ? sink->rows->rows().size() : 0;
  }
  int rc = SQLITE_ROW;
  std::size_t n = 0;
  bool columnsRead = !describe;
  while ((max == 0 || n < max) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++n;
    if (!sink || !sink->rows) continue;
    if (!columnsRead) {
      UpdateColumns(*sink);
      columnsRead = true;
    }
    Row& row = sink->rows->AddRow(static_cast<std::size_t>(ncol));
    TextArena& arena = sink->rows->arena();
    for (int c = 0; c < ncol; ++c) ReadCell(st, c, declared_[c].type, hasDeclared_[c], row[c], arena);
  }
  done = rc != SQLITE_ROW;
  if (done && rc != SQLITE_DONE) {
    sqlite3_reset(st);
    driver_.Fail(rc);
  }
  if (describe && sink && ncol > 0) {
    if (!columnsRead) UpdateColumns(*sink);
    if (sink->rows)
      for (int c = 0; c < ncol; ++c)
        if (!hasDeclared_[c]) {
          ColumnInfo info = InferColumn(declared_[c].name, sink->rows->rows(), firstRow, static_cast<std::size_t>(c));
          if (!(sink->columns[c] == info)) sink->columns[c] = std::move(info);
        }
  }
  return n;
}

long long SqliteStatement::Execute(const std::vector<const Variant*>& args, ResultSink* sink) {
  sqlite3_reset(stmt_);
  Bind(args);
  bool done = false;
  Rows(sink, 0, true, done);
  const long long affected = sqlite3_column_count(stmt_) > 0 ? -1 : sqlite3_changes(driver_.db());
  sqlite3_reset(stmt_);  // releases the engine's locks at once
  return affected;
}

long long CountRows(SqliteStatement& counter) {
  bool done = false;
  long long n = 0;
  while (!done) n += static_cast<long long>(counter.Rows(nullptr, 4096, false, done));
  return n;
}

// A statement of its own, stepped a window at a time. The values of the placeholders are
// copied, since the walk outlives the caller's arguments.
class SqliteCursor : public RowCursor {
 public:
  SqliteCursor(SqliteDriver& driver, std::string sql, std::size_t paramCount, const std::vector<const Variant*>& args)
      : driver_(driver), sql_(std::move(sql)), paramCount_(paramCount) {
    for (const Variant* v : args) values_.push_back(*v);
    for (const Variant& v : values_) args_.push_back(&v);
    stmt_ = Open();
  }
  std::size_t Fetch(ResultSink& sink, std::size_t max) override {
    if (done_) return 0;
    const std::size_t n = stmt_->Rows(&sink, max, first_, done_);
    first_ = false;
    if (done_) sqlite3_reset(stmt_->handle());  // the end of the walk releases the engine's locks
    return n;
  }
  long long Count() override { return CountRows(*Open()); }

 private:
  std::unique_ptr<SqliteStatement> Open() {
    std::unique_ptr<Statement> st = driver_.Prepare(sql_, paramCount_);
    std::unique_ptr<SqliteStatement> out(static_cast<SqliteStatement*>(st.release()));
    out->Bind(args_);
    return out;
  }
  SqliteDriver& driver_;
  std::string sql_;
  std::size_t paramCount_;
  std::vector<Variant> values_;
  std::vector<const Variant*> args_;
  std::unique_ptr<SqliteStatement> stmt_;
  bool first_ = true, done_ = false;
};

// On a connection of its own to the same files, with the same databases attached.
std::function<long long()> SqliteDriver::CountTask(const std::string& sql, std::size_t paramCount,
                                                   const std::vector<const Variant*>& args) {
  std::vector<Variant> values;
  for (const Variant* v : args) values.push_back(*v);
  return [settings = settings_, &scrubber = scrubber_, attached = Attached(), sql, paramCount, values = std::move(values)] {
    SqliteDriver twin(settings, scrubber);
    twin.UseDatabases(attached, false);
    std::vector<const Variant*> bound;
    for (const Variant& v : values) bound.push_back(&v);
    std::unique_ptr<Statement> st = twin.Prepare(sql, paramCount);
    auto* counter = static_cast<SqliteStatement*>(st.get());
    counter->Bind(bound);
    return CountRows(*counter);
  };
}

std::unique_ptr<RowCursor> SqliteDriver::OpenCursor(const std::string& sql, std::size_t paramCount,
                                                    const std::vector<const Variant*>& args) {
  return std::make_unique<SqliteCursor>(*this, sql, paramCount, args);
}

}  // namespace

std::string SqliteFileOf(const ConnectionSettings& s) {
  if (s.kind != ConnectionSettings::Kind::SqliteFolder) return s.location;
  if (s.catalog.empty()) return {};
  std::string folder = s.location;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + base::LowerCase(s.catalog) + ".db";
}

std::unique_ptr<Driver> OpenSqliteDriver(const ConnectionSettings& settings, const Scrubber& scrubber) {
  return std::make_unique<SqliteDriver>(settings, scrubber);
}

}  // namespace qbrl::db
