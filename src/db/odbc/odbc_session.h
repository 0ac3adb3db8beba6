// The ODBC session behind the driver: connection handles and the Driver implementation,
// shared by odbc_driver.cpp (connecting, statements, transactions) and odbc_changes.cpp
// (primary keys, schemas, cached updates).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "db/odbc/odbc_driver.h"
#include "db/odbc/odbc_values.h"

namespace qbrl::db::odbc {

// The adapter numbers PostgreSQL placeholders "$1", "$2", ... in order; ODBC wants "?".
std::string QuestionMarks(const std::string& text);

struct Handles {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  bool connected = false;
  ~Handles() {
    if (connected) SQLDisconnect(dbc);
    if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

class StmtHandle {
 public:
  explicit StmtHandle(SQLHSTMT h = nullptr) : h_(h) {}
  ~StmtHandle() {
    if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  }
  StmtHandle(const StmtHandle&) = delete;
  StmtHandle& operator=(const StmtHandle&) = delete;
  SQLHSTMT get() const { return h_; }

 private:
  SQLHSTMT h_;
};

class Session : public Driver {
 public:
  Session(const ConnectionSettings& s, const Scrubber& scrubber);
  ~Session() override {
    try {
      Rollback();
    } catch (...) {
    }
  }
  Dialect GetDialect() const override { return dialect_; }
  void UseDatabases(const std::vector<std::string>& databases, bool creating) override;
  std::unique_ptr<Statement> Prepare(const std::string& sql, std::size_t paramCount) override;
  long long ExecuteDirect(const std::string& sql) override;
  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return inTx_; }
  // A transaction; on a PostgreSQL data source also the transaction's advisory lock on the
  // name, the lock the native PostgreSQL driver takes, so runs over either route wait for
  // each other. Other database systems get the transaction alone.
  bool BeginLocked(const std::string& name) override;
  // On a PostgreSQL data source what the native driver does (the session's advisory lock on
  // a name, a bounded wait for table locks, a consistent read); elsewhere none, or a plain
  // transaction.
  bool LockName(const std::string& name) override;
  void UnlockName(const std::string& name) override;
  void BeginShortWait(int waitMs) override;
  void BeginConsistentRead(const std::string& table) override;
  // Statements of the PostgreSQL form go to PostgreSQL, which cuts longer names.
  std::size_t MaxNameBytes() const override { return dialect_ == Dialect::Postgres ? kPostgresNameBytes : 0; }
  std::vector<std::string> PrimaryKey(const std::string& table) override;
  void ApplyChanges(const TableWrite& table, const std::vector<RowChange>& changes) override;

  // A statement handle with the query time-out set; its text prepared when given.
  SQLHSTMT NewStatement(const std::string& preparedText = "");
  [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& what = "") const;
  // After SQLExecute/SQLExecDirect: reads rows into the sink (when there is one), reads the
  // other results, closes the cursor. Returns the rows affected (-1 for rows returned).
  long long Finish(SQLHSTMT stmt, ResultSink* sink, ResultReader& reader);
  bool TextParams() const { return dialect_ == Dialect::Postgres; }
  std::string ForEngine(const std::string& sql) const { return dialect_ == Dialect::Postgres ? QuestionMarks(sql) : sql; }
  // Runs sql with text parameters and returns the first column of every row as text.
  std::vector<std::string> Texts(const std::string& sql, const std::vector<std::string>& args);

 private:
  // Binds one set of values and executes the prepared statement; returns the rows affected.
  long long ExecuteCells(SQLHSTMT stmt, std::vector<ParamColumn>& params, const std::vector<const Cell*>& cells);
  void Insert(const std::string& table, const std::string& columns, std::size_t n, const std::vector<RowChange>& changes);
  const Scrubber& scrubber_;
  OdbcTarget target_;
  Handles h_;
  Dialect dialect_ = Dialect::Postgres;
  bool postgresServer_ = false;  // the data source reports PostgreSQL as its database system
  bool inTx_ = false;
  std::string catalog_;
  std::set<std::string> schemas_;
};

}  // namespace qbrl::db::odbc
