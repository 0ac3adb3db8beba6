// The ODBC driver over unixODBC (see odbc_driver.h for what a connection string maps to):
// connecting, statements, transactions. Every call is the wide (UTF-16) form, so texts reach
// any driver unchanged. Statements of the PostgreSQL form get "?" for the adapter's "$n"
// (the tokenizer reads "$1" as one word or as the symbol "$" and the number 1).
#ifdef QBRL07_HAVE_ODBC

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "base/utf.h"
#include "db/odbc/odbc_session.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

namespace odbc {

// Compares whole tokens, so "a=$1 AND b=$2" becomes "a=? AND b=?". The numbers are dropped and
// ODBC binds by position, so placeholders must appear in argument order, each used once. A text
// without placeholders comes back as it was, not rejoined from its tokens.
std::string QuestionMarks(const std::string& text) {
  std::vector<sql::Token> t = sql::Tokenize(text);
  bool changed = false;
  // Needs at least one character after `from`: "$1" passes from 1, a lone "$" does not.
  auto digits = [](const std::string& s, std::size_t from) {
    return s.size() > from && s.find_first_not_of("0123456789", from) == std::string::npos;
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    sql::Token& tok = t[i];
    if (tok.kind == sql::TokenKind::Word && tok.text[0] == '$' && digits(tok.text, 1)) {
      tok.text = "?";
      changed = true;
    } else if (tok.Is("$") && i + 1 < t.size() && t[i + 1].kind == sql::TokenKind::Number && digits(t[i + 1].text, 0)) {
      tok.text = "?";
      t[i + 1].text.clear();
      changed = true;
    }
  }
  return changed ? sql::Join(t) : text;
}

namespace {

// A statement prepared once and executed repeatedly on one handle. It keeps a reference to the
// session, so it must be destroyed before the session is.
class OdbcStatement : public Statement {
 public:
  OdbcStatement(Session& d, const std::string& sql, std::size_t n) : d_(d), n_(n) {
    h_ = std::make_unique<StmtHandle>(d_.NewStatement(d_.ForEngine(sql)));
  }
  long long Execute(const std::vector<const Variant*>& args, ResultSink* sink) override {
    SQLHSTMT st = h_->get();
    // Drops the bindings of the previous execution, which point into the buffers about to be
    // refilled.
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    // Members rather than locals because ODBC reads bound buffers only at SQLExecute, after the
    // binding loop has ended.
    params_.resize(n_);
    scratch_.resize(n_);
    for (std::size_t k = 0; k < n_ && k < args.size(); ++k) {
      cell_[0] = odbc::VariantCell(*args[k], scratch_[k]);
      params_[k].Fill({&cell_[0]}, d_.TextParams());
      if (!SQL_SUCCEEDED(params_[k].Bind(st, static_cast<SQLUSMALLINT>(k + 1)))) d_.Fail(SQL_HANDLE_STMT, st);
    }
    SQLRETURN rc = SQLExecute(st);
    // SQL_NO_DATA is what an UPDATE or DELETE that touches no row may return; it is not a failure.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) d_.Fail(SQL_HANDLE_STMT, st);
    return d_.Finish(st, sink, reader_);
  }

 private:
  Session& d_;
  std::size_t n_;
  std::unique_ptr<StmtHandle> h_;
  std::vector<ParamColumn> params_;
  std::vector<std::string> scratch_;
  Cell cell_[1];
  odbc::ResultReader reader_;
};

// Carries the session and statement through the untyped context pointer of ResultReader's failure
// callback.
struct FailContext {
  const Session* driver;
  SQLHSTMT stmt;
};

void FailRead(void* context, SQLRETURN) {
  auto* c = static_cast<FailContext*>(context);
  c->driver->Fail(SQL_HANDLE_STMT, c->stmt);
}

}  // namespace

// If a step throws, ~Session does not run, but the already built h_ member still frees whatever
// handles were allocated.
Session::Session(const ConnectionSettings& s, const Scrubber& scrubber)
    : scrubber_(scrubber), target_(MapOdbcTarget(s)) {
  if (target_.name.empty()) Raise("Cannot connect: the connection string names no ODBC data source or server");
  // The order is fixed by ODBC: the version must be set on the environment before a connection
  // handle can be allocated from it.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h_.env)) ||
      !SQL_SUCCEEDED(SQLSetEnvAttr(h_.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h_.env, &h_.dbc)))
    Raise("Cannot connect to " + target_.Describe() + ": the ODBC driver manager cannot be set up");
  if (target_.loginTimeout > 0)
    SQLSetConnectAttr(h_.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(target_.loginTimeout)), 0);
  std::u16string text = odbc::Wide(target_.connectText);
  SQLRETURN rc = SQLDriverConnectW(h_.dbc, nullptr, W(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  // Both copies of the connection text hold the password and are overwritten before the result is
  // checked, so this happens on a failed connect too.
  std::fill(text.begin(), text.end(), u'\0');
  std::fill(target_.connectText.begin(), target_.connectText.end(), '\0');
  if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_DBC, h_.dbc, "Cannot connect to " + target_.Describe());
  // Set only after success, since Handles calls SQLDisconnect when it is true.
  h_.connected = true;
  if (target_.kind == OdbcTarget::Kind::SqlServer) {
    dialect_ = Dialect::SqlServer;
  } else {
    std::u16string dbms(128, u'\0');
    SQLSMALLINT len = 0;
    std::string name;
    if (SQL_SUCCEEDED(SQLGetInfoW(h_.dbc, SQL_DBMS_NAME, W(dbms), static_cast<SQLSMALLINT>(dbms.size() * 2), &len))) {
      // The length is reported in bytes and may exceed the buffer: 20 bytes give 10 characters,
      // and a cut name is limited to 127, leaving out the terminator.
      const std::size_t chars = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)) / 2, 127);
      base::AppendUtf8(name, std::u16string_view(dbms).substr(0, chars));
    }
    // Any other or unreadable name selects the PostgreSQL dialect, but postgresServer_ stays false
    // unless the name contains "postgres", so such a source gets no advisory locks.
    dialect_ = base::LowerCase(name).find("sql server") != std::string::npos ? Dialect::SqlServer : Dialect::Postgres;
    postgresServer_ = base::LowerCase(name).find("postgres") != std::string::npos;
  }
  if (dialect_ == Dialect::SqlServer) {
    // Read uncommitted, as the module's connections are.
    SQLSetConnectAttr(h_.dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_UNCOMMITTED), 0);
    return;
  }
  catalog_ = base::LowerCase(s.catalog);
  std::string setup;
  if (!catalog_.empty()) setup = "SET search_path TO " + QuoteName(catalog_) + ", public";
  // Seconds become milliseconds: 30 gives 30000. SQL Server has its time-out set on each statement
  // handle in NewStatement instead.
  if (target_.queryTimeout > 0)
    setup += (setup.empty() ? "" : "; ") + std::string("SET statement_timeout TO ") + std::to_string(target_.queryTimeout * 1000LL);
  if (!setup.empty()) ExecuteDirect(setup);
}

// The diagnostics are read before the cursor is closed, because a further call on the handle
// replaces them. The first record becomes the message and all of them become sub-errors.
void Session::Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& what) const {
  std::vector<odbc::Diagnostic> d = odbc::Diagnostics(type, handle);
  if (type == SQL_HANDLE_STMT) SQLFreeStmt(handle, SQL_CLOSE);
  std::string msg = d.empty() ? "The ODBC driver reports a failure without a message" : d.front().message;
  Raise(scrubber_, what.empty() ? msg : what + ": " + msg, odbc::SubErrors(d));
}

// The caller owns the returned handle and must wrap it in a StmtHandle.
SQLHSTMT Session::NewStatement(const std::string& preparedText) {
  SQLHSTMT st = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h_.dbc, &st))) Fail(SQL_HANDLE_DBC, h_.dbc);
  if (target_.queryTimeout > 0 && dialect_ == Dialect::SqlServer)
    SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(target_.queryTimeout)), 0);
  if (preparedText.empty()) return st;
  std::u16string text = odbc::Wide(preparedText);
  if (!SQL_SUCCEEDED(SQLPrepareW(st, W(text), SQL_NTS))) {
    // Frees the handle when Fail throws, as no caller has received it yet.
    StmtHandle owner(st);
    Fail(SQL_HANDLE_STMT, st);
  }
  return st;
}

// The returned count is that of the first result only; later results are drained for their errors.
// Without a sink, rows are skipped, not read.
long long Session::Finish(SQLHSTMT st, ResultSink* sink, odbc::ResultReader& reader) {
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(st, &columns))) Fail(SQL_HANDLE_STMT, st);
  long long affected = -1;
  if (columns > 0) {
    if (sink) {
      sink->hasResult = true;
      FailContext context{this, st};
      reader.Read(st, columns, *sink, FailRead, &context);
    }
  } else {
    SQLLEN count = -1;
    if (SQL_SUCCEEDED(SQLRowCount(st, &count))) affected = count;
  }
  for (;;) {  // the results of further statements, errors included
    SQLRETURN rc = SQLMoreResults(st);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_STMT, st);
  }
  // Closes the cursor but keeps the prepared text, so the handle can be executed again.
  SQLFreeStmt(st, SQL_CLOSE);
  return affected;
}

std::unique_ptr<Statement> Session::Prepare(const std::string& sql, std::size_t paramCount) {
  return std::make_unique<OdbcStatement>(*this, sql, paramCount);
}

// The text goes out as given, without placeholder conversion, and any rows are discarded.
long long Session::ExecuteDirect(const std::string& sql) {
  StmtHandle st(NewStatement());
  std::u16string text = odbc::Wide(sql);
  SQLRETURN rc = SQLExecDirectW(st.get(), W(text), SQL_NTS);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, st.get());
  odbc::ResultReader reader;
  return Finish(st.get(), nullptr, reader);
}

// ODBC has no begin call: with autocommit off, the next statement opens the transaction. Nested
// calls are not counted, so the first Commit ends it.
void Session::Begin() {
  if (inTx_) return;
  if (!SQL_SUCCEEDED(SQLSetConnectAttr(h_.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
    Fail(SQL_HANDLE_DBC, h_.dbc);
  inTx_ = true;
}

bool Session::BeginLocked(const std::string& name) {
  Begin();
  if (!postgresServer_) return true;
  try {
    Texts(QuestionMarks(kPgNameLockSql), {name});
  } catch (...) {
    // Ends the transaction just begun, so a failed lock does not leave the session with autocommit
    // off.
    Rollback();
    throw;
  }
  return true;
}

bool Session::LockName(const std::string& name) {
  if (!postgresServer_) return false;
  Texts(QuestionMarks(kPgSessionLockSql), {name});
  return true;
}

void Session::UnlockName(const std::string& name) {
  if (postgresServer_) Texts(QuestionMarks(kPgSessionUnlockSql), {name});
}

void Session::BeginShortWait(int waitMs) {
  if (postgresServer_) BeginPgShortWait(*this, waitMs);
  else Begin();
}

void Session::BeginConsistentRead(const std::string& table) {
  if (postgresServer_) BeginPgConsistentRead(*this, table);
  else Begin();
}

void Session::Commit() {
  if (!inTx_) return;
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, h_.dbc, SQL_COMMIT))) {
    // Read before Rollback, whose own call on this handle would replace them. inTx_ is still true
    // here, otherwise Rollback would return at once.
    std::vector<odbc::Diagnostic> d = odbc::Diagnostics(SQL_HANDLE_DBC, h_.dbc);
    Rollback();
    Raise(scrubber_, d.empty() ? "The transaction cannot be committed" : d.front().message, odbc::SubErrors(d));
  }
  inTx_ = false;
  SQLSetConnectAttr(h_.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

void Session::Rollback() {
  if (!inTx_) return;
  // Cleared first, so a rollback that throws is not tried again by the destructor.
  inTx_ = false;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, h_.dbc, SQL_ROLLBACK);
  SQLSetConnectAttr(h_.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_DBC, h_.dbc);
}

// The cells point into args without copying, and params is sized up front so bound buffers do not
// move. A row without columns yields an empty text.
std::vector<std::string> Session::Texts(const std::string& sql, const std::vector<std::string>& args) {
  StmtHandle st(NewStatement(sql));
  std::vector<ParamColumn> params(args.size());
  std::vector<Cell> cells(args.size());
  std::vector<const Cell*> ptrs;
  for (std::size_t k = 0; k < args.size(); ++k) {
    cells[k].kind = Cell::Kind::Text;
    cells[k].p = args[k].data();
    cells[k].len = static_cast<std::uint32_t>(args[k].size());
    params[k].Fill({&cells[k]}, true);
    if (!SQL_SUCCEEDED(params[k].Bind(st.get(), static_cast<SQLUSMALLINT>(k + 1)))) Fail(SQL_HANDLE_STMT, st.get());
  }
  if (!SQL_SUCCEEDED(SQLExecute(st.get()))) Fail(SQL_HANDLE_STMT, st.get());
  RowStore store;
  ResultSink sink;
  sink.rows = &store;
  odbc::ResultReader reader;
  Finish(st.get(), &sink, reader);
  std::vector<std::string> out;
  for (const Row& r : store.rows()) out.emplace_back(r.empty() ? std::string_view() : r[0].Text());
  return out;
}

}  // namespace odbc

// The session keeps a reference to the scrubber, which must outlive the returned driver.
std::unique_ptr<Driver> OpenOdbcDriver(const ConnectionSettings& settings, const Scrubber& scrubber) {
  return std::make_unique<odbc::Session>(settings, scrubber);
}

}  // namespace qbrl::db

#endif  // QBRL07_HAVE_ODBC
