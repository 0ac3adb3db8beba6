// The job table JOBCACHE, reached the way the module reaches it in a job-server run: the server
// configuration gives the main database, whose first WebReportConfig row gives the report
// database login (UserName, PassWord, TempDbName, ServerName, time-outs) and the job-cache
// database (DbName); JOBCACHE is DbName.dbo.JOBCACHE on that report connection. Used by
// `qbrl07 job`, by the report service's workers, and by the service for its queue beside it.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "db/db.h"
#include "qbrl07/variant.h"

namespace qbrl::host {

// Where the job tables are: the job-cache database's name (a plain identifier) and the
// report connection (with its password) they are reached over.
struct JobDatabase {
  std::string name;
  std::string connectionString;
};

// The job database of the installation of $QZN_REGISTRY. Throws std::runtime_error (without
// any password) when the configuration, the main database or WebReportConfig's row cannot
// be read, or DbName is no plain database name.
JobDatabase FindJobDatabase();

// "YYYYMMDDhhmmssnnn", local time: the job table's time form.
std::string JobTableTime();

// Sets the run kind (parameter 7) to its job-server form: "R" (or none) becomes "WR", "C"
// becomes "CR"; "WR", "CR", "RGRWR" and "RGRCR" stay. Throws std::runtime_error for a request
// without parameters 0 to 8 or a run kind that has no job-server form.
void ToJobServerRunKind(Variant& params);

// At most `bytes` bytes of a UTF-8 text, cut before a character, not inside one (an engine
// refuses a broken character).
std::string Utf8Prefix(const std::string& text, std::size_t bytes);

// One job's JOBCACHE row (JOBID, SUBID).
class JobTable {
 public:
  // Finds the job database first (FindJobDatabase).
  JobTable(const std::string& jobId, const std::string& subId);
  JobTable(const JobDatabase& database, const std::string& jobId, const std::string& subId);
  JobTable(const JobTable&) = delete;
  JobTable& operator=(const JobTable&) = delete;

  std::string Table() const { return db_ + ".dbo.JOBCACHE"; }
  std::string Row() const { return "the JOBCACHE row " + jobId_ + "/" + subId_; }
  const std::string& ReportConnectionString() const { return report_.ConnectionString(); }

  // The old row goes and the new one comes in one transaction: a reader sees one or the
  // other, never no row. STATUS "R", PROGRESS 0, BREAKOFF "N".
  void Create(const std::string& user, const std::string& company, const std::string& reportFile);
  // PROGRESS; throws when it cannot be read or the row is gone. The statement is closed
  // before it returns: this connection holds no lock on the table while the run writes (a
  // reader's lock in SQLite's rollback journal, the sample's mode, holds up the writer).
  int Progress();
  // BREAKOFF is "Y"; throws when it cannot be read or the row is gone.
  bool BrokenOff();
  // Each of these is one statement, committed on its own; they throw when the row is gone.
  void BreakOff() { Update("SET BREAKOFF='Y'", {}); }
  // STATUS ("D" done, "C" stopped, "E" error), END_TIME and MESSAGE (cut to the column's 500
  // bytes); `complete` sets PROGRESS to 100 with them, as a job server ends its rows.
  void Finish(const std::string& status, const std::string& message, bool complete = false);

 private:
  void Keys(db::Query& q);
  long long Exec(const std::string& sql, std::initializer_list<std::pair<const char*, std::string>> values);
  void Update(const std::string& set, std::initializer_list<std::pair<const char*, std::string>> values);
  // A one-value read of the row; false when the row is gone.
  bool ReadValue(const std::string& column, Variant& value);

  std::string jobId_, subId_, db_;
  db::Connection report_{"dbReport"};
  db::Query watch_{nullptr, "qryWatch"};
};

}  // namespace qbrl::host
