// qbrl07 config shows no password, whatever form the server configuration writes it in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/password.h"
#include "support/test_support.h"

namespace {

using namespace qbrl;

struct Output {
  int status = -1;
  std::string text;
};

Output RunConfig(const std::string& registry) {
  Output out;
  const std::string cmd = "QZN_REGISTRY='" + registry + "' '" + test::BinaryDir() + "/qbrl07' config 2>&1";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.text.append(buf, n);
    out.status = ::pclose(p);
  }
  return out;
}

TEST(ConfigCommand, ShowsNoPasswordOfAnyForm) {
  const std::string dir = test::MakeTempDir("configcmd");
  std::filesystem::create_directories(dir + "/server");
  std::ofstream(dir + "/registry.reg") << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan]\n\"ServerPath\"=\""
                                       << dir << "/server/\"\n\"ClientPath\"=\"" << dir << "/server/\"\n";
  // A client configuration too, so that the command finds everything it reads and exits 0.
  std::ofstream(dir + "/server/MarovanC.ini") << "[Setting]\n";
  struct Case {
    const char* form;
    std::string settings;
  };
  const Case cases[] = {
      {"stored passwords beginning with quotes and braces",
       "XXXXXX=" + config::EncodeSQLSa("\"abc\"Leak-9999") + "\nTempPassword=" + config::EncodeSQLSa("{t}Leak-6666") +
           "\nMainServerName=sqlite:/srv\nTempDriverName=PostgreSQL\n"},
      {"libpq keywords in the server names",
       "XXXXXX=" + config::EncodeSQLSa("'q'Leak-5555") +
           "\nMainServerName=postgresql:host=/tmp password=Leak-7777 dbname=x\n"
           "TempDriverName=postgresql:host=/tmp dbname=r password='Leak 4444'\n"},
      {"URIs and addresses", "MainServerName=postgresql://rep:Leak-8888@localhost/qzn\n"
                             "TempDriverName=postgresql://rep:Leak-3333@localhost/rep\n"
                             "SystemControlAddress=host=h password=Leak-2222\n"
                             "OtherSystemControlAddress=postgresql://u:Leak-1111@h/db\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "/server/MarovanS.ini") << "[DBE Setting]\nMainUserName=qzn\nMainDBName=QZNSYS\n" << c.settings;
    const Output out = RunConfig(dir + "/registry.reg");
    EXPECT_EQ(out.status, 0) << c.form << "\n" << out.text;
    EXPECT_NE(out.text.find("Main connection"), std::string::npos) << c.form;
    EXPECT_EQ(out.text.find("Leak"), std::string::npos) << c.form << "\n" << out.text;
    EXPECT_NE(out.text.find("***"), std::string::npos) << c.form;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
