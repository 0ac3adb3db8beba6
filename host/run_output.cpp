#include "host/run_output.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "base/password_mask.h"
#include "base/text.h"
#include "config/marovan_ini.h"
#include "db/conn_string.h"
#include "db/db.h"
#include "framework/run_record.h"
#include "render/report_file.h"
#include "platform/ini.h"
#include "platform/platform.h"

namespace qbrl::host {

using base::IsPlainIdentifier;
using base::LowerCase;
using base::TrimSpace;

namespace {

// The first value of a condition: the value itself, or the first element of an array.
std::string FirstValue(const Variant& v) {
  // Descends through nested arrays until it meets a plain value; an empty array gives an empty
  // text.
  if (!v.IsArray()) return v.AsText();
  return v.Count() > 0 ? FirstValue(v[v.LowBound()]) : std::string();
}

// The report file's name as the module spells it (the text file keeps this case).
std::string ModuleName(const Variant& p) {
  // Needs a parameter array that reaches at least index 5; PrintRunOutput checks this,
  // ReportFileOf leaves it to its caller. Job J0001 with suppliers Y gives Qbrl07J0001A, and in
  // run mode C with sub id 01 Qbrl07J000101A.
  std::string name = "Qbrl07" + p[0].AsText();
  if (p.HighBound() >= 8 && TrimSpace(p[7].AsText()) == "C") name += p[8].AsText();
  const Variant& c = p[5];
  if (c.IsArray() && c.HighBound() >= 9 && FirstValue(c[9]) == "Y") name += "A";
  return name;
}

// A file written at or after `started`.
bool WrittenSince(const std::string& path, std::time_t started) {
  // Both times are whole seconds, so a file written in the very second the run started has to
  // count as well.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime >= started;
}

// The lines of a report file (-1 without one) and its run record.
struct FileState {
  long long lines = -1;
  htmlgen::RunInfo run;
};

FileState ReadFileState(const std::string& connectionString, const std::string& table) {
  FileState state;
  if (!IsPlainIdentifier(table)) return state;
  try {
    db::Connection c("dbReport");
    c.SetConnectionString(connectionString);
    c.SetCreateMissing(false);
    const htmlgen::ConsistentRead snapshot(c, table);
    db::Query q(&c);
    q.SQL().Add("SELECT COUNT(*) AS N FROM " + table);
    q.Open();
    state.lines = q.Fields(0).AsInteger();
    q.Close();
    state.run = htmlgen::ReadRunRecord(c, table);
  } catch (const std::exception&) {
  }
  return state;
}


long long TextLines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  long long n = 0;
  // Counts newline characters, so a last line without one is not included.
  for (int ch; (ch = std::fgetc(f)) != EOF;)
    if (ch == '\n') ++n;
  std::fclose(f);
  return n;
}

}  // namespace

std::string RecordTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::string ReportFileOf(const Variant& params) { return LowerCase(ModuleName(params)); }

// Keys are looked up in lower case. The password mask is applied to the finished text, so it
// covers the catalog part too.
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
  const FileState report = ReadFileState(connectionString, table);
  const long long lines = report.lines;
  // The run record says whether the file is this run's (it started no earlier than the run)
  // and whether the run left it incomplete: a run that recorded failures while it went on,
  // or a job that was cancelled, still wrote its lines.
  const bool ours = report.run.known && report.run.started >= RecordTime(started);
  if (ours && report.run.Incomplete() && lines >= 0) {
    const std::string why = report.run.ending == framework::kRunWithFailures ? "the run recorded failures" : report.run.ending;
    std::printf("Lines written: %lld (report file %s, incomplete: %s)\n", lines, table.c_str(), why.c_str());
  } else if (failed && lines >= 0) {
    // A run that failed before or while writing its lines keeps the earlier run's file.
    std::printf("Lines written: none counted, the run failed (report file %s holds %lld lines, maybe of an earlier run)\n",
                table.c_str(), lines);
  } else if (lines < 0) {
    std::printf("Lines written: 0 (no report file %s)\n", table.c_str());
  } else {
    std::printf("Lines written: %lld (report file %s)\n", lines, table.c_str());
  }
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
