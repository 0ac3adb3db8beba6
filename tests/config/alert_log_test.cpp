#include <gtest/gtest.h>

#include <stdexcept>

#include "config/alert_log.h"
#include "config/marovan_ini.h"
#include "config_fixture.h"
#include "platform/codepage.h"

using namespace qbrl::config;

namespace {

class AlertLog : public qbrl::test::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fake.now = qbrl::EncodeDate(2026, 3, 5);
    fake.now->serial += (7 * 3600 + 8 * 60 + 9) / 86400.0;
  }
  // The log of 2026-03-05 as UTF-8, with the time stamps removed.
  std::string Lines() {
    std::string log = qbrl::platform::CodePageToUtf8(ReadText(LogFile(client, "20260305")), 936);
    const std::string stamp = "[2026/03/05 07:08:09] ";
    for (size_t pos; (pos = log.find(stamp)) != std::string::npos;) log.erase(pos, stamp.size());
    return log;
  }
};

TEST_F(AlertLog, LineFormatAndCodePage) {
  EXPECT_TRUE(WriteAlertLog("讯息 100%"));
  const std::string bytes = ReadText(client + "Log/Alert_Tamrisk_20260305.log");
  EXPECT_EQ(bytes, qbrl::platform::Utf8ToCodePage("[2026/03/05 07:08:09] 讯息 100%\r\n", 936));
  EXPECT_NE(bytes, "[2026/03/05 07:08:09] 讯息 100%\r\n");  // not UTF-8
  EXPECT_TRUE(WriteAlertLog("second"));
  EXPECT_EQ(Lines(), "讯息 100%\r\nsecond\r\n");
}

TEST_F(AlertLog, TwoDaysGoToTwoFiles) {
  EXPECT_TRUE(WriteAlertLog("one"));
  fake.now->serial += 1;
  EXPECT_TRUE(WriteAlertLog("two"));
  EXPECT_EQ(ReadText(LogFile(client, "20260305")), "[2026/03/05 07:08:09] one\r\n");
  EXPECT_EQ(ReadText(LogFile(client, "20260306")), "[2026/03/06 07:08:09] two\r\n");
}

TEST_F(AlertLog, UnwritableFolderGivesFalseWithoutThrowing) {
  fake.unwritable = client;
  EXPECT_FALSE(WriteAlertLog("lost"));
  EXPECT_NO_THROW(WriteErrorReport(nullptr, "place", "message"));
  std::runtime_error e("x");
  EXPECT_NO_THROW(WriteErrorReport(&e, "place", "message"));
}

TEST_F(AlertLog, ErrorReports) {
  const std::string dashes(34, '-');
  const qbrl::DbEngineError db3("failed", {{547, "FK violated"}, {3621, "statement ended"}, {-1, "100% sure"}});
  const qbrl::DbEngineError db0("failed");
  const qbrl::OsError os("Access is denied", 5);
  const qbrl::InOutError io("Disk full", 112);
  const qbrl::ConvertError conv("'x' is not 100% valid");
  const std::runtime_error plain("plain %d %s");
  struct Case {
    const std::exception* e;
    const char* place;
    const char* message;
    std::string expected;
  } cases[] = {
      {nullptr, "   ", " \t", dashes + dashes + "\r\n"},
      {nullptr, "Here", "", dashes + " on Here " + dashes + "\r\n"},
      {nullptr, "", "  note ", dashes + dashes + "\r\nProgramer Message:   note \r\n"},
      {&db3, "Run", "",
       dashes + " on Run " + dashes + "\r\n讯息信息:\r\n" +
           "EDBEngineError Error 01: Code: 547, Message: FK violated\r\n"
           "EDBEngineError Error 02: Code: 3621, Message: statement ended\r\n"
           "EDBEngineError Error 03: Code: -1, Message: 100% sure\r\n"
           "ErrorMessage Count: 3\r\n"},
      {&db0, "", "", dashes + dashes + "\r\n讯息信息:\r\nErrorMessage Count: 0\r\n"},
      {&os, "", "", dashes + dashes + "\r\n讯息信息:\r\nEWin32Error Error 01: Code: 5, Message: Access is denied\r\n" +
                        "ErrorMessage Count: 1\r\n"},
      {&io, "", "", dashes + dashes + "\r\n讯息信息:\r\nEInOutError Error 01: Code: 112, Message: Disk full\r\n" +
                        "ErrorMessage Count: 1\r\n"},
      {&conv, "", "m",
       dashes + dashes + "\r\n讯息信息:\r\nException is EConvertError\r\nMessage 01: 'x' is not 100% valid\r\n" +
           "ErrorMessage Count: 1\r\nProgramer Message: m\r\n"},
      {&plain, "", "", dashes + dashes + "\r\n讯息信息:\r\nException is Exception\r\nMessage 01: plain %d %s\r\n" +
                           "ErrorMessage Count: 1\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(client + "Log");
    WriteErrorReport(c.e, c.place, c.message);
    EXPECT_EQ(Lines(), c.expected);
  }
  EXPECT_EQ((dashes + dashes).size(), 68u);
}

TEST_F(AlertLog, InstallFolder) {
  struct Case {
    const char* registry;  // nullptr: no key
    std::string temp;
    std::string expected;
  } cases[] = {
      {"\"ClientPath\"=\"/c/\"\n\"ServerPath\"=\"/s/\"\n", "/t", "/c/"},
      {"\"ClientPath\"=\"\"\n\"ServerPath\"=\"/s/\"\n", "/t", "/s/"},
      {"\"ServerPath\"=\"/s\"\n", "/t", "/s"},
      {"\"Other\"=\"x\"\n", "/t", "/t"},
      {nullptr, "/t", "/t"},
      {nullptr, "", "/tmp"},
      {nullptr, "/" + std::string(255, 'x'), "/tmp"},
  };
  for (const Case& c : cases) {
    WriteRegistry(c.registry);
    fake.temp = c.temp;
    EXPECT_EQ(GetInstallFolder(), c.expected);
  }
}

TEST_F(AlertLog, WithoutKeyOrTemporaryFolderTheLogGoesBelowTmp) {
  WriteRegistry(nullptr);
  fake.temp = "";
  fake.recordOnly = true;
  EXPECT_TRUE(WriteAlertLog("x"));
  ASSERT_EQ(fake.appended.size(), 1u);
  EXPECT_EQ(fake.appended[0].first, "/tmp/Log/Alert_Tamrisk_20260305.log");
}

}  // namespace
