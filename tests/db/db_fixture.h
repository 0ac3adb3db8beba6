// Fixture of the database tests: every test runs on SQLite (a fresh data folder) and on
// PostgreSQL (the server of QBRL07_TEST_PG, a fresh schema per database name). Database
// names are unique per test so that tests never see each other's tables.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "db/db.h"
#include "db/statement/sql_tokenizer.h"
#include "support/engines.h"
#include "support/test_support.h"

namespace qbrl::db::test {

inline const char* PgConninfo() { return std::getenv("QBRL07_TEST_PG"); }

class DbTest : public ::qbrl::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    static int counter = 0;
    suffix_ = std::to_string(getpid()) + "_" + std::to_string(++counter);
    if (IsPg()) {
      source_ = std::string("postgresql:") + PgConninfo();
    } else {
      dir_ = qbrl::test::MakeTempDir("db");
      source_ = "sqlite:" + dir_;
    }
    main_ = Db("MAIN");
    conn_.SetConnectionString(MainString(main_));
  }

  void TearDown() override {
    conn_.Disconnect();
    if (IsPg() && PgConninfo()) {
      Connection admin;
      admin.SetConnectionString(MainString(""));
      Query q(&admin);
      for (const std::string& db : dbs_) {
        q.SQL().SetText("DROP SCHEMA IF EXISTS " + db + " CASCADE");
        q.ExecSQL();
      }
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A database name of this test (SQLite file / PostgreSQL schema), upper-cased as the
  // product writes them.
  std::string Db(const std::string& tag) {
    std::string name = "T" + tag + "_" + suffix_;
    dbs_.push_back(base::LowerCase(name));
    return name;
  }

  // The main-database form of the connection string (SQL Server OLE DB template).
  std::string MainString(const std::string& catalog, const std::string& password = "") const {
    return "Provider=SQLOLEDB.1;Password=" + password + ";Persist Security Info=True;User ID=sa;Initial Catalog=" +
           catalog + ";Data Source=" + source_ +
           ";Auto Translate=False;Connect Timeout=300;Extended Properties=\"Command Timeout=3000\"";
  }
  // The temporary-database form (ODBC provider template): SQLite uses one file.
  std::string TempString() const {
    std::string src = IsPg() ? source_ : "sqlite:" + dir_ + "/temp.db";
    return "Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=;Data Source=" + src +
           ";Connect TimeOut=300;Extended Properties=\"Command Timeout=3000\"";
  }

  // Runs statements on the test connection.
  void Exec(const std::string& text) {
    Query q(&conn_);
    q.SQL().SetText(text);
    q.ExecSQL();
  }
  // Number of rows a select returns, read through a fresh query.
  int Count(const std::string& text) {
    Query q(&conn_);
    q.SQL().SetText(text);
    q.Open();
    return q.RecordCount();
  }

  Connection conn_{"dbTest"};
  std::string main_;
  std::string source_;
  std::string dir_;
  std::string suffix_;
  std::vector<std::string> dbs_;
};

}  // namespace qbrl::db::test
