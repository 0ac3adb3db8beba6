// The internal engine interface of the layer. A Driver is one open engine connection; a
// Statement is one prepared statement on it. The SQLite and PostgreSQL drivers implement
// them, and so does the ODBC driver (odbc_driver.h); OpenDriver (connection.cpp) picks one.
//
// Drivers receive statements already adapted to their dialect (sql_adapter.h) with one
// value per placeholder, raise every failure as qbrl::DbEngineError through the
// connection's Scrubber, and never keep a result cursor open after Execute returns.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/errors.h"
#include "db/types.h"
#include "qbrl07/variant.h"

namespace qbrl::db {

// What a connection string selects, already split into its parts.
struct ConnectionSettings {
  enum class Kind { None, SqliteFolder, SqliteFile, Postgres, Odbc };
  Kind kind = Kind::None;
  std::string provider;     // "SQLOLEDB.1", "MSDASQL.1", ...
  std::string location;     // SQLite: the folder or file; PostgreSQL: libpq conninfo or URI; ODBC: server/DSN
  bool odbcDataSource = false;  // ODBC: location is a data source name, not a SQL Server
  std::string catalog;      // Initial Catalog, as written
  std::string user, password;
  int connectTimeout = 0;   // seconds, 0 = engine default
  int commandTimeout = 0;   // seconds, 0 = none
  bool createMissing = true;  // an embedded database that is not there is made by the connect
};

// Where Execute puts a result.
struct ResultSink {
  std::vector<ColumnInfo> columns;
  RowStore* rows = nullptr;  // rows are appended here
  bool hasResult = false;    // the statement returned a row set (possibly empty)
};

class Statement {
 public:
  virtual ~Statement() = default;
  // Runs the statement with one value per placeholder. Rows of a row-returning statement
  // are appended to sink->rows (sink may be null: rows are then dropped). Returns the rows
  // affected, or -1 when the engine does not say.
  virtual long long Execute(const std::vector<const Variant*>& args, ResultSink* sink) = 0;
};

// The rows of a row-returning statement read as a walk asks for them (a forward-only walk
// that does not hold the whole result). Made by Driver::OpenCursor; it holds its own engine
// resources, so the connection's other statements keep working while it is open.
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  // Appends up to `max` further rows to sink.rows and describes them in sink.columns (the
  // types of columns without a declared type come from the first rows read). 0 at the end.
  virtual std::size_t Fetch(ResultSink& sink, std::size_t max) = 0;
  // Rows of the whole result, the ones already read included; the walk stays where it is.
  virtual long long Count() = 0;
};

// A table write of ApplyChanges: the table as the adapted SQL names it and its columns.
struct TableWrite {
  std::string table;
  std::vector<std::string> columns;
  std::vector<int> keyColumns;  // primary key columns; empty: rows are found by all original values
};

struct RowChange {
  enum class Kind { Insert, Update, Delete };
  Kind kind;
  const Row* values;    // new values (Insert, Update)
  const Row* original;  // values as read (Update, Delete)
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual Dialect GetDialect() const = 0;
  // Makes the other databases a statement names reachable (SQLite: attaches their files;
  // PostgreSQL: creates the schemas when the statement creates something). creating tells
  // whether the statement is a CREATE.
  virtual void UseDatabases(const std::vector<std::string>& databases, bool creating) = 0;
  virtual std::unique_ptr<Statement> Prepare(const std::string& sql, std::size_t paramCount) = 0;
  // A cursor over the rows of a row-returning statement with one value per placeholder
  // (copied); null where the engine gives its results only whole (the caller then reads them
  // at once).
  virtual std::unique_ptr<RowCursor> OpenCursor(const std::string& /*sql*/, std::size_t /*paramCount*/,
                                                const std::vector<const Variant*>& /*args*/) {
    return nullptr;
  }
  // A task that counts the rows of a row-returning statement (values copied) on a session of
  // its own, for a thread of its own while this session goes on: it needs only the driver to
  // live. Empty where the engine cannot.
  virtual std::function<long long()> CountTask(const std::string& /*sql*/, std::size_t /*paramCount*/,
                                               const std::vector<const Variant*>& /*args*/) {
    return {};
  }
  // Runs a statement without parameters once (no preparing kept); returns rows affected.
  virtual long long ExecuteDirect(const std::string& sql) = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // True when the link to the engine is gone (a server that stopped or dropped the session):
  // every further statement on it fails. Engines in the process never lose it.
  virtual bool Lost() const { return false; }
  // Begins a transaction holding the engine's lock on `name` until it ends, where schema
  // changes are transactional; false (nothing begun) where they are not.
  virtual bool BeginLocked(const std::string& /*name*/) { return false; }
  // Takes a lock on `name` for this session, held across transactions until UnlockName or
  // the end of the session (a process that dies gives it back): a second session asking for
  // the same name waits up to the engine's time-out and then fails as a lock conflict
  // (IsLockConflict). False (nothing taken) where the engine has no such lock.
  virtual bool LockName(const std::string& /*name*/) { return false; }
  virtual void UnlockName(const std::string& /*name*/) {}
  // Begins a transaction whose locks on tables are each waited for at most `waitMs` (a
  // longer wait fails as a lock conflict, so that sessions queued behind it wait no longer
  // either); where the engine cannot bound the wait, a plain transaction.
  virtual void BeginShortWait(int /*waitMs*/) { Begin(); }
  // Begins a transaction in which every statement sees the database as one state, with
  // `table` (an existing table) kept from being dropped or replaced until it ends.
  virtual void BeginConsistentRead(const std::string& /*table*/) { Begin(); }
  // Lets writers of other sessions go on while this session and others read, each writer
  // waiting only for the commits of the others (SQLite: write-ahead log); nothing where the
  // engine does so anyway. A database that cannot be switched stays as it is.
  virtual void ShareWriting() {}
  // Copies the write-ahead log into the database file as far as no reader needs it, waiting
  // for nobody; nothing where the engine has no such log.
  virtual void Checkpoint() {}
  // Where this session stages a report file `name` (its lines and companions) before it
  // replaces the previous one, called while it holds the name's lock (LockName): the schema
  // ("s.") of a scratch database of the session's own, which takes no lock any other session
  // waits for; "" to stage in the database itself. A scratch database left by a session that
  // died holding the name is removed first.
  virtual std::string OpenStagingArea(const std::string& /*name*/) { return ""; }
  // Removes the scratch database of OpenStagingArea, if there is one; never fails.
  virtual void CloseStagingArea() noexcept {}
  // True when the session may only read its database (the engine opened a file it cannot
  // write); engines that say nothing about it give false.
  virtual bool ReadOnly() const { return false; }
  // The longest name of a table the engine takes as written: a longer one it cuts to that
  // many bytes without a word. 0 where names are taken whole or refused.
  virtual std::size_t MaxNameBytes() const { return 0; }
  // Primary-key column names of a table (as adapted SQL names it); empty when it has none.
  virtual std::vector<std::string> PrimaryKey(const std::string& table) = 0;
  // Writes the changes in one transaction (joining an open one): deletes, then updates,
  // then inserts. Throws when a row to update or delete is not found.
  virtual void ApplyChanges(const TableWrite& table, const std::vector<RowChange>& changes) = 0;
};

// The bytes of a name PostgreSQL keeps (NAMEDATALEN - 1 of its standard build).
inline constexpr std::size_t kPostgresNameBytes = 63;
// The transaction's advisory lock on a name ($1) on PostgreSQL, one statement for the native
// driver and the data sources (with "?"), so that runs over either route wait for each other.
// The key is the name's 64-bit hash (PostgreSQL 11 and later): two of n names share one with
// a chance of about n * n / 2^65 (3e-8 for a million names; a 32-bit hash gives even odds at
// some 80,000), and a shared key only makes one run wait for the other's transaction.
inline constexpr const char* kPgNameLockSql = "SELECT pg_advisory_xact_lock(hashtextextended($1, 0))";
// The same lock held by the session until it is given back (both routes).
inline constexpr const char* kPgSessionLockSql = "SELECT pg_advisory_lock(hashtextextended($1, 0))";
inline constexpr const char* kPgSessionUnlockSql = "SELECT pg_advisory_unlock(hashtextextended($1, 0))";
// A transaction's statements see one state from its first statement on; the lock comes first.
inline constexpr const char* kPgConsistentReadSql = "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY";

// Every driver is made by a factory of this kind, declared in its folder's header
// (sqlite/sqlite_driver.h, pg/pg_driver.h, odbc/odbc_driver.h). Throws DbEngineError.
using DriverFactory = std::unique_ptr<Driver> (*)(const ConnectionSettings& settings, const Scrubber& scrubber);

// Opens the driver the settings select (connection.cpp). Throws DbEngineError.
std::unique_ptr<Driver> OpenDriver(const ConnectionSettings& settings, const Scrubber& scrubber);

// PostgreSQL's forms on either route (the native driver, a data source): a transaction whose
// table locks are waited for at most `waitMs`, and one that reads one state with `table` kept
// in place (its share lock taken before the first query, which takes the snapshot).
void BeginPgShortWait(Driver& d, int waitMs);
void BeginPgConsistentRead(Driver& d, const std::string& table);

// Shared helpers of the drivers (driver_util.cpp).
std::string QuoteName(const std::string& name);            // "name" with " doubled
std::string FloatText(double v);                           // shortest text that reads back exactly
std::string DateTimeText(double serial);                   // YYYY-MM-DD HH:MM:SS
bool ParseDateTimeText(const char* p, std::size_t n, double& serial);  // YYYY-MM-DD[ HH:MM:SS[.fff]]
// Field type and size from a declared column type ("varchar(20)", "float8", "decimal(4)").
ColumnInfo TypeFromDeclaration(const std::string& name, const std::string& declared);

}  // namespace qbrl::db
