// Fixture of the rights tests: a server installation (registry file + MarovanS.ini naming the
// system database) and, per test, a fresh company database (sample/sql/company.sql) and system
// database (sample/sql/system.sql) on SQLite files or on PostgreSQL schemas of the server in
// QBRL07_TEST_PG. The test connection's catalog is the system database, so every company
// table the rights statements reach must be qualified with the company database.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "db/db.h"
#include "support/engines.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qbrl::rights::test {

inline const char* PgConninfo() {
  const char* p = std::getenv("QBRL07_TEST_PG");
  return p && *p ? p : nullptr;
}

using qbrl::test::ReadText;
using qbrl::test::WriteText;

// A server installation in `dir`: registry file dir/registry.reg, QZN_REGISTRY pointed at it
// for the life of the object, MarovanS.ini in dir/server/.
class ServerConfig {
 public:
  explicit ServerConfig(const std::string& dir) : dir_(dir) {
    const std::string reg = dir_ + "/registry.reg";
    WriteText(reg, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan]\n\"ServerPath\"=\"" + dir_ +
                       "/server/\"\n");
    registry_.emplace("QZN_REGISTRY", reg);
  }
  ServerConfig(const ServerConfig&) = delete;
  ServerConfig& operator=(const ServerConfig&) = delete;

  void WriteIni(const std::string& mainDbName, const std::string& mainDbType) const {
    WriteText(dir_ + "/server/MarovanS.ini",
              "[DBE Setting]\nMainDBName=" + mainDbName + "\nMainDBType=" + mainDbType + "\n");
  }
  // Registry stand-in without the Marovan key: no server configuration.
  void DropRegistryKey() const {
    WriteText(dir_ + "/registry.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"x\"=\"1\"\n");
  }

 private:
  std::string dir_;
  std::optional<qbrl::test::ScopedEnv> registry_;
};

class RightsTest : public ::qbrl::test::EngineTest {
 protected:
  void SetUp() override {
    static int counter = 0;
    const std::string suffix = std::to_string(getpid()) + "_" + std::to_string(++counter);
    dir_ = qbrl::test::MakeTempDir("rights");
    config_.emplace(dir_);
    EngineTest::SetUp();
    if (IsSkipped()) return;
    if (IsPg()) {
      source_ = std::string("postgresql:") + PgConninfo();
    } else {
      std::filesystem::create_directories(dir_ + "/data");
      source_ = "sqlite:" + dir_ + "/data";
    }
    co_ = "TCO_" + suffix;
    sys_ = "TSYS_" + suffix;
    config_->WriteIni(sys_, "MSSQL");
    CreateDatabase(co_, "company.sql");
    CreateDatabase(sys_, "system.sql");
    conn_.SetConnectionString(ConnString(sys_));
  }

  void TearDown() override {
    conn_.Disconnect();
    if (IsPg() && PgConninfo() && !created_.empty()) {
      db::Connection admin;
      admin.SetConnectionString(ConnString(""));
      db::Query q(&admin);
      for (const std::string& name : created_) {
        q.SQL().SetText("DROP SCHEMA IF EXISTS " + name + " CASCADE");
        q.ExecSQL();
      }
    }
    config_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string ConnString(const std::string& catalog) const {
    return "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=sa;Initial Catalog=" + catalog +
           ";Data Source=" + source_ +
           ";Auto Translate=False;Connect Timeout=300;Extended Properties=\"Command Timeout=3000\"";
  }

  void CreateDatabase(const std::string& name, const std::string& script) {
    const std::string lower = base::LowerCase(name);
    if (IsPg()) {
      db::Connection admin;
      admin.SetConnectionString(ConnString(""));
      db::Query q(&admin);
      q.SQL().SetText("CREATE SCHEMA " + lower);
      q.ExecSQL();
      created_.push_back(lower);
    }
    db::Connection c;
    c.SetConnectionString(ConnString(name));
    db::Query q(&c);
    q.SQL().SetText(ReadText(qbrl::test::SourceDir() + "/sample/sql/" + script));
    q.ExecSQL();
  }

  // Runs statements on the test connection (tables written "X..T").
  void Exec(const std::string& sql) {
    db::Query q(&conn_);
    q.SQL().SetText(sql);
    q.ExecSQL();
  }

  // Rows of the rights tables; "NULL" writes a null, anything else a quoted text.
  static std::string Lit(const std::string& v) {
    if (v == "NULL") return v;
    std::string out = "'";
    for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
  void User(const std::string& id, const std::string& group, const std::string& mf005 = "N") {
    Exec("INSERT INTO " + co_ + "..ADMMF (MF001,MF004,MF005) VALUES (" + Lit(id) + "," + Lit(group) + "," +
         Lit(mf005) + ")");
  }
  void Group(const std::string& code, const std::string& path) {
    Exec("INSERT INTO " + co_ + "..ADMME (ME001,ME003) VALUES (" + Lit(code) + "," + Lit(path) + ")");
  }
  // MG003..MG008, MG010, MG011 in that order.
  void Rights(const std::string& user, const std::string& group, const std::string& program,
              const std::vector<std::string>& v) {
    Exec("INSERT INTO " + co_ + "..ADMMG (MG001,MG009,MG002,MG003,MG004,MG005,MG006,MG007,MG008,MG010,MG011) VALUES (" +
         Lit(user) + "," + Lit(group) + "," + Lit(program) + "," + Lit(v.at(0)) + "," + Lit(v.at(1)) + "," +
         Lit(v.at(2)) + "," + Lit(v.at(3)) + "," + Lit(v.at(4)) + "," + Lit(v.at(5)) + "," + Lit(v.at(6)) + "," +
         Lit(v.at(7)) + ")");
  }
  void Rule(const std::string& user, const std::string& group, const std::string& type, const std::string& text) {
    Exec("INSERT INTO " + co_ + "..ADMMT (MT001,MT002,MT003,MT004) VALUES (" + Lit(user) + "," + Lit(group) + "," +
         Lit(type) + "," + Lit(text) + ")");
  }
  void Item(const std::string& program, const std::string& key, const std::string& type, const std::string& key2) {
    Exec("INSERT INTO " + sys_ + "..ADMMH (MH001,MH002,MH005,MH006) VALUES (" + Lit(program) + "," + Lit(key) + "," +
         Lit(type) + "," + Lit(key2) + ")");
  }
  void ItemValue(const std::string& user, const std::string& group, const std::string& program,
                 const std::string& key, const std::string& value) {
    Exec("INSERT INTO " + co_ + "..ADMMU (MU001,MU002,MU003,MU004,MU005) VALUES (" + Lit(user) + "," + Lit(group) +
         "," + Lit(program) + "," + Lit(key) + "," + Lit(value) + ")");
  }

  std::string dir_, source_, co_, sys_;
  std::optional<ServerConfig> config_;
  db::Connection conn_{"dbFrom"};
  std::vector<std::string> created_;
};

}  // namespace qbrl::rights::test
