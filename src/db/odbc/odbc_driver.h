// The ODBC driver of the database layer (unixODBC): what a connection string maps to, and
// the driver's entry point.
//
// Two kinds of ODBC target:
//   - an ODBC data source name: "Provider=MSDASQL.1" with a bare Data Source (the temporary
//     database; "PostgreSQL" by default), or Data Source "odbc:NAME" under any provider
//     (a report database of job-server runs named in WebReportConfig.ServerName). Connected
//     as "DSN=NAME;UID=..;PWD=..". The SQL dialect follows the database the source reports
//     (SQLGetInfo SQL_DBMS_NAME): SQL Server when the name says "SQL Server", otherwise the
//     PostgreSQL form of the statements, PostgreSQL being the report database's engine.
//   - a SQL Server: "Provider=SQLOLEDB.1" (or no provider) with a bare Data Source, reached
//     through the ODBC driver named by the environment variable QBRL07_SQLSERVER_ODBC_DRIVER
//     (default "FreeTDS", Debian's tdsodbc; an odbcinst.ini driver name or a library path):
//     "DRIVER={..};SERVER=..;DATABASE=<Initial Catalog>;UID=..;PWD=..", followed by the items
//     of QBRL07_SQLSERVER_ODBC_OPTIONS (for instance "Encrypt=no" for the vendor's driver).
//     For FreeTDS a "host,port" server becomes SERVER=host;PORT=port. Statements go to SQL
//     Server unchanged.
// Connect Timeout is the login time-out; Command Timeout the query time-out.
#pragma once

#include <memory>
#include <string>

#include "db/driver.h"

namespace qbrl::db {

inline constexpr const char* kSqlServerDriverVariable = "QBRL07_SQLSERVER_ODBC_DRIVER";
inline constexpr const char* kSqlServerOptionsVariable = "QBRL07_SQLSERVER_ODBC_OPTIONS";
inline constexpr const char* kDefaultSqlServerDriver = "FreeTDS";

struct OdbcTarget {
  enum class Kind { DataSource, SqlServer };
  Kind kind = Kind::DataSource;
  std::string name;         // the data source name, or the SQL Server as written
  std::string driver;       // SQL Server: the ODBC driver
  std::string catalog;      // Initial Catalog
  std::string connectText;  // what SQLDriverConnect receives; holds the password
  std::string shownText;    // connectText with the password masked, for people
  int loginTimeout = 0;     // seconds, 0 = the driver's default
  int queryTimeout = 0;     // seconds, 0 = none
  // "the ODBC data source PostgreSQL" / "SQL Server SRV01 (ODBC driver FreeTDS)"
  std::string Describe() const;
};

// The target of ODBC settings, with the SQL Server driver and extra items given.
OdbcTarget MapOdbcTarget(const ConnectionSettings& settings, const std::string& sqlServerDriver,
                         const std::string& sqlServerOptions);
// The same with the driver and items from the environment (see above).
OdbcTarget MapOdbcTarget(const ConnectionSettings& settings);

// An ODBC connection-string value: as it is when it is plain, else in braces with "}"
// doubled.
std::string OdbcValue(const std::string& value);

#ifdef QBRL07_HAVE_ODBC
// A DriverFactory.
std::unique_ptr<Driver> OpenOdbcDriver(const ConnectionSettings& settings, const Scrubber& scrubber);
#endif

}  // namespace qbrl::db
