#include "host/config_check.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/registry.h"

namespace qbrl::host {

using base::TrimSpace;

namespace {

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
    const std::string t = TrimSpace(line);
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
  while (std::getline(in, first) && TrimSpace(first).empty()) {
  }
  first = TrimSpace(first);
  if (first != "REGEDIT4" && first != "Windows Registry Editor Version 5.00") {
    problems.push_back("registry file " + path +
                       " is malformed: its first line is neither REGEDIT4 nor Windows Registry Editor Version 5.00");
    return;
  }
  if (!p.RegistryKeyExists(config::kMarovanKey))
    problems.push_back(std::string("registry key ") + config::kMarovanKey + " is missing in " + path);
}

}  // namespace

std::vector<std::string> ConfigurationProblems(const config::TMarovanIniS& server, const config::TMarovanIniC* client) {
  std::vector<std::string> problems;
  CheckRegistry(problems);
  if (!platform::Platform::Current().RegistryKeyExists(config::kMarovanKey)) return problems;
  if (server.ServerPath.empty())
    problems.push_back(std::string("registry value ServerPath of ") + config::kMarovanKey + " is missing or empty");
  else CheckIniFile(server.IniFileName, "server configuration", problems);
  if (client) CheckIniFile(client->IniFileName, "client configuration", problems);
  if (!server.ErrorCode.empty()) problems.push_back("the server reader reports error code " + server.ErrorCode);
  if (client && !client->ErrorCode.empty()) problems.push_back("the client reader reports error code " + client->ErrorCode);
  return problems;
}

}  // namespace qbrl::host
