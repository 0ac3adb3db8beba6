/*
 * Reads report files, which are tables of the report database, and the captions that go with them.
 * ReportSource opens its report connection on first use, checks that a table has the shape of a
 * report file and then reads it in key order, whole with Read or in batches with Walk. Both work
 * inside a ConsistentRead and load the run record and the origins first, because each line gets
 * its origin by key as it is read. ReadCaptions uses a separate connection to the main database
 * and needs a report already read, since the print date line decides the language.
 */
#include "render/report_file.h"

#include <algorithm>
#include <stdexcept>

#include "base/text.h"
#include "config/password.h"
#include "framework/field_defs.h"
#include "framework/line_origins.h"
#include "framework/report_table_sql.h"
#include "framework/report_staging.h"
#include "framework/run_record.h"
#include "platform/ini.h"
#include "platform/platform.h"

namespace qbrl::htmlgen {

using base::LowerCase;
using base::TrimSpace;

// An exact comparison: Read and Walk store the column names in lower case, so `name` must be lower
// case too. Gives -1 for an unknown column.
int ReportFile::Column(const std::string& name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

// An unknown column and a line with too few values both read as empty text; a caller who must tell
// them from an empty value asks Column first.
std::string ReportFile::Get(const ReportLine& line, const std::string& name) const {
  const int i = Column(name);
  if (i < 0 || static_cast<size_t>(i) >= line.values.size()) return std::string();
  return line.values[static_cast<size_t>(i)];
}

const char* OriginName(LineOrigin origin) {
  switch (origin) {
    case LineOrigin::kBom: return "BOM";
    case LineOrigin::kChangeOrder: return "change order";
    case LineOrigin::kUnknown: break;
  }
  return "";
}

// These names go into the class attribute, and the stylesheet of the item page selects
// origin-change-order by name, so the two must change together.
const char* OriginClass(LineOrigin origin) {
  switch (origin) {
    case LineOrigin::kBom: return "origin-bom";
    case LineOrigin::kChangeOrder: return "origin-change-order";
    case LineOrigin::kUnknown: break;
  }
  return "";
}

// Each entry of `origins` holds the first key of a run of lines, and a line belongs to the last
// run that starts at or before its key. With runs at "0010" and "0050", key "0030" falls in the
// first, "0050" in the second, and "0005" has no run and stays unknown. The list must be sorted.
LineOrigin ReportFile::OriginOf(const std::string& key) const {
  auto after = std::upper_bound(origins.begin(), origins.end(), key,
                                [](const std::string& k, const auto& run) { return k < run.first; });
  return after == origins.begin() ? LineOrigin::kUnknown : std::prev(after)->second;
}

std::vector<std::string> ReportTableCandidates(const std::string& jobName, const std::string& reportSerial,
                                               const std::string& columnSet) {
  std::vector<std::string> out;
  const std::string job = TrimSpace(jobName), serial = TrimSpace(reportSerial), set = TrimSpace(columnSet);
  // Longest serial first: job "J", serial "AB" and set "X" give "jabx", "jax", "jx". The test
  // comes before the decrement, so the body also runs for n = 0 although n is unsigned.
  for (size_t n = serial.size() + 1; n-- > 0;) {
    const std::string name = LowerCase(job + serial.substr(0, n) + set);
    // The names end up in SQL text, where they cannot be bound as parameters, so only plain
    // identifiers pass.
    if (base::IsPlainIdentifier(name)) out.push_back(name);
  }
  return out;
}

std::string LanguageOfReport(const ReportFile& report, const std::string& englishPrintDate,
                             const std::string& chinesePrintDate) {
  // Without an English text, or with the same text in both languages, the line cannot tell them
  // apart, and Chinese is the answer.
  if (englishPrintDate.empty() || englishPrintDate == chinesePrintDate) return "CHT";
  for (const ReportLine& l : report.lines) {
    if (l.kind != "PD") continue;
    // The first PD line decides alone. The text must be followed by a colon and a space, so a
    // longer caption that merely starts the same way does not count.
    return report.Get(l, "qzremark").rfind(englishPrintDate + ": ", 0) == 0 ? "ENG" : "CHT";
  }
  return "CHT";
}

ReportSource::ReportSource(std::string reportConnectionString)
    : ini_(std::make_unique<config::TMarovanIniS>()), reportConnectionString_(std::move(reportConnectionString)) {
  if (!ini_->ErrorCode.empty())
    throw std::runtime_error("the server configuration cannot be read (" + ini_->ErrorCode + ")");
}

ReportSource::~ReportSource() = default;

// Connects on first use and keeps the connection for the life of the source. A connection string
// given to the constructor takes precedence over the one built from the configuration.
db::Connection& ReportSource::Report() {
  if (!report_) {
    report_ = std::make_unique<db::Connection>("dbReport");
    report_->SetConnectionString(reportConnectionString_.empty() ? config::BuildTempConnectionString(*ini_)
                                                                 : reportConnectionString_);
    report_->SetCreateMissing(false);  // a reader makes no database
  }
  return *report_;
}

namespace {

// The columns of a table as stored (lower case); empty when it cannot be read.
std::vector<std::string> ColumnsOf(db::Connection& report, const std::string& table) {
  std::vector<std::string> columns;
  try {
    db::Query q(&report);
    // The condition is never true, so the query gives the field list without any rows.
    q.SQL().Add("select * from " + table + " where 1=0");
    q.Open();
    for (int i = 0; i < q.FieldCount(); ++i) columns.push_back(LowerCase(q.Fields(i).Name()));
  } catch (const std::exception&) {
    columns.clear();
  }
  return columns;
}

// The columns of a report file of the report database; empty when the table is none.
std::vector<std::string> ReportFileColumns(db::Connection& report, const std::string& table) {
  // A run's staging table is no report file until it replaces one.
  if (!base::IsPlainIdentifier(table) || framework::IsStagingTable(table) || !HasReportTable(report, table)) return {};
  // The check found it in the report database's own schema, first on the search path: the
  // bare name reads that table.
  std::vector<std::string> columns = ColumnsOf(report, table);
  // Without a key there is no line order or kind, and without qzremark no remark text, so a table
  // that lacks either counts as no report file.
  for (const char* fixed : {"firstkey", "qzremark"})
    if (std::find(columns.begin(), columns.end(), fixed) == columns.end()) return {};
  return columns;
}

}  // namespace

bool HasReportTable(db::Connection& report, const std::string& table) {
  db::Query q(&report);
  return framework::ReportTableExists(q, table);
}

bool IsReportFile(db::Connection& report, const std::string& table) {
  return !ReportFileColumns(report, table).empty();
}

// Throws where ReportFileColumns gives an empty list, so callers can also use it as a check alone.
std::vector<std::string> ReportSource::ReportColumns(const std::string& table) {
  std::vector<std::string> columns = ReportFileColumns(Report(), table);
  if (columns.empty()) throw std::runtime_error("no report file " + table + " in the report database");
  return columns;
}

// The first match wins, so the order of the candidates matters: ReportTableCandidates puts the
// longest name first. Empty when none is a report file.
std::string ReportSource::FindTable(const std::vector<std::string>& candidates) {
  for (const std::string& name : candidates)
    if (IsReportFile(Report(), name)) return name;
  return std::string();
}

// When no transaction can be started, reading goes on without one, and active_ stays false so that
// the destructor does not roll back what was never begun.
ConsistentRead::ConsistentRead(db::Connection& report, const std::string& table) : report_(report) {
  try {
    report_.BeginConsistentRead(table);
    active_ = true;
  } catch (const std::exception&) {
  }
}

ConsistentRead::~ConsistentRead() {
  if (!active_) return;
  // A destructor may run while another exception is on its way, and one escaping from here would
  // end the program.
  try {
    report_.RollbackTrans();  // it only read
  } catch (...) {
  }
}

// A report without a run record does not count as incomplete, and neither does a run that ended
// without data.
bool RunInfo::Incomplete() const {
  return known && ending != framework::kRunComplete && ending != framework::kRunNoData;
}

RunInfo ReadRunRecord(db::Connection& report, const std::string& table) {
  RunInfo run;
  const std::string record = framework::RunRecordTableName(table);
  if (record.empty() || !HasReportTable(report, record)) return run;
  db::Query q(&report);
  q.SQL().Add("select userid, request, started, ended, lines, ending from " + record);
  q.Open();
  // An empty record table gives the same result as none at all: `known` stays false.
  if (q.Eof()) return run;
  run.known = true;
  run.user = q.Fields(0).AsString();
  run.request = q.Fields(1).AsString();
  run.started = q.Fields(2).AsString();
  run.ended = q.Fields(3).AsString();
  run.lines = q.Fields(4).IsNull() ? 0 : q.Fields(4).AsInteger();
  run.ending = q.Fields(5).AsString();
  return run;
}

void ReportSource::ReadOrigins(ReportFile& f) {
  f.runRecord = ReadRunRecord(Report(), f.table);
  const std::string companion = framework::OriginTableName(f.table);
  if (companion.empty() || !HasReportTable(Report(), companion)) return;
  db::Query q(&Report());
  q.SQL().Add("select firstkey, pflag from " + companion);
  q.Open();
  for (q.First(); !q.Eof(); q.Next()) {
    const long long flag = q.Fields(1).AsInteger();
    // An entry with any other flag is kept as unknown and not skipped, because it still ends the
    // run before it.
    f.origins.emplace_back(q.Fields(0).AsString(), flag == 1   ? LineOrigin::kBom
                                                   : flag == 2 ? LineOrigin::kChangeOrder
                                                               : LineOrigin::kUnknown);
  }
  // Sorted here by the byte order of std::string, the order OriginOf searches with; the database
  // may collate keys differently.
  std::sort(f.origins.begin(), f.origins.end());
  // Set even when the companion table has no rows: it says that the table exists.
  f.hasOrigins = true;
}

ReportFile ReportSource::Read(const std::string& table) {
  // Must come first, as the name is put into the SQL text of the queries that follow.
  if (!base::IsPlainIdentifier(table)) throw std::runtime_error("not a report file name: " + table);
  // Declared before the query, so it is destroyed after it: the transaction spans the check, the
  // origins and all lines.
  const ConsistentRead snapshot(Report(), table);
  ReportColumns(table);  // throws unless it is a report file
  ReportFile f;
  f.table = table;
  ReadOrigins(f);
  db::Query q(&Report());
  q.SQL().Add("select * from " + table + " order by firstkey");
  q.Open();
  for (int i = 0; i < q.FieldCount(); ++i) f.columns.push_back(LowerCase(q.Fields(i).Name()));
  for (q.First(); !q.Eof(); q.Next()) {
    ReportLine l;
    for (int i = 0; i < q.FieldCount(); ++i) l.values.push_back(q.Fields(i).AsString());
    // The key is taken by position, so firstkey has to be the first column of the table.
    l.key = l.values.empty() ? "" : l.values[0];
    // The kind is the last two characters of the key: "000012DT" gives "DT". A shorter key is its
    // own kind.
    l.kind = l.key.size() >= 2 ? l.key.substr(l.key.size() - 2) : l.key;
    l.origin = f.OriginOf(l.key);
    f.lines.push_back(std::move(l));
  }
  return f;
}

// Calls `begin` once, before any line, with the columns, the origins and the line count; `lines`
// of that file stays empty. The line object is reused, so a callback that wants to keep a line
// must copy it.
void ReportSource::Walk(const std::string& table, const std::function<void(const ReportFile&, long long)>& begin,
                        const std::function<void(const ReportFile&, const ReportLine&)>& line, int batch) {
  if (!base::IsPlainIdentifier(table)) throw std::runtime_error("not a report file name: " + table);
  const ConsistentRead snapshot(Report(), table);
  ReportFile f;
  f.table = table;
  f.columns = ReportColumns(table);
  ReadOrigins(f);
  long long count = 0;
  {
    db::Query n(&Report());
    n.SQL().Add("select count(*) as n from " + table);
    n.Open();
    count = n.Fields(0).AsInteger();
  }
  begin(f, count);
  // Batches by key: each one starts after the last key of the one before.
  const std::string top = "select TOP " + std::to_string(std::max(1, batch)) + " * from " + table;
  db::Query first(&Report()), next(&Report());
  first.SQL().Add(top + " order by firstkey");
  // The strict comparison relies on unique keys: of several lines with one key, those beyond the
  // end of a batch would be passed over.
  next.SQL().Add(top + " where firstkey > :LastKey order by firstkey");
  std::string last;
  for (bool start = true;; start = false) {
    db::Query& q = start ? first : next;
    if (!start) {
      // Either query may be the open one: `first` after the first batch, `next` after the later
      // ones.
      first.Close();
      next.Close();
      next.ParamByName("LastKey").SetText(last);
    }
    q.Open();
    // Only an empty batch ends the walk, so ten lines in batches of five take three queries.
    if (q.Eof()) break;
    ReportLine l;
    for (q.First(); !q.Eof(); q.Next()) {
      l.values.clear();
      for (int i = 0; i < q.FieldCount(); ++i) l.values.push_back(q.Fields(i).AsString());
      l.key = l.values.empty() ? "" : l.values[0];
      l.kind = l.key.size() >= 2 ? l.key.substr(l.key.size() - 2) : l.key;
      l.origin = f.OriginOf(l.key);
      line(f, l);
      last = l.key;
    }
  }
}

CaptionSource ReportSource::ReadCaptions(const ReportFile& report) {
  CaptionSource c;
  db::Connection main("dbSys");
  main.SetConnectionString(config::BuildMainConnectionString(*ini_));
  main.SetCreateMissing(false);
  // A message table that cannot be read is no error: the map then holds what was read so far,
  // possibly nothing.
  auto messages = [&](const char* table) {
    std::map<std::string, std::string> m;
    try {
      db::Query q(&main);
      q.SQL().Add(std::string("SELECT ID, MSG FROM ") + table + " WHERE TYPE='R'");
      q.Open();
      for (q.First(); !q.Eof(); q.Next()) m[q.Fields(0).AsString()] = q.Fields(1).AsString();
    } catch (const std::exception&) {
    }
    return m;
  };
  std::map<std::string, std::string> eng = messages("MSGENG"), cht = messages("MSGCHT");
  // Message 000001 is the print date caption. When the English table lacks it, the lookup yields
  // empty text and the language becomes Chinese; the Chinese side has a built-in default.
  c.language = LanguageOfReport(report, eng["000001"], cht.count("000001") ? cht["000001"] : "制表日期");
  c.messages = c.language == "ENG" ? std::move(eng) : std::move(cht);
  try {
    db::Query q(&main);
    q.SQL().Add("SELECT MD001, MD003, MD004 FROM ADMMD");
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
      c.dictionary[q.Fields(0).AsString() + "." + q.Fields(1).AsString()] = q.Fields(2).AsString();
  } catch (const std::exception&) {
  }
  return c;
}

// The result ends in a slash, so a file name can be appended directly. Without a setting it is the
// Html folder under the server path.
std::string ReportSource::HtmlFolder() const {
  platform::IniFile file(ini_->IniFileName);
  std::string folder = TrimSpace(file.ReadString("Html Setting", "HtmlPath", ""));
  folder = folder.empty() ? ini_->ServerPath + "Html/" : config::ResolvePath(folder, ini_->ServerPath);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace qbrl::htmlgen
