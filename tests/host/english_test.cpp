// An English installation (the server's UICodePage 437) gets English messages: the sample's
// ENG language files hold a text for every message key the module looks up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host/host_run.h"
#include "language/lang_common.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

namespace fs = std::filesystem;

// Checks English messages from two sides: a failing run in an installation set to code page 437,
// and the language files themselves. For the files, the module's sources are scanned with regular
// expressions for message lookups, and each class and key found must have a text in the ENG
// folder. Ascii serves both tests as the measure of "English": a Chinese text left in place has
// bytes above 0x7F and fails it.
bool Ascii(const std::string& s) {
  // The unsigned type matters: where char is signed, a byte such as 0xE6 would read as -26 and
  // never reach 0x80.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

TEST(EnglishInstallation, RunMessagesAreEnglish) {
  Installation inst(Engine::Sqlite);
  inst.SetServerSetting("CodePage", "UICodePage", "437");
  // Edition 7.0 takes ten values before the nested list, edition 9.0 twelve: the last two, "0" and
  // "1", are added for it.
  const std::string conditions =
      Edition() == 70 ? R"(["", "0", "", "", "", "", "", "N", "N", "N",)" : R"(["", "0", "", "", "", "", "", "N", "N", "N", "0", "1",)";
  const std::string request = inst.Folder() + "/nouser.json";
  platform::Platform::Current().WriteFile(
      request, R"(["J0001", "", "C01", "", "COMP01", )" + conditions +
                   R"( [0], ["", false, "", "", "", ""], ["", false, "", "", "", ""], 0, "20261218"], 0, "R", "01", 3, 0, "437"])");
  const HostResult r = RunHost({"run", "--module", ModuleOfEdition(), request});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("No user ID given"), std::string::npos) << r.out;
  EXPECT_TRUE(Ascii(r.out)) << r.out;
}

// Every (class, key) the module's sources look up, with the class of the lookup.
std::set<std::pair<std::string, std::string>> KeysInSources() {
  std::set<std::pair<std::string, std::string>> keys;
  // Whole files are matched, and \s* also spans line breaks, so a call wrapped after its
  // parenthesis is still found. The first two patterns capture a key only, the third captures
  // class and key.
  static const std::regex keyed(R"re(KeyedText\(\s*"(\w+)")re"), service(R"re("(sFail\w+)",)re"),
      direct(R"re(GetLangMessage\(\s*true,\s*"(\w+)",\s*"(\w+)")re");
  for (const auto& e : fs::recursive_directory_iterator(SourceDir() + "/src")) {
    if (e.path().extension() != ".cpp") continue;
    std::ifstream f(e.path());
    std::stringstream ss;
    ss << f.rdbuf();
    // Kept in a named string because the regex iterators point into it; a temporary would be gone
    // before the loop reads it.
    const std::string text = ss.str();
    for (const std::regex* re : {&keyed, &service})
      for (auto it = std::sregex_iterator(text.begin(), text.end(), *re); it != std::sregex_iterator(); ++it)
        keys.insert({"TfrmBaseQR", (*it)[1]});
    for (auto it = std::sregex_iterator(text.begin(), text.end(), direct); it != std::sregex_iterator(); ++it)
      keys.insert({(*it)[1], (*it)[2]});
  }
  return keys;
}

TEST(EnglishLanguageFiles, HoldATextForEveryMessageKeyTheModuleUses) {
  const auto keys = KeysInSources();
  // Without this floor, a scan that finds nothing, say after a lookup function is renamed, would
  // let the loop below pass with no key checked.
  ASSERT_GT(keys.size(), 30u);
  const std::string folder = SourceDir() + "/sample/server/MultiLanguage/ENG/";
  for (const auto& [cls, key] : keys) {
    const std::string text = language::ReadLngMessage(folder + cls + ".Lng", key, "");
    EXPECT_FALSE(text.empty()) << cls << " " << key;
    EXPECT_TRUE(Ascii(text)) << cls << " " << key << ": " << text;
  }
}

}  // namespace
}  // namespace qbrl::test::host
