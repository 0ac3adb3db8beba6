// Error reports and the alert log: a daily text file "Alert_Tamrisk_YYYYMMDD.log" in the
// "Log" folder below the installation folder, one time-stamped line per entry, written in
// the system ANSI code page. Nothing here ever throws.
#pragma once

#include <exception>
#include <string>

namespace qbrl::config {

// Writes a multi-line report of a caught exception (or of none), a place text and a message
// for the programmer, each line through WriteAlertLog. Database-engine errors list their
// sub-errors; operating-system and file I/O errors their code; any other exception its
// class name and message.
void WriteErrorReport(const std::exception* e, const std::string& place, const std::string& programmerMessage);

// Appends "[YYYY/MM/DD hh:nn:ss] " + text + CR LF to today's log file, creating the folder
// and the file when needed. False when the line could not be written.
bool WriteAlertLog(const std::string& text) noexcept;

// The folder below which "Log" lies: the registry's "ClientPath", else "ServerPath", else the
// system temporary folder, else "/tmp". Never empty.
std::string GetInstallFolder() noexcept;

// The log file for a date given as "YYYYMMDD".
std::string AlertLogFileName(const std::string& folder, const std::string& yyyymmdd);

}  // namespace qbrl::config
