/*
 * Finds, lists and drops report files in two report databases, whose connection strings come from
 * the server configuration and from a WebReportConfig row in the main database. RunReportDatabase
 * and JobReportDatabase yield plain ReportDatabase values, and the functions that take one open a
 * connection of their own for each call, so no connection is kept between calls. Whether a table
 * may be listed, dropped or chosen is settled by htmlgen::IsReportFile, not by its name.
 * PrintDateDays needs no database: it turns the print-date text that ListReportTables reads into a
 * day count.
 */
#include "host/report_databases.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "base/text.h"
#include "config/marovan_ini.h"
#include "config/password.h"
#include "framework/field_defs.h"
#include "framework/line_origins.h"
#include "framework/run_record.h"
#include "host/run_output.h"
#include "db/db.h"
#include "render/report_file.h"

namespace qbrl::host {

namespace {

// A connection that reads: it makes no database that is not there.
std::unique_ptr<db::Connection> Open(const ReportDatabase& database) {
  auto c = std::make_unique<db::Connection>("dbReport");
  c->SetConnectionString(database.connectionString);
  c->SetCreateMissing(false);
  return c;
}

// Why a table of a report database is left alone by show and drop.
const char kNoReportFile[] = "is no report file (a report file has the columns firstkey and qzremark)";

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a valid calendar date, -1 for an invalid one.
long long Days(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays. 1900-02-29 gives -1 (1900 is no leap year),
  // while 2000-02-29 is valid.
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0)) return -1;
  // Howard Hinnant's days_from_civil.
  y -= m <= 2;
  // January and February count to the year before, which puts the leap day at a year's end.
  // 1970-01-01 becomes year 1969 with era 4, yoe 369 and doy 306: 584388 + 134685 + 92 - 3 + 306 -
  // 719468 = 0.
  const long long era = y / 400, yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

}  // namespace

ReportDatabase RunReportDatabase() {
  const config::TMarovanIniS ini;
  // A failed read shows in ErrorCode, so it must be tested before a connection string is built
  // from the settings.
  if (!ini.ErrorCode.empty()) throw std::runtime_error("the server configuration cannot be read (" + ini.ErrorCode + ")");
  const std::string cs = config::BuildTempConnectionString(ini);
  return {"report", cs, DatabaseOf(cs)};
}

ReportDatabase JobReportDatabase() {
  const config::TMarovanIniS ini;
  if (!ini.ErrorCode.empty()) throw std::runtime_error("the server configuration cannot be read (" + ini.ErrorCode + ")");
  db::Connection main("dbSys");
  main.SetConnectionString(config::BuildMainConnectionString(ini));
  // The login of the job database is itself a row of the main database, so that one is read first
  // and must already exist.
  main.SetCreateMissing(false);
  db::Query q(&main);
  q.SQL().Add(" SELECT TOP 1 * FROM WebReportConfig ");
  q.Open();
  if (q.Eof()) throw std::runtime_error("WebReportConfig has no row: there is no job-server report database");
  // The arguments go by position, the password before the user name.
  const std::string cs = config::FillMainConnectionString(
      q.FieldByName("PassWord").AsString(), q.FieldByName("UserName").AsString(), q.FieldByName("TempDbName").AsString(),
      q.FieldByName("ServerName").AsString(), q.FieldByName("ConnectionTimeOut").AsString(),
      q.FieldByName("CommandTimeOut").AsString());
  return {"job", cs, DatabaseOf(cs)};
}

bool ReportDatabaseExists(const ReportDatabase& database) { return Open(database)->DatabaseExists(); }

bool HasTable(const ReportDatabase& database, const std::string& table) {
  return htmlgen::HasReportTable(*Open(database), table);
}

std::vector<ReportTable> ListReportTables(const ReportDatabase& database) {
  auto c = Open(database);
  // All names are read first, and the inner block ends that query before the queries for each
  // table use the same connection.
  std::vector<std::string> names;
  {
    db::Query q(c.get());
    q.SQL().Add("SELECT tablename FROM pg_tables");  // the tables of this database alone
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.Fields(0).AsString());
  }
  std::sort(names.begin(), names.end());
  std::vector<ReportTable> out;
  for (const std::string& name : names) {
    ReportTable t{name, "", 0, ""};
    try {
      // The snapshot lives until this pass of the loop ends, so it spans the line count, the print
      // date and the run record of one table.
      const htmlgen::ConsistentRead snapshot(*c, name);
      if (!htmlgen::IsReportFile(*c, name)) continue;  // the product's own tables, companions
      db::Query q(c.get());
      q.SQL().Add("SELECT COUNT(firstkey) AS N FROM " + name);
      q.Open();
      t.lines = q.Fields(0).AsInteger();
      q.Close();
      db::Query pd(c.get());
      // The first key ending in PD gives the print date. "Print Date: 2026/12/01" yields
      // "2026/12/01"; a remark without ": " is taken whole.
      pd.SQL().Add("SELECT qzremark FROM " + name + " WHERE firstkey LIKE '%PD' ORDER BY firstkey");
      pd.Open();
      if (!pd.Eof()) {
        const std::string remark = pd.Fields(0).AsString();
        const size_t colon = remark.find(": ");
        t.printDate = colon == std::string::npos ? remark : remark.substr(colon + 2);
      }
      t.ending = htmlgen::ReadRunRecord(*c, name).ending;
    } catch (const std::exception&) {
      // A table that fails one of these reads is left out and the listing goes on; a failure to
      // read the names reaches the caller.
      continue;
    }
    out.push_back(t);
  }
  return out;
}

void DropTable(const ReportDatabase& database, const std::string& table) {
  // The name becomes part of the SQL text, so it must be a plain identifier before any statement
  // is built.
  if (!base::IsPlainIdentifier(table)) throw std::runtime_error("not a report file name: " + table);
  auto c = Open(database);
  if (!htmlgen::IsReportFile(*c, table)) throw std::runtime_error(std::string("it ") + kNoReportFile);
  db::Query q(c.get());
  q.SQL().Add("DROP table " + table + " ");
  q.ExecSQL();
  // Its companions go with it: the line origins and the run record.
  for (const std::string& companion : {framework::OriginTableName(table), framework::RunRecordTableName(table)}) {
    if (companion.empty() || !htmlgen::HasReportTable(*c, companion)) continue;
    q.SQL().Clear();
    q.SQL().Add("DROP table " + companion + " ");
    q.ExecSQL();
  }
}

long long PrintDateDays(const std::string& printDate) {
  std::vector<std::string> numbers;
  std::string current;
  // The added space ends a run of digits that reaches the end of the text.
  for (char ch : printDate + " ") {
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      current += ch;
    } else if (!current.empty()) {
      numbers.push_back(current);
      current.clear();
    }
  }
  if (numbers.size() == 1 && numbers[0].size() == 8)  // YYYYMMDD without separators
    numbers = {numbers[0].substr(0, 4), numbers[0].substr(4, 2), numbers[0].substr(6, 2)};
  if (numbers.size() < 3) return -1;
  // Six digits at most go to stoi, so a long run cannot overflow it. Numbers after the third, such
  // as a time of day, are ignored.
  const int a = std::stoi(numbers[0].substr(0, 6)), b = std::stoi(numbers[1].substr(0, 6)), c = std::stoi(numbers[2].substr(0, 6));
  if (numbers[0].size() == 4) return Days(a, b, c);
  if (numbers[2].size() != 4) return -1;
  // 13/04/2026 is valid only with the day first and is taken so; 04/04/2026 gives the same day
  // both ways and is accepted.
  const long long dayFirst = Days(c, b, a), monthFirst = Days(c, a, b);
  if (dayFirst >= 0 && monthFirst >= 0 && dayFirst != monthFirst) return -1;  // 03/04/2026: in doubt
  return dayFirst >= 0 ? dayFirst : monthFirst;
}

std::string ReportDatabaseOf(const std::string& table, bool run, bool job) {
  // The chosen database must hold the table itself: read without that check, the search path
  // of a job report database would lead to the file of the same name in the other one.
  const bool both = run == job;
  // "where" collects the databases tried for the final message; "other" keeps the first table of
  // that name that is no report file.
  std::string where, other;
  auto holds = [&](const ReportDatabase& d, const char* what) {
    const std::string named = what + d.shown;
    where += (where.empty() ? "" : " nor ") + named;
    try {
      auto c = Open(d);
      if (htmlgen::IsReportFile(*c, table)) return true;
      if (other.empty() && htmlgen::HasReportTable(*c, table)) other = table + " in " + named + " " + kNoReportFile;
    } catch (const std::exception&) {
    }
    return false;
  };
  if (run || both) {
    // This stands outside any try: an unreadable server configuration ends the search even when
    // both databases are meant.
    const ReportDatabase own = RunReportDatabase();
    if (holds(own, "the report database ")) return own.connectionString;
  }
  if (job || both) {
    try {
      const ReportDatabase jobs = JobReportDatabase();
      if (holds(jobs, "the job report database ")) return jobs.connectionString;
    } catch (const std::exception&) {
      if (!both) throw;  // asked for by name: why it cannot be read
    }
  }
  if (!other.empty()) throw std::runtime_error(other);
  throw std::runtime_error("no report file " + table + " in " + where + " (qbrl07 list shows the report files)");
}

}  // namespace qbrl::host
