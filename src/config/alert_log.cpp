/*
 * Builds log entries and appends them to a dated text file. WriteErrorReport splits an exception
 * into several entries and hands each to WriteAlertLog, which gets the folder from
 * GetInstallFolder and the file from AlertLogFileName. No state is kept between calls, so folder,
 * date and file name are worked out anew for each entry. Failures end here as a fallback folder, a
 * false result or a shorter report.
 */
#include "config/alert_log.h"

#include "base/text.h"
#include "config/marovan_ini.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "qbrl07/exception.h"
#include "qbrl07/variant.h"

namespace qbrl::config {

using platform::Platform;

namespace {

bool Blank(const std::string& s) { return base::TrimSpace(s).empty(); }

// The product's system temporary folder lookup takes at most this many characters.
constexpr size_t kMaxTempFolder = 255;
// Where the log goes when no folder is known (the product's platform uses "C:\Temp").
constexpr const char* kLastResortFolder = "/tmp";

}  // namespace

// The registry is read directly instead of through a TMarovanIniS: that reader's constructor can
// end up here when DecodeSQLSa reports a bad password, so building one here could recurse.
std::string GetInstallFolder() noexcept {
  try {
    Platform& p = Platform::Current();
    std::string folder;
    if (p.RegistryKeyExists(kMarovanKey)) {
      folder = p.RegistryReadString(kMarovanKey, "ClientPath").value_or("");
      if (folder.empty()) folder = p.RegistryReadString(kMarovanKey, "ServerPath").value_or("");
    }
    if (folder.empty()) {
      folder = p.TempFolder();
      // A temporary path of 256 characters or more is dropped whole, not cut, which leads to the
      // last-resort folder.
      if (folder.size() > kMaxTempFolder) folder.clear();
    }
    return folder.empty() ? kLastResortFolder : folder;
  } catch (...) {
    return kLastResortFolder;
  }
}

std::string AlertLogFileName(const std::string& folder, const std::string& yyyymmdd) {
  return platform::JoinPath(platform::JoinPath(folder, "Log"), "Alert_Tamrisk_" + yyyymmdd + ".log");
}

bool WriteAlertLog(const std::string& text) noexcept {
  try {
    Platform& p = Platform::Current();
    const std::string install = GetInstallFolder();
    p.ForceDirectories(platform::JoinPath(install, "Log"));  // a failure shows when the file is written
    int year, month, day, hour, minute, second;
    // One reading of the clock feeds both the file name and the stamp, so an entry written around
    // midnight cannot carry one day in its stamp and land in another day's file.
    const DateValue now = p.Now();
    DecodeDate(now, year, month, day);
    DecodeTime(now, hour, minute, second);
    const std::string date = Format("%.4d%.2d%.2d", {year, month, day});
    // The stamp is written as "YYYY/MM/DD hh:nn:ss", one fixed short date and long time form.
    const std::string stamp =
        Format("%.4d/%.2d/%.2d %.2d:%.2d:%.2d", {year, month, day, hour, minute, second});
    // The text is joined after formatting, so "%" signs in it stay literal. Line breaks inside it
    // get no stamp of their own.
    const std::string line = "[" + stamp + "] " + text + "\r\n";
    p.AppendToFile(AlertLogFileName(install, date), platform::Utf8ToCodePage(line, p.AnsiCodePage()));
    return true;
  } catch (...) {
    return false;
  }
}

void WriteErrorReport(const std::exception* e, const std::string& place, const std::string& programmerMessage) {
  try {
    const std::string dashes(34, '-');
    // A place "Login" gives 34 dashes, " on Login " and 34 dashes; a blank one gives 68 dashes in
    // a row.
    WriteAlertLog(dashes + (Blank(place) ? std::string() : " on " + place + " ") + dashes);
    if (e) {
      WriteAlertLog("讯息信息:");
      int count = 1;
      if (auto db = dynamic_cast<const DbEngineError*>(e)) {
        const auto& errors = db->Errors();
        // An engine error without sub-errors writes no detail entry and a count of 0; the other
        // kinds keep 1.
        count = static_cast<int>(errors.size());
        for (size_t i = 0; i < errors.size(); ++i)
          WriteAlertLog(Format("EDBEngineError Error %.2d: Code: %d, Message: %s",
                               {static_cast<int>(i + 1), static_cast<long long>(errors[i].code), errors[i].message}));
      } else if (auto os = dynamic_cast<const OsError*>(e)) {
        WriteAlertLog(Format("EWin32Error Error %.2d: Code: %d, Message: %s",
                             {1, static_cast<long long>(os->Code()), std::string(os->what())}));
      } else if (auto io = dynamic_cast<const InOutError*>(e)) {
        WriteAlertLog(Format("EInOutError Error %.2d: Code: %d, Message: %s",
                             {1, static_cast<long long>(io->Code()), std::string(io->what())}));
      } else {
        auto ex = dynamic_cast<const Exception*>(e);
        const std::string className = ex ? ex->ClassName() : "Exception";
        // The message is appended after formatting, so its "%" signs stay as they are.
        WriteAlertLog(Format("Exception is %s\r\nMessage %.2d: ", {className, 1}) + e->what());
      }
      WriteAlertLog(Format("ErrorMessage Count: %d", {count}));
    }
    if (!Blank(programmerMessage)) WriteAlertLog("Programer Message: " + programmerMessage);
  } catch (...) {
    // The report writer never fails.
  }
}

}  // namespace qbrl::config
