// What an ODBC connection string maps to (see odbc_driver.h). No ODBC calls here.
#include <cctype>
#include <cstdlib>

#include "base/password_mask.h"
#include "base/text.h"
#include "db/odbc/odbc_driver.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

using base::LowerCase;
using base::TrimSpace;

namespace {

// Turns connection settings into the text handed to the ODBC driver, together with a second text
// for display in which the password is masked. Item adds each entry to both texts, so they keep
// the same order. The shorter MapOdbcTarget takes the driver name and extra options from
// environment variables and passes them to the longer one, which does the mapping.
const char kMask[] = "***";

// Any driver name containing "tds", in upper or lower case, counts; this decides how a port is
// passed.
bool IsFreeTds(const std::string& driver) { return LowerCase(driver).find("tds") != std::string::npos; }

// Appends "KEY=value;" to the real text and to the shown one (masked when secret).
void Item(OdbcTarget& t, const char* key, const std::string& value, bool secret = false) {
  t.connectText += std::string(key) + "=" + OdbcValue(value) + ";";
  t.shownText += std::string(key) + "=" + (secret ? std::string(kMask) : OdbcValue(value)) + ";";
}

void Login(OdbcTarget& t, const ConnectionSettings& s) {
  if (!s.user.empty()) Item(t, "UID", s.user);
  if (!s.password.empty()) Item(t, "PWD", s.password, true);
}

}  // namespace

// Puts a value in braces when it is empty, has a space at either end or holds a character with a
// meaning of its own. A closing brace inside is doubled: a}b becomes {a}}b}.
std::string OdbcValue(const std::string& value) {
  bool plain = !value.empty() && !std::isspace(static_cast<unsigned char>(value.front())) &&
               !std::isspace(static_cast<unsigned char>(value.back()));
  for (char c : value)
    if (c == ';' || c == '{' || c == '}' || c == '=') plain = false;
  if (plain) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

std::string OdbcTarget::Describe() const {
  if (kind == Kind::DataSource) return "the ODBC data source " + name;
  return "SQL Server " + name + " (ODBC driver " + driver + ")";
}

OdbcTarget MapOdbcTarget(const ConnectionSettings& s, const std::string& sqlServerDriver,
                         const std::string& sqlServerOptions) {
  OdbcTarget t;
  t.name = s.location;
  t.catalog = s.catalog;
  // Zero stands for "not set": the session then leaves the driver's own timeout alone.
  t.loginTimeout = s.connectTimeout > 0 ? s.connectTimeout : 0;
  t.queryTimeout = s.commandTimeout > 0 ? s.commandTimeout : 0;
  if (s.odbcDataSource) {
    t.kind = OdbcTarget::Kind::DataSource;
    Item(t, "DSN", s.location);
    Login(t, s);
    // The data source names its own driver, so driver name and extra options play no part here.
    return t;
  }
  t.kind = OdbcTarget::Kind::SqlServer;
  t.driver = TrimSpace(sqlServerDriver).empty() ? kDefaultSqlServerDriver : TrimSpace(sqlServerDriver);
  // Driver names go in braces whatever they hold ("{ODBC Driver 18 for SQL Server}").
  std::string driverItem = OdbcValue(t.driver);
  // OdbcValue may have added braces already; a second pair would change the name.
  if (driverItem.front() != '{') driverItem = "{" + driverItem + "}";
  t.connectText = t.shownText = "DRIVER=" + driverItem + ";";
  std::string server = s.location, port;
  const std::size_t comma = server.rfind(',');
  // FreeTDS takes the port as an item of its own: "host,1433" becomes SERVER=host;PORT=1433. For
  // other drivers the comma form stays whole.
  if (IsFreeTds(t.driver) && comma != std::string::npos) {
    port = TrimSpace(server.substr(comma + 1));
    server = TrimSpace(server.substr(0, comma));
  }
  Item(t, "SERVER", server);
  if (!port.empty()) Item(t, "PORT", port);
  if (!s.catalog.empty()) Item(t, "DATABASE", s.catalog);
  Login(t, s);
  std::string extra = TrimSpace(sqlServerOptions);
  if (!extra.empty()) {
    if (extra.back() != ';') extra += ';';
    t.connectText += extra;
    t.shownText += base::MaskPasswords(extra);  // extra options may carry a PWD item
  }
  return t;
}

OdbcTarget MapOdbcTarget(const ConnectionSettings& s) {
  const char* driver = std::getenv(kSqlServerDriverVariable);
  const char* options = std::getenv(kSqlServerOptionsVariable);
  // An unset variable is passed as empty text, which selects the default driver and no extra
  // options.
  return MapOdbcTarget(s, driver ? driver : "", options ? options : "");
}

}  // namespace qbrl::db
