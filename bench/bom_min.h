// The minimum program of the BOM list: the report file of a request with suppliers and
// substitutes (edition 9.0, BOMs, every parent, an effective date) written straight over the
// engines' own C interfaces, doing only what the job needs: the main query once, each
// auxiliary table (suppliers, scrap tables, substitutes, captions) read once set-based, the
// lines inserted with one prepared statement (COPY on PostgreSQL) in one transaction.
//
// It is the second route the module's report file is compared with, line for line, and the
// yardstick of the end-to-end benchmark.
#pragma once

#include <string>

namespace qbrl::bench {

struct MinRequest {
  std::string table;          // report file name, e.g. qbrl07b0001a
  std::string effectiveDate;  // YYYYMMDD
  std::string reportDate;     // YYYYMMDD, the print date of the head line
};

// An SQLite installation's data folder (qznsys.db, comp01.db, report.db). Returns the lines
// written.
long MinimumSqlite(const std::string& dataFolder, const MinRequest& request);
// A PostgreSQL installation (schemas qznsys and comp01, the report file in public).
long MinimumPostgres(const std::string& conninfo, const MinRequest& request);
// The same reads over libpq, the report file written over ODBC (a connection string such as
// "DSN=QBRL07"): one prepared insert re-executed per line in one transaction.
long MinimumOdbc(const std::string& conninfo, const std::string& odbcConnection, const MinRequest& request);

// The floor under any program that writes this report: the minimum program's main query
// alone, every value of every row read as text, nothing else read and nothing written.
// Returns the rows read.
long MainRowsSqlite(const std::string& dataFolder, const MinRequest& request);
long MainRowsPostgres(const std::string& conninfo, const MinRequest& request);

}  // namespace qbrl::bench
