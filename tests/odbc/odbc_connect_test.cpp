// What the two connection-string templates map to on the ODBC side, without any server.
#include <gtest/gtest.h>

#include "config/password.h"
#include "db/conn_string.h"
#include "db/odbc/odbc_driver.h"

namespace qbrl::db {
namespace {

// One row of the mapping table: a connection string with two driver settings, and the target
// expected from them. The string is std::string because the Fill functions build it at run time.
struct Case {
  const char* what;
  std::string connectionString;
  const char* driver;   // SQL Server driver setting ("" = default)
  const char* options;  // extra items setting
  OdbcTarget::Kind kind;
  const char* shown;    // the text as shown, password masked
  // Expected from the last two arguments of the Fill functions, in that order: "300", "3000" must
  // arrive as 300 and 3000, as numbers outside the connection text.
  int loginTimeout, queryTimeout;
};

// Follows the whole path: a template is filled, ParseConnectionString splits the result into
// settings, and MapOdbcTarget builds the ODBC text from them.
TEST(OdbcTarget, TemplatesMapToTheOdbcConnectionText) {
  const Case cases[] = {
      {"temporary database, the default data source",
       config::FillTempConnectionString("Pw-0417", "rpt", "PostgreSQL", "300", "3000"), "", "",
       OdbcTarget::Kind::DataSource, "DSN=PostgreSQL;UID=rpt;PWD=***;", 300, 3000},
      {"temporary database without a login: the data source's own",
       config::FillTempConnectionString("", "", "Report DB", "30", "0"), "", "", OdbcTarget::Kind::DataSource,
       "DSN=Report DB;", 30, 0},
      {"main database on SQL Server through FreeTDS",
       config::FillMainConnectionString("Pw-0417", "sa", "QZNSYS", "SRV01", "300", "3000"), "", "",
       OdbcTarget::Kind::SqlServer, "DRIVER={FreeTDS};SERVER=SRV01;DATABASE=QZNSYS;UID=sa;PWD=***;", 300, 3000},
      {"FreeTDS takes the port apart",
       config::FillMainConnectionString("Pw-0417", "sa", "QZNSYS", "10.0.0.5,1433", "15", "60"), "FreeTDS", "",
       OdbcTarget::Kind::SqlServer, "DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1433;DATABASE=QZNSYS;UID=sa;PWD=***;", 15, 60},
      {"the vendor's driver keeps host,port and gets the extra items",
       config::FillMainConnectionString("Pw-0417", "sa", "QZNSYS", "SRV01\\ERP,1433", "15", "60"),
       "ODBC Driver 18 for SQL Server", "Encrypt=no",
       OdbcTarget::Kind::SqlServer,
       "DRIVER={ODBC Driver 18 for SQL Server};SERVER=SRV01\\ERP,1433;DATABASE=QZNSYS;UID=sa;PWD=***;Encrypt=no;", 15, 60},
      {"job-server report database named as a data source",
       config::FillMainConnectionString("Pw-0417", "report", "REPORTDB", "odbc:PostgreSQL", "30", "300"), "", "",
       OdbcTarget::Kind::DataSource, "DSN=PostgreSQL;UID=report;PWD=***;", 30, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionSettings s = ParseConnectionString(c.connectionString);
    // Stops the test here if the string was parsed as another kind, since the mapping below is
    // meant for ODBC settings.
    ASSERT_EQ(s.kind, ConnectionSettings::Kind::Odbc);
    OdbcTarget t = MapOdbcTarget(s, c.driver, c.options);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.shownText, c.shown);
    EXPECT_EQ(t.loginTimeout, c.loginTimeout);
    EXPECT_EQ(t.queryTimeout, c.queryTimeout);
    // The password must be missing from the description as well as from the shown text, as both
    // are meant for display.
    EXPECT_EQ(t.shownText.find("Pw-0417"), std::string::npos);
    EXPECT_EQ(t.Describe().find("Pw-0417"), std::string::npos);
    // The real text differs from the shown one only by the password.
    std::string real = t.shownText;
    // Puts the password back over the 7 characters of "PWD=***". Without a password the shown text
    // has no PWD item, so find would return npos and replace would throw; hence the check.
    if (!s.password.empty()) real.replace(real.find("PWD=***"), 7, "PWD=" + s.password);
    EXPECT_EQ(t.connectText, real);
  }
}

// Fills the settings by hand, so only the quoting in the mapping is tested and not the parser.
TEST(OdbcTarget, ValuesWithSeparatorsGoInBraces) {
  ConnectionSettings s;
  s.kind = ConnectionSettings::Kind::Odbc;
  s.odbcDataSource = true;
  s.location = "PostgreSQL";
  s.user = "report user";
  s.password = "a;b}c=d";
  OdbcTarget t = MapOdbcTarget(s, "", "");
  // The semicolon and the brace force the password into braces, and its closing brace is doubled
  // so that it does not end the value: a;b}c=d becomes {a;b}}c=d}. The space inside the user name
  // needs no braces.
  EXPECT_EQ(t.connectText, "DSN=PostgreSQL;UID=report user;PWD={a;b}}c=d};");
  EXPECT_EQ(t.shownText, "DSN=PostgreSQL;UID=report user;PWD=***;");
  // A leading space does need braces, unlike an inner one, and an empty value is written as an
  // empty pair.
  EXPECT_EQ(OdbcValue(" lead"), "{ lead}");
  EXPECT_EQ(OdbcValue(""), "{}");
}

// The MSDASQL provider or an "odbc:" prefix on the source makes it a data source. With neither,
// the name is taken as a server, even when no provider is given.
TEST(OdbcTarget, DataSourceOrServerFollowsProviderAndPrefix) {
  const std::pair<const char*, bool> sources[] = {
      {"Provider=MSDASQL.1;Data Source=PostgreSQL", true},
      {"Provider=SQLOLEDB.1;Initial Catalog=X;Data Source=odbc:Report", true},
      {"Provider=SQLOLEDB.1;Initial Catalog=X;Data Source=SRV01", false},
      {"Initial Catalog=X;Data Source=SRV01", false},
  };
  for (auto& [text, dsn] : sources) {
    ConnectionSettings s = ParseConnectionString(text);
    EXPECT_EQ(s.kind, ConnectionSettings::Kind::Odbc) << text;
    EXPECT_EQ(s.odbcDataSource, dsn) << text;
  }
  // The prefix and the space after it are both removed from the location.
  EXPECT_EQ(ParseConnectionString("Data Source=odbc: Report").location, "Report");
}

}  // namespace
}  // namespace qbrl::db
