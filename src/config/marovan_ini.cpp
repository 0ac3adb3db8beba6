/*
 * Turns registry values and an INI file into the fields of the client and server readers. Each
 * ReadSettings resets fields, then calls ReadCommon, which finds the installation folder and the
 * INI file and sets code-page defaults; only then are the INI keys read. DeriveConvertMode runs
 * again once the INI code page is known, and ResolveWorkLibraries comes last, turning the raw
 * "WorkDLLPath" lines into folders. An early return skips the steps after it.
 */
#include "config/marovan_ini.h"

#include <cctype>

#include "base/text.h"
#include "config/password.h"
#include "platform/ini.h"
#include "platform/platform.h"

namespace qbrl::config {

using base::TrimSpace;
using base::UpperCase;
using platform::IniFile;
using platform::Platform;

namespace {

// Longest user name the per-user profile takes; a longer one reads as empty, as the product's
// fixed 32-byte name buffer makes the lookup fail.
constexpr size_t kMaxUserName = 31;

}  // namespace

bool FlagText(const std::string& text) {
  const std::string t = UpperCase(text);
  return t == "1" || t == "Y" || t == "YES" || t == "TRUE";
}

// The base must end in a separator because it is joined as it stands. With base "/opt/m/", both
// "Lib" and "\Lib" give "/opt/m/Lib", while "D:\Lib" ignores the base and gives "D:/Lib".
std::string ResolvePath(const std::string& folder, const std::string& base) {
  const bool drive = folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':';
  const bool network = folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\';
  const bool absolute = !folder.empty() && folder[0] == '/';
  std::string result;
  // The network test has to win over the single-backslash branch, since "\\server" also starts
  // with "\" and would otherwise be placed below the base.
  if (drive || network || absolute) result = folder;
  else if (!folder.empty() && folder[0] == '\\') result = base + folder.substr(1);
  else result = base + folder;
  return platform::NormalizePath(result);
}

std::string ReadComputerName() {
  Platform& p = Platform::Current();
  if (p.RegistryKeyExists(kComputerNameKey))
    if (auto name = p.RegistryReadString(kComputerNameKey, "ComputerName")) return *name;
  return p.ComputerName();
}

// Needs SystemCodePage and UICodePage set beforehand. UI page "950" gives 2 whatever the system
// page is; UI page "936" gives 4 on a "950" system and 0 on a "936" one.
void TMarovanIniBase::DeriveConvertMode() {
  if (UICodePage == "950") UIConvertMode = 2;
  else if (UICodePage == "936" && SystemCodePage == "950") UIConvertMode = 4;
  else UIConvertMode = 0;
}

bool TMarovanIniBase::ReadCommon(const char* folderValue, const char* fileName, std::string& folder) {
  ErrorCode.clear();
  folder.clear();
  ProfilePath.clear();
  IniFileName.clear();
  ProfileType = "0";
  ProfileUser = "Default";
  UICodePage = DBCodePage = "936";
  SupportCallBack = false;
  WorkDLLPaths.clear();
  Version.clear();

  Platform& p = Platform::Current();
  const int acp = p.AnsiCodePage();
  SystemCodePage = acp == 936 || acp == 950 ? std::to_string(acp) : "437";
  // The INI file may replace this later; setting it now keeps the convert mode in step with the
  // system when reading stops below.
  UICodePage = SystemCodePage;
  DeriveConvertMode();

  if (!p.RegistryKeyExists(kMarovanKey)) {
    ErrorCode = kErrNoRegistryKey;
    return false;
  }
  const std::string value = p.RegistryReadString(kMarovanKey, folderValue).value_or("");
  ProfileType = p.RegistryReadString(kMarovanKey, "ProfileType").value_or("");
  // This stop leaves ErrorCode empty, so an empty ErrorCode alone does not mean that the settings
  // were read.
  if (value.empty()) return false;
  folder = platform::NormalizePath(value);
  if (folder.back() != '/') folder += '/';

  if (ProfileType.empty() || ProfileType == "0") {
    ProfilePath = folder;
  } else {
    std::string user = p.UserName();
    // With the name emptied, the path folds to folder + "Profile/", so the INI file is looked for
    // directly there before the installation folder is tried.
    if (user.size() > kMaxUserName) user.clear();
    ProfilePath = platform::NormalizePath(folder + "Profile/" + user + "/");
    ProfileUser = user;
  }
  IniFileName = ProfilePath + fileName;
  // A profile without its own INI file shares the one in the installation folder, and ProfilePath
  // moves with it, while ProfileUser keeps the user's name. The result is true even if that file
  // is missing too; the callers then work from defaults.
  if (!p.FileExists(IniFileName)) {
    ProfilePath = folder;
    IniFileName = folder + fileName;
  }
  return true;
}

void TMarovanIniBase::ResolveWorkLibraries(const std::string& folder, const char* fallback) {
  if (WorkDLLPaths.empty()) {
    WorkDLLPaths.push_back(folder + fallback);
    return;
  }
  // Values are looked up in an untouched copy, because the loop overwrites WorkDLLPaths with bare
  // folders as it goes.
  const std::vector<std::string> lines = WorkDLLPaths;
  auto nameOf = [](const std::string& line) { return UpperCase(line.substr(0, line.find('='))); };
  for (size_t i = 0; i < lines.size(); ++i) {
    // The value of the first line bearing this line's name.
    const std::string name = nameOf(lines[i]);
    std::string value;
    // Lines with the same name share the first value: "A=x" and "a=y" both end as folder x, since
    // names compare upper-cased. A line without "=" has an empty value and so ends as the base
    // folder itself.
    for (const std::string& l : lines)
      if (nameOf(l) == name) {
        const size_t eq = l.find('=');
        value = eq == std::string::npos ? std::string() : l.substr(eq + 1);
        break;
      }
    // "\" as written on the product's platform: an empty folder then names the base itself.
    if (value.empty() || (value.back() != '\\' && value.back() != '/')) value += '\\';
    WorkDLLPaths[i] = ResolvePath(value, folder);
  }
}

bool TMarovanIniC::ReadSettings() {
  ServerList = Variant();
  LangType.clear();
  CreateGifBeforeSendEF.clear();
  if (!ReadCommon("ClientPath", "MarovanC.ini", ClientPath)) return false;

  const IniFile ini(IniFileName);
  LangType = ini.ReadString("Client Components", "LangType", "ENG");
  Version = ini.ReadString("ProductVersion", "Version", "");
  CreateGifBeforeSendEF = ini.ReadString("UserDefine", "CreateGifBeforeSendEF", "Y");
  UICodePage = ini.ReadString("CodePage", "UICodePage", SystemCodePage);
  DBCodePage = ini.ReadString("CodePage", "DBCodePage", "936");
  SupportCallBack = FlagText(ini.ReadString("Server Information", "SupportCallBack", "0"));
  std::string servers = TrimSpace(ini.ReadString("Server Information", "ComputerName", "127.0.0.1"));
  const int port = ini.ReadInteger("Server Information", "ServerPort", 211);
  WorkDLLPaths = ini.ReadSectionValues("WorkDLLPath");
#if QBRL07_EDITION != 70
  AutoCheckNewMsg = ini.ReadString("TaskMessageCenter Setting", "AutoCheckNewMsg", "1");
  CheckInterval = ini.ReadString("TaskMessageCenter Setting", "CheckInterval", "1");
  PopupMsg = ini.ReadString("TaskMessageCenter Setting", "PopupMsg", "1");
  LoginCheck = ini.ReadString("TaskMessageCenter Setting", "LoginCheck", "0");
#endif
  DeriveConvertMode();

  // One trailing ";" is dropped, so "a;b;" gives two columns, while "a;;b" keeps an empty middle
  // one. A lone ";" leaves nothing and counts as no address.
  if (!servers.empty() && servers.back() == ';') servers.pop_back();
  if (servers.empty()) {
    ErrorCode = kErrNoServerAddress;
    return false;
  }
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    const size_t semi = servers.find(';', start);
    pieces.push_back(servers.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  // Bounds are low and high pairs, both inclusive: two addresses give rows 0..1 and columns 0..1.
  // The one configured port is repeated in each column.
  ServerList = Variant::Array2(0, 1, 0, static_cast<int>(pieces.size()) - 1);
  for (size_t i = 0; i < pieces.size(); ++i) {
    ServerList.At(0, static_cast<int>(i)) = pieces[i];
    ServerList.At(1, static_cast<int>(i)) = port;
  }
  ResolveWorkLibraries(ClientPath, "C_PKG/");
  return true;
}

bool TMarovanIniS::ReadSettings() {
  DBSettings = Variant();
  DBKind = 0;
#if QBRL07_EDITION != 70
  SystemControlAddress.clear();
  OtherSystemControlAddress.clear();
#endif
  if (!ReadCommon("ServerPath", "MarovanS.ini", ServerPath)) return false;

  // Created only after ReadCommon succeeds; until then DBSettings is no array, which is what Cell
  // in the password code tests for.
  DBSettings = Variant::Array2(0, 3, 0, 7);
  Variant& db = DBSettings;
  const IniFile ini(IniFileName);
  const char* dbe = "DBE Setting";
  const char* ctrl = "DBPasswordCtrl";
  Version = ini.ReadString("ProductVersion", "Version", "");
  UICodePage = ini.ReadString("CodePage", "UICodePage", SystemCodePage);
  DBCodePage = ini.ReadString("CodePage", "DBCodePage", "936");

  db.At(0, 1) = ini.ReadString(dbe, "MainUserName", "sa");
  // A decoding failure does not stop the read: DecodeSQLSa logs it and returns its error marker,
  // which is then stored as the password.
  db.At(0, 2) = DecodeSQLSa(ini.ReadString(dbe, "XXXXXX", ""));
  db.At(0, 0) = ini.ReadString(dbe, "MainAlias", "Varive");
  db.At(0, 3) = ini.ReadString(dbe, "MainDBType", "MSSQL");
  db.At(0, 4) = ini.ReadString(dbe, "MainDBName", "");
  db.At(0, 5) = ini.ReadString(dbe, "MainServerName", "");
#if QBRL07_EDITION != 70
  SystemControlAddress = ini.ReadString(dbe, "SystemControlAddress", "");
  // Column 5 must already be filled, because a blank address falls back to the main server name;
  // the same holds for the other address below.
  if (TrimSpace(SystemControlAddress).empty()) SystemControlAddress = db.At(0, 5).AsText();
  OtherSystemControlAddress = ini.ReadString(dbe, "OtherSystemControlAddress", "");
  if (TrimSpace(OtherSystemControlAddress).empty()) OtherSystemControlAddress = db.At(0, 5).AsText();
#endif
  db.At(0, 6) = ini.ReadInteger(dbe, "MainConnectionTimeOut", 300);
  db.At(0, 7) = ini.ReadInteger(dbe, "MainCommandTimeOut", 3000);

  db.At(1, 0) = ini.ReadString(dbe, "TempAlias", "ZiruriDiva");
  db.At(1, 1) = ini.ReadString(dbe, "TempUserName", "sa");
  db.At(1, 2) = DecodeSQLSa(ini.ReadString(dbe, "TempPassword", ""));
  db.At(1, 3) = ini.ReadString(dbe, "TempDBType", "PARADOX");
  db.At(1, 4) = ini.ReadString(dbe, "TempDBName", "");
  db.At(1, 5) = ini.ReadString(dbe, "TempDriverName", "PostgreSQL");
  db.At(1, 6) = ini.ReadInteger(dbe, "TempConnectionTimeOut", 300);
  db.At(1, 7) = ini.ReadInteger(dbe, "TempCommandTimeOut", 3000);

  db.At(2, 0) = TrimSpace(ini.ReadString(ctrl, "ComputerName", ""));
  db.At(2, 1) = ini.ReadInteger(ctrl, "ServerPort", 211);
  db.At(2, 2) = ini.ReadInteger(ctrl, "ClientSocketPort", 1024);
  SupportCallBack = FlagText(ini.ReadString(ctrl, "SupportCallBack", "0"));
  db.At(2, 3) = ini.ReadString(dbe, "DataBaseCodeOrder", "Chinese_Taiwan_Stroke_BIN");

  db.At(3, 0) = ini.ReadString(dbe, "EctAlias", "ZODEZIV");
  db.At(3, 1) = ini.ReadString(dbe, "EctUserName", "sa");
  db.At(3, 2) = ini.ReadString(dbe, "EctPassword", "");  // kept as stored
  WorkDLLPaths = ini.ReadSectionValues("WorkDLLPath");

  const std::string type = UpperCase(db.At(0, 3).AsText());
  DBKind = type == "ORACLE" ? 1 : type == "DB2" ? 2 : 0;
  DeriveConvertMode();
  ResolveWorkLibraries(ServerPath, "S_PKG/");
  return true;
}

}  // namespace qbrl::config
