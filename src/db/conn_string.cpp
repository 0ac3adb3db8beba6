// ADO connection strings.
#include "db/conn_string.h"

#include <cstdlib>

#include "base/text.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

using base::LowerCase;
using base::StartsWithText;
using base::TrimSpace;

namespace {

// Keys are tried in the order given, so the preferred spelling stands first: with "uid=a;user=b"
// the user is "a". A key that is present with an empty value still ends the search. No match gives
// an empty text, which atoi below turns into 0.
std::string Item(const std::map<std::string, std::string>& items, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    auto it = items.find(k);
    if (it != items.end()) return it->second;
  }
  return {};
}

}  // namespace

std::map<std::string, std::string> ParseConnectionItems(const std::string& text) {
  std::map<std::string, std::string> items;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t eq = text.find('=', i);
    std::size_t semi = text.find(';', i);
    // In "abc;Provider=X" the semicolon at 3 lies before the equals sign at 12, so the walk
    // resumes at 4 and "abc" never becomes part of the key.
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      if (semi == std::string::npos) break;
      i = semi + 1;  // an item without "=" is skipped
      continue;
    }
    std::string key = LowerCase(TrimSpace(text.substr(i, eq - i)));
    std::size_t j = eq + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    std::string value;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
      const char q = text[j++];
      while (j < text.size()) {
        // A doubled quote stands for one quote character and a single one ends the value.
        // Semicolons inside the quotes are plain characters here.
        if (text[j] == q) {
          if (j + 1 < text.size() && text[j + 1] == q) {
            value += q;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += text[j++];
      }
      // Whatever stands between the closing quote and the next semicolon is dropped.
      std::size_t end = text.find(';', j);
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      std::size_t end = text.find(';', j);
      value = TrimSpace(text.substr(j, end == std::string::npos ? std::string::npos : end - j));
      i = end == std::string::npos ? text.size() : end + 1;
    }
    // A key given twice keeps its last value.
    if (!key.empty()) items[key] = value;
  }
  return items;
}

ConnectionSettings ParseConnectionString(const std::string& text) {
  auto items = ParseConnectionItems(text);
  ConnectionSettings s;
  s.provider = Item(items, {"provider"});
  s.user = Item(items, {"user id", "uid", "user"});
  s.password = Item(items, {"password", "pwd"});
  s.catalog = Item(items, {"initial catalog", "database"});
  s.connectTimeout = std::atoi(Item(items, {"connect timeout", "connection timeout"}).c_str());
  std::string extended = Item(items, {"extended properties"});
  if (!extended.empty()) {
    // The value is an item list of its own. The first pass has already taken off the outer quotes,
    // so the same parser reads it.
    auto inner = ParseConnectionItems(extended);
    s.commandTimeout = std::atoi(Item(inner, {"command timeout"}).c_str());
  }
  const std::string source = Item(items, {"data source", "server", "dsn"});
  if (StartsWithText(source, "sqlite:")) {
    s.location = source.substr(7);
    const bool odbcProvider = StartsWithText(s.provider, "MSDASQL");
    // The provider outranks the catalog: under MSDASQL the location is a file even when a catalog
    // is given.
    s.kind = odbcProvider || s.catalog.empty() ? ConnectionSettings::Kind::SqliteFile
                                               : ConnectionSettings::Kind::SqliteFolder;
  } else if (StartsWithText(source, "postgresql://") || StartsWithText(source, "postgres://")) {
    // The URI forms must be tested before the bare "postgresql:" prefix, which would match them
    // too and cut the scheme off the URI.
    s.kind = ConnectionSettings::Kind::Postgres;
    s.location = source;
  } else if (StartsWithText(source, "postgresql:")) {
    s.kind = ConnectionSettings::Kind::Postgres;
    s.location = source.substr(11);
  } else if (StartsWithText(source, "odbc:")) {
    s.kind = ConnectionSettings::Kind::Odbc;
    s.location = TrimSpace(source.substr(5));
    s.odbcDataSource = true;
  } else if (!source.empty()) {
    s.kind = ConnectionSettings::Kind::Odbc;
    s.location = source;
    s.odbcDataSource = StartsWithText(s.provider, "MSDASQL");
  }
  return s;
}

}  // namespace qbrl::db
