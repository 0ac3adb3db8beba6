// qbrl07 config
// Prints what the configuration readers see: the registry file and its values, the INI
// files read, every field of the server and the client reader, and the two connection
// strings. Passwords are shown as "***". Ends with exit status 1 and the problems on standard
// error when the registry file or key is missing or a file is unreadable or malformed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/marovan_ini.h"
#include "config/password.h"
#include "host/commands.h"
#include "platform/db/password_mask.h"
#include "platform/platform.h"
#include "platform/registry.h"

namespace qbrl::host {

namespace {

// Every value passes the password masker: server names and addresses may be connection
// texts with a password in them.
void Line(const char* name, const std::string& value) {
  std::printf("  %-26s %s\n", name, db::MaskPasswords(value).c_str());
}

std::string Found(const std::string& path, const char* missing) {
  if (path.empty()) return "(none)";
  return platform::Platform::Current().FileExists(path) ? path : path + "  (" + missing + ")";
}

void Common(const config::TMarovanIniBase& r) {
  Line("IniFileName", Found(r.IniFileName, "missing: every key takes its default"));
  Line("ErrorCode", r.ErrorCode);
  Line("ProfilePath", r.ProfilePath);
  Line("ProfileType", r.ProfileType);
  Line("ProfileUser", r.ProfileUser);
  Line("UICodePage", r.UICodePage);
  Line("DBCodePage", r.DBCodePage);
  Line("SystemCodePage", r.SystemCodePage);
  Line("UIConvertMode", std::to_string(r.UIConvertMode));
  Line("SupportCallBack", r.SupportCallBack ? "true" : "false");
  Line("Version", r.Version);
  for (size_t i = 0; i < r.WorkDLLPaths.size(); ++i)
    Line(("WorkDLLPaths[" + std::to_string(i) + "]").c_str(), r.WorkDLLPaths[i]);
}

std::string Cell(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Empty: return "(empty)";
    case Variant::Type::Integer: return v.AsText();
    default: return "\"" + v.AsText() + "\"";
  }
}

const char kUsage[] =
    "usage: qbrl07 config\n"
    "Prints what the configuration readers see (registry file, MarovanS.ini, MarovanC.ini; passwords as ***).\n"
    "\n"
    "The registry file is $QZN_REGISTRY (default /etc/qzn/registry.reg).\n"
    "exit status: 0 the configuration is complete; 1 a problem was found (listed on standard error:\n"
    "a missing registry file or key, a file that cannot be read or is malformed); 2 usage error\n";

// Reads a whole file; false when it cannot be read (missing, a folder, no permission).
bool Slurp(const std::string& path, std::string& text) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return false;
  text = ss.str();
  return !f.fail() || f.eof();
}

// The text of a registry file or INI file as plain bytes: UTF-16 (byte-order mark) reduced to
// its low bytes, which is enough to check the file's structure, a UTF-8 mark dropped.
std::string StructureText(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    std::string out;
    for (size_t i = 2; i + 1 < raw.size(); i += 2) out += raw[i + 1] == 0 ? raw[i] : '?';
    return out;
  }
  if (raw.rfind("\xEF\xBB\xBF", 0) == 0) return raw.substr(3);
  return raw;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Problems of an INI file: unreadable, or a line that is neither a section, a key=value, a
// comment nor blank.
void CheckIniFile(const std::string& path, const char* what, std::vector<std::string>& problems) {
  if (path.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    problems.push_back(std::string(what) + " " + path + " is missing");
    return;
  }
  std::string raw;
  if (!Slurp(path, raw)) {
    problems.push_back(std::string(what) + " " + path + " cannot be read");
    return;
  }
  std::istringstream in(StructureText(raw));
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || (t.front() == '[' && t.back() == ']') || t.find('=') != std::string::npos) continue;
    problems.push_back(std::string(what) + " " + path + " is malformed: line " + std::to_string(number) +
                       " is neither [section] nor key=value");
    return;
  }
}

// Problems of the registry file and its Marovan key.
void CheckRegistry(std::vector<std::string>& problems) {
  const std::string path = platform::RegistryFilePath();
  platform::Platform& p = platform::Platform::Current();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    problems.push_back("registry file " + path + " is missing (set QZN_REGISTRY)");
    return;
  }
  std::string raw;
  if (!Slurp(path, raw)) {
    problems.push_back("registry file " + path + " cannot be read");
    return;
  }
  std::istringstream in(StructureText(raw));
  std::string first;
  while (std::getline(in, first) && Trim(first).empty()) {
  }
  first = Trim(first);
  if (first != "REGEDIT4" && first != "Windows Registry Editor Version 5.00") {
    problems.push_back("registry file " + path +
                       " is malformed: its first line is neither REGEDIT4 nor Windows Registry Editor Version 5.00");
    return;
  }
  if (!p.RegistryKeyExists(config::kMarovanKey))
    problems.push_back(std::string("registry key ") + config::kMarovanKey + " is missing in " + path);
}

int Config(int argc, char**) {
  if (argc != 1) return UsageError("config");
  platform::Platform& p = platform::Platform::Current();
  std::printf("Registry file: %s\n", Found(platform::RegistryFilePath(), "missing").c_str());
  std::printf("Registry key %s: %s\n", config::kMarovanKey, p.RegistryKeyExists(config::kMarovanKey) ? "present" : "missing");
  for (const char* name : {"ClientPath", "ServerPath", "ProfileType"}) {
    auto v = p.RegistryReadString(config::kMarovanKey, name);
    Line(name, v ? "\"" + *v + "\"" : "(absent)");
  }
  std::printf("System ANSI code page: %d\n", p.AnsiCodePage());
  std::printf("Computer name: %s\n", config::ReadComputerName().c_str());

  const config::TMarovanIniS s;
  std::printf("\nServer reader (MarovanS.ini)\n");
  Line("ServerPath", s.ServerPath);
  Common(s);
  Line("DBKind", std::to_string(s.DBKind));
#if QBRL07_EDITION != 70
  // Server names and data sources may hold a password of their own ("postgresql:... password=...").
  Line("SystemControlAddress", s.SystemControlAddress);
  Line("OtherSystemControlAddress", s.OtherSystemControlAddress);
#endif
  if (s.DBSettings.IsArray()) {
    for (int r = 0; r <= 3; ++r)
      for (int c = 0; c <= 7; ++c) {
        const Variant& v = s.DBSettings.At(r, c);
        const bool secret = c == 2 && r != 2;  // the three password cells
        const std::string shown = secret && !v.AsText().empty() ? "***" : db::MaskPasswords(Cell(v));
        Line(("DBSettings[" + std::to_string(r) + "," + std::to_string(c) + "]").c_str(), shown);
      }
  } else {
    Line("DBSettings", "(empty)");
  }
  Line("Main connection", config::BuildMainConnectionString(s));
  Line("Temp connection", config::BuildTempConnectionString(s));

  const config::TMarovanIniC c;
  std::printf("\nClient reader (MarovanC.ini)\n");
  Line("ClientPath", c.ClientPath);
  Common(c);
  Line("LangType", c.LangType);
  Line("CreateGifBeforeSendEF", c.CreateGifBeforeSendEF);
#if QBRL07_EDITION != 70
  Line("AutoCheckNewMsg", c.AutoCheckNewMsg);
  Line("CheckInterval", c.CheckInterval);
  Line("PopupMsg", c.PopupMsg);
  Line("LoginCheck", c.LoginCheck);
#endif
  if (c.ServerList.IsArray()) {
    for (int i = c.ServerList.LowBound(2); i <= c.ServerList.HighBound(2); ++i)
      Line(("ServerList[" + std::to_string(i) + "]").c_str(),
           "\"" + c.ServerList.At(0, i).AsText() + "\" port " + c.ServerList.At(1, i).AsText());
  } else {
    Line("ServerList", "(empty)");
  }

  std::vector<std::string> problems;
  CheckRegistry(problems);
  if (p.RegistryKeyExists(config::kMarovanKey)) {
    CheckIniFile(s.IniFileName, "server configuration", problems);
    CheckIniFile(c.IniFileName, "client configuration", problems);
    if (!s.ErrorCode.empty()) problems.push_back("the server reader reports error code " + s.ErrorCode);
    if (!c.ErrorCode.empty()) problems.push_back("the client reader reports error code " + c.ErrorCode);
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "qbrl07 config: %s\n", problem.c_str());
  return problems.empty() ? kExitSuccess : kExitFailed;
}

CommandRegistrar reg("config", Config, kUsage);

}  // namespace

}  // namespace qbrl::host
