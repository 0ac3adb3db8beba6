// Row changes on both engines: written at once, cached and applied in one batch.
#include "db/db_fixture.h"

namespace qbrl::db::test {
namespace {

class UpdateTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    // The report file's shape (primary key), and a table without a key.
    Exec("create table rep1 (firstkey varchar(20), mc002 varchar(40), md006 float8, drillnum decimal(4), "
         "qzremark varchar(500), constraint rep1_pkey primary key (firstkey)) ");
    Exec("CREATE TABLE NOKEY (A varchar(10), B float8)");
  }

  void AppendLine(Query& q, const std::string& key, const Variant& text, const Variant& num) {
    q.Append();
    q.Fields(0).SetValue(Variant(key));
    q.FieldByName("mc002").SetValue(text);
    q.FieldByName("md006").SetValue(num);
    q.FieldByName("drillnum").SetValue(Variant(-1));
    q.FieldByName("qzremark").SetValue(Variant(" ;3,4"));
    q.Post();
  }

  // All lines of rep1 as "key=mc002/md006" in key order, read through a fresh query.
  std::string Lines() {
    Query q(&conn_);
    q.SQL().Add("select * from rep1 order by firstkey");
    q.Open();
    std::string out;
    for (; !q.Eof(); q.Next())
      out += q.Fields(0).AsString() + "=" + q.Fields(1).AsString() + "/" + q.Fields(2).AsString() + " ";
    return out;
  }
};

TEST_P(UpdateTest, ChangesWithoutCachedUpdatesAreWrittenAtOnce) {
  Query q(&conn_, "qryReport");
  q.SQL().Add("select * from rep1");
  q.Open();
  AppendLine(q, "00000001DT", Variant("ab"), Variant(1.5));
  AppendLine(q, "00000002LN", Variant(""), Variant(0));
  EXPECT_EQ(Lines(), "00000001DT=ab/1.5 00000002LN=/0 ");
  ASSERT_TRUE(q.Locate("FirstKey", Variant("00000001DT")));
  q.Edit();
  q.FieldByName("MC002").SetAsString("cd");
  q.Post();
  EXPECT_EQ(Lines(), "00000001DT=cd/1.5 00000002LN=/0 ");
  ASSERT_TRUE(q.Locate("firstkey", Variant("00000002LN")));
  q.Delete();
  EXPECT_EQ(Lines(), "00000001DT=cd/1.5 ");
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_FALSE(q.Locate("FirstKey", Variant("00000002LN")));
  // Writing a field outside appending or editing is refused.
  EXPECT_THROW(q.Fields(1).SetAsString("x"), DbEngineError);
}

TEST_P(UpdateTest, CachedChangesWaitForApplyUpdates) {
  Exec("insert into rep1 (firstkey, mc002, md006) values ('00000001DT', 'old', 1)");
  Exec("insert into rep1 (firstkey, mc002, md006) values ('00000002DT', 'gone', 2)");
  Query q(&conn_, "qryReport");
  q.SetCachedUpdates(true);
  q.SQL().Add("select * from rep1");
  q.Open();
  ASSERT_TRUE(q.Locate("FirstKey", Variant("00000001DT")));
  q.Edit();
  q.FieldByName("mc002").SetValue(Variant("new"));
  q.Post();
  ASSERT_TRUE(q.Locate("FirstKey", Variant("00000002DT")));
  q.Delete();
  AppendLine(q, "00000003DT", Variant("tab\tnl\nbs\\"), Variant(0.1));
  AppendLine(q, "00000004LN", Variant::Null(), Variant::Null());
  // A cached append that is edited and one that is deleted again never reach the table.
  AppendLine(q, "00000005XX", Variant("tmp"), Variant(5));
  q.Edit();
  q.FieldByName("mc002").SetAsString("tmp2");
  q.Post();
  q.Delete();
  EXPECT_TRUE(q.UpdatesPending());
  EXPECT_EQ(Lines(), "00000001DT=old/1 00000002DT=gone/2 ");
  q.ApplyUpdates();
  EXPECT_FALSE(q.UpdatesPending());
  EXPECT_EQ(Lines(), "00000001DT=new/1 00000003DT=tab\tnl\nbs\\/0.1 00000004LN=/ ");
  q.ApplyUpdates();  // nothing pending: nothing written twice
  EXPECT_EQ(Count("select * from rep1"), 3);
}

TEST_P(UpdateTest, ApplyUpdatesWritesABatch) {
  Query q(&conn_, "qryReport");
  q.SetCachedUpdates(true);
  q.SQL().Add("select * from rep1");
  q.Open();
  q.DisableControls();
  for (int i = 1; i <= 2000; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%08dDT", i);
    AppendLine(q, key, i % 7 ? Variant("t" + std::to_string(i % 100)) : Variant::Null(), Variant(i / 3.0));
  }
  q.EnableControls();
  EXPECT_EQ(q.RecordCount(), 2000);
  q.ApplyUpdates();
  EXPECT_EQ(Count("select * from rep1"), 2000);
  Query check(&conn_);
  check.SQL().Add("select md006, mc002 from rep1 where firstkey=:K");
  check.ParamByName("K").SetText("00001000DT");
  check.Open();
  EXPECT_EQ(check.Fields(0).AsFloat(), 1000 / 3.0);  // floating point kept exactly
  EXPECT_EQ(check.Fields(1).AsString(), "t0");
  check.Close();
  check.ParamByName("K").SetText("00000007DT");
  check.Open();
  EXPECT_TRUE(check.Fields(1).IsNull());
}

TEST_P(UpdateTest, FailedApplyLeavesTheChangesPending) {
  Exec("insert into rep1 (firstkey) values ('00000001DT')");
  Query q(&conn_);
  q.SetCachedUpdates(true);
  q.SQL().Add("select * from rep1 where firstkey='none'");
  q.Open();
  for (int i = 0; i < 6; ++i) AppendLine(q, i == 5 ? "00000001DT" : "0000000" + std::to_string(i + 2) + "DT", Variant("x"), Variant(i));
  EXPECT_THROW(q.ApplyUpdates(), DbEngineError);  // duplicate key: the whole batch fails
  EXPECT_TRUE(q.UpdatesPending());
  EXPECT_EQ(Count("select * from rep1"), 1);
}

// Appends released in a transaction are written by the engine while the caller goes on: the
// lines of every batch arrive in order, a batch the engine refuses fails the next call on the
// connection (once, counted as the query's failure) and the rollback leaves nothing. The rows
// of a written batch come back for later lines: a line fills them from empty.
TEST_P(UpdateTest, AppendsReleasedInATransactionAreWrittenWhileTheCallerGoesOn) {
  auto appendBatch = [&](Query& q, int first, int last) {
    for (int i = first; i <= last; ++i)
      AppendLine(q, "0000000" + std::to_string(i) + "DT", Variant("t" + std::to_string(i)), Variant(i));
  };
  auto appendKeyOnly = [&](Query& q, int i) {
    q.Append();
    q.Fields(0).SetValue(Variant("0000000" + std::to_string(i) + "DT"));
    q.FieldByName("md006").SetValue(Variant(i));
    q.Post();
  };
  {
    Query q(&conn_, "qryReport");
    q.SetCachedUpdates(true);
    q.SQL().Add("select * from rep1");
    q.Open();
    conn_.BeginTrans();
    appendBatch(q, 1, 3);
    ASSERT_TRUE(q.ApplyAppendsAndRelease());
    EXPECT_EQ(q.RecordCount(), 0);
    appendBatch(q, 4, 5);
    ASSERT_TRUE(q.ApplyAppendsAndRelease());
    appendKeyOnly(q, 6);  // in a row of the first batch
    ASSERT_TRUE(q.ApplyAppendsAndRelease());
    appendKeyOnly(q, 7);
    q.ApplyUpdates();
    conn_.CommitTrans();
    EXPECT_EQ(Lines(),
              "00000001DT=t1/1 00000002DT=t2/2 00000003DT=t3/3 00000004DT=t4/4 00000005DT=t5/5 00000006DT=/6 "
              "00000007DT=/7 ");
  }
  Exec("delete from rep1");
  struct Case {
    const char* next;  // the call after the refused batch
  };
  for (const Case& c : {Case{"apply"}, Case{"commit"}, Case{"append"}}) {
    SCOPED_TRACE(c.next);
    Query q(&conn_, "qryReport");
    q.SetCachedUpdates(true);
    q.SQL().Add("select * from rep1");
    q.Open();
    conn_.ResetFailures();
    conn_.BeginTrans();
    appendBatch(q, 1, 3);
    ASSERT_TRUE(q.ApplyAppendsAndRelease());
    appendBatch(q, 3, 4);  // a key of the first batch again: the engine refuses the batch
    ASSERT_TRUE(q.ApplyAppendsAndRelease());
    const std::string next = c.next;
    if (next == "apply") {
      appendBatch(q, 5, 5);
      EXPECT_THROW(q.ApplyUpdates(), DbEngineError);
      EXPECT_EQ(conn_.Failures(), 1);
      EXPECT_TRUE(q.UpdatesPending());  // the last lines stay pending, as after a failed apply
    } else if (next == "commit") {
      EXPECT_THROW(conn_.CommitTrans(), DbEngineError);
    } else {
      appendBatch(q, 5, 5);
      EXPECT_THROW(q.ApplyAppendsAndRelease(), DbEngineError);
      EXPECT_EQ(conn_.Failures(), 1);
    }
    q.Close();
    conn_.RollbackTrans();
    EXPECT_EQ(Lines(), "");
  }
}

TEST_P(UpdateTest, RowsWithoutAKeyAreFoundByTheirValues) {
  Exec("INSERT INTO NOKEY VALUES ('a', 1.25); INSERT INTO NOKEY VALUES ('b', NULL)");
  for (bool cached : {false, true}) {
    Query q(&conn_);
    q.SetCachedUpdates(cached);
    q.SQL().Add("SELECT * FROM NOKEY ORDER BY A");
    q.Open();
    q.Edit();
    q.Fields(1).SetAsFloat(cached ? 3.5 : 2.5);
    q.Post();
    q.Next();
    q.Delete();
    q.ApplyUpdates();
    EXPECT_EQ(Count("SELECT * FROM NOKEY"), 1);
    EXPECT_EQ(Count(cached ? "SELECT * FROM NOKEY WHERE B=3.5" : "SELECT * FROM NOKEY WHERE B=2.5"), 1);
    Exec("INSERT INTO NOKEY VALUES ('b', NULL)");
  }
}

TEST_P(UpdateTest, ResultsOfJoinsCannotBeChanged) {
  Query q(&conn_);
  q.SQL().Add("select r.firstkey, n.A from rep1 r, NOKEY n");
  q.Open();
  try {
    q.Append();
    FAIL();
  } catch (const DbEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("single-table"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, UpdateTest, ::testing::ValuesIn(::qbrl::test::kNativeEngines),
                         ::qbrl::test::EngineParamName);

}  // namespace
}  // namespace qbrl::db::test
