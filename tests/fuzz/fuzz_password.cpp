// Stored passwords and the password masker. Properties:
//  - any stored text decodes without a crash, and a password's stored form decodes back to it;
//  - no password byte in the output: the password is made of bytes the rest of the text
//    never holds (non-ASCII bytes, and the separators and quotes the connection-text syntaxes
//    use), and once the text holding it in any of its forms (the module's two connection
//    strings, an ODBC connection text, a URI, a quoted libpq value) is masked, none of its
//    non-ASCII bytes is left.
#include <cstdint>
#include <string>

#include "base/password_mask.h"
#include "config/password.h"
#include "fuzz_util.h"
#include "db/odbc/odbc_driver.h"
#include "platform/platform.h"

namespace {

// No registry and no files: the alert-log entries of undecodable passwords go nowhere.
class QuietPlatform : public qbrl::platform::Platform {
 public:
  bool RegistryKeyExists(const std::string&) override { return false; }
  std::optional<std::string> RegistryReadString(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool ForceDirectories(const std::string&) override { return true; }
  void AppendToFile(const std::string&, const std::string&) override {}
  void WriteFile(const std::string&, const std::string&) override {}
};

// Plain ASCII letters and digits for the parts around the password.
std::string Plain(const std::string& s) {
  std::string out;
  for (char c : s)
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') out += c;
  return out.empty() ? "X" : out;
}

// The password: separators and quotes kept, every other byte moved to the non-ASCII range.
std::string Secret(const std::string& s) {
  static const std::string kKept = ";\"'{}= @:/";
  std::string out;
  for (char c : s) out += kKept.find(c) != std::string::npos ? c : static_cast<char>(0x80 | (c & 0x7f));
  return out;
}

bool HasNonAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// A libpq value in single quotes: backslash and quote escaped with a backslash.
std::string LibpqQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string UriEscaped(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) out += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QuietPlatform platform;
  qbrl::platform::ScopedPlatform scoped(platform);
  using namespace qbrl::config;
  using qbrl::base::MaskPasswords;
  qbrl::fuzz::Input in(data, size);
  const std::string stored = in.Text('\n');
  (void)DecodeSQLSa(stored);
  (void)MaskPasswords(stored);

  const std::string user = Plain(in.Text()), catalog = Plain(in.Text()), source = Plain(in.Text());
  const std::string password = Secret(in.Rest());
  QBRL_FUZZ_CHECK(DecodeSQLSa(EncodeSQLSa(password)) == password, "a stored password decodes back");

  const std::string texts[] = {
      FillMainConnectionString(password, user, catalog, source, "15", "30"),
      FillTempConnectionString(password, user, source, "15", "30"),
      "DSN=" + source + ";UID=" + user + ";PWD=" + qbrl::db::OdbcValue(password) + ";",
      "Data Source=postgresql:postgresql://" + user + ":" + UriEscaped(password) + "@" + source + "/" + catalog,
      "Data Source=postgresql:host=" + source + " password=" + LibpqQuoted(password) + " dbname=" + catalog,
      "connection to " + source + " failed: db_password=" + LibpqQuoted(password),
  };
  for (const std::string& text : texts) QBRL_FUZZ_CHECK(!HasNonAscii(MaskPasswords(text)), "no password byte in the output");
  return 0;
}
