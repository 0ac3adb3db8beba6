// The minimum program's reads and writes over sqlite3, libpq and ODBC.
#include "bom_min_engine.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#if QBRL07_HAVE_ODBC
#include <sql.h>
#include <sqlext.h>
#endif

namespace qbrl::bench {

namespace {

// ---- SQLite -------------------------------------------------------------------------------

sqlite3* OpenSqlite(const std::string& file) {
  // SQLite can hand back a handle even when opening fails. The message belongs to that handle, so
  // it is copied before the close, and closing a null handle does nothing.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string e = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file + ": " + e);
  }
  return db;
}

void SqliteExec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is allocated by SQLite and must go back through sqlite3_free, so it is copied
    // before the throw.
    std::string e = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(sql + ": " + e);
  }
}

// A view of the row the statement currently stands on, not a copy. Values must be taken before the
// next step, and the statement stays owned by SqliteRead::Rows.
class SqliteCells : public Cells {
 public:
  explicit SqliteCells(sqlite3_stmt* st) : st_(st) {}
  bool IsNull(int i) const override { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
  std::string Text(int i) const override {
    const unsigned char* t = sqlite3_column_text(st_, i);
    // The length is asked for after the text, so it is the byte count of the UTF-8 form just
    // produced. Null arrives as a null pointer and becomes an empty string.
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, i))) : std::string();
  }
  // Null reads as 0, as it does in PgCells.
  double Real(int i) const override { return sqlite3_column_double(st_, i); }

 private:
  sqlite3_stmt* st_;
};

class SqliteRead : public Source {
 public:
  SqliteRead(const std::string& comp01, const std::string& qznsys) : db_(OpenSqlite(comp01)) {
    // The attached name lets the caption query say qznsys.ADMMP on SQLite just as on PostgreSQL.
    SqliteExec(db_, "ATTACH DATABASE '" + qznsys + "' AS qznsys");
  }
  ~SqliteRead() override { sqlite3_close(db_); }
  void Rows(const std::string& sql, const std::function<void(const Cells&)>& row) override {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    // One object serves the whole result, since it reads through the statement that the loop moves
    // forward.
    SqliteCells cells(st);
    int rc;
    // The callback may throw, for instance when a report line cannot be inserted. The statement is
    // finalized before the exception goes on, because an open one would keep the connection from
    // closing.
    try {
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(cells);
    } catch (...) {
      sqlite3_finalize(st);
      throw;
    }
    sqlite3_finalize(st);
    // The loop also ends on an error, so anything other than SQLITE_DONE means the result was cut
    // short.
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_;
};

// Calls must come in the order Begin, Line for each line, End. If End is not reached, closing the
// connection rolls the transaction back and the previous report table remains.
class SqliteWrite : public Writer {
 public:
  explicit SqliteWrite(const std::string& file) : db_(OpenSqlite(file)) {}
  ~SqliteWrite() override {
    // The statement goes first because sqlite3_close refuses a connection that still has one.
    if (st_) sqlite3_finalize(st_);
    sqlite3_close(db_);
  }
  void Begin(const std::string& table, const std::string& createTable) override {
    // Drop, create and inserts share one transaction, which also spares a disk sync per line.
    SqliteExec(db_, "BEGIN");
    SqliteExec(db_, "DROP TABLE IF EXISTS " + table);
    SqliteExec(db_, createTable);
    // One placeholder per report column and no column names, so values land by position.
    std::string sql = "INSERT INTO " + table + " VALUES (?";
    for (int i = 1; i < ReportColumnCount(); ++i) sql += ",?";
    sql += ")";
    // Prepared after the create, since SQLite resolves the table while preparing.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  }
  void Line(const std::string* text, const double* real) override {
    const int drill = ReportDrillNumColumn();
    // Parameters count from 1, columns from 0. Text is bound without a copy, which works because
    // the step below runs while the caller's strings are still alive.
    for (int c = 0; c < ReportColumnCount(); ++c) {
      if (c == drill) sqlite3_bind_int(st_, c + 1, static_cast<int>(real[c]));
      else if (ReportColumnIsReal(c)) sqlite3_bind_double(st_, c + 1, real[c]);
      else sqlite3_bind_text(st_, c + 1, text[c].data(), static_cast<int>(text[c].size()), SQLITE_STATIC);
    }
    if (sqlite3_step(st_) != SQLITE_DONE) throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(db_));
    // A statement must be reset before it can be bound again. The old bindings survive the reset,
    // but the next line overwrites all of them.
    sqlite3_reset(st_);
  }
  void End() override { SqliteExec(db_, "COMMIT"); }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// ---- PostgreSQL ---------------------------------------------------------------------------

PGconn* ConnectPg(const std::string& conninfo) {
  // libpq returns a connection object even when connecting fails, and it still has to be released
  // with PQfinish after its message is copied.
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("PostgreSQL: " + e);
  }
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
  return c;
}

void PgExec(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const auto s = PQresultStatus(r);
  // PGRES_COPY_IN is the normal answer to the COPY that Begin sends. An empty message stands for
  // success in the test below.
  std::string e = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN ? "" : PQresultErrorMessage(r);
  PQclear(r);
  if (!e.empty()) throw std::runtime_error(sql + ": " + e);
}

// Looks at row 0 throughout because in single-row mode each result holds one row. PgRead::Rows
// sets r before each callback and clears the result afterwards, so nothing may be kept from it.
class PgCells : public Cells {
 public:
  PGresult* r = nullptr;
  bool IsNull(int i) const override { return PQgetisnull(r, 0, i); }
  std::string Text(int i) const override {
    return std::string(PQgetvalue(r, 0, i), static_cast<size_t>(PQgetlength(r, 0, i)));
  }
  // Null is tested first so that it gives 0, the same as SQLite.
  double Real(int i) const override { return IsNull(i) ? 0 : std::strtod(PQgetvalue(r, 0, i), nullptr); }
};

class PgRead : public Source {
 public:
  explicit PgRead(const std::string& conninfo) : c_(ConnectPg(conninfo)) {}
  ~PgRead() override { PQfinish(c_); }
  // Rows one at a time (single-row mode), so that the main query is never held whole.
  void Rows(const std::string& sql, const std::function<void(const Cells&)>& row) override {
    // Single-row mode has to be requested right after sending and before the first PQgetResult.
    if (!PQsendQuery(c_, sql.c_str()) || !PQsetSingleRowMode(c_)) throw std::runtime_error(sql + ": " + PQerrorMessage(c_));
    PgCells cells;
    std::string error;
    // The loop runs until PQgetResult returns null even after an error, because the connection
    // accepts no new command before that. The first error is kept and thrown at the end, and later
    // rows are skipped.
    while (PGresult* r = PQgetResult(c_)) {
      const auto s = PQresultStatus(r);
      if (s == PGRES_SINGLE_TUPLE && error.empty()) {
        cells.r = r;
        try {
          row(cells);
        } catch (const std::exception& e) {
          // An exception from the callback is reduced to its message and leaves as a
          // runtime_error.
          error = e.what();
        }
      } else if (s != PGRES_TUPLES_OK && s != PGRES_SINGLE_TUPLE && error.empty()) {
        error = sql + ": " + PQresultErrorMessage(r);
      }
      PQclear(r);
    }
    if (!error.empty()) throw std::runtime_error(error);
  }

 private:
  PGconn* c_;
};

// A COPY text field: backslash, tab and line ends escaped.
void CopyText(std::string& out, const std::string& v) {
  // These characters would otherwise end a field or a row or start an escape. An empty string
  // stays an empty field, which COPY reads as empty text, since its null is written \N.
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
}

// Streams the lines through COPY within one transaction. Begin puts the connection into copy mode,
// Line collects rows in a buffer and End finishes the copy and commits, so no other statement can
// run on this connection in between.
class PgWrite : public Writer {
 public:
  explicit PgWrite(const std::string& conninfo) : c_(ConnectPg(conninfo)) {}
  ~PgWrite() override { PQfinish(c_); }
  void Begin(const std::string& table, const std::string& createTable) override {
    PgExec(c_, "BEGIN");
    PgExec(c_, "DROP TABLE IF EXISTS public." + table);
    // The create statement names the table without a schema, so the search path must send it to
    // public, where the drop and the COPY look.
    PgExec(c_, "SET search_path TO public");
    PgExec(c_, createTable);
    PgExec(c_, "COPY public." + table + " FROM STDIN");
  }
  void Line(const std::string* text, const double* real) override {
    const int drill = ReportDrillNumColumn();
    char num[40];
    for (int c = 0; c < ReportColumnCount(); ++c) {
      if (c) buf_ += '\t';
      if (c == drill) {
        std::snprintf(num, sizeof num, "%d", static_cast<int>(real[c]));
        buf_ += num;
      } else if (ReportColumnIsReal(c)) {
        // Seventeen significant digits bring a double back exactly.
        std::snprintf(num, sizeof num, "%.17g", real[c]);
        buf_ += num;
      } else {
        CopyText(buf_, text[c]);
      }
    }
    buf_ += '\n';
    // Sent in blocks of just over 64 KiB (65536 bytes), so memory stays bounded without a library
    // call per line.
    if (buf_.size() > (1u << 16)) Flush();
  }
  void End() override {
    Flush();
    // A null message ends the copy normally; a text here would make the server abort it.
    if (PQputCopyEnd(c_, nullptr) != 1) throw std::runtime_error(PQerrorMessage(c_));
    std::string error;
    // The server reports a rejected row as the result of the whole COPY, so an error in an early
    // line may not surface until here. The commit below is reached when there was none.
    while (PGresult* r = PQgetResult(c_)) {
      if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
      PQclear(r);
    }
    if (!error.empty()) throw std::runtime_error("COPY: " + error);
    PgExec(c_, "COMMIT");
  }

 private:
  void Flush() {
    if (!buf_.empty() && PQputCopyData(c_, buf_.data(), static_cast<int>(buf_.size())) != 1)
      throw std::runtime_error(PQerrorMessage(c_));
    buf_.clear();
  }
  PGconn* c_;
  std::string buf_;
};

// ---- ODBC ---------------------------------------------------------------------------------

#if QBRL07_HAVE_ODBC
std::string OdbcError(SQLSMALLINT type, SQLHANDLE h) {
  // An SQLSTATE has five characters plus the terminator. The first diagnostic record is the one
  // reported.
  SQLCHAR state[6] = {0}, text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len)))
    return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(text);
  return "ODBC failure";
}

class OdbcWrite : public Writer {
 public:
  explicit OdbcWrite(const std::string& connection) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // The ODBC version must be declared before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    // The driver may not prompt, so the connection string has to be complete.
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, out, sizeof out, &outLen,
                                        SQL_DRIVER_NOPROMPT)))
      Fail(SQL_HANDLE_DBC, dbc_, "connect");
    connected_ = true;
  }
  ~OdbcWrite() override {
    // Handles are released from child to parent: statement, connection, environment.
    if (st_) SQLFreeHandle(SQL_HANDLE_STMT, st_);
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  void Begin(const std::string& table, const std::string& createTable) override {
    // Without autocommit the drop, the create and the inserts form one transaction, which End
    // commits.
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_);
    Direct("DROP TABLE IF EXISTS public." + table);
    Direct(createTable);
    std::string sql = "INSERT INTO public." + table + " VALUES (?";
    for (int i = 1; i < ReportColumnCount(); ++i) sql += ",?";
    sql += ")";
    if (!SQL_SUCCEEDED(SQLPrepare(st_, (SQLCHAR*)sql.c_str(), SQL_NTS))) Fail(SQL_HANDLE_STMT, st_, "prepare");
    const int n = ReportColumnCount();
    // The buffers are sized once and reused for each line; they are indexed by column, so entries
    // of the other kind stay unused.
    text_.resize(static_cast<size_t>(n));
    real_.resize(static_cast<size_t>(n));
    len_.resize(static_cast<size_t>(n));
  }
  void Line(const std::string* text, const double* real) override {
    const int drill = ReportDrillNumColumn();
    for (int c = 0; c < ReportColumnCount(); ++c) {
      const auto k = static_cast<size_t>(c);
      SQLRETURN rc;
      if (c == drill) {
        // The value moves into a member because ODBC binds an address and reads it during
        // SQLExecute, after this block has been left.
        drill_ = static_cast<SQLINTEGER>(real[c]);
        len_[k] = 0;
        rc = SQLBindParameter(st_, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &drill_, 0,
                              nullptr);
      } else if (ReportColumnIsReal(c)) {
        real_[k] = real[c];
        rc = SQLBindParameter(st_, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real_[k], 0,
                              nullptr);
      } else {
        // Copied because binding takes a writable pointer. Assigning can move the string's
        // storage, which is why each line binds again instead of once in Begin.
        text_[k] = text[c];
        len_[k] = static_cast<SQLLEN>(text_[k].size());
        // The declared size is one more than the length, so an empty string still declares 1. The
        // real length is passed through len_.
        rc = SQLBindParameter(st_, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                              text_[k].size() + 1, 0, text_[k].data(), 0, &len_[k]);
      }
      if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_STMT, st_, "bind");
    }
    if (!SQL_SUCCEEDED(SQLExecute(st_))) Fail(SQL_HANDLE_STMT, st_, "insert");
  }
  void End() override {
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) Fail(SQL_HANDLE_DBC, dbc_, "commit");
  }

 private:
  void Direct(const std::string& sql) {
    const SQLRETURN rc = SQLExecDirect(st_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    // SQL_NO_DATA counts as success, since a statement that touches no rows may return it.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, st_, sql);
    // Closes a possible cursor so that the same handle can run the next statement and then take
    // the prepared insert.
    SQLFreeStmt(st_, SQL_CLOSE);
  }
  [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE h, const std::string& what) {
    throw std::runtime_error("ODBC " + what + ": " + OdbcError(type, h));
  }
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT st_ = SQL_NULL_HSTMT;
  bool connected_ = false;
  std::vector<std::string> text_;
  std::vector<double> real_;
  std::vector<SQLLEN> len_;
  SQLINTEGER drill_ = 0;
};
#endif

}  // namespace

std::unique_ptr<Source> SqliteSource(const std::string& comp01File, const std::string& qznsysFile) {
  return std::make_unique<SqliteRead>(comp01File, qznsysFile);
}
std::unique_ptr<Writer> SqliteWriter(const std::string& reportFile) { return std::make_unique<SqliteWrite>(reportFile); }
std::unique_ptr<Source> PostgresSource(const std::string& conninfo) { return std::make_unique<PgRead>(conninfo); }
std::unique_ptr<Writer> PostgresWriter(const std::string& conninfo) { return std::make_unique<PgWrite>(conninfo); }

// The function exists in both builds, so callers link either way and a build without ODBC fails
// when it is called.
std::unique_ptr<Writer> OdbcWriter(const std::string& connection) {
#if QBRL07_HAVE_ODBC
  return std::make_unique<OdbcWrite>(connection);
#else
  (void)connection;
  throw std::runtime_error("built without ODBC");
#endif
}

}  // namespace qbrl::bench
