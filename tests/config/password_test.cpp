/*
 * Checks how stored passwords are scrambled and read back, and how connection strings are built
 * from the settings. EncodeSQLSa turns text into hexadecimal digits and DecodeSQLSa reverses it; a
 * text that cannot be decoded becomes an error marker and leaves a report in the client's log. The
 * later tests write the server's MarovanS.ini first and then construct TMarovanIniS, whose
 * DBSettings hold decoded passwords that the connection string builders insert into fixed
 * templates. The order matters, since the settings are expected to be filled once the object is
 * constructed.
 */
#include <gtest/gtest.h>

#include "base/password_mask.h"
#include "base/text.h"
#include "config/marovan_ini.h"
#include "config/password.h"
#include "config_fixture.h"
#include "platform/codepage.h"

using namespace qbrl::config;

namespace {

TEST(Password, EmptyPasswordIsStoredAsTheScrambledMarker) {
  const std::string stored = EncodeSQLSa("");
  EXPECT_EQ(stored, EncodeSQLSa("QZ_Say_NoPassWord_ThePassWordIsEmpty"));
  // The marker has 36 characters and each becomes two digits, hence 72. Decoding maps it back to
  // "", so a password spelled like the marker reads back as empty.
  EXPECT_EQ(stored.size(), 72u);
  EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(DecodeSQLSa(stored), "");
  EXPECT_EQ(DecodeSQLSa(""), "");
}

// The schedule is part of the stored file format: these values must never change.
TEST(Password, FixedRotationSchedule) {
  // The values fit a left rotation of each byte by 3 times its position, modulo 8 bits. Here 's'
  // (0x73) rotated by 3 gives 9b, and 'a' (0x61) rotated by 6 gives 58.
  EXPECT_EQ(EncodeSQLSa("sa"), "9b58");
  EXPECT_EQ(EncodeSQLSa("abcdefgh"), "0b98c646b299ec68");  // position 8 is not rotated
  // Eleven characters run past position 8, so this also pins that the schedule starts over:
  // position 9 rotates by 3 again, turning 'L' (0x4c) into 62.
  EXPECT_EQ(EncodeSQLSa("DecodeSQLSa"), "2259c6f632956a5162d4c2");
}

TEST(Password, RoundTrip) {
  std::string allBytes;
  // Starts at 1, so the zero byte is not covered; bytes above 127 are, which would expose sign
  // extension in the rotation.
  for (int b = 1; b < 256; ++b) allBytes += static_cast<char>(b);
  for (const std::string& text : {std::string("a"), std::string("sa"), std::string("P@ss;word=1 \"x\""),
                                  std::string("密码Ünï"), std::string(300, 'z'), allBytes}) {
    const std::string stored = EncodeSQLSa(text);
    // The length counts bytes, not characters, so multi-byte text grows by two digits for each of
    // its bytes.
    EXPECT_EQ(stored.size(), text.size() * 2);
    EXPECT_EQ(DecodeSQLSa(stored), text);
  }
}

TEST(Password, UpperCaseDigitsAndOddLength) {
  const std::string upper = qbrl::base::UpperCase(EncodeSQLSa("secret"));
  EXPECT_EQ(DecodeSQLSa(upper), "secret");
  EXPECT_EQ(DecodeSQLSa(EncodeSQLSa("secret") + "7"), "secret");  // a lone last digit is dropped
}

class PasswordLog : public qbrl::test::ConfigTest {};

TEST_F(PasswordLog, NonHexadecimalPairGivesTheErrorMarkerAndOneReport) {
  // The bad pair comes first, then between valid pairs, then as a blank plus a digit: "9b 8"
  // splits into "9b" and " 8".
  for (const std::string& stored : {std::string("zz"), EncodeSQLSa("abc") + "g1" + EncodeSQLSa("d"),
                                    std::string("9b 8")}) {
    // The log is removed on each pass; otherwise reports of earlier texts would add to the count
    // of one.
    std::filesystem::remove_all(client + "Log");
    // One bad pair replaces the whole result, so the validly encoded "abc" in front of it is not
    // returned.
    EXPECT_EQ(DecodeSQLSa(stored), "QZ_Say_Password_Error") << stored;
    const std::string log = ReadText(LogFile(client, "20260305"));
    // The routine's name appears scrambled in the heading; it is the value that
    // FixedRotationSchedule expects for "DecodeSQLSa".
    const std::string head = std::string(34, '-') + " on 2259c6f632956a5162d4c2 " + std::string(34, '-');
    size_t heads = 0;
    for (size_t pos = log.find(head); pos != std::string::npos; pos = log.find(head, pos + 1)) ++heads;
    EXPECT_EQ(heads, 1u) << log;
    EXPECT_NE(log.find("Exception is EConvertError"), std::string::npos);
    EXPECT_NE(log.find("ErrorMessage Count: 1"), std::string::npos);
    EXPECT_EQ(log.find(stored), std::string::npos);  // the stored text stays out of the log
    // The log holds code page 936 bytes, so the UTF-8 literal is converted before the search.
    EXPECT_NE(log.find(qbrl::platform::Utf8ToCodePage("Programer Message: 解析 Sa 时发生错误!", 936)),
              std::string::npos);
  }
}

TEST_F(PasswordLog, BadStoredPasswordInTheServerFile) {
  WriteText(server + "MarovanS.ini", "[DBE Setting]\nXXXXXX=nothex\nTempPassword=" + EncodeSQLSa("t") + "\n");
  TMarovanIniS s;
  // The first index selects the main (0) or temporary (1) settings and the second, 2, the
  // password. A bad main password leaves the temporary one readable.
  EXPECT_EQ(s.DBSettings.At(0, 2).AsText(), "QZ_Say_Password_Error");
  EXPECT_EQ(s.DBSettings.At(1, 2).AsText(), "t");
  EXPECT_TRUE(std::filesystem::exists(LogFile(client, "20260305")));
}

TEST_F(PasswordLog, ConnectionStringsWithEveryKeyAbsent) {
  TMarovanIniS s;
  EXPECT_EQ(GetMainServerName(s), "");
  // Absent keys fall back to user sa and timeouts 300 and 3000, while names and password stay
  // empty.
  EXPECT_EQ(BuildMainConnectionString(s),
            "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=sa;Initial Catalog=;Data Source=;"
            "Auto Translate=False;Connect Timeout=300;Extended Properties=\"Command Timeout=3000\"");
  EXPECT_EQ(BuildTempConnectionString(s),
            "Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=sa;Data Source=PostgreSQL;"
            "Connect TimeOut=300;Extended Properties=\"Command Timeout=3000\"");
  EXPECT_EQ(FillMainConnectionString("", "sa", "", "", "300", "3000"), BuildMainConnectionString(s));
  EXPECT_EQ(FillTempConnectionString("", "sa", "PostgreSQL", "300", "3000"), BuildTempConnectionString(s));
}

TEST_F(PasswordLog, ConnectionStringsFromTheServerFile) {
  // The password contains a format placeholder and a separator, to show that the builder inserts
  // it literally and does not expand %s.
  WriteText(server + "MarovanS.ini",
            "[DBE Setting]\nMainUserName=qzn\nXXXXXX=" + EncodeSQLSa("p%s;Data Source=x") +
                "\nMainDBName=QZNSYS\nMainServerName=sqlite:/srv/qzn\nMainConnectionTimeOut=30\n"
                "MainCommandTimeOut=60\nTempUserName=rep\nTempPassword=" + EncodeSQLSa("t2") +
                "\nTempDriverName=sqlite:/srv/qzn/report.db\nTempConnectionTimeOut=31\nTempCommandTimeOut=61\n");
  TMarovanIniS s;
  EXPECT_EQ(GetMainServerName(s), "sqlite:/srv/qzn");
  EXPECT_EQ(BuildMainConnectionString(s),
            "Provider=SQLOLEDB.1;Password=p%s;Data Source=x;Persist Security Info=True;User ID=qzn;Initial Catalog=QZNSYS;"
            "Data Source=sqlite:/srv/qzn;Auto Translate=False;Connect Timeout=30;"
            "Extended Properties=\"Command Timeout=60\"");
  EXPECT_EQ(BuildTempConnectionString(s),
            "Provider=MSDASQL.1;Password=t2;Persist Security Info=True;User ID=rep;"
            "Data Source=sqlite:/srv/qzn/report.db;Connect TimeOut=31;Extended Properties=\"Command Timeout=61\"");
  // The mask has to run up to ";Persist Security Info", not just to the first semicolon, or the
  // tail of this password would remain visible.
  const std::string shown = qbrl::base::MaskPasswords(BuildMainConnectionString(s));
  EXPECT_EQ(shown.find("p%s"), std::string::npos);
  EXPECT_EQ(shown.find("Data Source=x"), std::string::npos);
  EXPECT_NE(shown.find("Password=***;Persist Security Info=True;User ID=qzn;"), std::string::npos);
}

TEST_F(PasswordLog, BuildersWithoutDBSettingsGiveEmptyItems) {
  WriteRegistry(nullptr);
  TMarovanIniS s;
  // With no settings at all even the defaults are missing: user and timeouts come out empty,
  // unlike the case where only the keys are absent.
  ASSERT_TRUE(s.DBSettings.IsEmpty());
  EXPECT_EQ(BuildTempConnectionString(s),
            "Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=;Data Source=;Connect TimeOut=;"
            "Extended Properties=\"Command Timeout=\"");
  EXPECT_EQ(GetMainServerName(s), "");
}

}  // namespace
