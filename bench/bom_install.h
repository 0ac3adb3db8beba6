// Sample installations for the BOM list benchmarks: made by `qbrl07 sample` in a folder of
// their own, on SQLite or on a PostgreSQL database of their own on the server that
// QBRL07_TEST_PG names (pg_start of tests/pg/server.sh), the company database filled by the
// generator (bom_data.h). Also the few file, text and database helpers the drivers share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bom_data.h"

namespace qbrl::bench {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// The items of a comma-separated list, empty ones left out.
std::vector<std::string> Split(const std::string& s);

// One statement on the default database of the server QBRL07_TEST_PG names (CREATE and DROP
// DATABASE). Throws std::runtime_error on failure.
void PgAdmin(const std::string& sql);
// Statements on a database (a libpq connection string). Throws std::runtime_error on failure.
void PgExec(const std::string& conninfo, const std::string& sql);
// Statements on an SQLite file. Throws std::runtime_error on failure.
void SqliteExecFile(const std::string& file, const std::string& sql);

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
