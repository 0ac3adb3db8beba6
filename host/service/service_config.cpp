/*
 * Builds the service settings in layers: the struct's defaults, then the INI file's values, then a
 * tokens path derived from the server folder. LoadServiceConfig chooses the file and hands it to a
 * Reader, which checks the key names before it converts and stores the values in the shared
 * ServiceConfig. Wrong input ends in a std::runtime_error, so a caller gets either complete
 * settings or none.
 */
#include "host/service/service_config.h"

#include <arpa/inet.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "base/text.h"
#include "config/marovan_ini.h"
#include "host/service/tokens.h"
#include "platform/ini.h"

namespace qbrl::host::service {

using base::TrimSpace;
using base::UpperCase;

namespace {

// "ADDR:PORT" as Listen= and --listen take it: a numeric IPv4 address or a bracketed IPv6 one
// (kept without its brackets), and a port; 0 lets the system choose a free one.
bool ParseListenParts(const std::string& value, std::string& address, int& port) {
  // Splits at the last colon, since an IPv6 address has colons of its own: "[::1]:8707" gives
  // "[::1]" and "8707".
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos) return false;
  std::string a = value.substr(0, colon);
  const std::string p = value.substr(colon + 1);
  unsigned char bytes[16];
  // Brackets select the address family. "::1:8707" without them is tried as IPv4 and refused, and
  // so is "[]:80", whose brackets hold nothing.
  const bool bracketed = a.size() > 2 && a.front() == '[' && a.back() == ']';
  if (bracketed) a = a.substr(1, a.size() - 2);
  if (::inet_pton(bracketed ? AF_INET6 : AF_INET, a.c_str(), bytes) != 1) return false;
  int n = 0;
  const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
  // from_chars stops at the first character that is no digit, so the comparison with the end
  // refuses "80x"; the sign test refuses "-0", which would otherwise pass as 0.
  if (p.empty() || p[0] == '+' || p[0] == '-' || ec != std::errc() || end != p.data() + p.size() || n < 0 || n > 65535)
    return false;
  // Assigned after the last check, so a refused value leaves the caller's address and port as they
  // were.
  address = a;
  port = n;
  return true;
}


namespace fs = std::filesystem;

constexpr const char* kSection = "Service";

// Reads the keys of [Service] into a ServiceConfig; a wrong value throws naming its key.
class Reader {
 public:
  Reader(const platform::IniFile& ini, ServiceConfig& c) : ini_(ini), c_(c) {}

  void Read() {
    // One table drives the name check, the list in the error text and the reading, so a new key
    // needs just a row here. The setters write through c_ and throw on a wrong value.
    const struct {
      const char* key;
      std::function<void(const std::string&)> set;
    } keys[] = {
        {"Listen", [&](const std::string& v) { Listen(v); }},
        {"Workers", [&](const std::string& v) { c_.workers = Whole("Workers", v, 0, 256, " (0: half the cores)"); }},
        {"Module", [&](const std::string& v) { c_.modulePath = Path(v); }},
        {"Tokens", [&](const std::string& v) { c_.tokensFile = Path(v); }},
        {"Admins", [&](const std::string& v) { Admins(v); }},
        {"RunTimeLimit", [&](const std::string& v) { c_.runSeconds = Whole("RunTimeLimit", v, 1, 7 * 86400, " seconds"); }},
        {"MemoryLimitMb", [&](const std::string& v) { c_.memoryMb = Whole("MemoryLimitMb", v, 64, 1 << 24, " MiB"); }},
        {"RunsPerWorker", [&](const std::string& v) { c_.runsPerWorker = Whole("RunsPerWorker", v, 1, 1000000, ""); }},
        {"LeaseSeconds", [&](const std::string& v) { c_.leaseSeconds = Whole("LeaseSeconds", v, 1, 86400, " seconds"); }},
        {"GraceSeconds", [&](const std::string& v) { c_.graceSeconds = Whole("GraceSeconds", v, 0, 86400, " seconds"); }},
        {"MaxBodyBytes", [&](const std::string& v) { c_.maxBodyBytes = Whole("MaxBodyBytes", v, 1024, 1 << 30, " bytes"); }},
        {"RequestsPerMinute",
         [&](const std::string& v) { c_.requestsPerMinute = Whole("RequestsPerMinute", v, 1, 1000000, ""); }},
        {"QueuedPerUser", [&](const std::string& v) { c_.queuedPerUser = Whole("QueuedPerUser", v, 1, 1000000, ""); }},
        {"ReadTimeoutSeconds",
         [&](const std::string& v) { c_.readTimeoutSeconds = Whole("ReadTimeoutSeconds", v, 1, 3600, " seconds"); }},
        {"WriteTimeoutSeconds",
         [&](const std::string& v) { c_.writeTimeoutSeconds = Whole("WriteTimeoutSeconds", v, 1, 3600, " seconds"); }},
    };
    // This pass over the names comes first, so an unknown key is reported before any value is
    // stored.
    for (const std::string& name : ini_.ReadSection(kSection)) {
      bool known = false;
      for (const auto& k : keys) known = known || UpperCase(name) == UpperCase(k.key);
      if (!known) {
        std::string list;
        for (const auto& k : keys) list += std::string(list.empty() ? "" : ", ") + k.key;
        throw std::runtime_error(Where() + ": unknown key " + name + " (the keys: " + list + ")");
      }
    }
    // Goes in table order, not file order: with several wrong values, the one whose key stands
    // first in the table is reported.
    for (const auto& k : keys) {
      const std::string value = ini_.ReadString(kSection, k.key, "");
      // Skipping empty values keeps the defaults and also lets Whole look at value[0].
      if (!value.empty()) k.set(value);
    }
  }

 private:
  std::string Where() const { return "[" + std::string(kSection) + "] of " + ini_.FileName(); }

  [[noreturn]] void Bad(const std::string& key, const std::string& value, const std::string& takes) const {
    throw std::runtime_error(key + "=" + value + " in " + Where() + ": takes " + takes);
  }

  // Both bounds are allowed. RunTimeLimit=0 fails against 1 to 604800 and reads "RunTimeLimit=0 in
  // [Service] of FILE: takes a whole number from 1 to 604800 seconds".
  int Whole(const char* key, const std::string& value, int low, int high, const char* unit) const {
    int n = 0;
    const char* end = value.data() + value.size();
    const auto [p, ec] = std::from_chars(value.data(), end, n);
    if (value[0] == '+' || value[0] == '-' || ec != std::errc() || p != end || n < low || n > high)
      Bad(key, value, "a whole number from " + std::to_string(low) + " to " + std::to_string(high) + unit);
    return n;
  }

  void Listen(const std::string& value) {
    if (!ParseListen(value, c_.listenAddress, c_.listenPort)) Bad("Listen", value, kListenTakes);
  }

  void Admins(const std::string& value) {
    std::vector<std::string> users;
    size_t start = 0;
    for (;;) {
      const size_t comma = value.find(',', start);
      // Empty entries are dropped: "anna, ,bob" gives anna and bob, and "," alone gives an empty
      // list.
      const std::string user = TrimSpace(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!user.empty() && !IsUserName(user))
        Bad("Admins", value, "user ids separated by commas (letters, digits, _ - .)");
      if (!user.empty()) users.push_back(user);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // Stored once the whole list has passed, replacing the earlier one.
    c_.admins = users;
  }

  // A relative path is taken from the folder of the settings file.
  std::string Path(const std::string& value) const {
    const fs::path p(value);
    return p.is_absolute() ? value : (fs::path(ini_.FileName()).parent_path() / p).string();
  }

  // Both are references, so the INI file and the settings must outlive the Reader;
  // LoadServiceConfig uses it as a temporary.
  const platform::IniFile& ini_;
  ServiceConfig& c_;
};

}  // namespace

ServiceConfig LoadServiceConfig(const std::string& path) {
  ServiceConfig c;
  // Set first because the default settings file and the default tokens file are both built from
  // it, by plain concatenation that relies on the folder's closing "/".
  c.serverFolder = config::TMarovanIniS().ServerPath;
  std::string file = path;
  if (file.empty() && !c.serverFolder.empty()) file = c.serverFolder + "qbrl07-service.ini";
  if (!file.empty()) {
    std::error_code ec;
    // With an error code, exists returns false instead of throwing, so a path that cannot be
    // examined counts as missing. That is an error for a named file, while the default place falls
    // through to the defaults.
    const bool exists = fs::exists(file, ec);
    if (!exists && !path.empty()) throw std::runtime_error("settings file " + file + " does not exist");
    if (exists) {
      const platform::IniFile ini(file);
      // A directory passes the exists test, so it is refused here.
      if (!ini.Loaded() || fs::is_directory(file, ec)) throw std::runtime_error("settings file " + file + " cannot be read");
      Reader(ini, c).Read();
    }
  }
  // Has to follow the Reader, so that a Tokens= value wins over this default.
  if (c.tokensFile.empty() && !c.serverFolder.empty()) c.tokensFile = c.serverFolder + "qbrl07-tokens";
  return c;
}

// Gives code outside the unnamed namespace the same parser that Reader::Listen reaches through
// this function.
bool ParseListen(const std::string& value, std::string& address, int& port) {
  return ParseListenParts(value, address, port);
}

}  // namespace qbrl::host::service
