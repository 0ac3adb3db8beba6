// qbrl07 run names the real cause of a configuration or connection fault, never a password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "host/host_run.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

const char kSecret[] = "Sekr1tWord";

class RunFailureCause : public ::testing::Test {
 protected:
  void SetUp() override { inst_ = std::make_unique<Installation>(Engine::Sqlite); }
  HostResult Run() { return RunHost({"run", "--module", ModuleOfEdition(), WriteBomRequest(inst_->Folder() + "/request.json")}); }
  std::unique_ptr<Installation> inst_;
};

// Faults that end with an exception from the module: the host prints the result the run
// recorded before it and the configuration problem, each naming the cause.
TEST_F(RunFailureCause, AnExceptionComesWithTheRecordedResultAndTheConfigurationProblem) {
  const struct {
    const char* name;
    std::function<void(Installation&)> breakIt;
    const char* out;  // expected in standard output (the result)
    const char* err;  // expected in standard error
  } cases[] = {
      {"registry file missing", [](Installation& i) { ::setenv("QZN_REGISTRY", (i.Folder() + "/nothing.reg").c_str(), 1); },
       "ResultCode: E;-1", "configuration: registry file "},
      {"registry file broken", [](Installation& i) { platform::Platform::Current().WriteFile(i.Folder() + "/registry.reg", "no registry\n"); },
       "ResultCode: E;-1", "is malformed: its first line is neither REGEDIT4"},
      {"no MarovanS.ini", [](Installation& i) { std::remove(i.ServerIni().c_str()); },
       "ResultCode: E;-1", "configuration: server configuration "},
      {"PostgreSQL down",
       [](Installation& i) {
         i.SetServerSetting("DBE Setting", "MainServerName",
                            std::string("postgresql:host=127.0.0.1 port=1 connect_timeout=3 password=") + kSecret);
       },
       "ResultMessage: Cannot connect to PostgreSQL", "exception from the module: "},
  };
  for (const auto& c : cases) {
    inst_.reset();  // restores QZN_REGISTRY before the next installation sets it
    inst_ = std::make_unique<Installation>(Engine::Sqlite);
    c.breakIt(*inst_);
    const HostResult r = Run();
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(kSecret), std::string::npos) << c.name << "\n" << r.out << r.err;
  }
}

// A report database behind an ODBC data source that does not exist: the run's result carries
// the driver's SQLSTATE text, and the text the module records for the report file stays.
TEST_F(RunFailureCause, AMissingOdbcDataSourceReachesTheResultWithItsSqlState) {
  inst_->SetServerSetting("DBE Setting", "TempDriverName", "QbrlNoSuchDataSource");
  const HostResult r = Run();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("SQLSTATE IM002"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("无法生成报表档"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace qbrl::test::host
