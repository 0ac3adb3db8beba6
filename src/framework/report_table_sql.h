// The statements on the report database that make and replace the tables of a report file,
// shared by its two ways of writing (in the file's own transaction, or staged) and by its
// readers' existence check.
#pragma once

#include <string>

#include "db/db.h"

namespace qbrl::framework {

// Whether the report database holds `table` (lower case): the module's own existence check,
// with the name bound, never spliced.
bool ReportTableExists(db::Query& q, const std::string& table);
// Runs a statement without parameters through `q`.
void RunReportStatement(db::Query& q, const std::string& sql);
// Drops `table` when the report database holds it.
void DropReportTableIfThere(db::Query& q, const std::string& table);

}  // namespace qbrl::framework
