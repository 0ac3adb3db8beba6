// Passwords never leak. Distinctive passwords are configured for every route the module
// connects by (main database on PostgreSQL and on SQL Server, the report database natively,
// over ODBC and with a password inside its data source, the job-server login of
// WebReportConfig), each route is made to fail, and everything the run leaves is searched
// for the passwords, their stored forms and the password items of the connection texts:
// the host's output (run, job and config commands), every file of the installation (logs,
// traces, pages, text outputs) and every table of every database.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/password.h"
#include "host/sample_install.h"
#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

const std::string kMainPw = "MainPw-7Qx4Zr9";
const std::string kTempPw = "TempPw-3Kv8Lm2";
const std::string kWebPw = "WebPw-5Tj6Hd8";
const std::string kInfoPw = "InfoPw-8Wn2Pq4";
const std::string kNowhere = "postgresql:host=/nonexistent/qbrl07 port=1 connect_timeout=2";
const std::string kNowhereWithPw = kNowhere + " password=" + kInfoPw;

std::vector<std::string> Secrets() {
  std::vector<std::string> s;
  for (const std::string& pw : {kMainPw, kTempPw, kWebPw, kInfoPw}) {
    s.push_back(pw);
    s.push_back(config::EncodeSQLSa(pw));
  }
  s.push_back("password=" + kInfoPw);
  return s;
}

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

struct Route {
  const char* name;
  std::function<void(Installation&)> configure;
  bool jobServer = false;  // a job-server run (edition 9.0 only)
};

void UseWebReportConfig(Installation& inst, const std::string& server) {
  inst.Exec("qznsys", "UPDATE WebReportConfig SET ServerName='" + server + "', UserName='rpt', PassWord='" + kWebPw +
                          "', DbName='JOBDB', TempDbName='REPORTDB', ConnectionTimeOut='2'");
}

const std::vector<Route> kRoutes = {
    {"main database on PostgreSQL",
     [](Installation& i) {
       i.SetServerSetting("DBE Setting", "MainServerName", kNowhere);
       i.SetServerSetting("DBE Setting", "XXXXXX", config::EncodeSQLSa(kMainPw));
     }},
    {"main database on SQL Server",
     [](Installation& i) {
       i.SetServerSetting("DBE Setting", "MainServerName", "127.0.0.1,1");
       i.SetServerSetting("DBE Setting", "MainConnectionTimeOut", "2");
       i.SetServerSetting("DBE Setting", "XXXXXX", config::EncodeSQLSa(kMainPw));
     }},
    {"main data source holding a password",
     [](Installation& i) { i.SetServerSetting("DBE Setting", "MainServerName", kNowhereWithPw); }},
    {"report database on PostgreSQL",
     [](Installation& i) {
       i.SetServerSetting("DBE Setting", "TempDriverName", kNowhere);
       i.SetServerSetting("DBE Setting", "TempPassword", config::EncodeSQLSa(kTempPw));
     }},
    {"report database over ODBC",
     [](Installation& i) {
       i.SetServerSetting("DBE Setting", "TempDriverName", "QbrlNoSuchDataSource");
       i.SetServerSetting("DBE Setting", "TempPassword", config::EncodeSQLSa(kTempPw));
     }},
    {"report data source holding a password",
     [](Installation& i) { i.SetServerSetting("DBE Setting", "TempDriverName", kNowhereWithPw); }},
    {"job server's report database on PostgreSQL", [](Installation& i) { UseWebReportConfig(i, kNowhereWithPw); },
     true},
    {"job server's report database over ODBC", [](Installation& i) { UseWebReportConfig(i, "odbc:QbrlNoSuchDataSource"); },
     true},
    {"job server's report database on SQL Server", [](Installation& i) { UseWebReportConfig(i, "127.0.0.1,1"); }, true},
};

// Files the configuration is made of hold the passwords by design.
bool IsConfiguration(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  return name == "MarovanS.ini" || name == "MarovanC.ini" || name == "registry.reg" || name == "odbc.ini" ||
         p.extension() == ".db";
}

}  // namespace

class SecretLeak : public EngineTest {};

TEST_P(SecretLeak, FailedConnectionsOnEveryRouteShowNoPassword) {
  const std::string host = BinaryDir() + "/qbrl07";
  const std::string module = BinaryDir() + (Edition() == 70 ? "/libqbrl07s70.so" : "/libqbrl07s.so");
  const Engine engine = GetParam();
  for (const Route& route : kRoutes) {
    if (route.jobServer && Edition() == 70) continue;
    SCOPED_TRACE(route.name);
    Installation inst(engine);
    route.configure(inst);
    const std::string request = inst.Folder() + "/request.json";
    std::string options = " --output-flags 2 --edition " + std::to_string(Edition());
    if (route.jobServer) options += " --run-mode WR";
    ASSERT_EQ(std::system((host + " request" + options + " > " + request).c_str()), 0);

    std::vector<std::pair<std::string, std::string>> outputs = {
        {"qbrl07 run", Capture(host + " run --module " + module + " " + request)},
        {"qbrl07 config", Capture(host + " config")},
    };
    if (route.jobServer) outputs.push_back({"qbrl07 job", Capture(host + " job --module " + module + " " + request)});
    // The route failed: an error result, or an exception the host caught.
    EXPECT_TRUE(outputs[0].second.find("ResultCode: E;") != std::string::npos ||
                outputs[0].second.find("exception from the module") != std::string::npos)
        << outputs[0].second;
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst.Folder()))
      if (e.is_regular_file() && !IsConfiguration(e.path()))
        outputs.push_back({e.path().string(), host::ReadTextFile(e.path().string())});
    for (const auto& [table, rows] : DumpTables(inst)) {
      if (table.find("webreportconfig") != std::string::npos) continue;  // holds the job server's login
      std::string all;
      for (const auto& r : rows) all += r + "\n";
      outputs.push_back({"table " + table, all});
    }
    for (const auto& [where, text] : outputs)
      for (const std::string& secret : Secrets())
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where << ":\n" << text.substr(0, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SecretLeak, ::testing::ValuesIn(kNativeEngines), EngineParamName);
