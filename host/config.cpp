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

#include "base/password_mask.h"
#include "config/marovan_ini.h"
#include "config/password.h"
#include "host/commands.h"
#include "host/config_check.h"
#include "platform/platform.h"
#include "platform/registry.h"

namespace qbrl::host {

namespace {

// Every value passes the password masker: server names and addresses may be connection
// texts with a password in them.
void Line(const char* name, const std::string& value) {
  std::printf("  %-26s %s\n", name, base::MaskPasswords(value).c_str());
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
        const std::string shown = secret && !v.AsText().empty() ? "***" : base::MaskPasswords(Cell(v));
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

  std::vector<std::string> problems = ConfigurationProblems(s, &c);
  for (const std::string& problem : problems) std::fprintf(stderr, "qbrl07 config: %s\n", problem.c_str());
  return problems.empty() ? kExitSuccess : kExitFailed;
}

CommandRegistrar reg("config", Config, kUsage);

}  // namespace

}  // namespace qbrl::host
