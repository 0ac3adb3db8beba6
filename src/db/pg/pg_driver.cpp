// The PostgreSQL driver over libpq. Databases of the product are schemas (lower case); the
// connection's catalog is first on the search path. Appended rows are written with COPY.
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "base/text.h"
#include "db/driver.h"
#include "db/pg/pg_link.h"
#include "db/pg/pg_stream.h"
#include "db/pg/pg_values.h"
#include "db/statement/sql_tokenizer.h"
#include "db/pg/pg_driver.h"

namespace qbrl::db {

namespace {

using Result = PgResult;

// At most this many walks of one driver stream at a time; a further one is read as a held
// cursor of the driver's own session.
constexpr int kMaxWalkLinks = 4;

class PgDriver : public Driver, public PgLinkPool {
 public:
  PgDriver(const ConnectionSettings& s, const Scrubber& scrubber);
  ~PgDriver() override {
    PQfinish(spare_);
    PQfinish(conn_);
  }
  Dialect GetDialect() const override { return Dialect::Postgres; }
  void UseDatabases(const std::vector<std::string>& databases, bool creating) override;
  std::unique_ptr<Statement> Prepare(const std::string& sql, std::size_t paramCount) override;
  long long ExecuteDirect(const std::string& sql) override;
  std::unique_ptr<RowCursor> OpenCursor(const std::string& sql, std::size_t paramCount,
                                        const std::vector<const Variant*>& args) override;
  void Begin() override { ExecuteDirect("BEGIN"); }
  void Commit() override { ExecuteDirect("COMMIT"); }
  void Rollback() override {
    if (InTransaction()) ExecuteDirect("ROLLBACK");
  }
  bool InTransaction() const override { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }
  bool Lost() const override { return PQstatus(conn_) == CONNECTION_BAD; }
  // An advisory lock of the transaction on the name: a second one waits until the first
  // transaction ends.
  bool BeginLocked(const std::string& name) override {
    Begin();
    try {
      const char* v[1] = {name.c_str()};
      Result res(PQexecParams(conn_, kPgNameLockSql, 1, nullptr, v, nullptr, nullptr, 0));
      Check(res, PGRES_TUPLES_OK);
    } catch (...) {
      Rollback();
      throw;
    }
    return true;
  }
  // The advisory lock on the name held by the session, waited for up to the statement
  // time-out (the connection's Command Timeout).
  bool LockName(const std::string& name) override {
    Params1(kPgSessionLockSql, name);
    return true;
  }
  void UnlockName(const std::string& name) override { Params1(kPgSessionUnlockSql, name); }
  void BeginShortWait(int waitMs) override { BeginPgShortWait(*this, waitMs); }
  // The table's share lock comes before the snapshot, which the first query takes: no
  // replacement of the table commits between the two.
  void BeginConsistentRead(const std::string& table) override { BeginPgConsistentRead(*this, table); }
  std::size_t MaxNameBytes() const override { return kPostgresNameBytes; }
  std::vector<std::string> PrimaryKey(const std::string& table) override;
  void ApplyChanges(const TableWrite& table, const std::vector<RowChange>& changes) override;

  PGconn* conn() const { return conn_; }
  // Runs a statement of one text parameter that returns a row.
  void Params1(const char* sql, const std::string& value) {
    const char* v[1] = {value.c_str()};
    Result res(PQexecParams(conn_, sql, 1, nullptr, v, nullptr, nullptr, 0));
    Check(res, PGRES_TUPLES_OK);
  }
  // Throws unless the result has one of the good states.
  void Check(const Result& res, ExecStatusType good1, ExecStatusType good2 = PGRES_COMMAND_OK) const {
    CheckPgResult(conn_, res, scrubber_, good1, good2);
  }
  [[noreturn]] void FailConnection() const { FailPgLink(conn_, scrubber_); }
  // What a statement about to run means for the walks: one that takes exclusive locks first
  // settles the walks in its way; one that leaves state in this session keeps later walks on it.
  void BeforeStatement(const std::string& sql, bool exclusive) {
    if (exclusive) SettleWalksInTheWayOf(sql);
  }
  bool NoteStatement(const std::string& sql) {
    if (PgBindsSession(sql)) sessionBound_ = true;
    return PgTakesExclusiveLock(sql);
  }
  std::function<long long()> CountTask(const std::string& sql, std::size_t,
                                       const std::vector<const Variant*>& args) override {
    return PgCountTask(*this, scrubber_, sql, args);
  }
  PGconn* TakeLink() override;
  void GiveBack(PGconn* link) override;
  std::string NextStatementName() { return "qbrl_s" + std::to_string(++counter_); }
  std::string NextCursorName() { return "qbrl_c" + std::to_string(++counter_); }

 private:
  void ExecCells(const std::string& sql, const std::vector<const Cell*>& cells, bool mustHit);
  void Copy(const TableWrite& t, const std::vector<RowChange>& changes);
  // Held by reference: the scrubber must outlive the driver. The settings are a copy, since
  // TakeLink opens sessions with them long after construction.
  const Scrubber& scrubber_;
  ConnectionSettings settings_;
  PGconn* conn_ = nullptr;
  std::string catalog_;
  std::set<std::string> schemas_;
  long counter_ = 0;
  bool sessionBound_ = false;
  // Guards spare_ and walkLinks_, and nothing else; conn_ and the session mark have no lock.
  std::mutex links_;
  PGconn* spare_ = nullptr;  // an idle session for the next walk
  int walkLinks_ = 0;        // sessions of walks, the spare one included
};

// A statement prepared on the server under a name of its own. It is noted and prepared in the
// constructor, so a faulty text already fails in Prepare, not at the first Execute.
class PgStatement : public Statement {
 public:
  PgStatement(PgDriver& d, std::string sql, std::size_t n) : d_(d), sql_(std::move(sql)), n_(n) {
    exclusive_ = d_.NoteStatement(sql_);
    PrepareNow();
  }
  ~PgStatement() override {
    // In a failed transaction the server refuses everything but its end, so DEALLOCATE is left out
    // there. The result is ignored because a destructor must not throw.
    if (PQstatus(d_.conn()) == CONNECTION_OK && PQtransactionStatus(d_.conn()) != PQTRANS_INERROR)
      PQclear(PQexec(d_.conn(), ("DEALLOCATE " + name_).c_str()));
  }
  long long Execute(const std::vector<const Variant*>& args, ResultSink* sink) override;

 private:
  void PrepareNow() {
    // A fresh name each time, so preparing again does not collide with the name the server still
    // knows.
    name_ = d_.NextStatementName();
    // No parameter types are given; the server derives them from where each placeholder stands.
    Result res(PQprepare(d_.conn(), name_.c_str(), sql_.c_str(), static_cast<int>(n_), nullptr));
    d_.Check(res, PGRES_COMMAND_OK);
  }
  PgDriver& d_;
  std::string sql_, name_;
  std::size_t n_;
  bool exclusive_ = false;
  // texts_ holds converted values that values_ points to, so both must stay untouched until the
  // call that sends them returns.
  std::vector<std::string> texts_;
  std::vector<const char*> values_;
};

PgDriver::PgDriver(const ConnectionSettings& s, const Scrubber& scrubber)
    : scrubber_(scrubber), settings_(s), conn_(OpenPgLink(s, scrubber)), catalog_(base::LowerCase(s.catalog)) {}

PGconn* PgDriver::TakeLink() {
  std::lock_guard<std::mutex> lock(links_);
  // The spare session is already part of walkLinks_, so handing it out leaves the count alone.
  if (spare_) return std::exchange(spare_, nullptr);
  // Null is no error but tells the caller to read on the driver's own session. With four walks
  // running, the fifth gets null until one of them gives its session back.
  if (walkLinks_ >= kMaxWalkLinks) return nullptr;
  PGconn* link = nullptr;
  try {
    link = OpenPgLink(settings_, scrubber_);
    // The walk's transaction stays open between its windows.
    ExecPgDirect(link, "SET idle_in_transaction_session_timeout TO 0", scrubber_);
  } catch (const DbEngineError&) {
    // link is null if connecting failed and open if only the SET failed; PQfinish copes with both.
    PQfinish(link);
    return nullptr;  // the walk is read on the driver's own session
  }
  // Counted only after both steps succeeded, so a failed attempt uses up none of the four places.
  ++walkLinks_;
  return link;
}

void PgDriver::GiveBack(PGconn* link) {
  std::lock_guard<std::mutex> lock(links_);
  // Only a healthy session outside any transaction is kept, and only one at a time. A session with
  // a transaction still open would show the next walk an old state of the data.
  if (!spare_ && PQstatus(link) == CONNECTION_OK && PQtransactionStatus(link) == PQTRANS_IDLE) {
    spare_ = link;
    return;
  }
  PQfinish(link);
  // Only a closed session frees its place; one kept as the spare goes on counting.
  --walkLinks_;
}

long long PgDriver::ExecuteDirect(const std::string& sql) {
  // NoteStatement runs first, as the argument, and its answer decides whether walks are settled
  // before the statement could wait for their locks.
  BeforeStatement(sql, NoteStatement(sql));
  Result res(PQexec(conn_, sql.c_str()));
  Check(res, PGRES_COMMAND_OK, PGRES_TUPLES_OK);
  // libpq gives the count as text, empty for commands without one: an UPDATE of three rows returns
  // 3, a CREATE SCHEMA returns -1.
  const char* n = PQcmdTuples(res.r);
  return n && *n ? std::atoll(n) : -1;
}

void PgDriver::UseDatabases(const std::vector<std::string>& databases, bool creating) {
  // Schemas are touched only when databases are to be created; otherwise the call has no effect.
  if (!creating) return;
  std::vector<std::string> wanted = databases;
  if (!catalog_.empty()) wanted.push_back(catalog_);
  for (const std::string& name : wanted) {
    // A name seen once is not looked up again by this driver, which saves a round trip per call.
    if (schemas_.count(name)) continue;
    const char* v[1] = {name.c_str()};
    Result res(PQexecParams(conn_, "SELECT 1 FROM pg_namespace WHERE nspname=$1", 1, nullptr, v, nullptr, nullptr, 0));
    Check(res, PGRES_TUPLES_OK);
    // A schema name cannot be a parameter of CREATE SCHEMA, so here it is quoted into the text,
    // while the lookup above sends it as a value.
    if (PQntuples(res.r) == 0) ExecuteDirect("CREATE SCHEMA " + QuoteName(name));
    schemas_.insert(name);
  }
}

std::unique_ptr<Statement> PgDriver::Prepare(const std::string& sql, std::size_t paramCount) {
  return std::make_unique<PgStatement>(*this, sql, paramCount);
}

std::vector<std::string> PgDriver::PrimaryKey(const std::string& table) {
  const char* v[1] = {table.c_str()};
  // The cast to regclass resolves the name as the server would in a statement, search path
  // included, and raises an error for an unknown table. The sorting follows the key, not the
  // table: a key on (b, a) gives b, then a. A table without a primary key gives an empty list.
  Result res(PQexecParams(conn_,
                          "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid=i.indrelid"
                          " AND a.attnum=ANY(i.indkey) WHERE i.indrelid=$1::regclass AND i.indisprimary"
                          " ORDER BY array_position(i.indkey::int2[], a.attnum)",
                          1, nullptr, v, nullptr, nullptr, 0));
  Check(res, PGRES_TUPLES_OK);
  std::vector<std::string> out;
  for (int r = 0; r < PQntuples(res.r); ++r) out.emplace_back(PQgetvalue(res.r, r, 0));
  return out;
}

void PgDriver::ExecCells(const std::string& sql, const std::vector<const Cell*>& cells, bool mustHit) {
  // Sized once before the loop, because values keeps pointers into these strings and a growing
  // vector would move them.
  std::vector<std::string> texts(cells.size());
  std::vector<const char*> values(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k) values[k] = CellParam(*cells[k], texts[k]);
  Result res(PQexecParams(conn_, sql.c_str(), static_cast<int>(cells.size()), nullptr, values.data(), nullptr,
                          nullptr, 0));
  Check(res, PGRES_COMMAND_OK);
  // An UPDATE or DELETE that finds no row means the row no longer has the values it was read with.
  // Raising here makes ApplyChanges undo its own transaction instead of dropping the change
  // silently.
  if (mustHit && std::atoll(PQcmdTuples(res.r)) == 0)
    Raise("Row cannot be located for updating. Some values may have been changed since it was last read.");
}

// Sends the inserts of the list as one COPY stream and passes over other kinds. From the start
// until the last result is read, the session can run no other statement.
void PgDriver::Copy(const TableWrite& t, const std::vector<RowChange>& changes) {
  std::string cols;
  for (std::size_t c = 0; c < t.columns.size(); ++c) cols += (c ? "," : "") + QuoteName(t.columns[c]);
  Result start(PQexec(conn_, ("COPY " + t.table + " (" + cols + ") FROM STDIN").c_str()));
  Check(start, PGRES_COPY_IN);
  std::string buf;
  buf.reserve(1 << 20);
  bool sendFailed = false;
  for (const RowChange& ch : changes) {
    if (ch.kind != RowChange::Kind::Insert) continue;
    AppendCopyLine(*ch.values, buf);
    // Sends once fewer than 4096 bytes of the reserved megabyte are left, at 1044480 bytes, so
    // that rows of ordinary length do not make the buffer grow. A longer row still works, as the
    // string grows.
    if (buf.size() >= (1u << 20) - 4096) {
      if (PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size())) != 1) sendFailed = true;
      buf.clear();
      if (sendFailed) break;
    }
  }
  if (!sendFailed && !buf.empty() && PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size())) != 1)
    sendFailed = true;
  // A message instead of null makes the server fail the COPY, so a partly sent set of rows is not
  // taken as complete.
  PQputCopyEnd(conn_, sendFailed ? "sending the rows failed" : nullptr);
  // Results must be read until libpq returns null, or the session stays busy. The last one tells
  // how the COPY ended; rows the server rejects show up only here.
  std::unique_ptr<Result> last;
  while (PGresult* r = PQgetResult(conn_)) last = std::make_unique<Result>(r);
  if (!last) FailConnection();
  Check(*last, PGRES_COMMAND_OK);
}

// Writes deletes first, then updates, then inserts, whatever their order in the list, so a key
// freed by a delete can be used again by an insert of the same call.
void PgDriver::ApplyChanges(const TableWrite& t, const std::vector<RowChange>& changes) {
  const std::size_t n = t.columns.size();
  std::vector<int> keys = t.keyColumns;
  // Without key columns the original values of all columns identify the row; identical rows are
  // then hit together.
  if (keys.empty())
    for (std::size_t c = 0; c < n; ++c) keys.push_back(static_cast<int>(c));
  std::string where = " WHERE ";
  int p = 0;
  // Builds the condition with placeholders numbered from first. IS NOT DISTINCT FROM lets a null
  // match a null, which "=" would not, so rows with nulls in the compared columns are found.
  auto wherePart = [&](int first) {
    std::string w = where;
    for (std::size_t k = 0; k < keys.size(); ++k)
      w += (k ? " AND " : "") + QuoteName(t.columns[keys[k]]) + " IS NOT DISTINCT FROM $" + std::to_string(first + k);
    return w;
  };
  std::size_t inserts = 0;
  for (const RowChange& ch : changes) inserts += ch.kind == RowChange::Kind::Insert;
  // In a transaction of the caller neither commit nor rollback happens here; after an exception
  // the caller has to end it.
  const bool own = !InTransaction();
  if (own) Begin();
  try {
    std::vector<const Cell*> cells;
    for (const RowChange& ch : changes) {
      if (ch.kind != RowChange::Kind::Delete) continue;
      cells.clear();
      // The row is searched by the values it was read with, since the change may have altered the
      // key itself.
      for (int k : keys) cells.push_back(&(*ch.original)[k]);
      ExecCells("DELETE FROM " + t.table + wherePart(1), cells, true);
    }
    std::string sets;
    for (std::size_t c = 0; c < n; ++c) sets += (c ? "," : "") + QuoteName(t.columns[c]) + "=$" + std::to_string(++p);
    for (const RowChange& ch : changes) {
      if (ch.kind != RowChange::Kind::Update) continue;
      cells.clear();
      for (std::size_t c = 0; c < n; ++c) cells.push_back(&(*ch.values)[c]);
      // The order must follow the numbering in the text: new values first, then original keys.
      // With three columns and one key, SET takes $1 to $3 and the condition $4.
      for (int k : keys) cells.push_back(&(*ch.original)[k]);
      ExecCells("UPDATE " + t.table + " SET " + sets + wherePart(static_cast<int>(n) + 1), cells, true);
    }
    // From five inserts on, one COPY replaces a round trip per row; one to four go as single
    // INSERT statements.
    if (inserts > 4) {
      Copy(t, changes);
    } else if (inserts > 0) {
      std::string cols, marks;
      for (std::size_t c = 0; c < n; ++c) {
        cols += (c ? "," : "") + QuoteName(t.columns[c]);
        marks += (c ? ",$" : "$") + std::to_string(c + 1);
      }
      for (const RowChange& ch : changes) {
        if (ch.kind != RowChange::Kind::Insert) continue;
        cells.clear();
        for (std::size_t c = 0; c < n; ++c) cells.push_back(&(*ch.values)[c]);
        ExecCells("INSERT INTO " + t.table + " (" + cols + ") VALUES (" + marks + ")", cells, false);
      }
    }
    if (own) Commit();
  } catch (...) {
    // Undoes all three groups together, so a failing insert also brings back the rows deleted
    // before it.
    if (own) Rollback();
    throw;
  }
}

// ---- statement execution ----------------------------------------------------------------

long long PgStatement::Execute(const std::vector<const Variant*>& args, ResultSink* sink) {
  texts_.resize(args.size());
  values_.resize(args.size());
  // The arguments are converted once, before the loop, and a second attempt sends the same ones.
  for (std::size_t k = 0; k < args.size(); ++k) values_[k] = VariantParam(*args[k], texts_[k]);
  // Runs on every execution, not just when preparing, because walks may have started in between.
  d_.BeforeStatement(sql_, exclusive_);
  for (int attempt = 0;; ++attempt) {
    Result res(PQexecPrepared(d_.conn(), name_.c_str(), static_cast<int>(args.size()), values_.data(), nullptr,
                              nullptr, 0));
    // A second attempt is made only outside a transaction: inside one the error has already
    // aborted it, and preparing again would fail too.
    if (res.r && PQresultStatus(res.r) == PGRES_FATAL_ERROR && attempt == 0 &&
        PQtransactionStatus(d_.conn()) == PQTRANS_IDLE) {
      // A table changed under a kept statement ("cached plan must not change result type"):
      // prepare it again once.
      const char* state = PQresultErrorField(res.r, PG_DIAG_SQLSTATE);
      // This state covers other unsupported features as well; as only the first attempt gets here,
      // such an error is reported after one more try.
      if (state && std::strcmp(state, "0A000") == 0) {
        PrepareNow();
        continue;
      }
    }
    d_.Check(res, PGRES_COMMAND_OK, PGRES_TUPLES_OK);
    if (PQresultStatus(res.r) == PGRES_TUPLES_OK) {
      if (sink) {
        sink->hasResult = true;
        ReadResult(res.r, *sink);
      }
      // Rows are signalled by -1, not by their number, also when there is no sink and they are
      // dropped.
      return -1;
    }
    const char* n = PQcmdTuples(res.r);
    return n && *n ? std::atoll(n) : -1;
  }
}

// A server-side cursor held past the end of its transaction, for a walk that cannot stream on
// a session of its own (pg_stream.h): the server computes and keeps the result and hands it out
// a window at a time, and since the cursor does not depend on an open transaction, a failing
// statement run between two windows does not take it down.
class PgCursor : public RowCursor {
 public:
  PgCursor(PgDriver& d, const std::string& sql, const std::vector<const Variant*>& args)
      : d_(d), name_(d.NextCursorName()) {
    std::vector<std::string> texts(args.size());
    std::vector<const char*> values(args.size());
    for (std::size_t k = 0; k < args.size(); ++k) values[k] = VariantParam(*args[k], texts[k]);
    // SCROLL is needed by Count, which moves back after running to the end; WITH HOLD lets the
    // cursor outlive the transaction that declares it.
    const std::string declare = "DECLARE " + name_ + " SCROLL CURSOR WITH HOLD FOR " + sql;
    Result res(PQexecParams(d_.conn(), declare.c_str(), static_cast<int>(args.size()), nullptr, values.data(), nullptr,
                            nullptr, 0));
    d_.Check(res, PGRES_COMMAND_OK);
  }
  ~PgCursor() override {
    // A held cursor keeps its result on the server until it is closed, so it is closed here where
    // the session still accepts commands.
    if (PQstatus(d_.conn()) == CONNECTION_OK && PQtransactionStatus(d_.conn()) != PQTRANS_INERROR)
      PQclear(PQexec(d_.conn(), ("CLOSE " + name_).c_str()));
  }
  // Returns the number of rows read, which is 0 once the cursor has reached the end.
  std::size_t Fetch(ResultSink& sink, std::size_t max) override {
    Result res(PQexec(d_.conn(), ("FETCH FORWARD " + std::to_string(max) + " FROM " + name_).c_str()));
    d_.Check(res, PGRES_TUPLES_OK);
    sink.hasResult = true;
    const std::size_t n = static_cast<std::size_t>(PQntuples(res.r));
    // Later windows keep the description the first one gave.
    if (read_ == 0) {
      ReadResult(res.r, sink);
    } else {
      // ReadResult describes the columns anew from each window, so the first description is set
      // aside and put back.
      std::vector<ColumnInfo> kept = sink.columns;
      ReadResult(res.r, sink);
      sink.columns = std::move(kept);
    }
    read_ += static_cast<long long>(n);
    return n;
  }
  // Counts without fetching: the rows already read plus those skipped on the way to the end, then
  // back to the old place. After 200 of 500 rows the move reports 300, the total is 500, and the
  // return to position 200 makes row 201 the next one.
  long long Count() override {
    Result rest(PQexec(d_.conn(), ("MOVE FORWARD ALL IN " + name_).c_str()));
    d_.Check(rest, PGRES_COMMAND_OK);
    const char* moved = PQcmdTuples(rest.r);
    const long long total = read_ + (moved && *moved ? std::atoll(moved) : 0);
    Result back(PQexec(d_.conn(), ("MOVE ABSOLUTE " + std::to_string(read_) + " IN " + name_).c_str()));
    d_.Check(back, PGRES_COMMAND_OK);
    return total;
  }

 private:
  PgDriver& d_;
  std::string name_;
  long long read_ = 0;
};

// The parameter count goes unused, since args already gives it. A null from OpenPgStream is not an
// error and leads to the held cursor.
std::unique_ptr<RowCursor> PgDriver::OpenCursor(const std::string& sql, std::size_t, const std::vector<const Variant*>& args) {
  // A walk streams on a session of its own where that session sees what this one sees: no
  // open transaction here (its changes would be invisible there) and no temporary tables or
  // settings of this session.
  if (!InTransaction() && !sessionBound_)
    if (std::unique_ptr<RowCursor> walk = OpenPgStream(*this, scrubber_, sql, args)) return walk;
  return std::make_unique<PgCursor>(*this, sql, args);
}

}  // namespace

// Connects at once, so a refused connection throws here and no driver is returned.
std::unique_ptr<Driver> OpenPostgresDriver(const ConnectionSettings& settings, const Scrubber& scrubber) {
  return std::make_unique<PgDriver>(settings, scrubber);
}

}  // namespace qbrl::db
