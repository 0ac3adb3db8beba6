// Primary keys, schemas and cached updates of the ODBC driver. Appended rows are written with
// parameter arrays (SQL_ATTR_PARAMSET_SIZE) of multi-row INSERTs; changed and deleted rows one
// by one, so that each one is known to have been found. All in one transaction.
#ifdef QBRL07_HAVE_ODBC

#include <algorithm>

#include "db/odbc/odbc_session.h"

namespace qbrl::db::odbc {

namespace {

// Appended rows: up to kRowsPerInsert rows (and kParamsPerInsert values: SQL Server takes 2,100)
// per INSERT, kSetsPerExecute such statements per parameter array.
constexpr std::size_t kRowsPerInsert = 100, kParamsPerInsert = 2000, kSetsPerExecute = 50;
// Raised by ApplyChanges when a DELETE or UPDATE reports exactly 0 affected rows; an unknown count
// (-1) does not raise it.
const char kNotFound[] = "Row cannot be located for updating. Some values may have been changed since it was last read.";

}  // namespace

void Session::UseDatabases(const std::vector<std::string>& databases, bool creating) {
  // Under PostgreSQL the databases named in statements are schemas, so they are created here, and
  // only when the caller is about to create something.
  if (!creating || dialect_ != Dialect::Postgres) return;
  std::vector<std::string> wanted = databases;
  if (!catalog_.empty()) wanted.push_back(catalog_);
  for (const std::string& name : wanted) {
    if (schemas_.count(name)) continue;
    if (Texts("SELECT nspname FROM pg_namespace WHERE nspname=?", {name}).empty())
      ExecuteDirect("CREATE SCHEMA " + QuoteName(name));
    // Names that were found or created are remembered, which spares later calls the lookup.
    schemas_.insert(name);
  }
}

// Returns the key columns in key order, from the system catalog under PostgreSQL and through
// SQLPrimaryKeysW otherwise. A table without a primary key gives an empty list.
std::vector<std::string> Session::PrimaryKey(const std::string& table) {
  if (dialect_ == Dialect::Postgres)
    return Texts(
        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid=i.indrelid AND a.attnum=ANY(i.indkey)"
        " WHERE i.indrelid=CAST(? AS regclass) AND i.indisprimary ORDER BY array_position(i.indkey::int2[], a.attnum)",
        {table});
  // SQL Server: [catalog.][schema.]table as the statement names it ("abc..T" has no schema).
  std::vector<std::string> parts(1);
  // Holds the closing character being waited for, or 0 outside quotes. A dot inside quotes
  // therefore does not split: [my.db]..T gives "my.db", "" and "T".
  char quote = 0;
  for (char c : table) {
    if (quote) {
      if (c == quote) quote = 0;
      else parts.back() += c;
    } else if (c == '"' || c == '[') {
      quote = c == '[' ? ']' : '"';
    } else if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  while (parts.size() < 3) parts.insert(parts.begin(), std::string());
  // Missing parts were filled in at the front, so "dbo.T" has an empty catalog. An empty catalog
  // or schema is passed as null, which leaves it out of the search.
  std::u16string cat = odbc::Wide(parts[0]), schema = odbc::Wide(parts[1]), name = odbc::Wide(parts[2]);
  StmtHandle st(NewStatement());
  if (!SQL_SUCCEEDED(SQLPrimaryKeysW(st.get(), cat.empty() ? nullptr : W(cat), SQL_NTS, schema.empty() ? nullptr : W(schema),
                                     SQL_NTS, W(name), SQL_NTS)))
    Fail(SQL_HANDLE_STMT, st.get());
  RowStore store;
  ResultSink sink;
  sink.rows = &store;
  odbc::ResultReader reader;
  Finish(st.get(), &sink, reader);
  std::vector<std::pair<long long, std::string>> keys;  // KEY_SEQ, COLUMN_NAME
  // Counted from 0, column 3 of the result is the column name and column 4 its place in the key;
  // shorter rows are skipped.
  for (const Row& r : store.rows())
    if (r.size() >= 5) keys.emplace_back(r[4].kind == Cell::Kind::Int ? r[4].i : 0, std::string(r[3].Text()));
  // Pairs sort by their number first, so (2, "B"), (1, "A") gives A, B.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> out;
  for (auto& k : keys) out.push_back(k.second);
  return out;
}

// Runs a prepared statement once, with one cell per marker in marker order. The caller owns params
// so that the buffers can serve row after row; they have to stay in place until SQLExecute, which
// is when the driver reads them.
long long Session::ExecuteCells(SQLHSTMT st, std::vector<ParamColumn>& params, const std::vector<const Cell*>& cells) {
  params.resize(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    params[k].Fill({cells[k]}, TextParams());
    if (!SQL_SUCCEEDED(params[k].Bind(st, static_cast<SQLUSMALLINT>(k + 1)))) Fail(SQL_HANDLE_STMT, st);
  }
  SQLRETURN rc = SQLExecute(st);
  // SQL_NO_DATA means that an UPDATE or DELETE touched no row. That is no driver error; the caller
  // judges it by the count.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, st);
  odbc::ResultReader reader;
  return Finish(st, nullptr, reader);
}

// Writes the inserted rows in their given order and ignores the other changes. The number of rows
// per statement depends on the column count n: with 30 columns, 2000 / 30 allows 66 rows, below
// the limit of 100.
void Session::Insert(const std::string& table, const std::string& columns, std::size_t n,
                        const std::vector<RowChange>& changes) {
  std::vector<const Row*> rows;
  for (const RowChange& ch : changes)
    if (ch.kind == RowChange::Kind::Insert) rows.push_back(ch.values);
  // The test for n also protects the division by n below.
  if (rows.empty() || n == 0) return;
  // Several rows per statement (a VALUES list), several statements per execution (a
  // parameter array): drivers then send many rows per round trip, and the server plans one
  // statement for many rows.
  const std::size_t perStatement = std::max<std::size_t>(1, std::min(kRowsPerInsert, kParamsPerInsert / n));
  auto text = [&](std::size_t count) {
    std::string marks = "(";
    for (std::size_t c = 0; c < n; ++c) marks += c ? ",?" : "?";
    marks += ")";
    std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES ";
    for (std::size_t r = 0; r < count; ++r) sql += (r ? "," : "") + marks;
    return ForEngine(sql);
  };
  std::vector<ParamColumn> params;
  std::vector<const Cell*> cells;
  std::vector<SQLUSMALLINT> status(kSetsPerExecute);
  SQLULEN processed = 0;
  auto run = [&](SQLHSTMT st, std::size_t per, std::size_t sets, std::size_t from) {
    // Drops the bindings of the previous execution before the buffers behind them are filled
    // again.
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    // Sized before the first Bind, because bound addresses must not move before SQLExecute.
    params.resize(per * n);
    for (std::size_t r = 0; r < per; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        cells.clear();
        // One marker gets its values from all sets: with 66 rows per statement, the markers of row
        // r = 2 take rows 2, 68, 134 and so on, counted from "from".
        for (std::size_t set = 0; set < sets; ++set) cells.push_back(&(*rows[from + set * per + r])[c]);
        ParamColumn& p = params[r * n + c];
        p.Fill(cells, TextParams());
        if (!SQL_SUCCEEDED(p.Bind(st, static_cast<SQLUSMALLINT>(r * n + c + 1)))) Fail(SQL_HANDLE_STMT, st);
      }
    }
    // A refused array size has to stop the run, or the execution would cover a different number of
    // sets than the caller counts as written.
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0)))
      Fail(SQL_HANDLE_STMT, st);
    // Clears the results of an earlier run, so that an entry the driver leaves alone is not read
    // as an old error.
    std::fill(status.begin(), status.end(), static_cast<SQLUSMALLINT>(SQL_PARAM_UNUSED));
    if (!SQL_SUCCEEDED(SQLExecute(st))) Fail(SQL_HANDLE_STMT, st);
    // SQLExecute can succeed with only some sets written, so each status is looked at. The message
    // counts inserted rows from 1: from 3300, set 2 and 66 rows per set give row 3433.
    for (std::size_t set = 0; set < sets; ++set)
      if (status[set] == SQL_PARAM_ERROR) Fail(SQL_HANDLE_STMT, st, "Rows from " + std::to_string(from + set * per + 1) + " cannot be written");
    odbc::ResultReader reader;
    Finish(st, nullptr, reader);
  };
  std::unique_ptr<StmtHandle> full;
  for (std::size_t at = 0; at < rows.size();) {
    const std::size_t left = rows.size() - at;
    if (left >= perStatement) {
      if (!full) full = std::make_unique<StmtHandle>(NewStatement(text(perStatement)));
      // For 10,000 rows of 30 columns, three executions write 50 sets of 66 rows (9,900 in all), a
      // fourth writes one set of 66, and the last 34 rows get a shorter statement of their own.
      const std::size_t sets = std::min(kSetsPerExecute, left / perStatement);
      run(full->get(), perStatement, sets, at);
      at += sets * perStatement;
    } else {
      StmtHandle rest(NewStatement(text(left)));
      run(rest.get(), left, 1, at);
      at += left;
    }
  }
}

// Applies deletes first, then updates, then inserts, so a key value freed by a deleted row can be
// used again in the same batch. Without key columns, a row is found by the original values of all
// its columns.
void Session::ApplyChanges(const TableWrite& t, const std::vector<RowChange>& changes) {
  const std::size_t n = t.columns.size();
  std::vector<int> keys = t.keyColumns;
  if (keys.empty())
    for (std::size_t c = 0; c < n; ++c) keys.push_back(static_cast<int>(c));
  // Rows are found by their key values, a null key value matching null.
  const bool pg = dialect_ == Dialect::Postgres;
  std::string where = " WHERE ";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string col = QuoteName(t.columns[keys[k]]);
    where += (k ? " AND " : "") + (pg ? col + " IS NOT DISTINCT FROM ?" : "(" + col + "=? OR (" + col + " IS NULL AND ? IS NULL))");
  }
  std::string cols, sets;
  for (std::size_t c = 0; c < n; ++c) {
    cols += (c ? "," : "") + QuoteName(t.columns[c]);
    sets += (c ? "," : "") + QuoteName(t.columns[c]) + "=?";
  }
  // Must follow the markers of the WHERE text: outside PostgreSQL each key column has two, so its
  // cell goes in twice.
  auto keyCells = [&](const Row& original, std::vector<const Cell*>& cells) {
    for (int k : keys) {
      cells.push_back(&original[k]);
      if (!pg) cells.push_back(&original[k]);
    }
  };
  // Inside a transaction the caller has begun, this neither commits nor rolls back; the exception
  // reaches the caller, who decides.
  const bool own = !inTx_;
  if (own) Begin();
  try {
    std::vector<ParamColumn> params;
    std::vector<const Cell*> cells;
    std::unique_ptr<StmtHandle> del, upd;
    for (const RowChange& ch : changes) {
      if (ch.kind != RowChange::Kind::Delete) continue;
      if (!del) del = std::make_unique<StmtHandle>(NewStatement("DELETE FROM " + t.table + where));
      cells.clear();
      keyCells(*ch.original, cells);
      if (ExecuteCells(del->get(), params, cells) == 0) Raise(kNotFound);
    }
    for (const RowChange& ch : changes) {
      if (ch.kind != RowChange::Kind::Update) continue;
      if (!upd) upd = std::make_unique<StmtHandle>(NewStatement("UPDATE " + t.table + " SET " + sets + where));
      cells.clear();
      // New values come before the key cells because SET stands before WHERE. Three columns and
      // one key make 4 cells under PostgreSQL and 5 under SQL Server.
      for (std::size_t c = 0; c < n; ++c) cells.push_back(&(*ch.values)[c]);
      keyCells(*ch.original, cells);
      if (ExecuteCells(upd->get(), params, cells) == 0) Raise(kNotFound);
    }
    Insert(t.table, cols, n, changes);
    if (own) Commit();
  } catch (...) {
    if (own) Rollback();
    throw;
  }
}

}  // namespace qbrl::db::odbc

#endif  // QBRL07_HAVE_ODBC
