// Tokenizer, parameter parsing and statement adapter, without a database.
#include <gtest/gtest.h>

#include "db/conn_string.h"
#include "db/errors.h"
#include "db/statement/sql_adapter.h"
#include "db/statement/sql_tokenizer.h"
#include "base/password_mask.h"

namespace qbrl::db {
namespace {

// Tokenize has to keep every character, spaces, comments and an unclosed quote included, since
// Join only puts the token texts back together. The adapter's rule that unrecognised SQL passes
// through as written depends on this, so a tokenizer change that drops or normalises text fails
// here first.
TEST(SqlTokenizer, JoinsBackAndKeepsLiteralsWhole) {
  const char* const texts[] = {
      "select 'a''b+c', \"q\"\"x\", [br]]k] -- c :X\n from t /* :Y */ where a=:A::int",
      " SELECT TOP 1 * FROM WebReportConfig ",
      "x..y 1.5e3 .5 <> <= >= != || ::",
      "'unterminated",
  };
  for (const char* text : texts) EXPECT_EQ(sql::Join(sql::Tokenize(text)), text) << text;
  auto t = sql::Tokenize("a='x -- y' -- z");
  // The five tokens are a, =, the literal, one space and the comment: white space is a token of
  // its own, which is why the comment sits at index 4. The -- inside the quotes must not start a
  // comment, or the literal would be cut at 'x.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[2].kind, sql::TokenKind::String);
  EXPECT_EQ(t[2].text, "'x -- y'");
  EXPECT_EQ(t[4].kind, sql::TokenKind::Comment);
}

// A lone carriage return does not end a -- comment, and the one in a \r\n pair still belongs to
// the comment's text; the line feed itself does not. A quote within the comment opens no literal.
TEST(SqlTokenizer, LineCommentRunsToTheLineFeed) {
  struct Case {
    const char* sql;
    const char* comment;
  } cases[] = {
      {"--VELK_QBRL07_ADMIN\rX\nselect 1", "--VELK_QBRL07_ADMIN\rX"},
      {"--a\r\nselect 1", "--a\r"},
      {"--a'b\r'\nselect :P", "--a'b\r'"},
      {"--end", "--end"},
  };
  for (const Case& c : cases) {
    auto t = sql::Tokenize(c.sql);
    // Stops the test on an empty result, because t[0] is read right after.
    ASSERT_FALSE(t.empty()) << c.sql;
    EXPECT_EQ(t[0].kind, sql::TokenKind::Comment) << c.sql;
    EXPECT_EQ(t[0].text, c.comment) << c.sql;
    EXPECT_EQ(sql::Join(t), c.sql);
  }
  // If the carriage return ended the comment, the quote after it would open a literal that runs to
  // the end of the text and swallows :P, and no name would be found.
  EXPECT_EQ(sql::ParamNames("--u\r'x\nselect :P"), std::vector<std::string>{"P"});
  AdaptOptions pg{Dialect::Postgres, ""}, lite{Dialect::Sqlite, ""};
  // PostgreSQL itself ends a line comment at a carriage return, so X would run there as SQL. Both
  // carriage returns of the comment therefore become spaces, while the line feed stays to end it.
  // SQLite reads on to the line feed, so its text keeps them.
  EXPECT_EQ(AdaptStatement("--u\rX\r\nselect :P", pg).text, "--u X \nselect $1");
  EXPECT_EQ(AdaptStatement("--u\rX\r\nselect :P", lite).text, "--u\rX\r\nselect ?");
  // The replacement is limited to comments: a carriage return in a literal is data and must reach
  // the table unchanged.
  EXPECT_EQ(AdaptStatement("select '\r' -- x\ry", pg).text, "select '\r' -- x y");
}

// ParamNames gives each name once, compared without case and in its first spelling: :A, :b and :a
// yield A and b. A colon in a :: cast, a literal, a quoted or bracketed name or a comment starts
// no parameter.
TEST(SqlTokenizer, ParameterNames) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
  } cases[] = {
      {"where a=:A and b=:b and c=:a", {"A", "b"}},
      {"select x::int, ':NOTPARAM', \":NOR\", [:NOB] -- :C\n/* :D */ from t where k=:K", {"K"}},
      {"WHERE MF001='**********' AND MF004=:MF004 AND MT003 NOT IN (SELECT MT003 WHERE MT001=:MT001 )",
       {"MF004", "MT001"}},
      {"Exec (:SQL)", {"SQL"}},
      {"select 1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(sql::ParamNames(c.sql), c.names) << c.sql;
}

// One input with the text expected for each engine, so a rewrite that differs between the two
// shows side by side.
struct AdaptCase {
  const char* in;
  const char* sqlite;
  const char* pg;
};

// The expected texts fix the spacing too. Taking out TOP 1 leaves the blanks on both sides of it,
// and LIMIT goes to the end of the same SELECT, before trailing blanks or the closing parenthesis
// of a subquery. A + turns into || when an operand is text: (A+'x')+B changes in both places
// because the parenthesis is already text, whereas MD006+1 stays a sum.
TEST(SqlAdapter, RewritesEachConstruct) {
  const AdaptCase cases[] = {
      {" SELECT TOP 1 * FROM WebReportConfig ", " SELECT  * FROM WebReportConfig LIMIT 1 ",
       " SELECT  * FROM WebReportConfig LIMIT 1 "},
      {"select * from (SELECT TOP (2) a FROM t ORDER BY a) x", "select * from (SELECT  a FROM t ORDER BY a LIMIT 2) x",
       "select * from (SELECT  a FROM t ORDER BY a LIMIT 2) x"},
      {"select a from ABC.dbo.BOMMC AS BOMMC", "select a from abc.BOMMC AS BOMMC", "select a from abc.BOMMC AS BOMMC"},
      {"FROM abc..ADMMF AS ADMMF,abc.. ADMMT", "FROM abc.ADMMF AS ADMMF,abc.ADMMT", "FROM abc.ADMMF AS ADMMF,abc.ADMMT"},
      {"from MAINDB.dbo.MSGCHT", "from main.MSGCHT", "from maindb.MSGCHT"},
      {"Select TODAY=getdate()", "Select datetime('now','localtime') AS TODAY", "Select LOCALTIMESTAMP AS TODAY"},
      {"SELECT ISNULL(BREAKOFF, '') AS BREAKOFF", "SELECT COALESCE(BREAKOFF, '') AS BREAKOFF",
       "SELECT COALESCE(BREAKOFF, '') AS BREAKOFF"},
      {"Convert(varchar(8000),MDC01) MDC01", "CAST(MDC01 AS varchar(8000)) MDC01", "CAST(MDC01 AS varchar(8000)) MDC01"},
      {",(MC006+'-'+MC007+'-'+MC008) AS MC678,", ",(MC006||'-'||MC007||'-'||MC008) AS MC678,",
       ",(MC006||'-'||MC007||'-'||MC008) AS MC678,"},
      {"select (A+'x')+B, MD006+1, MD006*MB005 + 2 from t", "select (A||'x')||B, MD006+1, MD006*MB005 + 2 from t",
       "select (A||'x')||B, MD006+1, MD006*MB005 + 2 from t"},
      {"substring(BOMMC.CREATE_DATE,1,8) AS D", "substr(BOMMC.CREATE_DATE,1,8) AS D",
       "substring(BOMMC.CREATE_DATE,1,8) AS D"},
      // Literals, comments and quoted names are never touched.
      {"select 'a+b', 'x.dbo.y', 'abc..t', 'TOP 1', ':NAME', 'getdate()' -- TOP 2 ISNULL(\n",
       "select 'a+b', 'x.dbo.y', 'abc..t', 'TOP 1', ':NAME', 'getdate()' -- TOP 2 ISNULL(\n",
       "select 'a+b', 'x.dbo.y', 'abc..t', 'TOP 1', ':NAME', 'getdate()' -- TOP 2 ISNULL(\n"},
      // A literal left open at the end stays as it is: nothing is written into it.
      {"select top 3 a from t where b='x", "select  a from t where b= LIMIT 3'x", "select  a from t where b= LIMIT 3'x"},
      {"Select K=f(x) from0 wh y='a'::' and z", "Select f(x) from0 wh y='a':: AS K' and z",
       "Select f(x) from0 wh y='a':: AS K' and z"},
      {"select \"A+B\" from \"x\".\"dbo\".\"t\"", "select \"A+B\" from \"x\".\"dbo\".\"t\"",
       "select \"A+B\" from \"x\".\"dbo\".\"t\""},
      // Parameters: each occurrence its own placeholder.
      {"WHERE A=:A AND B=:B AND C=:a", "WHERE A=? AND B=? AND C=?", "WHERE A=$1 AND B=$2 AND C=$3"},
      {" UPDATE J.dbo.JOBCACHE SET PROGRESS=:PROGRESS WHERE JOBID=:JOBID ",
       " UPDATE j.JOBCACHE SET PROGRESS=? WHERE JOBID=? ", " UPDATE j.JOBCACHE SET PROGRESS=$1 WHERE JOBID=$2 "},
  };
  for (const AdaptCase& c : cases) {
    // The second option names the main database and is matched without case: MAINDB.dbo.MSGCHT
    // becomes main.MSGCHT here, since SQLite calls its first database main, but maindb.MSGCHT on
    // PostgreSQL, where the name serves as a schema. Other database names are lowered and the
    // table name keeps its case.
    EXPECT_EQ(AdaptStatement(c.in, {Dialect::Sqlite, "maindb"}).text, c.sqlite) << c.in;
    EXPECT_EQ(AdaptStatement(c.in, {Dialect::Postgres, "maindb"}).text, c.pg) << c.in;
  }
}

// A Convert whose type is no plain type name stays as written: its literals, quoted names and
// comments are never joined into the type or left without their expression.
TEST(SqlAdapter, ConvertKeepsEveryLiteralWhereItIs) {
  // A type may be several words, as in double precision, or carry a size. Two literals, two quoted
  // names or a comment in its place, or an empty expression, leave the whole call alone. When the
  // call is rewritten, its expression is still adapted, so 'a' + 'b' becomes 'a' || 'b'.
  // PostgreSQL has no nvarchar, hence varchar there, while SQLite accepts the name.
  const AdaptCase cases[] = {
      {"Convert('' '',)", "Convert('' '',)", "Convert('' '',)"},
      {"select Convert('a' 'b', x)", "select Convert('a' 'b', x)", "select Convert('a' 'b', x)"},
      {"select Convert(\"t\" \"u\", x)", "select Convert(\"t\" \"u\", x)", "select Convert(\"t\" \"u\", x)"},
      {"select Convert(int /*'*/, x)", "select Convert(int /*'*/, x)", "select Convert(int /*'*/, x)"},
      {"select Convert(int, )", "select Convert(int, )", "select Convert(int, )"},
      {"select Convert(double precision, 'a' + 'b')", "select CAST( 'a' || 'b' AS double precision)",
       "select CAST( 'a' || 'b' AS double precision)"},
      {"select Convert(nvarchar(10), 'x')", "select CAST( 'x' AS nvarchar(10))", "select CAST( 'x' AS varchar(10))"},
  };
  for (const AdaptCase& c : cases) {
    EXPECT_EQ(AdaptStatement(c.in, {Dialect::Sqlite, ""}).text, c.sqlite) << c.in;
    EXPECT_EQ(AdaptStatement(c.in, {Dialect::Postgres, ""}).text, c.pg) << c.in;
  }
}

// On PostgreSQL a table reference pg_tables lists the tables of the connection's own schema:
// its catalog, else the first schema of the search path. Literals, quoted names, comments and
// and pg_catalog's own view stay as written.
TEST(SqlAdapter, PgTablesListsTheTablesOfTheConnectionsOwnSchema) {
  // The filtered subquery that takes the place of the bare name. An alias in the statement is
  // kept; without one, pg_tables is added as the alias, so that a column written
  // pg_tables.tablename still resolves.
  const std::string own = "(SELECT * FROM pg_catalog.pg_tables WHERE schemaname='reportdb')";
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT tablename FROM pg_tables WHERE tablename=:TableName",
       "SELECT tablename FROM " + own + " pg_tables WHERE tablename=$1"},
      {"select t.tablename from PG_TABLES t, pg_tables AS u join pg_tables on pg_tables.tablename=t.tablename",
       "select t.tablename from " + own + " t, " + own + " AS u join " + own + " pg_tables on pg_tables.tablename=t.tablename"},
      {"select 'pg_tables', \"pg_tables\" from pg_catalog.pg_tables -- from pg_tables",
       "select 'pg_tables', \"pg_tables\" from pg_catalog.pg_tables -- from pg_tables"},
  };
  for (const auto& [in, pg] : cases) EXPECT_EQ(AdaptStatement(in, {Dialect::Postgres, "reportdb"}).text, pg) << in;
  EXPECT_EQ(AdaptStatement("select * from pg_tables", {Dialect::Postgres, ""}).text,
            "select * from (SELECT * FROM pg_catalog.pg_tables WHERE schemaname=current_schema()) pg_tables");
}

TEST(SqlAdapter, ReportsParametersAndDatabases) {
  AdaptedSql a = AdaptStatement("select * from X.dbo.T, Y..U, MAINDB.dbo.V, x..W where a=:K or b=:k", {Dialect::Sqlite, "maindb"});
  // Unlike ParamNames, the adapted statement lists one name per placeholder, in order and as
  // spelled, so :K and :k are two entries and each ? has its own value to bind.
  EXPECT_EQ(a.paramNames, (std::vector<std::string>{"K", "k"}));
  // The databases used besides the main one, lowered and without repeats: X and x count once, and
  // MAINDB is left out.
  EXPECT_EQ(a.databases, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(a.firstWord, "SELECT");
  // SQL Server receives the statement unchanged but for the placeholders.
  EXPECT_EQ(AdaptStatement("SELECT TOP 1 a+'x' FROM X..T WHERE k=:K", {Dialect::SqlServer, ""}).text,
            "SELECT TOP 1 a+'x' FROM X..T WHERE k=?");
}

// The table name comes back with its qualifier as written. A join, an aggregate, a union or a
// statement other than SELECT gives an empty string, because its rows do not stand for rows of one
// table.
TEST(SqlAdapter, SingleTableOfSelect) {
  const std::pair<const char*, const char*> cases[] = {
      {"select * from t1\n", "t1"},
      {"select * from x.t where a=1 order by a", "x.t"},
      {"select a, b from t", "t"},
      {"select * from t1 a join t2 b on a.x=b.x", ""},
      {"select count(*) from t", ""},
      {"select * from t union select * from u", ""},
      {"update t set a=1", ""},
  };
  for (auto& c : cases) EXPECT_EQ(SingleTableOf(c.first), c.second) << c.first;
}

TEST(DbErrors, ScrubsSecretsAndPasswordItems) {
  Scrubber s;
  s.AddSecret("Provider=SQLOLEDB.1;Password=Pa55word;Data Source=srv");
  s.AddSecret("Pa55word");
  s.AddSecret("ab");  // too short to search for
  // The long secret contains the short one and must be replaced first. Otherwise its password part
  // would turn into *** and the rest of the connection string would no longer match, leaving
  // provider and server in the message.
  EXPECT_EQ(s.Scrub("failed: Provider=SQLOLEDB.1;Password=Pa55word;Data Source=srv"), "failed: ***");
  EXPECT_EQ(s.Scrub("wrong Pa55word for ab"), "wrong *** for ab");
}

// The prefix of Data Source picks the driver, whatever Provider says: both templates name a
// Windows provider and still open SQLite. The prefix is cut off before the rest is stored as the
// location.
TEST(ConnectionString, TemplatesSelectTheDriver) {
  ConnectionSettings m = ParseConnectionString(
      "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=QZN;Data "
      "Source=sqlite:/srv/data;Auto Translate=False;Connect Timeout=300;Extended Properties=\"Command Timeout=3000\"");
  EXPECT_EQ(m.kind, ConnectionSettings::Kind::SqliteFolder);
  EXPECT_EQ(m.location, "/srv/data");
  EXPECT_EQ(m.catalog, "QZN");
  EXPECT_EQ(m.password, "pw");
  EXPECT_EQ(m.user, "sa");
  EXPECT_EQ(m.connectTimeout, 300);
  // This value sits inside the quoted Extended Properties item, so the quoted text has to be
  // parsed for items as well; 300 comes from the outer Connect Timeout.
  EXPECT_EQ(m.commandTimeout, 3000);
  ConnectionSettings t = ParseConnectionString(
      "Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=;Data Source=sqlite:/tmp/t.db;Connect "
      "TimeOut=300;Extended Properties=\"Command Timeout=3000\"");
  EXPECT_EQ(t.kind, ConnectionSettings::Kind::SqliteFile);
  EXPECT_EQ(t.location, "/tmp/t.db");
  // The colon decides: postgresql: selects the native driver in both the keyword and the URL form,
  // while a plain PostgreSQL is a data source name for ODBC. An empty source selects no driver.
  const std::pair<const char*, ConnectionSettings::Kind> sources[] = {
      {"Data Source=postgresql:host=/tmp dbname=x", ConnectionSettings::Kind::Postgres},
      {"Data Source=postgresql://u@h/db", ConnectionSettings::Kind::Postgres},
      {"Provider=MSDASQL.1;Data Source=PostgreSQL", ConnectionSettings::Kind::Odbc},
      {"Provider=SQLOLEDB.1;Data Source=SRV01\\SQL", ConnectionSettings::Kind::Odbc},
      {"Provider=SQLOLEDB.1;Data Source=", ConnectionSettings::Kind::None},
  };
  for (auto& s : sources) EXPECT_EQ(ParseConnectionString(s.first).kind, s.second) << s.first;
  // The value holds equals signs and a space of its own, so an item is split at its first equals
  // sign and the remainder is kept whole.
  EXPECT_EQ(ParseConnectionString("Data Source=postgresql:host=/tmp dbname=x").location, "host=/tmp dbname=x");
}

}  // namespace
}  // namespace qbrl::db
