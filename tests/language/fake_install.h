// A fake installation for the language tests: the fake platform with a registry naming a
// temporary client and server folder, a chosen system code page and the folder of the
// converter library, plus helpers to write the configuration files there.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "base/text.h"
#include "language/translator.h"
#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

namespace qbrl::test {

class FakeInstallPlatform : public FakePlatform {
 public:
  static constexpr const char* kMarovanKey = "HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan";

  FakeInstallPlatform() : root_(MakeTempDir("language")) {
    acp = 936;  // the system ANSI code page the readers see
    std::filesystem::create_directories(ClientPath());
    std::filesystem::create_directories(ServerPath());
    values_["clientpath"] = ClientPath();
    values_["serverpath"] = ServerPath();
  }
  ~FakeInstallPlatform() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string Root() const { return root_ + "/"; }
  std::string ClientPath() const { return root_ + "/client/"; }
  std::string ServerPath() const { return root_ + "/server/"; }

  // Folder of libQzlanguage.so handed to the translator; nullopt: the variable is unset.
  std::optional<std::string> libraryFolder = BuiltPluginFolder();

  // Folders of the built converter library and of one lacking "GBtoBIG5".
  static std::string BuiltPluginFolder() { return QZLANGUAGE_PLUGIN_DIR; }
  static std::string NoProcPluginFolder() { return QZLANGUAGE_NOPROC_DIR; }

  void SetServerPath(const std::string& path) { values_["serverpath"] = path; }

  // Writes MarovanC.ini / MarovanS.ini with the given UICodePage (none when empty).
  void WriteClientIni(const std::string& uiCodePage) { WriteIni(ClientPath() + "MarovanC.ini", uiCodePage); }
  void WriteServerIni(const std::string& uiCodePage) { WriteIni(ServerPath() + "MarovanS.ini", uiCodePage); }

  static void WriteText(const std::string& path, const std::string& text) { test::WriteText(path, text); }

  bool RegistryKeyExists(const std::string& key) override { return IsMarovanKey(key); }
  std::optional<std::string> RegistryReadString(const std::string& key, const std::string& name) override {
    if (!IsMarovanKey(key)) return std::nullopt;
    auto it = values_.find(base::LowerCase(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> GetEnv(const std::string& name) override {
    if (name == language::TTranslator::kFolderVariable) return libraryFolder;
    return FakePlatform::GetEnv(name);
  }

 private:
    static bool IsMarovanKey(const std::string& key) { return base::SameText(key, kMarovanKey); }
  static void WriteIni(const std::string& path, const std::string& uiCodePage) {
    std::string text = "[CodePage]\n";
    if (!uiCodePage.empty()) text += "UICodePage=" + uiCodePage + "\n";
    text += "DBCodePage=936\n";
    WriteText(path, text);
  }

  std::string root_;
  std::map<std::string, std::string> values_;
};

}  // namespace qbrl::test
