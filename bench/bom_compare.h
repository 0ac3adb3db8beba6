// The lines of a report file as text, for comparing two report files value for value.
#pragma once

#include <string>
#include <vector>

namespace qbrl::bench {

// Every line of `table` ordered by its key: each value as its text (SQLite: with its storage
// class, "r:0.0", "t:...", "i:-1", "n:" for null), the values parted by '|'.
std::vector<std::string> DumpSqliteReport(const std::string& reportFile, const std::string& table);
// The same on PostgreSQL (public schema): each value as the server prints it, null as "\N".
std::vector<std::string> DumpPostgresReport(const std::string& conninfo, const std::string& table);

// Empty when equal; otherwise where the two first differ (line number and both lines).
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace qbrl::bench
