// End-to-end test support: a sample installation per test on SQLite or PostgreSQL, the
// module loaded with dlopen exactly as a host loads it, requests built and run through the
// host interface, and the report file read back.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dynlib.h"
#include "qbrl07/controller.h"
#include "qbrl07/variant.h"
#include "support/engines.h"
#include "support/scoped_env.h"

namespace qbrl::test {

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
  std::optional<ScopedEnv> registry_, odbcIni_;
};

// What one request left: the result code and message, and the text of an exception that
// reached the host (empty when none did).
struct Outcome {
  std::string code, message, thrown;
  bool Clean() const { return code.empty() && thrown.empty(); }
};

// The module of an edition (90 or 70) loaded from the build folder, or a library by path.
class Module {
 public:
  explicit Module(int edition);
  explicit Module(const std::string& path);

  std::unique_ptr<TDLLBaseSvrController> NewController();
  using Result = Outcome;
  // RunOnHost on this module for a request that must not throw: an exception that reaches
  // the host is thrown on.
  Result Run(const Variant& params);

 private:
  base::DynamicLibrary library_;
  GetSvrControllerFn export_ = nullptr;
};

// One request through the host interface on a new controller: Execute, the two getters,
// FreeReport; an exception that reaches the host is held in `thrown`.
Outcome RunOnHost(Module& module, const Variant& request);

// A report request as a host hands it to Execute: job id, column set, company, user, company
// database, conditions, output flags, run kind, sub id, parameter 9, query mode, code page,
// cut after `highBound`. A report's own request gives the leading conditions; the shared
// tail ([0], second and first foot group, date style, report date) follows them.
struct ReportRequest {
  std::string jobId = "J0001", columnSet, company = "C01", user = "ADMIN", companyDb = "COMP01";
  int outputFlags = 0;
  std::string runKind = "R", subId = "01";
  Variant p9 = Variant(3);
  int queryMode = 0;
  Variant codePage;
  int highBound = 11;  // of the parameter array
  Variant foot1 = NoFoot(), foot2 = NoFoot();  // [tag, flag, t1..t4]
  int dateStyle = 0;
  std::string reportDate = "20261218";

  // A foot group without texts.
  static Variant NoFoot();

 protected:
  Variant Build(std::vector<Variant> leadingConditions) const;
};

// A BOM list request; the defaults give a plain run of edition `edition` over every BOM.
struct BomRequest : ReportRequest {
  // Conditions 1..11 (index 0 unused); plain values or range/list entries.
  Variant conditions[12];
  int edition = 90;
  BomRequest();
  Variant Build() const;
  // The report file name of this request (JobName + job id + column set).
  std::string ReportFile() const;
};

// The request as the JSON text of a request file (see host/request_json.h).
std::string RequestJson(const Variant& request);

// The report file `table` read through a connection string of the database layer, ordered by
// its key: one map per line, column names in lower case, values as the layer reads them as
// text.
std::vector<std::map<std::string, std::string>> ReadReportLines(const std::string& connectionString,
                                                                const std::string& table);

// Every line of the alert logs below the installation's client folder, as UTF-8.
std::string AlertLogs(const Installation& inst);

// A BOM BIG-1000 with `lines` component lines, for the company database (portable SQL).
std::string BigBomSql(int lines, const std::string& parent = "BIG-1000");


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
