/*
 * Finds the database that holds JOBCACHE and looks after one row of it, picked out by JOBID and
 * SUBID, from its creation to its closing. The lookup goes from the server INI over the first
 * WebReportConfig row to a connection string, which the constructor sets on the object's one
 * report connection. Progress is polled and reuses a standing query; the other statements each get
 * a query of their own on that same connection. Create comes first, because the later reads and
 * updates throw when the row is missing.
 */
#include "host/job_table.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "base/text.h"
#include "config/marovan_ini.h"
#include "config/password.h"

namespace qbrl::host {

JobDatabase FindJobDatabase() {
  config::TMarovanIniS ini;
  if (!ini.ErrorCode.empty()) throw std::runtime_error("the server configuration cannot be read: " + ini.ErrorCode);
  db::Connection main("dbSys");
  main.SetConnectionString(config::BuildMainConnectionString(ini));
  db::Query q(&main);
  q.SQL().Add(" SELECT TOP 1 * FROM WebReportConfig ");
  q.Open();
  if (q.Eof()) throw std::runtime_error("WebReportConfig has no row: job-server runs take the report database login from it");
  JobDatabase out;
  out.name = q.FieldByName("DbName").AsString();
  // Table() pastes this name into the SQL text, where no parameter can stand, so anything but a
  // plain identifier is refused here.
  if (!base::IsPlainIdentifier(out.name)) throw std::runtime_error("WebReportConfig.DbName is not a plain database name");
  // Password, user, database, server, then the two time-outs: all are strings, so swapped
  // arguments would still compile.
  out.connectionString = config::FillMainConnectionString(
      q.FieldByName("PassWord").AsString(), q.FieldByName("UserName").AsString(), q.FieldByName("TempDbName").AsString(),
      q.FieldByName("ServerName").AsString(), q.FieldByName("ConnectionTimeOut").AsString(),
      q.FieldByName("CommandTimeOut").AsString());
  return out;
}

std::string JobTableTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  unsigned long ms = static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as "202403". The zero padding
  // keeps every field at its width, 17 characters in all.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03lu", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, ms);
  return buf;
}

void ToJobServerRunKind(Variant& params) {
  if (!params.IsArray() || params.HighBound() < 8) throw std::runtime_error("a job needs the request parameters 0 to 8");
  // Case is folded before the comparisons and the folded form is stored, so "wr" goes on to the
  // module as "WR".
  std::string kind = base::UpperCase(params[7].AsText());
  if (kind == "R" || kind.empty()) kind = "WR";
  else if (kind == "C") kind = "CR";
  if (kind != "WR" && kind != "CR" && kind != "RGRWR" && kind != "RGRCR")
    throw std::runtime_error("run kind " + params[7].AsText() + " has no job-server form (use R, C, WR or CR)");
  params[7] = Variant(kind);
}

// The loop looks at the first byte that would be cut off and steps back while it is a continuation
// byte (10xxxxxx). With bytes 61 C3 A9 and a limit of 2 it sees A9, steps back to C3 and keeps
// only 61.
std::string Utf8Prefix(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

JobTable::JobTable(const std::string& jobId, const std::string& subId) : JobTable(FindJobDatabase(), jobId, subId) {}

JobTable::JobTable(const JobDatabase& database, const std::string& jobId, const std::string& subId)
    : jobId_(jobId), subId_(subId), db_(database.name) {
  report_.SetConnectionString(database.connectionString);
  watch_.SetConnection(&report_);
  watch_.SQL().Add("SELECT PROGRESS FROM " + Table() + " WHERE JOBID=:JOBID AND SUBID=:SUBID");
  // Bound once for the object's life: Progress only closes and reopens this query.
  Keys(watch_);
}

void JobTable::Create(const std::string& user, const std::string& company, const std::string& reportFile) {
  report_.BeginTrans();
  try {
    // The count of deleted rows is ignored, since a job's first run has no old row.
    Exec("DELETE FROM " + Table() + " WHERE JOBID=:JOBID AND SUBID=:SUBID", {});
    Exec("INSERT INTO " + Table() +
             " (JOBID, SUBID, JOBNAME, USERID, COMPANY, STATUS, SUBMIT_TIME, START_TIME, END_TIME, PROGRESS, BREAKOFF,"
             " REPORTFILE, MESSAGE) VALUES (:JOBID, :SUBID, 'Qbrl07', :USERID, :COMPANY, 'R', :T, :T, '', 0, 'N', :RF, '')",
         {{"USERID", user}, {"COMPANY", company}, {"T", JobTableTime()}, {"RF", reportFile}});
    report_.CommitTrans();
  } catch (...) {
    // A failing rollback is swallowed so that the caller gets the error that broke the
    // transaction.
    try {
      report_.RollbackTrans();
    } catch (...) {
    }
    throw;
  }
}

int JobTable::Progress() {
  // An earlier call that threw while reading may have left the query open.
  watch_.Close();
  watch_.Open();
  const bool found = !watch_.Eof();
  const int percent = found ? static_cast<int>(watch_.Fields(0).AsInteger()) : 0;
  watch_.Close();
  if (!found) throw std::runtime_error("the row is gone");
  return percent;
}

bool JobTable::BrokenOff() {
  Variant value;
  if (!ReadValue("BREAKOFF", value)) throw std::runtime_error("the row is gone");
  return value.AsText() == "Y";
}

// Without `complete`, PROGRESS keeps its last value, so a stopped or failed job still shows how
// far it got.
void JobTable::Finish(const std::string& status, const std::string& message, bool complete) {
  Update(std::string("SET STATUS=:ST, END_TIME=:T, MESSAGE=:M") + (complete ? ", PROGRESS=100" : ""),
         {{"ST", status}, {"T", JobTableTime()}, {"M", Utf8Prefix(message, 500)}});
}

void JobTable::Keys(db::Query& q) {
  db::SetParamText(q, "JOBID", jobId_);
  db::SetParamText(q, "SUBID", subId_);
}

long long JobTable::Exec(const std::string& sql, std::initializer_list<std::pair<const char*, std::string>> values) {
  db::Query q(&report_);
  q.SQL().Add(sql);
  Keys(q);
  for (auto& v : values) db::SetParamText(q, v.first, v.second);
  return q.ExecSQL();
}

// An UPDATE that matches nothing is no SQL error, so the affected-row count is what shows that the
// row is gone.
void JobTable::Update(const std::string& set, std::initializer_list<std::pair<const char*, std::string>> values) {
  if (Exec("UPDATE " + Table() + " " + set + " WHERE JOBID=:JOBID AND SUBID=:SUBID", values) == 0)
    throw std::runtime_error("the row is gone");
}

bool JobTable::ReadValue(const std::string& column, Variant& value) {
  db::Query q(&report_);
  q.SQL().Add("SELECT " + column + " FROM " + Table() + " WHERE JOBID=:JOBID AND SUBID=:SUBID");
  Keys(q);
  q.Open();
  const bool found = !q.Eof();
  // When there is no row, `value` is left as the caller passed it.
  if (found) value = q.Fields(0).Value();
  q.Close();
  return found;
}

}  // namespace qbrl::host
