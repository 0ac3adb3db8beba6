// End-to-end test support: a sample installation per test on SQLite or PostgreSQL, the
// module loaded with dlopen exactly as a host loads it, and the report file read back.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/dynlib.h"
#include "qbrl07/controller.h"
#include "qbrl07/variant.h"

namespace qbrl::test {

// PostgresOdbc: the databases on PostgreSQL, the report database reached by the module through
// an ODBC data source of its own (psqlODBC) instead of the native driver.
enum class Engine { Sqlite, Postgres, PostgresOdbc };
std::string EngineName(Engine e);
// The engines available to this test run: SQLite always, PostgreSQL when QBRL07_TEST_PG is set,
// and with `withOdbc` the ODBC route when the test script registered its data source
// (QBRL07_TEST_ODBC_DSN, ODBCINI).
std::vector<Engine> AvailableEngines(bool withOdbc = false);

// A sample installation (registry file, INI files, the product's databases with the sample
// rows) in a fresh temporary folder; QZN_REGISTRY points at it while the object lives. On
// PostgreSQL the installation gets a database of its own, dropped again at the end.
class Installation {
 public:
  explicit Installation(Engine engine, bool loadData = true, const std::string& uiCodePage = "936");
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  Engine engine() const { return engine_; }
  const std::string& Folder() const { return folder_; }
  std::string ServerIni() const { return folder_ + "/server/MarovanS.ini"; }
  // Sets (or adds) a key of the server configuration.
  void SetServerSetting(const std::string& section, const std::string& key, const std::string& value);

  // Runs SQL (several statements allowed) in one of the product's databases: "qznsys"
  // (system), "comp01" (company), "jobdb" (job cache), or "report" (the report database).
  void Exec(const std::string& database, const std::string& sql);
  // Rows of a query in one of those databases, every value as text (null as empty text).
  std::vector<std::vector<std::string>> Query(const std::string& database, const std::string& sql);

  // The report file `table`, ordered by its key: one map per line, column names in lower
  // case, values as the database layer reads them as text. `database` names where it lies
  // (the report database of ordinary runs, or a database of the main source, as job-server
  // runs have it).
  std::vector<std::map<std::string, std::string>> ReadReport(const std::string& table,
                                                             const std::string& database = "report");
  // Keys (FirstKey) of the report file in order.
  std::vector<std::string> ReportKeys(const std::string& table);
  bool ReportExists(const std::string& table);

  // ADO connection string of a product database for the database layer.
  std::string ConnectionString(const std::string& database) const;
  // libpq connection string of the installation's PostgreSQL database (empty on SQLite).
  const std::string& PostgresConnInfo() const { return pgConn_; }

 private:
  Engine engine_;
  std::string folder_;
  std::string pgConn_, pgDatabase_;
  std::string previousRegistry_, previousOdbcIni_;
  bool hadRegistry_ = false, hadOdbcIni_ = false;
};

// The module of an edition (90 or 70) loaded from the build folder, or a library by path.
class Module {
 public:
  explicit Module(int edition);
  explicit Module(const std::string& path);

  std::unique_ptr<TDLLBaseSvrController> NewController();
  struct Result {
    std::string code, message;
  };
  // One request on a new controller: Execute, the two getters, FreeReport.
  Result Run(const Variant& params);

 private:
  base::DynamicLibrary library_;
  GetSvrControllerFn export_ = nullptr;
};

// A BOM list request; the defaults give a plain run of edition `edition` over every BOM.
struct BomRequest {
  std::string jobId = "J0001", company = "C01", user = "ADMIN", companyDb = "COMP01";
  int outputFlags = 0;
  std::string runKind = "R", subId = "01";
  int queryMode = 0;
  Variant codePage = Variant("950");
  // Conditions 1..11 (index 0 unused); plain values or range/list entries.
  Variant conditions[12];
  Variant foot1, foot2;  // [tag, flag, t1..t4]; empty: no foot texts
  int dateStyle = 0;
  std::string reportDate = "20261218";
  int edition = 90;
  BomRequest();
  Variant Build() const;
  // The report file name of this request (JobName + job id + column set).
  std::string ReportFile() const;
};

Variant Range(const Variant& low, const Variant& high);
Variant List(const std::vector<Variant>& values);

}  // namespace qbrl::test

namespace qbrl::test {

// Every table of every database of an installation (views included), keyed by
// "database.table" in lower case ("comp01.bommc"; on PostgreSQL "schema.table", the report
// database being "public"): its rows, each row's values as text joined with '\x1f', sorted.
// A table that cannot be read holds one row "unreadable: " + the error.
std::map<std::string, std::vector<std::string>> DumpTables(Installation& inst);

}  // namespace qbrl::test
