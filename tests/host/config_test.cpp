// qbrl07 config exits non-zero and says which file or key is wrong.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_run.h"
#include "platform/platform.h"
#include "support/e2e.h"

namespace qbrl::test::host {
namespace {

namespace fs = std::filesystem;

// Runs the host's config command against a sample installation on SQLite, once intact and then
// with one file spoiled at a time. Each test gets its own installation from SetUp, and Write
// replaces a file below its folder. The second test walks a table of cases: spoil, run, compare
// status and message, then rewrite the three files from text read while they were still good. No
// case sees the damage of the one before it.
class ConfigCommand : public ::testing::Test {
 protected:
  void SetUp() override { inst_ = std::make_unique<Installation>(Engine::Sqlite); }
  void Write(const std::string& relative, const std::string& text) {
    platform::Platform::Current().WriteFile(inst_->Folder() + "/" + relative, text);
  }
  std::unique_ptr<Installation> inst_;
};

TEST_F(ConfigCommand, TheSampleInstallationHasNoProblem) {
  const HostResult r = RunHost({"config"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Server reader (MarovanS.ini)"), std::string::npos);
}

TEST_F(ConfigCommand, SaysWhichFileOrKeyIsWrong) {
  const std::string reg = inst_->Folder() + "/registry.reg";
  const std::string registry = platform::Platform::Current().ReadFile(reg);
  const std::string ini = inst_->ServerIni();
  const std::string client = inst_->Folder() + "/client/MarovanC.ini";
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string says;
  } cases[] = {
      {"registry file missing", [&] { fs::remove(reg); }, "registry file " + reg + " is missing"},
      {"registry file a folder", [&] { fs::remove(reg), fs::create_directory(reg); }, "registry file " + reg + " cannot be read"},
      {"registry file malformed", [&] { Write("registry.reg", "hello\n" + registry); }, "registry file " + reg + " is malformed"},
      {"registry key missing", [&] { Write("registry.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"A\"=\"1\"\n"); },
       "registry key HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan is missing"},
      {"server file missing", [&] { fs::remove(ini); }, "server configuration " + ini + " is missing"},
      {"server file a folder", [&] { fs::remove(ini), fs::create_directory(ini); }, "server configuration " + ini + " cannot be read"},
      {"server file malformed", [&] { Write("server/MarovanS.ini", "[DBE Setting]\nMainServerName sqlite:/x\n"); },
       "server configuration " + ini + " is malformed: line 2"},
      {"client file missing", [&] { fs::remove(client); }, "client configuration " + client + " is missing"},
  };
  // Read before the loop, because some cases delete these files.
  const std::string savedIni = platform::Platform::Current().ReadFile(ini);
  const std::string savedClient = platform::Platform::Current().ReadFile(client);
  for (const auto& c : cases) {
    c.spoil();
    const HostResult r = RunHost({"config"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("qbrl07 config: " + c.says), std::string::npos) << c.name << "\n" << r.err;
    // Put the installation back for the next case.
    for (const std::string& path : {reg, ini, client}) fs::remove_all(path);
    // The path must be cleared first: two cases leave a folder under a file's name, and a file
    // cannot be written over a folder.
    Write("registry.reg", registry);
    Write("server/MarovanS.ini", savedIni);
    Write("client/MarovanC.ini", savedClient);
  }
}

}  // namespace
}  // namespace qbrl::test::host
