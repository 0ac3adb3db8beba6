/*
 * Finds a form's message text by turning the configured code page into a language code, the code
 * into a folder, and the folder plus class name into a file. Configuration and folder are read
 * anew on each lookup, since nothing is cached here.
 */
#include "language/lang_common.h"

#include "config/marovan_ini.h"
#include "platform/platform.h"

namespace qbrl::language {

std::string GetLangCode(const std::string& codePage) {
  if (codePage == "936") return "CHS";
  if (codePage == "950") return "CHT";
  if (codePage == "437") return "ENG";
  return std::string();
}

namespace {

std::string LanguageFolderBelow(const std::string& installFolder, const std::string& uiCodePage) {
  const std::string code = GetLangCode(uiCodePage);
  if (code.empty()) return std::string();
  // The folder is joined on without a separator, so it must already end with one: "/app/" and code
  // page 950 give "/app/MultiLanguage/CHT/".
  std::string folder = installFolder + "MultiLanguage/" + code + "/";
  if (!platform::Platform::Current().DirectoryExists(folder)) return std::string();
  return folder;
}

}  // namespace

std::string GetLangFolder(bool serverSide) {
  if (serverSide) {
    config::TMarovanIniS ini;
    return LanguageFolderBelow(ini.ServerPath, ini.UICodePage);
  }
  config::TMarovanIniC ini;
  return LanguageFolderBelow(ini.ClientPath, ini.UICodePage);
}

std::string GetLangMessage(bool serverSide, const std::string& className, const std::string& key,
                           const std::string& defaultText) {
  return ReadLngMessage(GetLangFolder(serverSide) + className + ".Lng", key, defaultText);
}

std::string GetFormMsg(const std::string& className, const std::string& key, const std::string& defaultText) {
  return GetLangMessage(true, className, key, defaultText);
}

}  // namespace qbrl::language
