// What the run that wrote a report file was, kept beside it in a small companion table, so
// that readers tell a complete file from one a run cut short or wrote with recorded failures,
// while the report file itself stays as other programs read it.
//
// The run record of report file T is T + "_run" (none where that name would be too long,
// as for the companion of line origins): one row with the columns
//   userid   text          the request's user
//   request  text          the request parameters as a JSON array
//   started, ended  varchar(19)  local time "YYYY-MM-DD hh:mm:ss" of the run's start and of
//                          the writing of its lines
//   lines    integer       the lines of the report file
//   ending   varchar(80)   how the run ended: "complete", "no data" (head lines only),
//                          "ended with recorded failures", "cancelled at N %" (a
//                          cancelled run with failures: both, joined by "; ")
// It is made, filled and committed with its report file, in the file's transaction.
#pragma once

#include <string>

#include "qbrl07/variant.h"

namespace qbrl::framework {

inline constexpr const char* kRunComplete = "complete";
inline constexpr const char* kRunNoData = "no data";
inline constexpr const char* kRunWithFailures = "ended with recorded failures";

// The run record's table of report file `table` (lower case); empty when too long.
std::string RunRecordTableName(const std::string& table);
// The statement that makes it.
std::string RunRecordTableStatement(const std::string& recordTable);
// "cancelled at N %".
std::string CancelledEnding(int percent);
// A request parameter array as JSON: arrays as arrays, texts as strings, numbers, Booleans,
// null and empty as null, dates as "YYYY-MM-DD".
std::string VariantJson(const Variant& value);
// The local time of `when` as "YYYY-MM-DD hh:mm:ss".
std::string RecordTime(DateValue when);

}  // namespace qbrl::framework
