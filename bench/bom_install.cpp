// Sample installations of the benchmarks (see bom_install.h).
#include "bom_install.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qbrl::bench {

namespace fs = std::filesystem;

// Builds and tears down throwaway installations, and holds the text, PostgreSQL and SQLite helpers
// this needs. Install runs the sample command through the caller's runner and records the folder,
// connection string and environment settings in a Setup, which Generate and Remove then take. Each
// database helper opens its own connection, copies the error text while the connection is still
// open, closes it and only then throws, so a failure leaks no handle. The PostgreSQL paths depend
// on QBRL07_TEST_PG, which is read again at each administrative call and so must stay the same
// from Install to Remove.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string item; std::getline(ss, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

// The whole text must be consumed: "12x" stops after 2 of 3 characters and is refused. Empty text
// and values too large for a long make stol throw, which ends in the same invalid_argument.
long Number(const std::string& s) {
  size_t used = 0;
  long n = 0;
  try {
    n = std::stol(s, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != s.size()) throw std::invalid_argument("not a whole number: \"" + s + "\"");
  return n;
}

std::vector<long> Numbers(const std::string& s) {
  std::vector<long> out;
  for (const std::string& item : Split(s)) out.push_back(Number(item));
  return out;
}

void PgExec(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  // Without this, libpq prints notices to standard error, such as the one DROP DATABASE IF EXISTS
  // raises when there is nothing to drop.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  PGresult* r = PQexec(c, sql.c_str());
  // A failed connection needs no check of its own: PQexec on it yields a failing status, and
  // PQerrorMessage then holds the connection error.
  const auto status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  std::string e = ok ? "" : std::string(PQerrorMessage(c));
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error(sql + ": " + e);
}

void PgAdmin(const std::string& sql) {
  const char* base = std::getenv("QBRL07_TEST_PG");
  PgExec(base ? base : "", sql);
}

void SqliteExecFile(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string e;
  // Without SQLITE_OPEN_CREATE a missing file is an error instead of becoming a new empty
  // database.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    e = db ? sqlite3_errmsg(db) : "out of memory";
  } else {
    sqlite3_busy_timeout(db, 10000);
    char* err = nullptr;
    // The message is copied into e because sqlite3_free releases the original just below.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) e = err ? err : "?";
    sqlite3_free(err);
  }
  sqlite3_close(db);
  if (!e.empty()) throw std::runtime_error(file + ": " + sql + ": " + e);
}

std::vector<std::string> PgColumn(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
  std::vector<std::string> values;
  for (int row = 0; ok && row < PQntuples(r); ++row) values.push_back(PQgetvalue(r, row, 0));
  std::string e = ok ? "" : std::string(PQerrorMessage(c));
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error(sql + ": " + e);
  return values;
}

std::vector<std::string> SqliteColumn(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> values;
  std::string e;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    e = db ? sqlite3_errmsg(db) : "out of memory";
  } else {
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) e = sqlite3_errmsg(db);
    int rc = SQLITE_DONE;
    // A failed prepare has already filled e, so the loop is skipped and st stays null, which
    // sqlite3_finalize accepts.
    while (e.empty() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      values.push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    if (e.empty() && rc != SQLITE_DONE) e = sqlite3_errmsg(db);
  }
  // The statement goes first, since sqlite3_close refuses to close a connection that still has
  // one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (!e.empty()) throw std::runtime_error(file + ": " + sql + ": " + e);
  return values;
}

void SetServerKey(const std::string& ini, const std::string& key, const std::string& value) {
  std::string text = ReadFile(ini);
  // The leading newline and the "=" pin the match to a whole key at the start of a line, so a
  // longer key ending in the same name is not hit.
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) throw std::runtime_error("no key " + key + " in " + ini);
  const size_t end = text.find('\n', at + 1);
  // Replaces from the key up to, but not including, the line break. On a last line without one,
  // end is npos and the count runs to the end of the text.
  text.replace(at + 1, end - at - 1, key + "=" + value);
  WriteFile(ini, text);
}

Setup Install(const std::string& build, const std::string& engine, const std::string& folder, const std::string& database,
              const CommandRunner& run) {
  Setup s;
  s.engine = engine;
  s.folder = folder;
  // Only the parent is created again; the folder itself is left to the sample command.
  fs::remove_all(s.folder);
  fs::create_directories(fs::path(s.folder).parent_path());
  std::vector<std::string> sample = {build + "/qbrl07", "sample", s.folder};
  if (engine != "sqlite") {
    const char* server = std::getenv("QBRL07_TEST_PG");
    if (!server || !*server) throw std::runtime_error("QBRL07_TEST_PG names no PostgreSQL server");
    s.database = database;
    // Dropping and creating are separate calls because PostgreSQL runs several statements sent
    // together as one transaction, and neither of these may run inside one. FORCE ends sessions
    // still connected, which would otherwise make the drop fail.
    PgAdmin("DROP DATABASE IF EXISTS " + s.database + " WITH (FORCE)");
    PgAdmin("CREATE DATABASE " + s.database);
    s.conninfo = std::string(server) + " dbname=" + s.database;
    sample.insert(sample.end(), {"--postgres", s.conninfo});
  }
  run(sample, {}, s.folder + ".sample.out");
  fs::remove(s.folder + ".sample.out");
  s.env.push_back("QZN_REGISTRY=" + s.folder + "/registry.reg");
  if (engine == "odbc") {
    // A data source of this database, made from the test script's one; the module's report
    // connection and the ODBC minimum program both use it.
    const char* dsnName = std::getenv("QBRL07_TEST_ODBC_DSN");
    const char* odbcIni = std::getenv("ODBCINI");
    if (!dsnName || !odbcIni) throw std::runtime_error("no ODBC data source registered (QBRL07_TEST_ODBC_DSN, ODBCINI)");
    const std::string dsn = dsnName;
    std::string text = ReadFile(odbcIni);
    const size_t at = text.find("[" + dsn + "]");
    if (at == std::string::npos) throw std::runtime_error("no data source " + dsn);
    const size_t end = text.find("\n[", at + 1);
    // The +1 keeps the line break before the next section's bracket, so the copied section still
    // ends with a complete line.
    std::string section = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    // The size plus 2 covers the name and its two brackets: for a source named "abc", the 5
    // characters of "[abc]" are replaced.
    section.replace(0, dsn.size() + 2, "[QBRL07]");
    const size_t db = section.find("\nDatabase=");
    if (db != std::string::npos) section.replace(db + 1, section.find('\n', db + 1) - db - 1, "Database=" + s.database);
    WriteFile(s.folder + "/odbc.ini", section);
    // Commands run with these settings see the private copy; the file ODBCINI named before is only
    // read.
    s.env.push_back("ODBCINI=" + s.folder + "/odbc.ini");
    SetServerKey(s.folder + "/server/MarovanS.ini", "TempDriverName", "QBRL07");
    SetServerKey(s.folder + "/server/MarovanS.ini", "TempUserName", "postgres");
  }
  return s;
}

BomShape Generate(const Setup& s, long lines) {
  const BomShape shape = ShapeFor(lines);
  // An odbc setup also takes the PostgreSQL branch, since Install gives it the same kind of
  // database and connection string.
  if (s.engine == "sqlite") GenerateSqlite(s.DataFolder() + "/comp01.db", shape);
  else GeneratePostgres(s.conninfo, shape);
  return shape;
}

void Remove(const Setup& s) {
  std::error_code ignored;
  // Errors while deleting the folder are ignored so that the database is still dropped. An SQLite
  // setup has an empty database name and skips the drop.
  fs::remove_all(s.folder, ignored);
  if (!s.database.empty()) PgAdmin("DROP DATABASE IF EXISTS " + s.database + " WITH (FORCE)");
}

}  // namespace qbrl::bench
