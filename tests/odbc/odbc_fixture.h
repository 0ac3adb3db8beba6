// Helpers of the ODBC tests. The test script registers its PostgreSQL server as the ODBC data
// source QBRL07_TEST_ODBC_DSN ("PostgreSQL", database postgres: the database of
// QBRL07_TEST_PG); tests that need it skip without it. Names made here are unique per test
// process, so that both editions' programs can run at the same time on one server.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "db/db.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::odbc {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
inline std::string Dsn() { return Env("QBRL07_TEST_ODBC_DSN"); }
inline bool HaveDsn() { return !Dsn().empty() && !Env("QBRL07_TEST_PG").empty(); }

#define QBRL07_NEED_DSN() \
  if (!::qbrl::test::odbc::HaveDsn()) GTEST_SKIP() << "QBRL07_TEST_ODBC_DSN / QBRL07_TEST_PG are not set"

// "tag_<pid>_<edition>", lower case.
inline std::string Unique(const std::string& tag) {
  return tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(Edition());
}

// Connection strings: the data source (ODBC driver) and the same database natively.
inline std::string OverDsn(const std::string& catalog, const std::string& password = "") {
  return "Provider=SQLOLEDB.1;Password=" + password + ";User ID=;Initial Catalog=" + catalog + ";Data Source=odbc:" + Dsn() +
         ";Connect Timeout=30;Extended Properties=\"Command Timeout=300\"";
}
inline std::string Native(const std::string& catalog) {
  return "Provider=SQLOLEDB.1;Password=;User ID=;Initial Catalog=" + catalog + ";Data Source=postgresql:" +
         Env("QBRL07_TEST_PG");
}

// Runs statements natively in the data source's database.
inline void AdminExec(const std::string& sql) {
  db::Connection c;
  c.SetConnectionString(Native(""));
  db::Query q(&c);
  q.SQL().SetText(sql);
  q.ExecSQL();
}

// Every text a database error carries: message and sub-errors.
inline std::string AllText(const DbEngineError& e) {
  std::string all = e.what();
  for (const DbSubError& s : e.Errors()) all += " | " + std::to_string(s.code) + " " + s.message;
  return all;
}

// The lines of a report file, as ReadReportLines returns them.
using ReportLines = std::vector<std::map<std::string, std::string>>;

// Every file below a folder that holds the text (empty when none does).
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text);

}  // namespace qbrl::test::odbc
