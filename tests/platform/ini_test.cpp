/*
 * Writes small INI files into a temporary folder and checks what IniFile reads from them. One
 * shared text holds the awkward cases for the string, integer and section reads: duplicates, stray
 * lines, comments and bad numbers. Further tests write their own bytes to check quotes, byte-order
 * marks and files whose encoding must be worked out from the content and the platform's code page.
 * Each test gets a fresh folder, removed again when it ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using qbrl::platform::IniFile;

namespace {

class Ini : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qbrl::test::MakeTempDir("ini"); }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes the bytes unchanged, so CR LF and encodings reach the reader as given. The path is the
  // same on each call, so a second call in a test replaces the first file.
  std::string Make(const std::string& bytes) {
    const std::string path = dir_ + "/test.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  std::string dir_;
};

// The order matters here: the second mainusername and the second [dbe setting] must stay below the
// first ones, since the tests expect the first to win. The spaces around names, values and the
// WorkDLLPath header are there to be trimmed.
const char* kText =
    "; leading comment\r\n"
    "Stray=outside any section\r\n"
    "[DBE Setting]\r\n"
    "  MainUserName =  admin  \r\n"
    "MainCommandTimeOut=1200\r\n"
    "Bad=12x\r\n"
    "Hex=$1F\r\n"
    "Neg= -7 \r\n"
    "Huge=99999999999\r\n"
    "Empty=\r\n"
    "no equals sign here\r\n"
    "; MainDBName=commented\r\n"
    "mainusername=second\r\n"
    "Path=C:\\Qzn\\a=b\r\n"
    "[ WorkDLLPath ]\r\n"
    "B=two\r\n"
    "A=one\r\n"
    "b=again\r\n"
    "[dbe setting]\r\n"
    "MainDBName=later copy of the section\r\n";

TEST_F(Ini, ReadsWithThePlatformRules) {
  const IniFile ini(Make(kText));
  EXPECT_TRUE(ini.Loaded());
  // A key that is present but empty gives empty text, not the default. Path is cut at its first
  // equals sign only, so its value keeps "a=b". Stray stands before the first header and therefore
  // belongs to no section.
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"DBE Setting", "MainUserName", "admin"},  // trimmed; the first occurrence counts
      {"dbe setting", "MAINUSERNAME", "admin"},
      {" DBE Setting ", " MainUserName ", "admin"},
      {"DBE Setting", "Empty", ""},
      {"DBE Setting", "Path", "C:\\Qzn\\a=b"},
      {"DBE Setting", "MainDBName", "default"},  // commented out; the later section copy is not read
      {"DBE Setting", "Stray", "default"},
      {"Missing", "MainUserName", "default"},
      {"WorkDLLPath", "b", "two"},
  };
  for (const Case& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.key;
}

TEST_F(Ini, ReadsIntegers) {
  const IniFile ini(Make(kText));
  // The default 5 stands in for a missing key and equally for text that is not wholly a number,
  // such as 12x, or too large for an int, such as 99999999999. $1F is hexadecimal: 16 + 15 = 31.
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"MainCommandTimeOut", 1200}, {"Bad", 5}, {"Hex", 31}, {"Neg", -7},
               {"Huge", 5},                  {"Empty", 5}, {"Missing", 5}, {"MainUserName", 5}};
  for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("DBE Setting", c.key, 5), c.expected) << c.key;
  int v = 0;
  EXPECT_TRUE(qbrl::platform::ParseIniInteger("0x10", v));
  EXPECT_EQ(v, 16);
  // Hexadecimal may fill all 32 bits and is then taken as a signed bit pattern, so $FFFFFFFF is
  // -1. Decimal may not: 2147483648 is one above the largest int and is refused below.
  EXPECT_TRUE(qbrl::platform::ParseIniInteger("$FFFFFFFF", v));
  EXPECT_EQ(v, -1);
  for (const char* bad : {"", "-", "$", "1.5", "1 2", "0x", "2147483648"})
    EXPECT_FALSE(qbrl::platform::ParseIniInteger(bad, v)) << bad;
}

TEST_F(Ini, ReadsWholeSectionsInFileOrder) {
  const IniFile ini(Make(kText));
  // Section listings keep duplicates and the spelling of the file, unlike ReadString, which finds
  // only the first "b".
  EXPECT_EQ(ini.ReadSection("workdllpath"), (std::vector<std::string>{"B", "A", "b"}));
  EXPECT_EQ(ini.ReadSectionValues("WORKDLLPATH"), (std::vector<std::string>{"B=two", "A=one", "b=again"}));
  EXPECT_TRUE(ini.SectionExists("workdllpath"));
  EXPECT_FALSE(ini.SectionExists("Work"));
  EXPECT_TRUE(ini.ReadSectionValues("Missing").empty());
}

TEST_F(Ini, MissingFileGivesEveryDefault) {
  const IniFile ini(dir_ + "/absent.ini");
  EXPECT_FALSE(ini.Loaded());
  EXPECT_EQ(ini.ReadString("A", "B", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("A", "B", 300), 300);
  EXPECT_FALSE(ini.SectionExists("A"));
  EXPECT_TRUE(ini.ReadSection("A").empty());
}

TEST_F(Ini, ByteOrderMarks) {
  EXPECT_EQ(IniFile(Make("\xEF\xBB\xBF[S]\nK=中文\n")).ReadString("S", "K", ""), "中文");
  const std::u16string text = u"[S]\r\nK=中文\r\n";
  std::string bytes = "\xFF\xFE";
  // UTF-16 little-endian: the low byte of each unit goes first, to match the mark FF FE.
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  EXPECT_EQ(IniFile(Make(bytes)).ReadString("s", "k", ""), "中文");
}

// The profile reader drops one pair of matching quotes around a value, nothing else.
TEST_F(Ini, QuotedValues) {
  const IniFile ini(Make("[S]\r\n"
                         "Server=\"srv\"\r\n"
                         "Single = 'x y' \r\n"
                         "Inner=\" padded \"\r\n"
                         "Empty=\"\"\r\n"
                         "Lone=\"\r\n"
                         "Mixed=\"srv'\r\n"
                         "Nested=\"a \"b\"\"\r\n"
                         "Within=say \"hi\" now\r\n"
                         "Number=\"120\"\r\n"));
  // Only an outer pair of the same quote is dropped: Nested keeps its inner quotes and Inner its
  // padding, while a single quote mark or a mismatched pair stays as text.
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"Server", "srv"},   {"Single", "x y"},        {"Inner", " padded "},
               {"Empty", ""},       {"Lone", "\""},           {"Mixed", "\"srv'"},
               {"Nested", "a \"b\""}, {"Within", "say \"hi\" now"}, {"Number", "120"}};
  for (const Case& c : cases) EXPECT_EQ(ini.ReadString("S", c.key, "default"), c.expected) << c.key;
  EXPECT_EQ(ini.ReadInteger("S", "Number", 5), 120);
  // Listing a section strips the quotes too, so both ways of reading agree.
  EXPECT_EQ(ini.ReadSectionValues("S")[0], "Server=srv");
}

// Files written by the Windows tools carry no byte-order mark and are in the system ANSI code
// page; a file that is valid UTF-8 is read as UTF-8 whatever the code page.
TEST_F(Ini, FilesWithoutByteOrderMark) {
  qbrl::test::FakePlatform platform;
  qbrl::platform::ScopedPlatform scoped(platform);
  // With 437 only UTF-8 is tried, because that page has no Chinese characters and the text would
  // be lost in writing.
  struct Case {
    int acp;
    int writtenIn;  // 65001: UTF-8
  } cases[] = {{936, 936}, {950, 950}, {936, 65001}, {950, 65001}, {437, 65001}};
  for (const Case& c : cases) {
    platform.acp = c.acp;
    const std::string bytes = qbrl::platform::Utf8ToCodePage("[語言]\r\n名稱=中文 Server\r\n", c.writtenIn);
    const IniFile ini(Make(bytes));
    EXPECT_EQ(ini.ReadString("語言", "名稱", ""), "中文 Server") << c.acp << " " << c.writtenIn;
  }
}

}  // namespace
