// Connections on both engines: other databases, pg_tables, disconnecting, failures.
#include "db/db_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/text.h"

namespace qbrl::db::test {
namespace {

class ConnectionTest : public DbTest {};

TEST_P(ConnectionTest, OtherDatabasesByThreeAndTwoPartNames) {
  // Db also records the name, so that TearDown can drop the schema on PostgreSQL.
  const std::string other = Db("COMP");
  Exec("CREATE TABLE " + other + ".dbo.INVMB (MB001 varchar(20), MB002 varchar(60))");
  Exec("INSERT INTO " + other + "..INVMB VALUES ('ITEM1', 'first')");
  Exec("CREATE TABLE CMSMA (MA001 varchar(4))");  // unqualified: the connection's own database
  Exec("INSERT INTO " + main_ + ".dbo.CMSMA VALUES ('x')");
  // The owner may be written, left out, or left out with a blank after the dots; all three must
  // reach the same table.
  for (const std::string& name : {other + ".dbo.INVMB", other + "..INVMB", other + ".. INVMB"}) {
    Query q(&conn_);
    q.SQL().Add("SELECT MB002 FROM " + name + " WHERE MB001=:MB001");
    q.ParamByName("MB001").SetText("ITEM1");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1) << name;
    EXPECT_EQ(q.Fields(0).AsString(), "first");
  }
  EXPECT_EQ(Count("SELECT * FROM CMSMA"), 1);
  EXPECT_EQ(Count("SELECT * FROM " + main_ + "..CMSMA"), 1);
  if (!IsPg()) {
    // Database names are written in upper case, but the SQLite file name is lower case.
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + base::LowerCase(other) + ".db"));
  }
  // A second connection to the same folder sees the same databases.
  Connection again;
  again.SetConnectionString(MainString(main_));
  Query q(&again);
  q.SQL().Add("select * from " + other + "..INVMB");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
}

TEST_P(ConnectionTest, PgTablesAnswersTheExistenceCheck) {
  // The report file lives in the temporary database (SQLite: one file; PostgreSQL: the
  // server's default schema).
  Connection report;
  report.SetConnectionString(TempString());
  // The table is created with an upper-case name but looked up in lower case, because pg_tables
  // compares text and PostgreSQL folds unquoted names to lower case.
  const std::string name = base::LowerCase(main_) + "rep";
  Query q(&report);
  q.SQL().Add("CREATE TABLE " + main_ + "REP (firstkey varchar(20))");
  q.ExecSQL();
  Query check(&report);
  check.SQL().Add("select tablename from pg_tables where tablename=:TableName");
  for (const std::string& probe : {name, std::string("no_such_report")}) {
    // The query is closed before its parameter changes, so that the next Open runs again with the
    // new value. On the first pass it closes a query that was never opened.
    check.Close();
    SetParamText(check, "TableName", probe);
    check.Open();
    ASSERT_EQ(check.RecordCount(), probe == name ? 1 : 0) << probe;
    if (probe == name) {
      EXPECT_EQ(check.FieldByName("TABLENAME").AsString(), name);
    }
  }
  // Dropped by hand: on PostgreSQL this table is outside the schemas that TearDown removes and
  // would stay on the server.
  q.SQL().SetText("DROP table " + name + " ");
  q.ExecSQL();
}

// The existence check sees the tables of the connection's own database only, as the
// unqualified DROP after it does: a table of that name in another database (PostgreSQL: another
// schema, the report database of the other kind of run among them) is neither seen nor dropped,
// also by a connection whose database has no schema yet.
TEST_P(ConnectionTest, TheExistenceCheckSeesTheConnectionsOwnDatabaseOnly) {
  const std::string name = "rf_" + suffix_, other = Db("OTHER");
  Connection report, fresh;
  report.SetConnectionString(TempString());
  fresh.SetConnectionString(MainString(Db("FRESH")));
  auto exists = [&](Connection& c) {
    Query q(&c);
    q.SQL().Add("SELECT tablename FROM pg_tables WHERE tablename=:TableName");
    SetParamText(q, "TableName", name);
    q.Open();
    return !q.Eof();
  };
  auto run = [](Connection& c, const std::string& sql) {
    Query q(&c);
    q.SQL().SetText(sql);
    q.ExecSQL();
  };
  Exec("CREATE TABLE " + other + ".dbo." + name + " (a integer)");
  run(report, "CREATE TABLE " + name + " (a integer)");
  EXPECT_FALSE(exists(conn_));
  EXPECT_FALSE(exists(fresh));
  Exec("CREATE TABLE " + name + " (b integer)");
  ASSERT_TRUE(exists(conn_));
  Exec("DROP table " + name + " ");
  EXPECT_FALSE(exists(conn_));
  EXPECT_TRUE(exists(report));
  EXPECT_EQ(Count("SELECT * FROM " + other + ".." + name), 0);  // still there
  run(report, "DROP table " + name + " ");
}

TEST_P(ConnectionTest, DisconnectClosesEveryOpenDataSet) {
  Exec("CREATE TABLE T1 (A integer); INSERT INTO T1 VALUES (1)");
  // The third query is never opened, so the connection must list two open data sets, not three.
  Query a(&conn_, "a"), b(&conn_, "b"), idle(&conn_, "idle");
  a.SQL().Add("select * from T1");
  b.SQL().Add("select A from T1");
  a.Open();
  b.Open();
  EXPECT_TRUE(conn_.Connected());
  EXPECT_EQ(conn_.OpenDataSets().size(), 2u);
  conn_.Disconnect();
  EXPECT_FALSE(conn_.Connected());
  EXPECT_FALSE(a.Active());
  EXPECT_FALSE(b.Active());
  EXPECT_TRUE(conn_.OpenDataSets().empty());
  a.Open();  // connects again on the first open
  EXPECT_TRUE(conn_.Connected());
  EXPECT_EQ(a.Fields(0).AsInteger(), 1);
  // A query that outlives its connection is left without one.
  auto c = std::make_unique<Connection>();
  c->SetConnectionString(MainString(main_));
  Query orphan(c.get());
  orphan.SQL().Add("select * from T1");
  orphan.Open();
  // Destroys the connection while the query still exists. The query must be closed and lose its
  // pointer, so that a later Open throws instead of using a destroyed object.
  c.reset();
  EXPECT_FALSE(orphan.Active());
  EXPECT_EQ(orphan.GetConnection(), nullptr);
  EXPECT_THROW(orphan.Open(), DbEngineError);
}

TEST_P(ConnectionTest, FailuresNeverShowPasswordOrConnectionString) {
  const std::string password = "Xy9SecretPw";
  // Neither source can be opened: the socket folder and the data folder do not exist. On
  // PostgreSQL the password is also inside the source itself, a second place it could leak from.
  std::string bad = IsPg() ? "postgresql:host=/nonexistent/sock port=1 password=" + password : "sqlite:/nonexistent/dir/x";
  Connection c;
  c.SetConnectionString("Provider=SQLOLEDB.1;Password=" + password + ";User ID=sa;Initial Catalog=QZN;Data Source=" + bad);
  Query q(&c);
  q.SQL().Add("select 1");
  try {
    q.Open();
    // FAIL returns from the test function, so the checks after the handler do not run if Open
    // unexpectedly succeeds.
    FAIL();
  } catch (const DbEngineError& e) {
    // The main message and every sub-error are joined, so a leak in any of them is found.
    std::string all = e.what();
    for (const DbSubError& s : e.Errors()) all += "|" + s.message;
    EXPECT_EQ(all.find(password), std::string::npos) << all;
    EXPECT_EQ(all.find(bad), std::string::npos) << all;  // the engine's connection text
    EXPECT_EQ(all.find("Provider="), std::string::npos) << all;
    EXPECT_FALSE(all.empty());
  }
  EXPECT_FALSE(c.Connected());
  // A statement failure on a good connection whose string carries a password.
  Connection good;
  good.SetConnectionString(MainString(main_, password));
  Query s(&good);
  // The table name contains the password, so an engine message quoting the missing table would
  // reveal it. Masking must therefore cover statement errors as well as connection errors.
  s.SQL().Add("select * from missing_" + password);
  try {
    s.Open();
    FAIL();
  } catch (const DbEngineError& e) {
    EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
  }
}

TEST_P(ConnectionTest, SqlServerAndOdbcSourcesFailClearly) {
  // A SQL Server where nothing listens and an ODBC data source that is not registered.
  const std::string strings[] = {
      "Provider=SQLOLEDB.1;Password=pw1234;User ID=sa;Initial Catalog=QZN;Data Source=127.0.0.1,1;Connect Timeout=3",
      "Provider=MSDASQL.1;Password=pw1234;User ID=;Data Source=QbrlNoSuchSource;Connect TimeOut=3",
  };
  for (const std::string& text : strings) {
    Connection c;
    c.SetConnectionString(text);
    try {
      // Connects directly, without a query, so the error has to come from the connection itself.
      c.Connect();
      FAIL() << text;
    } catch (const DbEngineError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find("ODBC"), std::string::npos) << msg;
      EXPECT_EQ(msg.find("pw1234"), std::string::npos) << msg;
    }
    EXPECT_FALSE(c.Connected());
  }
}

TEST_P(ConnectionTest, SeveralStatementsInOneText) {
  Query q(&conn_);
  q.SQL().Add("CREATE TABLE M1 (A varchar(5), B integer);");
  // The semicolons inside the literal and the comment must not split the text. The comment ends at
  // the line break that Add puts after each line, so the next INSERT still runs.
  q.SQL().Add("INSERT INTO M1 VALUES ('x;y', 1);  -- a ; in a comment");
  q.SQL().Add("INSERT INTO M1 VALUES ('z', 2);");
  q.ExecSQL();
  EXPECT_EQ(Count("SELECT * FROM M1 WHERE A='x;y'"), 1);
  EXPECT_EQ(Count("SELECT * FROM M1"), 2);
}

TEST_P(ConnectionTest, TransactionsRollBack) {
  Exec("CREATE TABLE TX (A integer)");
  // Exec runs on conn_, so its insert belongs to this transaction. The table was created before it
  // and survives the rollback.
  conn_.BeginTrans();
  EXPECT_TRUE(conn_.InTransaction());
  Exec("INSERT INTO TX VALUES (1)");
  conn_.RollbackTrans();
  EXPECT_EQ(Count("SELECT * FROM TX"), 0);
  conn_.BeginTrans();
  Exec("INSERT INTO TX VALUES (2)");
  conn_.CommitTrans();
  // One row, because only the second insert was committed.
  EXPECT_EQ(Count("SELECT * FROM TX"), 1);
}

TEST_P(ConnectionTest, MissingDatabaseIsNamedAndNeverCreated) {
  const std::string missing = Db("NONE");
  for (const std::string& text : {"SELECT * FROM " + missing + ".dbo.CMSMA", "SELECT * FROM " + missing + "..CMSMA",
                                  "UPDATE " + missing + "..CMSMA SET MA001='x'"}) {
    Query q(&conn_);
    q.SQL().Add(text);
    try {
      // The first letter decides the call: SELECT texts are opened, the UPDATE is executed.
      if (text[0] == 'S') q.Open();
      else q.ExecSQL();
      // ADD_FAILURE lets the loop go on to the remaining texts, where FAIL would leave the test.
      ADD_FAILURE() << text << " ran";
    } catch (const DbEngineError& e) {
      EXPECT_NE(std::string(e.what()).find(base::LowerCase(missing)), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(conn_.Failures(), 3) << "failures are noted by the queries of a connection";
  if (!IsPg()) {
    // SQLite normally creates a file when it opens a missing database, so a mere SELECT could
    // leave an empty one behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + base::LowerCase(missing) + ".db"));
  }
  // A statement that creates something may still bring a database into being.
  Exec("CREATE TABLE " + missing + ".dbo.CMSMA (MA001 varchar(4))");
  // Zero rows now means that the table exists; the same SELECT threw before the CREATE.
  EXPECT_EQ(Count("SELECT * FROM " + missing + "..CMSMA"), 0);
}

// The report file's transaction: its lock on a name keeps a second connection waiting (or,
// past the embedded engine's busy timeout, failing), and rolling back restores the old table.
TEST_P(ConnectionTest, LockedTransactionsOfOneName) {
  Connection first, second;
  const std::string temp = TempString();
  // For SQLite the string is cut before its timeout of 300 and given 1 instead, so the expected
  // lock failure comes quickly. The cut also removes the extended properties behind it.
  const std::string quick = IsPg() ? temp : temp.substr(0, temp.find(";Connect TimeOut")) + ";Connect Timeout=1";
  first.SetConnectionString(quick);
  second.SetConnectionString(quick);
  Query make(&first);
  make.SQL().SetText("CREATE TABLE rf_" + suffix_ + " (a integer)");
  make.ExecSQL();
  // The table was created before this transaction, so rolling back undoes only the DROP that
  // follows.
  ASSERT_TRUE(first.BeginLockedTrans("rf_" + suffix_));
  make.SQL().SetText("DROP TABLE rf_" + suffix_);
  make.ExecSQL();
  if (IsPg()) {
    // A waiting second run: its lock comes once the first transaction ends.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
      second.BeginLockedTrans("rf_" + suffix_);
      got = true;
      second.RollbackTrans();
    });
    // Gives the waiter time to reach the lock; got must still be false while the first transaction
    // is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(got);
    // Must come before join, because the waiter is blocked until this transaction ends and join
    // would never return.
    first.RollbackTrans();
    waiter.join();
    EXPECT_TRUE(got);
  } else {
    EXPECT_THROW(second.BeginLockedTrans("rf_" + suffix_), DbEngineError);
    first.RollbackTrans();
  }
  Query q(&first);
  q.SQL().SetText("SELECT * FROM rf_" + suffix_);
  q.Open();
  // If the DROP had survived the rollback, Open would have thrown; an empty result shows that the
  // table is back.
  EXPECT_EQ(q.RecordCount(), 0);
  q.Close();
  // The table lives in the temporary database, which on PostgreSQL TearDown does not clear, so it
  // is dropped here.
  make.SQL().SetText("DROP TABLE rf_" + suffix_);
  make.ExecSQL();
}

// Runs each ConnectionTest case once for every engine in kNativeEngines.
INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest, ::testing::ValuesIn(::qbrl::test::kNativeEngines),
                         ::qbrl::test::EngineParamName);

}  // namespace
}  // namespace qbrl::db::test
