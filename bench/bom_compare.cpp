// Report files as text (see bom_compare.h).
#include "bom_compare.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>

namespace qbrl::bench {

// Turns report tables into lists of strings, one per row, and finds the first place where two such
// lists part. Both dumps sort by firstkey, because the comparison goes by position and not by key.
// SQLite and PostgreSQL values are written in different forms, so a list compares only with one
// from the same engine. A failed open, connection or query throws std::runtime_error once the
// handles are released.
std::vector<std::string> DumpSqliteReport(const std::string& reportFile, const std::string& table) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(reportFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + reportFile);
  }
  const std::string sql = "SELECT * FROM " + table + " ORDER BY firstkey";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::string e = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(sql + ": " + e);
  }
  std::vector<std::string> lines;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string line;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      static const char* const kind[] = {"?", "i:", "r:", "t:", "b:", "n:"};
      // Read before sqlite3_column_text, which may convert the value and leave its type undefined.
      const int type = sqlite3_column_type(st, i);
      // SQLite numbers its storage classes 1 to 5, the indexes of kind: an integer 1 gives "i:1",
      // the text '1' gives "t:1".
      line += kind[type >= 1 && type <= 5 ? type : 0];
      if (const unsigned char* t = sqlite3_column_text(st, i)) line += reinterpret_cast<const char*>(t);
      line += '|';
    }
    lines.push_back(std::move(line));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return lines;
}

std::vector<std::string> DumpPostgresReport(const std::string& conninfo, const std::string& table) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("PostgreSQL: " + e);
  }
  const std::string sql = "SELECT * FROM public." + table + " ORDER BY firstkey";
  PGresult* r = PQexec(c, sql.c_str());
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    std::string e = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    throw std::runtime_error(sql + ": " + e);
  }
  std::vector<std::string> lines;
  for (int row = 0; row < PQntuples(r); ++row) {
    std::string line;
    for (int i = 0; i < PQnfields(r); ++i) {
      // PQgetvalue returns an empty string for null too, so only PQgetisnull tells the two apart.
      line += PQgetisnull(r, row, i) ? "\\N" : PQgetvalue(r, row, i);
      line += '|';
    }
    lines.push_back(std::move(line));
  }
  PQclear(r);
  PQfinish(c);
  return lines;
}

std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return "line " + std::to_string(i + 1) + ":\n  " + a[i] + "\n  " + b[i];
  // Reached only when the first n lines match: sizes 3 and 5 report the first 3 equal.
  if (a.size() != b.size())
    return "line counts " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", the first " +
           std::to_string(n) + " equal";
  return std::string();
}

}  // namespace qbrl::bench
