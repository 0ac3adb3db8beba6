// Sample installations for the BOM list benchmarks: made by `qbrl07 sample` in a folder of
// their own, on SQLite or on a PostgreSQL database of their own on the server that
// QBRL07_TEST_PG names (pg_start of tests/pg/server.sh), the company database filled by the
// generator (bom_data.h). Also the few file, text and database helpers the drivers share.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bom_data.h"

namespace qbrl::bench {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// The items of a comma-separated list, empty ones left out.
std::vector<std::string> Split(const std::string& s);
// A whole number, and the numbers of a comma-separated list. Throw std::invalid_argument on
// what is not a whole number.
long Number(const std::string& s);
std::vector<long> Numbers(const std::string& s);

// A command line's words one after another: Next() moves to the next word, Value() takes the
// word after the current option (std::invalid_argument when there is none).
class CommandLine {
 public:
  CommandLine(int argc, char** argv) : argc_(argc), argv_(argv) {}
  bool Next() { return ++at_ < argc_; }
  std::string Word() const { return argv_[at_]; }
  bool Is(const char* option) const { return Word() == option; }
  std::string Value() {
    if (at_ + 1 >= argc_) throw std::invalid_argument(Word() + " needs a value");
    return argv_[++at_];
  }

 private:
  int argc_;
  char** argv_;
  int at_ = 0;
};

// One statement on the default database of the server QBRL07_TEST_PG names (CREATE and DROP
// DATABASE). Throws std::runtime_error on failure.
void PgAdmin(const std::string& sql);
// Statements on a database (a libpq connection string). Throws std::runtime_error on failure.
void PgExec(const std::string& conninfo, const std::string& sql);
// Statements on an SQLite file. Throws std::runtime_error on failure.
void SqliteExecFile(const std::string& file, const std::string& sql);
// The first column of a query's rows as text (null as empty), on a PostgreSQL database or an
// SQLite file (opened read-only). Throws std::runtime_error on failure.
std::vector<std::string> PgColumn(const std::string& conninfo, const std::string& sql);
std::vector<std::string> SqliteColumn(const std::string& file, const std::string& sql);

// One key of the server configuration replaced (the key exists in the sample's file).
void SetServerKey(const std::string& ini, const std::string& key, const std::string& value);

// Runs argv with extra environment settings ("NAME=value"), its standard output going to
// outFile; throws when the command fails.
using CommandRunner = std::function<void(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                         const std::string& outFile)>;

struct Setup {
  std::string engine;  // sqlite, postgres, odbc
  std::string folder;  // the installation's folder
  std::string conninfo, database;  // PostgreSQL only: its database
  std::vector<std::string> env;    // what the commands of the installation need (QZN_REGISTRY, ODBCINI)
  std::string DataFolder() const { return folder + "/data"; }
};

// Creates the installation in `folder` (replacing one there), on PostgreSQL and ODBC in a new
// database `database` (dropped first when it exists); `build` is the build folder with
// qbrl07. The ODBC route's report file goes through a data source of that database made from
// the test server's one (QBRL07_TEST_ODBC_DSN, ODBCINI).
Setup Install(const std::string& build, const std::string& engine, const std::string& folder, const std::string& database,
              const CommandRunner& run);
// Replaces the installation's BOM rows by generated ones of about `lines` BOM lines.
BomShape Generate(const Setup& s, long lines);
// Removes the installation's folder and drops its database.
void Remove(const Setup& s);

}  // namespace qbrl::bench
