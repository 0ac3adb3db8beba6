// The two report databases a report file can live in: the server configuration's temporary
// database (runs of `qbrl07 run`) and the job-server report database that WebReportConfig
// names (runs of `qbrl07 job`).
#pragma once

#include <string>
#include <vector>

namespace qbrl::host {

struct ReportDatabase {
  std::string name;              // "report" or "job"
  std::string connectionString;  // as the module builds it
  std::string shown;             // data source without password, for messages
};

// The report database of the server configuration. Throws when the configuration cannot be
// read.
ReportDatabase RunReportDatabase();
// The job-server report database: the login of WebReportConfig's first row, as the module
// takes it. Throws when the main database or the row cannot be read.
ReportDatabase JobReportDatabase();

// False when the database is an embedded one whose file is not there yet (no run wrote to
// it). The readers below make no such file: they fail on it instead.
bool ReportDatabaseExists(const ReportDatabase& database);

// A report file of a report database: its name and number of lines, and its print date (the
// text of its print-date line after ": ", empty when it has none).
struct ReportTable {
  std::string table, printDate;
  long long lines = 0;
  // How the run that wrote it ended, from its run record ("complete", "cancelled at 8 %",
  // ...); empty for a file without one.
  std::string ending;
};
// The report files of a database (htmlgen::IsReportFile: a companion of line origins or
// another table of the product is none), by name.
std::vector<ReportTable> ListReportTables(const ReportDatabase& database);
// True when the database holds the table (lower case), whatever it is.
bool HasTable(const ReportDatabase& database, const std::string& table);
// Drops a report file and its companions (line origins, run record); throws on failure and
// for a table that is no report file.
void DropTable(const ReportDatabase& database, const std::string& table);

// The print date as days since 1970-01-01 when it reads as a calendar date with the year
// first (YYYY?MM?DD, the default date style) or last (DD?MM?YYYY or MM?DD?YYYY when the
// order is not in doubt); -1 otherwise.
long long PrintDateDays(const std::string& printDate);

// The connection string of the report database to read report file `table` from: that of
// the server configuration (`run`), the job-server one (`job`), or, with neither or both, the
// first that holds it as a report file. Throws, naming the databases, when none does, and
// says so when one holds a table of that name that is no report file.
std::string ReportDatabaseOf(const std::string& table, bool run, bool job);

}  // namespace qbrl::host
