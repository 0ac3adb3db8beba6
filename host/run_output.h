// Where a finished run put its output, as `run` and `job` print it: the report file table
// and its database, the number of lines written, the HTML page and the text file.
#pragma once

#include <ctime>
#include <string>

#include "qbrl07/variant.h"

namespace qbrl::host {

// The BOM list's report file of a request: JobName "Qbrl07" + job id (parameter 0), the
// sub id (parameter 8) in run mode "C", and the column set ("A" when suppliers are printed,
// condition 9), in lower case as the module creates it.
std::string ReportFileOf(const Variant& params);

// The report database a connection string reaches, without its password: its data source,
// and its catalog when it has one ("sqlite:/srv/report.db", "postgresql:host=h (catalog rpt)").
std::string DatabaseOf(const std::string& connectionString);

// A time as the run record writes it: local "YYYY-MM-DD hh:mm:ss", which sorts as it runs.
std::string RecordTime(std::time_t t);

// Prints, after a run that started at `started`:
//   Lines written: N (report file TABLE)       or  Lines written: 0 (no report file TABLE)
//                                               or, when `failed` (the run recorded a failure, not only "no data"),
//   Lines written: none counted, the run failed (report file TABLE holds N lines, maybe of an earlier run)
//   Report database: DATABASE
//   HTML page: PATH                             when the run wrote one
//   Text file: PATH (N lines)                   when the run wrote one (run mode "F")
// `connectionString` is the report database's; the table is counted over it.
void PrintRunOutput(const Variant& params, const std::string& connectionString, std::time_t started,
                    bool failed);

}  // namespace qbrl::host
