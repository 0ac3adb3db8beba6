// A report file as the HTML page and the report reader see it: the lines of the table the
// module wrote for one run, in key order, every value as text. ReportSource reaches the
// report database (the temporary database of the server configuration) and the main
// database (captions) as the module does.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/marovan_ini.h"
#include "db/db.h"

namespace qbrl::htmlgen {

// Where a line comes from, as the report file's companion table records it
// (framework/line_origins.h): the BOM tables or the change-order tables.
enum class LineOrigin { kUnknown = 0, kBom = 1, kChangeOrder = 2 };

// "BOM", "change order"; empty text for an unknown origin.
const char* OriginName(LineOrigin origin);
// The class of a marked line in HTML: "origin-bom", "origin-change-order"; empty text for an
// unknown origin.
const char* OriginClass(LineOrigin origin);

struct ReportLine {
  std::string key, kind;            // FirstKey and its last two characters
  std::vector<std::string> values;  // by column, FirstKey first
  LineOrigin origin = LineOrigin::kUnknown;
};

// What the run record beside a report file says (framework/run_record.h). `known` is false
// for a file without one (written before runs kept records, or a name too long for it).
struct RunInfo {
  bool known = false;
  std::string user, request, started, ended, ending;
  long long lines = 0;
  // The run ended before the file was complete, or recorded failures while writing it.
  bool Incomplete() const;
};

// The run record of report file `table` on `report`.
RunInfo ReadRunRecord(db::Connection& report, const std::string& table);

// While it lives, every statement of the connection sees one state of the report database,
// and report file `table` stays in place: a run replacing the file waits for the read (see
// framework/report_staging.h), so a reader sees the previous file or the new one whole, with
// its companions. A table that is not there is left to the reads to find out.
class ConsistentRead {
 public:
  ConsistentRead(db::Connection& report, const std::string& table);
  ~ConsistentRead();
  ConsistentRead(const ConsistentRead&) = delete;
  ConsistentRead& operator=(const ConsistentRead&) = delete;

 private:
  db::Connection& report_;
  bool active_ = false;
};

struct ReportFile {
  std::string table;
  // The run that wrote the file.
  RunInfo runRecord;
  std::vector<std::string> columns;  // lower case, as stored
  std::vector<ReportLine> lines;
  // The runs of line origins of the companion table, by first key in text order; a report
  // file without a companion has none and `hasOrigins` false.
  bool hasOrigins = false;
  std::vector<std::pair<std::string, LineOrigin>> origins;

  int Column(const std::string& name) const;  // -1 when there is no such column
  // The value of a column (name in lower case); empty text when the column is missing.
  std::string Get(const ReportLine& line, const std::string& name) const;
  // The origin of the line with key `key`: that of the run with the greatest first key not
  // above it.
  LineOrigin OriginOf(const std::string& key) const;
};

// Captions of the page: "R" texts of the message table of the run's language and the field
// captions of the data dictionary, by "TABLE.FIELD".
struct CaptionSource {
  std::string language = "CHT";  // "CHT" or "ENG"
  std::map<std::string, std::string> messages;
  std::map<std::string, std::string> dictionary;
};

// The report-file names a run may have written for the generator's [JobName, ReportSerial,
// ColumnSet], most specific first. The module names the file JobName + JobID (+ SubID in
// run kind "C") + ColumnSet, while ReportSerial is JobID + SubID: so the candidates are
// JobName + ReportSerial + ColumnSet, then with ReportSerial cut by one character after the
// other down to nothing. Lower case; names that are not plain identifiers are left out.
std::vector<std::string> ReportTableCandidates(const std::string& jobName, const std::string& reportSerial,
                                               const std::string& columnSet);

// The run's language from its print-date line: the head line begins with the message
// "R"/"000001" of the run's language followed by ": ". "ENG" when it begins with the English
// text (and that text differs from the Chinese one), else "CHT".
std::string LanguageOfReport(const ReportFile& report, const std::string& englishPrintDate,
                             const std::string& chinesePrintDate);

// True when the report database of `report` holds the table (name in lower case): the module's
// own existence check, which sees that database's tables alone.
bool HasReportTable(db::Connection& report, const std::string& table);
// True when the table is a report file of that database: a plain name it holds, with the
// columns the readers take a report file by (firstkey, the line key; qzremark, the text of the
// head lines). A companion of line origins and the product's other tables are none.
bool IsReportFile(db::Connection& report, const std::string& table);

class ReportSource {
 public:
  // Reads the server configuration; throws std::runtime_error when it cannot be read. The
  // report database is the configuration's temporary database, or the one of
  // `reportConnectionString` when that is given (the job-server report database).
  explicit ReportSource(std::string reportConnectionString = "");
  ~ReportSource();
  ReportSource(const ReportSource&) = delete;
  ReportSource& operator=(const ReportSource&) = delete;

  const config::TMarovanIniS& Ini() const { return *ini_; }

  // The first candidate that is a report file of the report database, empty text when none is.
  std::string FindTable(const std::vector<std::string>& candidates);
  // Reads a report file of the report database. Throws on failure, and for a table that is no
  // report file there. Both Read and Walk also read the report file's companion of line
  // origins, when it has one, and give every line its origin.
  ReportFile Read(const std::string& table);
  // Walks a report file in key order without holding it: `begin` gets the file with its
  // columns (no lines) and the number of lines, then `line` gets each line. The lines are read
  // in batches of at most `batch` by key, so memory stays flat whatever the size. Throws on
  // failure.
  void Walk(const std::string& table, const std::function<void(const ReportFile&, long long)>& begin,
            const std::function<void(const ReportFile&, const ReportLine&)>& line, int batch = 2000);
  // Captions for a report from the main database. A table that cannot be read leaves its part
  // empty (the built-in texts stand in); never throws.
  CaptionSource ReadCaptions(const ReportFile& report);
  // Folder of the HTML pages: key "HtmlPath" of section "Html Setting" of the server
  // configuration (relative to the server folder unless absolute), default ServerPath +
  // "Html/". Ends with "/".
  std::string HtmlFolder() const;

 private:
  db::Connection& Report();
  // The columns of report file `table` (lower case, as stored); throws when it is none.
  std::vector<std::string> ReportColumns(const std::string& table);
  // The companions of a report file: its line origins and its run record.
  void ReadOrigins(ReportFile& f);
  std::unique_ptr<config::TMarovanIniS> ini_;
  std::unique_ptr<db::Connection> report_;
  std::string reportConnectionString_;
};

}  // namespace qbrl::htmlgen
