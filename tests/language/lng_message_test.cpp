/*
 * Checks how a message text is found for a form: a side's UICodePage gives a language code, the
 * code gives a folder under MultiLanguage, and the form's .Lng file there is searched for an
 * element named like the key, whose Msg attribute is the answer. The tests take this chain link by
 * link and then as a whole. A missing link leads to an empty code or folder, or to the caller's
 * default text, not to an error. Each test that touches files installs its own fake platform with
 * a temporary client and server folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "fake_install.h"
#include "language/lang_common.h"

using qbrl::test::FakeInstallPlatform;
namespace lang = qbrl::language;

namespace {

// Not empty, so that falling back to the default can be told apart from a message that was found
// and is empty.
const char* const kDefault = "默认";

struct LngCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no file
  std::string key;
  std::string expected;
};

// The root element is the same for the files built here; keys are looked up below it at whatever
// depth.
std::string Doc(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TfrmBaseQR>" + body + "</TfrmBaseQR>"; }

}  // namespace

TEST(ReadLngMessage, TableOfFilesAndKeys) {
  const std::string good = Doc("<sReportNoData Msg=\"No data\"/><sNoMsg Other=\"x\"/><g><sDeep Msg=\"deep\"/></g>"
                               "<sTwice Msg=\"first\"/><sTwice Msg=\"second\"/><sEmpty Msg=\"\"/>");
  // A file whose every Msg would be reachable by a crafted expression.
  const std::string bait = Doc("<secret Msg=\"leak\"/><sKey Msg=\"ok\"/>");
  // An empty Msg counts as found and gives an empty text, while a missing key, a missing attribute
  // or an unreadable file gives the default. The last rows require that a key is a plain element
  // name: were "sKey|//secret" evaluated as an expression, it could return "leak" instead of the
  // default. "sKey " shows that blanks are not trimmed. In the GB2312 row the bytes are converted
  // as declared, and the result is UTF-8.
  const LngCase cases[] = {
      {"no file", std::nullopt, "sReportNoData", kDefault},
      {"found", good, "sReportNoData", "No data"},
      {"nested anywhere", good, "sDeep", "deep"},
      {"first in document order", good, "sTwice", "first"},
      {"empty message", good, "sEmpty", ""},
      {"key missing", good, "sUnknown", kDefault},
      {"element without Msg", good, "sNoMsg", kDefault},
      {"keys are case-sensitive", good, "sreportnodata", kDefault},
      {"not well-formed", std::string("<TfrmBaseQR><sReportNoData Msg=\"x\"></TfrmBaseQR>"), "sReportNoData", kDefault},
      {"empty file", std::string(""), "sReportNoData", kDefault},
      {"no elements at all", std::string("<?xml version=\"1.0\"?>"), "sReportNoData", kDefault},
      {"GB2312 declared", std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?><r><sKey Msg=\"\xb1\xa8\xb1\xed\"/></r>"),
       "sKey", "报表"},
      {"key with union", bait, "sKey|//secret", kDefault},
      {"key with path", bait, "secret/@Msg|//sKey", kDefault},
      {"key with predicate", bait, "*[1]", kDefault},
      {"key with quote", bait, "sKey'", kDefault},
      {"key with blank", bait, "sKey ", kDefault},
      {"key starting with digit", bait, "1sKey", kDefault},
      {"prefixed name", bait, "x:sKey", kDefault},
      {"empty key", bait, "", kDefault},
      {"plain key beside bait", bait, "sKey", "ok"},
  };
  FakeInstallPlatform os;
  // Declared after os, so it is destroyed first and the fake is no longer installed when its
  // folders are removed.
  qbrl::platform::ScopedPlatform scope(os);
  int n = 0;
  for (const LngCase& c : cases) {
    // Each case has its own number, so the case without a file gets a path where no earlier case
    // has written.
    const std::string path = os.Root() + "case" + std::to_string(n++) + ".Lng";
    if (c.file) FakeInstallPlatform::WriteText(path, *c.file);
    EXPECT_EQ(lang::ReadLngMessage(path, c.key, kDefault), c.expected) << c.name;
  }
}

TEST(GetLangCode, CodePagesAndOthers) {
  // The page is compared as exact text: " 936" with its blank is as unknown as 1252, and both give
  // an empty code.
  const std::pair<const char*, const char*> cases[] = {
      {"936", "CHS"}, {"950", "CHT"}, {"437", "ENG"}, {"1252", ""}, {"", ""}, {" 936", ""}, {"CHS", ""}};
  for (const auto& [page, code] : cases) EXPECT_EQ(lang::GetLangCode(page), code) << page;
}

// The language folder of each side follows that side's UICodePage, and exists only on disk.
TEST(GetLangFolder, FollowsEachSidesCodePage) {
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  // The two sides get different pages, so a lookup that read the wrong side's file would show up
  // as the wrong folder.
  os.WriteServerIni("950");
  os.WriteClientIni("437");
  EXPECT_EQ(lang::GetLangFolder(true), "") << "CHT folder not created yet";
  std::filesystem::create_directories(os.ServerPath() + "MultiLanguage/CHT");
  std::filesystem::create_directories(os.ClientPath() + "MultiLanguage/ENG");
  EXPECT_EQ(lang::GetLangFolder(true), os.ServerPath() + "MultiLanguage/CHT/");
  EXPECT_EQ(lang::GetLangFolder(false), os.ClientPath() + "MultiLanguage/ENG/");

  // The changed page takes effect at the next call on the same platform. Since 1252 has no code,
  // the result must be empty even though MultiLanguage itself exists; joining an empty code to the
  // path would otherwise yield that existing folder.
  os.WriteServerIni("1252");
  std::filesystem::create_directories(os.ServerPath() + "MultiLanguage/");
  EXPECT_EQ(lang::GetLangFolder(true), "");
}

// The sample installation's language files answer the framework's lookups in each language.
TEST(GetLangMessage, SampleInstallationLanguages) {
  struct {
    const char* codePage;
    const char* className;
    const char* key;
    const char* expected;
  } const cases[] = {
      {"936", "TfrmBaseQR", "sReportNoData", "报表没有信息"},
      {"950", "TfrmBaseQR", "sReportNoData", "報表沒有信息"},
      {"437", "TfrmBaseQR", "sReportNoData", "No data in the report"},
      {"437", "TfrmBaseQR", "sPramCheckError", "(Parameter check error!)"},
      {"950", "TfrmBaseQR", "sNotAssignSQL", "未指定SQL命令"},
      {"950", "TfrmBaseCount", "sNoTotSetting", "沒設置有幾個字段要分別做小計"},
      {"437", "TfrmBaseQR", "sNoSuchKey", kDefault},
      {"437", "TfrmNoSuchForm", "sReportNoData", kDefault},
  };
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  std::filesystem::copy(qbrl::test::SourceDir() + "/sample/server/MultiLanguage", os.ServerPath() + "MultiLanguage",
                        std::filesystem::copy_options::recursive);
  for (const auto& c : cases) {
    // Only the server side is configured, and GetFormMsg, which takes no side, must give the same
    // answer as GetLangMessage asked for the server.
    os.WriteServerIni(c.codePage);
    EXPECT_EQ(lang::GetLangMessage(true, c.className, c.key, kDefault), c.expected) << c.codePage << " " << c.key;
    EXPECT_EQ(lang::GetFormMsg(c.className, c.key, kDefault), c.expected) << c.codePage << " " << c.key;
  }
}

// Without a language folder the file is read from the current folder.
TEST(GetLangMessage, WithoutLanguageFolderReadsCurrentFolder) {
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  os.WriteServerIni("1252");
  // The folder is empty here, so the name is relative to the directory the test runs in, where no
  // such file is expected.
  EXPECT_EQ(lang::GetLangMessage(true, "TfrmBaseQR", "sReportNoData", kDefault), kDefault);

  FakeInstallPlatform::WriteText(os.Root() + "cwd/TfrmBaseQR.Lng", Doc("<sReportNoData Msg=\"here\"/>"));
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(os.Root() + "cwd");
  // The result is stored and not checked on the spot, so that the working directory, which belongs
  // to the whole process, is put back first. It must not stay inside the temporary folder that os
  // removes at the end.
  const std::string got = lang::GetLangMessage(true, "TfrmBaseQR", "sReportNoData", kDefault);
  std::filesystem::current_path(saved);
  EXPECT_EQ(got, "here");
}
