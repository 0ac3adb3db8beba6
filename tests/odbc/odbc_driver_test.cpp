// The ODBC driver against the test server's data source (psqlODBC), compared with the
// native PostgreSQL driver on the same tables.
#include <gtest/gtest.h>

#include <chrono>

#include "odbc/odbc_fixture.h"

namespace qbrl::test::odbc {
namespace {

class OdbcDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QBRL07_NEED_DSN();
    schema_ = Unique("todbc");
    AdminExec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    odbc_.SetConnectionString(OverDsn(schema_));
    native_.SetConnectionString(Native(schema_));
  }
  void TearDown() override {
    odbc_.Disconnect();
    native_.Disconnect();
    if (!schema_.empty()) AdminExec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  void Exec(db::Connection& c, const std::string& sql) {
    db::Query q(&c);
    q.SQL().SetText(sql);
    q.ExecSQL();
  }
  std::vector<std::string> Column(db::Connection& c, const std::string& sql) {
    db::Query q(&c);
    q.SQL().SetText(sql);
    q.Open();
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsString());
    return out;
  }
  std::string schema_;
  db::Connection odbc_{"odbc"}, native_{"native"};
};

TEST_F(OdbcDriverTest, ParametersTypesAndSizesAsOnTheNativeDriver) {
  Exec(odbc_,
       "CREATE TABLE T1 (K varchar(10) PRIMARY KEY, N integer, S decimal(2), F float8, B boolean, D decimal(4), M text,"
       " V varchar(500), TS timestamp)");
  {
    // A name used twice is bound twice; "+" beside a text becomes "||"; literals stay as written.
    db::Query q(&odbc_);
    q.SQL().Add("INSERT INTO T1 (K, N, S, F, B, M, V, TS) VALUES (:K, :N, 3, :F, :B, :K + '|?|$1|:X|' + :V, :V, getdate())");
    db::SetParamText(q, "K", "甲1");
    q.ParamByName("N").SetInteger(7);
    q.ParamByName("F").SetValue(Variant(1.25));
    q.ParamByName("B").SetValue(Variant(true));
    db::SetParamText(q, "V", "中文 'quoted'");
    EXPECT_EQ(q.ExecSQL(), 1);
  }
  const std::string select =
      "SELECT K, N, S, F, B, D, M, V, TS, K + '!' AS COMPUTED FROM T1 WHERE K=:K AND V=:V AND N=:N";
  db::Query viaOdbc(&odbc_), viaNative(&native_);
  for (db::Query* q : {&viaOdbc, &viaNative}) {
    q->SQL().Add(select);
    db::SetParamText(*q, "K", "甲1");
    db::SetParamText(*q, "V", "中文 'quoted'");
    db::SetParamText(*q, "N", "7");  // a text compared with an integer column, as the module binds it
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);
  }
  ASSERT_EQ(viaOdbc.FieldCount(), viaNative.FieldCount());
  for (int i = 0; i < viaOdbc.FieldCount(); ++i) {
    db::Field& o = viaOdbc.Fields(i);
    db::Field& n = viaNative.Fields(i);
    SCOPED_TRACE(n.Name());
    EXPECT_EQ(o.Name(), n.Name());
    EXPECT_EQ(o.DataType(), n.DataType());
    EXPECT_EQ(o.Size(), n.Size());
    EXPECT_EQ(o.IsNull(), n.IsNull());
    if (n.Name() != "ts") {
      EXPECT_EQ(o.AsString(), n.AsString());
    }
  }
  // Names match without regard to case.
  EXPECT_EQ(viaOdbc.FieldByName("m").AsString(), "甲1|?|$1|:X|中文 'quoted'");
  EXPECT_EQ(viaOdbc.FieldByName("v").Size(), 500);
  EXPECT_EQ(viaOdbc.FieldByName("Computed").Size(), static_cast<int>(std::string("甲1!").size()));
  EXPECT_EQ(viaOdbc.FieldByName("m").DataType(), db::FieldType::Memo);
  EXPECT_TRUE(viaOdbc.FieldByName("D").IsNull());
  EXPECT_NEAR(viaOdbc.FieldByName("TS").AsDateTime().serial, viaNative.FieldByName("TS").AsDateTime().serial, 1e-9);
}

TEST_F(OdbcDriverTest, CachedUpdatesApplyInOneTransactionWithParameterArrays) {
  Exec(odbc_, "CREATE TABLE R (FIRSTKEY varchar(20) PRIMARY KEY, TXT varchar(40), NUM float8, FLAG boolean, SMALL decimal(2))");
  Exec(odbc_, "INSERT INTO R VALUES ('00000000OLD1', 'old', 1, false, 1); INSERT INTO R VALUES ('00000000OLD2', 'old', 2, true, 2)");
  db::Query q(&odbc_, "qryReport");
  q.SetCachedUpdates(true);
  q.SQL().Add("select * from r");
  q.Open();
  ASSERT_TRUE(q.Locate("FirstKey", Variant("00000000OLD1")));
  q.Edit();
  q.Fields(1).SetAsString("changed 改");
  q.Post();
  ASSERT_TRUE(q.Locate("FirstKey", Variant("00000000OLD2")));
  q.Delete();
  // Rows go 100 to an INSERT and 50 INSERTs to a parameter array: two arrays and a rest.
  const int appended = 5321;
  for (int i = 1; i <= appended; ++i) {
    q.Append();
    char key[21];
    std::snprintf(key, sizeof key, "%08dDT", i);
    q.Fields(0).SetAsString(key);
    if (i % 5) q.Fields(1).SetAsString("行 " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 30), 'x'));
    if (i % 3) q.Fields(2).SetAsFloat(i / 8.0);
    q.Fields(3).SetAsBoolean(i % 2 == 0);
    q.Fields(4).SetAsInteger(i % 100);
    q.Post();
  }
  q.ApplyUpdates();
  EXPECT_FALSE(q.UpdatesPending());
  // What the native driver reads back equals what was written.
  EXPECT_EQ(Column(native_, "SELECT COUNT(*) FROM r"), std::vector<std::string>{std::to_string(appended + 1)});
  EXPECT_EQ(Column(native_, "SELECT txt FROM r WHERE firstkey='00000000OLD1'"), std::vector<std::string>{"changed 改"});
  EXPECT_EQ(Column(native_, "SELECT COUNT(*) FROM r WHERE txt IS NULL"), std::vector<std::string>{std::to_string(appended / 5)});
  EXPECT_EQ(Column(native_, "SELECT COUNT(*) FROM r WHERE num IS NULL"), std::vector<std::string>{std::to_string(appended / 3)});
  EXPECT_EQ(Column(native_, "SELECT txt + '/' + CAST(num AS varchar(20)) + '/' + CAST(flag AS varchar(5)) + '/' + "
                            "CAST(small AS varchar(5)) FROM r WHERE firstkey='00001234DT'"),
            std::vector<std::string>{"行 1234" + std::string(4, 'x') + "/154.25/true/34"});

  // A failing row anywhere rolls the whole batch back and leaves the changes pending.
  for (int i = 1; i <= 1500; ++i) {
    q.Append();
    char key[21];
    std::snprintf(key, sizeof key, i == 1200 ? "%08dDT" : "%08dNW", i == 1200 ? 7 : i);
    q.Fields(0).SetAsString(key);
    q.Post();
  }
  try {
    q.ApplyUpdates();
    FAIL() << "a duplicate key was written";
  } catch (const DbEngineError& e) {
    EXPECT_NE(AllText(e).find("SQLSTATE 23505"), std::string::npos) << AllText(e);
  }
  EXPECT_TRUE(q.UpdatesPending());
  EXPECT_FALSE(odbc_.InTransaction());
  EXPECT_EQ(Column(native_, "SELECT COUNT(*) FROM r"), std::vector<std::string>{std::to_string(appended + 1)});
}

TEST_F(OdbcDriverTest, FailuresCarryTheDriversStateWithoutSecrets) {
  const std::string password = "Pw-Secret-9x";
  struct Case {
    std::string connectionString;
    const char* message;  // part of the message
    const char* state;    // a sub-error's state
  } cases[] = {
      {"Provider=MSDASQL.1;Password=" + password + ";User ID=rpt;Data Source=QbrlNoSuchSource;Connect TimeOut=3",
       "the ODBC data source QbrlNoSuchSource", "SQLSTATE IM002"},
      {"Provider=MSDASQL.1;Password=" + password + ";User ID=qbrl_no_such_role;Data Source=" + Dsn() + ";Connect TimeOut=3",
       "Cannot connect to the ODBC data source", "SQLSTATE 08001"},
      // SQL Server through FreeTDS where nothing listens: a quick, clear failure.
      {"Provider=SQLOLEDB.1;Password=" + password + ";User ID=sa;Initial Catalog=QZNSYS;Data Source=127.0.0.1,1;"
       "Connect Timeout=3;Extended Properties=\"Command Timeout=5\"",
       "SQL Server 127.0.0.1,1 (ODBC driver FreeTDS)", "SQLSTATE 08001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    db::Connection conn;
    conn.SetConnectionString(c.connectionString);
    const auto start = std::chrono::steady_clock::now();
    try {
      conn.Connect();
      FAIL() << "connected";
    } catch (const DbEngineError& e) {
      const std::string all = AllText(e);
      EXPECT_NE(all.find(c.message), std::string::npos) << all;
      EXPECT_NE(all.find(c.state), std::string::npos) << all;
      EXPECT_EQ(all.find(password), std::string::npos) << all;
      EXPECT_EQ(all.find("PWD="), std::string::npos) << all;
      EXPECT_EQ(all.find("Provider="), std::string::npos) << all;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(conn.Connected());
  }
  // A statement failure on a connection whose string carries a password.
  db::Connection good;
  good.SetConnectionString(OverDsn(schema_, password));
  db::Query q(&good);
  q.SQL().Add("SELECT * FROM qbrl_missing_table WHERE A=:A");
  db::SetParamText(q, "A", password);
  try {
    q.Open();
    FAIL();
  } catch (const DbEngineError& e) {
    EXPECT_NE(AllText(e).find("SQLSTATE 42P01"), std::string::npos) << AllText(e);
    EXPECT_EQ(AllText(e).find(password), std::string::npos) << AllText(e);
  }
}

// Over the data source the existence check sees the schema of the connection's catalog alone,
// as the unqualified DROP after it does: a table of that name in another schema or in public
// is neither seen nor dropped, before the catalog's schema exists and after.
TEST_F(OdbcDriverTest, TheExistenceCheckSeesTheCatalogsOwnSchemaOnly) {
  const std::string other = Unique("todbco"), name = Unique("rf");
  AdminExec("DROP SCHEMA IF EXISTS " + other + " CASCADE; CREATE SCHEMA " + other + "; CREATE TABLE " + other + "." +
            name + " (a integer); CREATE TABLE public." + name + " (a integer)");
  auto exists = [&] {
    db::Query q(&odbc_);
    q.SQL().Add("SELECT tablename FROM pg_tables WHERE tablename=:TableName");
    db::SetParamText(q, "TableName", name);
    q.Open();
    return !q.Eof();
  };
  EXPECT_FALSE(exists());
  Exec(odbc_, "CREATE TABLE " + name + " (b integer)");
  EXPECT_TRUE(exists());
  Exec(odbc_, "DROP table " + name + " ");
  EXPECT_FALSE(exists());
  EXPECT_EQ(Column(native_, "SELECT COUNT(*) FROM " + other + "." + name + ", public." + name),
            std::vector<std::string>{"0"});
  AdminExec("DROP SCHEMA " + other + " CASCADE; DROP TABLE public." + name);
}

TEST_F(OdbcDriverTest, TransactionsAndSchemasOfOtherDatabases) {
  // Three-part names reach other databases (schemas), created with the first CREATE.
  const std::string other = Unique("todbcx");
  Exec(odbc_, "CREATE TABLE " + other + ".dbo.X (A integer)");
  odbc_.BeginTrans();
  Exec(odbc_, "INSERT INTO " + other + "..X VALUES (1)");
  EXPECT_TRUE(odbc_.InTransaction());
  EXPECT_EQ(Column(native_, "SELECT COUNT(*) FROM " + other + ".x"), std::vector<std::string>{"0"});
  odbc_.RollbackTrans();
  Exec(odbc_, "INSERT INTO " + other + ".dbo.X VALUES (2)");  // autocommit again: seen at once
  EXPECT_EQ(Column(native_, "SELECT SUM(a) FROM " + other + ".x"), std::vector<std::string>{"2"});
  AdminExec("DROP SCHEMA " + other + " CASCADE");
}

// A locked transaction over the data source holds the lock the native driver takes on the same
// name: each route waits for the other (here past a one-second command time-out), another name
// does not wait, and a table dropped and created again inside it is back as it was after a
// rollback.
TEST_F(OdbcDriverTest, LockedTransactionsShareTheNativeLockAndUndoSchemaChanges) {
  const std::string name = Unique("qbrl07lock"), other = Unique("qbrl07other");
  std::string quickOdbc = OverDsn(schema_);
  quickOdbc.replace(quickOdbc.find("Command Timeout=300"), 19, "Command Timeout=1");
  db::Connection odbcWaiting("odbc waiting"), nativeWaiting("native waiting");
  odbcWaiting.SetConnectionString(quickOdbc);
  nativeWaiting.SetConnectionString(Native(schema_) + ";Extended Properties=\"Command Timeout=1\"");
  Exec(odbc_, "CREATE TABLE T (A integer)");
  Exec(odbc_, "INSERT INTO T VALUES (1)");

  ASSERT_TRUE(native_.BeginLockedTrans(name));
  EXPECT_THROW(odbcWaiting.BeginLockedTrans(name), DbEngineError);
  EXPECT_FALSE(odbcWaiting.InTransaction());
  ASSERT_TRUE(odbcWaiting.BeginLockedTrans(other));
  odbcWaiting.CommitTrans();
  native_.CommitTrans();

  ASSERT_TRUE(odbc_.BeginLockedTrans(name));
  EXPECT_TRUE(odbc_.InTransaction());
  EXPECT_THROW(nativeWaiting.BeginLockedTrans(name), DbEngineError);
  EXPECT_FALSE(nativeWaiting.InTransaction());
  Exec(odbc_, "DROP TABLE T");
  Exec(odbc_, "CREATE TABLE T (B integer)");
  Exec(odbc_, "INSERT INTO T VALUES (2)");
  odbc_.RollbackTrans();
  EXPECT_EQ(Column(native_, "SELECT a FROM t"), std::vector<std::string>{"1"});

  ASSERT_TRUE(odbc_.BeginLockedTrans(name));
  Exec(odbc_, "DROP TABLE T");
  Exec(odbc_, "CREATE TABLE T (B integer)");
  Exec(odbc_, "INSERT INTO T VALUES (3)");
  odbc_.CommitTrans();
  EXPECT_EQ(Column(native_, "SELECT b FROM t"), std::vector<std::string>{"3"});
  ASSERT_TRUE(nativeWaiting.BeginLockedTrans(name));  // the lock ended with the commit
  nativeWaiting.CommitTrans();
}

// Two names whose 32-bit text hashes are equal (a pair the server finds among generated
// report file names) lock apart: neither waits for the other, over either route.
TEST_F(OdbcDriverTest, NamesOfOneShortHashDoNotWaitForEachOther) {
  const std::vector<std::string> pair =
      Column(native_, "SELECT min(n) || ' ' || max(n) FROM (SELECT 'qbrl07c' || i AS n FROM generate_series(1, 300000) i) x"
                      " GROUP BY hashtext(n) HAVING count(*) > 1 LIMIT 1");
  ASSERT_EQ(pair.size(), 1u);
  const std::string first = pair[0].substr(0, pair[0].find(' ')), second = pair[0].substr(pair[0].find(' ') + 1);
  std::string quickOdbc = OverDsn(schema_);
  quickOdbc.replace(quickOdbc.find("Command Timeout=300"), 19, "Command Timeout=1");
  db::Connection odbcSecond("odbc second"), nativeSecond("native second");
  odbcSecond.SetConnectionString(quickOdbc);
  nativeSecond.SetConnectionString(Native(schema_) + ";Extended Properties=\"Command Timeout=1\"");
  ASSERT_TRUE(native_.BeginLockedTrans(first));
  for (db::Connection* c : {&nativeSecond, &odbcSecond}) {
    SCOPED_TRACE(c->Name());
    EXPECT_NO_THROW(c->BeginLockedTrans(second));
    c->RollbackTrans();
  }
  native_.RollbackTrans();
}

}  // namespace
}  // namespace qbrl::test::odbc
