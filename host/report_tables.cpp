// qbrl07 list [--job|--run] and qbrl07 drop [--job|--run] (TABLE... | --older-than DAYS)
// The report files of the two report databases (runs of `qbrl07 run`, job-server runs), and
// removing those no longer wanted, so report tables do not pile up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/text.h"
#include "host/commands.h"
#include "host/report_databases.h"

namespace qbrl::host {

using base::LowerCase;

namespace {

const char kListUsage[] =
    "usage: qbrl07 list [--run|--job]\n"
    "Lists the report files of the report databases with their line count, print date and how\n"
    "the run that wrote each ended (complete, no data, ended with recorded failures, cancelled at N %).\n"
    "\n"
    "  --run   only the report database of the server configuration (runs of qbrl07 run)\n"
    "  --job   only the job-server report database that WebReportConfig names (qbrl07 job)\n"
    "Without either both are listed; one that cannot be reached is named on standard error.\n"
    "exit status: 0 listed; 2 no report database can be read, or a usage error\n";

// The exit statuses named here must stay in step with Drop: kExitError is returned only before
// anything has been dropped, kExitFailed once a table or a database has failed.
const char kDropUsage[] =
    "usage: qbrl07 drop [--run|--job] (TABLE... | --older-than DAYS)\n"
    "Drops report files from the report databases.\n"
    "\n"
    "  TABLE              a report file (see qbrl07 list), in whichever report database holds it\n"
    "  --older-than DAYS  every report file whose print date lies more than DAYS days back; a\n"
    "                     report file whose print date cannot be read as a date is kept and named\n"
    "  --run, --job       only that report database (as for qbrl07 list)\n"
    "exit status: 0 dropped (each named on standard output); 1 a named table is in neither\n"
    "report database or cannot be dropped; 2 usage error, or no report database can be read\n";

// The report databases chosen by --run / --job (both when neither is given); a database that
// cannot be reached is named on standard error and left out.
std::vector<ReportDatabase> Databases(bool run, bool job, const char* command) {
  std::vector<ReportDatabase> out;
  // With neither or both options both conditions hold; --run alone skips the second block and
  // --job alone the first. The report database comes first in the result, which is also the order
  // of listing and dropping.
  if (run || !job) {
    try {
      out.push_back(RunReportDatabase());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qbrl07 %s: the report database cannot be read: %s\n", command, e.what());
    }
  }
  if (job || !run) {
    try {
      out.push_back(JobReportDatabase());
    } catch (const std::exception& e) {
      if (job) std::fprintf(stderr, "qbrl07 %s: the job report database cannot be read: %s\n", command, e.what());
    }
  }
  return out;
}

// Each database is listed by itself, so one that fails is named and the next is still tried. The
// status is a failure only when not a single database could be read.
int List(int argc, char** argv) {
  bool run = false, job = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--run") == 0) run = true;
    else if (std::strcmp(argv[i], "--job") == 0) job = true;
    else return UsageError("list");
  }
  const std::vector<ReportDatabase> databases = Databases(run, job, "list");
  if (databases.empty()) return kExitError;
  int read = 0;
  for (const ReportDatabase& d : databases) {
    // A database that does not exist yet counts as read, since having no runs is a valid answer.
    // It is asked for here because ListReportTables fails on such a database.
    if (!ReportDatabaseExists(d)) {
      ++read;
      std::printf("%s database %s: no report database yet (no run has written to it)\n", d.name.c_str(), d.shown.c_str());
      continue;
    }
    std::vector<ReportTable> tables;
    try {
      tables = ListReportTables(d);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qbrl07 list: the %s database %s cannot be read: %s\n", d.name.c_str(), d.shown.c_str(), e.what());
      continue;
    }
    ++read;
    std::printf("%s database %s: %zu report files\n", d.name.c_str(), d.shown.c_str(), tables.size());
    for (const ReportTable& t : tables)
      std::printf("  %-32s %10lld lines  %s%s\n", t.table.c_str(), t.lines,
                  t.printDate.empty() ? "(no print date)" : t.printDate.c_str(),
                  t.ending.empty() ? "" : ("  " + t.ending).c_str());
  }
  return read > 0 ? kExitSuccess : kExitError;
}

// Works in one of two ways: by age over the listed report files, or by table name. Both go through
// the local drop function, which leaves the choice of what may be dropped to DropTable.
int Drop(int argc, char** argv) {
  bool run = false, job = false;
  // -1 means that --older-than was not given, which is why a negative number of days is refused
  // below.
  long long olderThan = -1;
  std::vector<std::string> tables;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--run") == 0) run = true;
    else if (std::strcmp(argv[i], "--job") == 0) job = true;
    else if (std::strcmp(argv[i], "--older-than") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const std::string v = argv[++i];
      olderThan = std::strtoll(v.c_str(), &end, 10);
      // "30d" leaves end at "d" and is refused. The empty text needs its own test, because end
      // then points at the closing zero as it does after a good number.
      if (v.empty() || *end != '\0' || olderThan < 0) {
        std::fprintf(stderr, "qbrl07 drop: --older-than takes a number of days (a whole number, 0 or more), not \"%s\"\n", v.c_str());
        return kExitError;
      }
    } else if (argv[i][0] == '-') return UsageError("drop");
    else tables.push_back(LowerCase(argv[i]));
  }
  // Exactly one of the two ways must be chosen. With neither, both sides are true; with days and
  // tables together, both are false; either case is a usage error.
  if ((olderThan < 0) == tables.empty()) return UsageError("drop");
  const std::vector<ReportDatabase> databases = Databases(run, job, "drop");
  if (databases.empty()) return kExitError;
  int status = kExitSuccess;
  // Catches the failure of one table so that the others are still tried. The status moves to
  // kExitFailed and is not set back by a later success.
  auto drop = [&](const ReportDatabase& d, const std::string& table) {
    try {
      DropTable(d, table);
      std::printf("dropped %s from the %s database %s\n", table.c_str(), d.name.c_str(), d.shown.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qbrl07 drop: %s cannot be dropped: %s\n", table.c_str(), e.what());
      status = kExitFailed;
    }
  };
  if (olderThan >= 0) {
    // Whole days since 1970-01-01 in UTC, the same count that PrintDateDays returns, so the two
    // can be subtracted.
    const long long today = static_cast<long long>(std::time(nullptr) / 86400);
    for (const ReportDatabase& d : databases) {
      if (!ReportDatabaseExists(d)) continue;  // no report files to drop there
      std::vector<ReportTable> list;
      try {
        list = ListReportTables(d);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "qbrl07 drop: the %s database %s cannot be read: %s\n", d.name.c_str(), d.shown.c_str(), e.what());
        status = kExitFailed;
        continue;
      }
      for (const ReportTable& t : list) {
        // The limit itself is kept: with --older-than 30 a file printed 30 days ago stays and one
        // printed 31 days ago goes. A file without a print date also gives -1 and is kept.
        const long long days = PrintDateDays(t.printDate);
        if (days < 0) std::fprintf(stderr, "qbrl07 drop: %s kept: its print date \"%s\" is no date\n", t.table.c_str(), t.printDate.c_str());
        else if (today - days > olderThan) drop(d, t.table);
      }
    }
    return status;
  }
  for (const std::string& table : tables) {
    bool found = false;
    // The search does not stop at the first hit: a name held by both chosen databases is dropped
    // from both. HasTable also accepts a table that is no report file; DropTable then refuses it,
    // and the message gives that reason instead of "no report file".
    for (const ReportDatabase& d : databases) {
      try {
        if (!HasTable(d, table)) continue;
      } catch (const std::exception&) {
        // A database that cannot be read counts as not holding the table, so the name is reported
        // as not found unless another database has it.
        continue;
      }
      found = true;
      drop(d, table);
    }
    if (!found) {
      std::fprintf(stderr, "qbrl07 drop: no report file %s in the report databases\n", table.c_str());
      status = kExitFailed;
    }
  }
  return status;
}

// These static objects are constructed at program start and are what ties the two command names to
// their functions and help texts.
CommandRegistrar list("list", List, kListUsage);
CommandRegistrar drop("drop", Drop, kDropUsage);

}  // namespace

}  // namespace qbrl::host
