/*
 * Checks the reading of registry export files through the file functions and, at the end, through
 * the default platform. A parameterized fixture puts one body under two header forms, so each of
 * its tests runs once per header and must give the same answers. The remaining tests write their
 * own files to cover a missing file, UTF-16, the cache and the environment variable that names the
 * file. They remove their folders themselves at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/platform.h"
#include "platform/registry.h"
#include "support/test_support.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;
using qbrl::platform::RegistryFileKeyExists;
using qbrl::platform::RegistryFileReadString;
using qbrl::platform::RegistryFileValueNames;

namespace {

// The stream closes on return, so the bytes are on file before a test reads them or changes the
// file time.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// One file in each header form, CR LF line ends as regedit writes them.
const char* kBody =
    "\r\n"
    "; comment line\r\n"
    "\"Orphan\"=\"value before any key\"\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan]\r\n"
    "\"ServerPath\"=\"C:\\\\Qzn\\\\Server\\\\\"\r\n"
    "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
    "@=\"the default\"\r\n"
    "\"Timeout\"=dword:0000012c\r\n"
    "\"Big\"=dword:ffffffff\r\n"
    "\"Binary\"=hex:01,02,\\\r\n"
    "  03,04\r\n"
    "\"AfterBinary\"=\"still read\"\r\n"
    "\"Empty\"=\"\"\r\n"
    "\"Twice\"=\"first\"\r\n"
    "\"twice\"=\"second\"\r\n"
    "\"Gone\"=\"x\"\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n"
    "\"ACP\"=\"950\"\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Removed\\Sub]\r\n"
    "\"A\"=\"1\"\r\n"
    "[-HKEY_LOCAL_MACHINE\\Software\\Removed]\r\n";

// The parameter is the header line with its line end; it is put directly before kBody.
class RegistryFile : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = qbrl::test::MakeTempDir("reg");
    file_ = dir_ + "/registry.reg";
    Write(file_, std::string(GetParam()) + kBody);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::optional<std::string> Read(const std::string& key, const std::string& name) {
    return RegistryFileReadString(file_, key, name);
  }
  std::string dir_, file_;
};

TEST_P(RegistryFile, ReadsValuesOfEveryKind) {
  const std::string key = "HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan";
  // A dword reads as unsigned decimal text: 0000012c is 256 + 44 = 300, and ffffffff is
  // 4294967295, not -1. A hex value reads as absent, yet its continuation line must be skipped so
  // that AfterBinary is still found. For a repeated name the last value wins, and "=-" deletes
  // what came before. The empty name asks for the "@" value.
  struct Case {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"ServerPath", "C:\\Qzn\\Server\\"},
      {"SERVERPATH", "C:\\Qzn\\Server\\"},
      {"Quote", "say \"hi\""},
      {"", "the default"},
      {"Timeout", "300"},
      {"Big", "4294967295"},
      {"Binary", std::nullopt},
      {"AfterBinary", "still read"},
      {"Empty", ""},
      {"Twice", "second"},
      {"Gone", std::nullopt},
      {"Missing", std::nullopt},
      {"Orphan", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(key, c.name), c.value) << c.name;
  // Keys match without regard to case, and a trailing backslash is ignored.
  EXPECT_EQ(Read("hkey_local_machine\\software\\qzn\\MAROVAN\\", "ServerPath"), "C:\\Qzn\\Server\\");
  EXPECT_EQ(Read("HKLM\\Software\\QZN\\Marovan", "ServerPath"), "C:\\Qzn\\Server\\");
  EXPECT_EQ(Read("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "acp"), "950");
  // Names come in file order. Twice appears once, in its first spelling although its value is the
  // second one, and neither the deleted Gone nor the unread Binary is listed.
  EXPECT_EQ(RegistryFileValueNames(file_, key),
            (std::vector<std::string>{"ServerPath", "Quote", "", "Timeout", "Big", "AfterBinary", "Empty", "Twice"}));
}

TEST_P(RegistryFile, KeysExistAsSectionsAndTheirParents) {
  // A key exists when it has a section or when a longer key lies below it, compared by whole path
  // parts: QZ is no parent of QZN\Marovan. The "[-...]" line at the end of the body takes away
  // Removed together with its subkey Sub.
  struct Case {
    const char* key;
    bool exists;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan", true},
      {"HKEY_LOCAL_MACHINE\\Software\\QZN", true},
      {"HKEY_LOCAL_MACHINE\\software", true},
      {"HKEY_LOCAL_MACHINE", true},
      {"HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan\\Child", false},
      {"HKEY_LOCAL_MACHINE\\Software\\QZ", false},
      {"HKEY_CURRENT_USER\\Software\\QZN\\Marovan", false},
      {"HKEY_LOCAL_MACHINE\\Software\\Removed", false},
      {"HKEY_LOCAL_MACHINE\\Software\\Removed\\Sub", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RegistryFileKeyExists(file_, c.key), c.exists) << c.key;
}

// Both forms are written here as plain bytes without a byte-order mark; the Utf16 test below
// covers the 5.00 header in UTF-16.
INSTANTIATE_TEST_SUITE_P(Headers, RegistryFile,
                         ::testing::Values("REGEDIT4\r\n", "Windows Registry Editor Version 5.00\r\n"));

TEST(Registry, MissingFileHasNoKeys) {
  EXPECT_FALSE(RegistryFileKeyExists("/nonexistent/registry.reg", "HKEY_LOCAL_MACHINE"));
  EXPECT_EQ(RegistryFileReadString("/nonexistent/registry.reg", "HKEY_LOCAL_MACHINE", "x"), std::nullopt);
}

TEST(Registry, Utf16FileWithByteOrderMark) {
  const std::string dir = qbrl::test::MakeTempDir("reg16");
  const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan]\r\n"
                              u"\"ClientPath\"=\"/opt/客户端/\"\r\n";
  std::string bytes = "\xFF\xFE";
  // Low byte first, as the mark FF FE announces; the Chinese folder name shows that the high bytes
  // are used as well.
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  Write(dir + "/r.reg", bytes);
  EXPECT_EQ(RegistryFileReadString(dir + "/r.reg", "HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan", "ClientPath"),
            "/opt/客户端/");
  fs::remove_all(dir);
}

TEST(Registry, ChangedFileIsReadAgain) {
  const std::string dir = qbrl::test::MakeTempDir("regcache");
  const std::string file = dir + "/r.reg";
  const std::string key = "HKEY_LOCAL_MACHINE\\K";
  Write(file, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"one\"\n");
  EXPECT_EQ(RegistryFileReadString(file, key, "V"), "one");
  EXPECT_EQ(RegistryFileReadString(file, key, "V"), "one");  // from the cache
  // Same size, later modification time: read again.
  Write(file, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"two\"\n");
  // Both writes can fall within one step of the file clock, and "one" and "two" are equally long,
  // so the time is moved by hand to make the change visible.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_EQ(RegistryFileReadString(file, key, "V"), "two");
  // A deleted file must not go on being answered from the cache.
  fs::remove(file);
  EXPECT_FALSE(RegistryFileKeyExists(file, key));
  fs::remove_all(dir);
}

TEST(Registry, DefaultPlatformReadsTheFileNamedByTheEnvironment) {
  const std::string dir = qbrl::test::MakeTempDir("regenv");
  Write(dir + "/r.reg",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\n\"ACP\"=\"950\"\n");
  // Set before the platform is asked, since the path comes from this variable; the previous value
  // should not matter to the checks below.
  qbrl::test::ScopedEnv registry("QZN_REGISTRY", dir + "/r.reg");
  auto& p = qbrl::platform::Platform::Current();
  EXPECT_EQ(qbrl::platform::RegistryFilePath(), dir + "/r.reg");
  EXPECT_TRUE(p.RegistryKeyExists("HKEY_LOCAL_MACHINE\\SYSTEM"));
  // The registry holds the code page as text; the platform returns it as a number.
  EXPECT_EQ(p.AnsiCodePage(), 950);
  fs::remove_all(dir);
}

}  // namespace
