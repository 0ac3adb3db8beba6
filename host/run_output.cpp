#include "host/run_output.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/password_mask.h"
#include "base/text.h"
#include "config/marovan_ini.h"
#include "db/conn_string.h"
#include "db/db.h"
#include "platform/ini.h"
#include "platform/platform.h"

namespace qbrl::host {

using base::IsPlainIdentifier;
using base::LowerCase;
using base::TrimSpace;

namespace {

// The first value of a condition: the value itself, or the first element of an array.
std::string FirstValue(const Variant& v) {
  if (!v.IsArray()) return v.AsText();
  return v.Count() > 0 ? FirstValue(v[v.LowBound()]) : std::string();
}

// The report file's name as the module spells it (the text file keeps this case).
std::string ModuleName(const Variant& p) {
  std::string name = "Qbrl07" + p[0].AsText();
  if (p.HighBound() >= 8 && TrimSpace(p[7].AsText()) == "C") name += p[8].AsText();
  const Variant& c = p[5];
  if (c.IsArray() && c.HighBound() >= 9 && FirstValue(c[9]) == "Y") name += "A";
  return name;
}

// A file written at or after `started`.
bool WrittenSince(const std::string& path, std::time_t started) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime >= started;
}

long long CountLines(const std::string& connectionString, const std::string& table) {
  if (!IsPlainIdentifier(table)) return -1;
  try {
    db::Connection c("dbReport");
    c.SetConnectionString(connectionString);
    c.SetCreateMissing(false);
    db::Query q(&c);
    q.SQL().Add("SELECT COUNT(*) AS N FROM " + table);
    q.Open();
    return q.Fields(0).AsInteger();
  } catch (const std::exception&) {
    return -1;
  }
}

long long TextLines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  long long n = 0;
  for (int ch; (ch = std::fgetc(f)) != EOF;)
    if (ch == '\n') ++n;
  std::fclose(f);
  return n;
}

}  // namespace

std::string ReportFileOf(const Variant& params) { return LowerCase(ModuleName(params)); }

std::string DatabaseOf(const std::string& connectionString) {
  const auto items = db::ParseConnectionItems(connectionString);
  auto item = [&](const char* key) {
    auto it = items.find(key);
    return it == items.end() ? std::string() : TrimSpace(it->second);
  };
  std::string text = item("data source");
  if (text.empty()) text = "(no data source)";
  const std::string catalog = item("initial catalog");
  if (!catalog.empty()) text += " (catalog " + catalog + ")";
  return base::MaskPasswords(text);
}

void PrintRunOutput(const Variant& params, const std::string& connectionString, std::time_t started, bool failed) {
  if (!params.IsArray() || params.HighBound() < 5) return;
  const std::string name = ModuleName(params), table = LowerCase(name);
  const long long lines = CountLines(connectionString, table);
  // A failed run mostly keeps the report file of an earlier run: its lines are not this run's.
  if (failed && lines >= 0)
    std::printf("Lines written: none counted, the run failed (report file %s holds %lld lines, maybe of an earlier run)\n",
                table.c_str(), lines);
  else if (lines < 0) std::printf("Lines written: 0 (no report file %s)\n", table.c_str());
  else std::printf("Lines written: %lld (report file %s)\n", lines, table.c_str());
  std::printf("Report database: %s\n", DatabaseOf(connectionString).c_str());

  const config::TMarovanIniS ini;
  if (ini.ServerPath.empty()) return;
  const platform::IniFile file(ini.IniFileName);
  std::string html = TrimSpace(file.ReadString("Html Setting", "HtmlPath", ""));
  html = html.empty() ? ini.ServerPath + "Html/" : config::ResolvePath(html, ini.ServerPath);
  if (!html.empty() && html.back() != '/') html += '/';
  if (WrittenSince(html + table + ".html", started)) std::printf("HTML page: %s\n", (html + table + ".html").c_str());
  const std::string textPath = TrimSpace(file.ReadString("Text Setting", "TextPath", ""));
  if (!textPath.empty()) {
    const std::string text = platform::JoinPath(platform::JoinPath(textPath, "Qbr"), name + ".Txt");
    if (WrittenSince(text, started)) std::printf("Text file: %s (%lld lines)\n", text.c_str(), TextLines(text));
  }
}

}  // namespace qbrl::host
