// Forward-only queries on both engines: the rows are read a window at a time as the walk
// asks for them, and every answer of the walk is the one the whole result gives.
#include "db/db_fixture.h"

#include <sys/resource.h>

#include <memory>

#include "db/fault.h"
#include "db/pg/pg_stream.h"

namespace qbrl::db::test {
namespace {

constexpr int kRows = 1300;  // more than two windows

class StreamTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    Exec("CREATE TABLE LINES (K varchar(10) PRIMARY KEY, G integer, T varchar(20), Q float8)");
    Exec("CREATE TABLE NOTES (K varchar(10), V varchar(20))");
    conn_.BeginTrans();
    for (int start = 0; start < kRows; start += 100) {
      std::string insert = "INSERT INTO LINES VALUES ";
      for (int i = start; i < start + 100 && i < kRows; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%05d", i);
        insert += std::string(i > start ? "," : "") + "('" + key + "', " + std::to_string(i / 7) + ", " +
                  (i % 5 == 0 ? "NULL" : "'t" + std::to_string(i % 13) + "'") + ", " + std::to_string(i) + ".25)";
      }
      Exec(insert);
    }
    conn_.CommitTrans();
  }

  // Every row as text, walked front to back, with RecNo and whether another follows.
  static std::vector<std::string> Walk(Query& q) {
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row = std::to_string(q.RecNo());
      for (int f = 0; f < q.FieldCount(); ++f) row += "|" + q.Fields(f).AsString() + (q.Fields(f).IsNull() ? "~" : "");
      rows.push_back(row);
    }
    return rows;
  }

  static constexpr const char* kSelect =
      "SELECT K, G, T, Q, (K+'-'+T) AS KT, G*2 AS G2 FROM LINES WHERE Q>=:LOW ORDER BY K";
};

TEST_P(StreamTest, WalkGivesTheRowsFieldsAndCountsOfTheWholeResult) {
  Query whole(&conn_), stream(&conn_);
  for (Query* q : {&whole, &stream}) {
    q->SQL().SetText(kSelect);
    q->ParamByName("LOW").SetValue(Variant(3.0));
  }
  stream.SetForwardOnly(true);
  whole.Open();
  stream.Open();
  ASSERT_EQ(stream.FieldCount(), whole.FieldCount());
  for (int f = 0; f < whole.FieldCount(); ++f) {
    EXPECT_EQ(stream.Fields(f).Name(), whole.Fields(f).Name());
    EXPECT_EQ(stream.Fields(f).DataType(), whole.Fields(f).DataType()) << whole.Fields(f).Name();
  }
  EXPECT_EQ(stream.RecordCount(), kRows - 3);
  const std::vector<std::string> want = Walk(whole);
  EXPECT_EQ(Walk(stream), want);
  // Next at the end stays on the last row; the count is the whole result's all along.
  EXPECT_EQ(stream.FieldByName("K").AsString(), whole.FieldByName("K").AsString());
  EXPECT_EQ(stream.RecordCount(), kRows - 3);
  stream.Next();
  EXPECT_TRUE(stream.Eof());

  // Last from the middle reads on to the end and stands on the last row, as the walk's
  // early stop expects.
  stream.Close();
  stream.Open();
  for (int i = 0; i < 600; ++i) stream.Next();
  EXPECT_EQ(stream.RecNo(), 601);
  EXPECT_EQ(stream.RecordCount(), kRows - 3);
  EXPECT_EQ(stream.FieldByName("K").AsString(), "k00603");  // the count leaves the walk where it is
  stream.Next();
  EXPECT_EQ(stream.FieldByName("K").AsString(), "k00604");
  stream.Last();
  EXPECT_TRUE(stream.Eof());
  EXPECT_EQ(stream.FieldByName("K").AsString(), "k01299");
  EXPECT_FALSE(stream.IsEmpty());
  // The rows before the window are gone: going back to them fails rather than misleads.
  EXPECT_THROW(stream.First(), DbEngineError);

  // The "Exec (:SQL)" form and an empty result.
  stream.Close();
  stream.SQL().SetText("Exec (:SQL)");
  stream.ParamByName("SQL").SetText("SELECT K, T FROM LINES ORDER BY K");
  stream.Open();
  EXPECT_EQ(Walk(stream).size(), static_cast<std::size_t>(kRows));
  stream.Close();
  stream.ParamByName("SQL").SetText("SELECT K, T FROM LINES WHERE K='none'");
  stream.Open();
  EXPECT_TRUE(stream.Eof() && stream.Bof());
  EXPECT_TRUE(stream.IsEmpty());
  EXPECT_EQ(stream.RecordCount(), 0);
  EXPECT_EQ(stream.FieldCount(), 2);
}

TEST_P(StreamTest, OtherStatementsOfTheConnectionRunBetweenRows) {
  Query stream(&conn_), other(&conn_), failing(&conn_);
  stream.SetForwardOnly(true);
  stream.SQL().SetText("SELECT K, T FROM LINES ORDER BY K");
  stream.Open();
  other.SQL().SetText("SELECT COUNT(*) AS N FROM LINES WHERE K<=:K");
  failing.SQL().SetText("SELECT X FROM NO_SUCH_TABLE");
  Query write(&conn_);
  write.SQL().SetText("INSERT INTO NOTES (K, V) VALUES (:K, :V)");
  int walked = 0;
  for (; !stream.Eof(); stream.Next(), ++walked) {
    const std::string key = stream.FieldByName("K").AsString();
    other.Close();
    other.ParamByName("K").SetText(key);
    other.Open();
    ASSERT_EQ(other.FieldByName("N").AsInteger(), walked + 1) << key;
    if (walked % 400 == 0) {
      EXPECT_THROW(failing.Open(), DbEngineError);  // a failed statement leaves the walk going
      write.ParamByName("K").SetText(key);
      write.ParamByName("V").SetText(stream.FieldByName("T").AsString());
      write.ExecSQL();
    }
  }
  EXPECT_EQ(walked, kRows);
  EXPECT_EQ(Count("SELECT K FROM NOTES"), 4);
}

// Fails the k-th row read, as a link to the engine that breaks in the middle of the walk.
class FailingFetch : public FaultInjector {
 public:
  explicit FailingFetch(int k) : k_(k) {}
  void Before(FaultPoint point, const std::string&) override {
    if (point == FaultPoint::Fetch && ++seen_ == k_) throw DbEngineError("the row could not be read", {});
  }

 private:
  int k_, seen_ = 0;
};

TEST_P(StreamTest, ReadFailureInTheWalkIsNotedAndRowsCannotBeChanged) {
  Query stream(&conn_);
  stream.SetForwardOnly(true);
  stream.SQL().SetText("SELECT K, T FROM LINES ORDER BY K");
  FailingFetch fault(700);
  InstallFaultInjector(&fault);
  try {
    stream.Open();
    int walked = 0;
    EXPECT_THROW(
        for (; !stream.Eof(); stream.Next())++ walked;
        , DbEngineError);
    EXPECT_EQ(walked, 512);  // the rows of the first window
  } catch (...) {
    InstallFaultInjector(nullptr);
    throw;
  }
  InstallFaultInjector(nullptr);
  EXPECT_EQ(conn_.Failures(), 1);
  EXPECT_NE(conn_.FirstFailure().find("the row could not be read"), std::string::npos);
  stream.Close();
  stream.Open();
  EXPECT_THROW(stream.Edit(), DbEngineError);
  EXPECT_THROW(stream.Delete(), DbEngineError);
  EXPECT_EQ(Walk(stream).size(), static_cast<std::size_t>(kRows));
}

// The next window is read while the caller works on the current one: an engine failure in it
// comes when the walk reaches it, after every row before it, and a walk closed while a window
// is under way leaves the connection as it was.
TEST_P(StreamTest, AWindowReadAheadFailsWhereTheWalkReachesIt) {
  Query stream(&conn_), other(&conn_);
  stream.SetForwardOnly(true);
  // Rows 1099 to 1105 (the third window) overflow on the engine as they are read.
  stream.SQL().SetText("SELECT K, CASE WHEN G = 157 THEN abs(G - G - 9223372036854775807 - 1) ELSE G END AS X FROM LINES");
  int walked = 0;
  try {
    stream.Open();
    for (; !stream.Eof(); stream.Next()) ++walked;
    ADD_FAILURE() << "the walk ended without the engine's failure";
  } catch (const DbEngineError&) {
  }
  EXPECT_EQ(walked, 1024);
  EXPECT_EQ(conn_.Failures(), 1);
  stream.Close();
  other.SQL().SetText("SELECT COUNT(*) AS N FROM LINES");
  other.Open();
  EXPECT_EQ(other.FieldByName("N").AsInteger(), kRows);
  other.Close();

  stream.SQL().SetText("SELECT K, T FROM LINES ORDER BY K");
  for (int stop : {0, 600, 1100}) {
    stream.Open();
    for (int i = 0; i < stop; ++i) stream.Next();
    stream.Close();  // a window may be under way
    other.Open();
    EXPECT_EQ(other.FieldByName("N").AsInteger(), kRows) << stop;
    other.Close();
  }
  stream.Open();
  EXPECT_EQ(Walk(stream).size(), static_cast<std::size_t>(kRows));
}

// Walks open side by side each give their own rows and count, also past the number of walks
// that stream on sessions of their own.
TEST_P(StreamTest, ManyWalksOpenAtOnceGiveTheirRowsAndCounts) {
  std::vector<std::unique_ptr<Query>> walks;
  for (int w = 0; w < 6; ++w) {
    walks.push_back(std::make_unique<Query>(&conn_));
    walks.back()->SetForwardOnly(true);
    walks.back()->SQL().SetText("SELECT K, G FROM LINES WHERE G>=:G ORDER BY K");
    walks.back()->ParamByName("G").SetValue(Variant(static_cast<long long>(w)));
    walks.back()->Open();
  }
  for (int w = 5; w >= 0; --w) EXPECT_EQ(walks[w]->RecordCount(), kRows - 7 * w) << w;
  std::vector<int> walked(walks.size(), 0);
  for (bool any = true; any;) {
    any = false;
    for (std::size_t w = 0; w < walks.size(); ++w)
      for (int step = 0; step < 97 && !walks[w]->Eof(); ++step, walks[w]->Next()) {
        ASSERT_EQ(walks[w]->FieldByName("G").AsInteger(), (walked[w] + 7 * static_cast<int>(w)) / 7);
        ++walked[w];
        any = true;
      }
  }
  for (std::size_t w = 0; w < walks.size(); ++w) EXPECT_EQ(walked[w], kRows - 7 * static_cast<int>(w)) << w;
}

// On PostgreSQL a walk reads through a session of its own, in one snapshot taken at the open;
// inside a transaction of the connection it reads on the connection's session, which sees the
// transaction's own changes.
TEST_P(StreamTest, AWalkReadsTheRowsAsTheyWereAtItsOpen) {
  if (!IsPg()) GTEST_SKIP() << "the embedded engine's walk reads the file as it is";
  Query stream(&conn_);
  stream.SetForwardOnly(true);
  stream.SQL().SetText("SELECT K FROM LINES ORDER BY K");
  stream.Open();
  Exec("INSERT INTO LINES (K, G) VALUES ('k99999', 1)");
  Exec("DELETE FROM LINES WHERE K='k01000'");
  EXPECT_EQ(stream.RecordCount(), kRows);
  std::vector<std::string> keys;
  for (; !stream.Eof(); stream.Next()) keys.push_back(stream.FieldByName("K").AsString());
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(keys[1000], "k01000");
  EXPECT_EQ(keys.back(), "k01299");
  stream.Close();

  conn_.BeginTrans();
  Exec("INSERT INTO LINES (K, G) VALUES ('k99998', 1)");
  stream.Open();
  EXPECT_EQ(stream.RecordCount(), kRows + 1);
  keys.clear();
  for (; !stream.Eof(); stream.Next()) keys.push_back(stream.FieldByName("K").AsString());
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kRows + 1));
  EXPECT_EQ(keys.back(), "k99999");
  EXPECT_EQ(keys[keys.size() - 2], "k99998");
  stream.Close();
  conn_.RollbackTrans();

  // A temporary table exists only on the connection's session: walks stay there.
  Exec("CREATE TEMP TABLE SCRATCH (K varchar(10))");
  Exec("INSERT INTO SCRATCH VALUES ('a'), ('b'), ('c')");
  stream.SQL().SetText("SELECT K FROM SCRATCH ORDER BY K");
  stream.Open();
  EXPECT_EQ(Walk(stream), (std::vector<std::string>{"1|a", "2|b", "3|c"}));
}

// A walk holds a share lock on its tables until its last row; a statement of this process
// that needs the table's exclusive lock must not wait for it (the walk would wait for that
// statement in turn): the walk reads its rest first and goes on from memory.
TEST_P(StreamTest, SchemaChangesOfAWalkedTableDoNotWaitForTheWalk) {
  if (!IsPg()) GTEST_SKIP() << "the embedded engine has no sessions to wait for";
  Exec("INSERT INTO NOTES VALUES ('n1', 'v1'), ('n2', 'v2')");
  Query lines(&conn_), notes(&conn_);
  for (Query* q : {&lines, &notes}) q->SetForwardOnly(true);
  lines.SQL().SetText("SELECT K, Q FROM LINES ORDER BY K");
  notes.SQL().SetText("SELECT K, V FROM NOTES ORDER BY K");
  lines.Open();
  notes.Open();
  for (int i = 0; i < 100; ++i) lines.Next();  // the walk has more than its next window to read
  Connection other("other");
  other.SetConnectionString(MainString(main_));
  Query change(&other);
  change.SQL().SetText("SET lock_timeout TO '5s'");  // a fault here fails instead of hanging
  change.ExecSQL();
  change.SQL().SetText("ALTER TABLE LINES ADD COLUMN Z integer");
  change.ExecSQL();
  Exec("DROP TABLE NOTES");
  int walked = 100;
  for (; !lines.Eof(); lines.Next(), ++walked)
    ASSERT_EQ(lines.FieldByName("Q").AsFloat(), walked + 0.25) << lines.FieldByName("K").AsString();
  EXPECT_EQ(walked, kRows);
  EXPECT_EQ(Walk(notes), (std::vector<std::string>{"1|n1|v1", "2|n2|v2"}));
  EXPECT_EQ(conn_.Failures(), 0);
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_P(StreamTest, MemoryOfALongWalkDoesNotGrowWithItsRows) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer holds freed memory back, so the peak tells nothing here";
#endif
  // 100,000 rows of 20 columns, most of them texts: held whole they take some 70 MB.
  Exec("CREATE TABLE DIGITS (D integer)");
  Exec("INSERT INTO DIGITS VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)");
  Exec("CREATE TABLE WIDE (N integer, T varchar(30))");
  Exec("INSERT INTO WIDE SELECT a.D+10*b.D+100*c.D+1000*d.D+10000*e.D, 'text of row number' FROM DIGITS a, DIGITS b,"
       " DIGITS c, DIGITS d, DIGITS e");
  std::string select = "SELECT N";
  for (int c = 0; c < 19; ++c) select += ", T+'" + std::to_string(c) + "' AS T" + std::to_string(c);
  Query stream(&conn_);
  stream.SetForwardOnly(true);
  stream.SQL().SetText(select + " FROM WIDE ORDER BY N");
  const long before = PeakKilobytes();
  stream.Open();
  long long sum = 0;
  int rows = 0;
  for (; !stream.Eof(); stream.Next(), ++rows) sum += stream.Fields(0).AsInteger() + static_cast<long long>(stream.Fields(19).AsString().size());
  EXPECT_EQ(rows, 100000);
  EXPECT_EQ(sum, 4999950000LL + 100000LL * 20);
  EXPECT_LT(PeakKilobytes() - before, 20 * 1024) << "the walk's peak memory grew with its rows";
}

INSTANTIATE_TEST_SUITE_P(Engines, StreamTest, ::testing::ValuesIn(::qbrl::test::kNativeEngines),
                         ::qbrl::test::EngineParamName);

}  // namespace
}  // namespace qbrl::db::test

namespace qbrl::db::test {
namespace {

// What the PostgreSQL driver reads from a statement: whether a walk could be in its way
// (exclusive table locks) and whether it leaves state that only its own session sees.
TEST(PgStatementWords, ExclusiveLocksAndSessionState) {
  struct Case {
    const char* sql;
    bool exclusive, bindsSession;
  } cases[] = {
      {"SELECT K FROM LINES", false, false},
      {"  /* note */ DROP table qbrl07b0001a", true, false},
      {"-- line\nALTER TABLE LINES ADD COLUMN Z integer", true, false},
      {"truncate LINES", true, false},
      {"LOCK TABLE LINES IN ACCESS EXCLUSIVE MODE", true, false},
      {"create table qbrl07b0001a (firstkey varchar(20))", false, false},
      {"CREATE OR REPLACE VIEW V AS SELECT 1", true, false},
      {"INSERT INTO NOTES VALUES ('drop', 'temp')", false, false},
      {"SELECT \"drop\" FROM T", false, false},
      {"CREATE TEMP TABLE SCRATCH (K varchar(10))", false, true},
      {"SELECT * INTO TEMPORARY SCRATCH FROM LINES", false, true},
      {"SET search_path TO comp01", false, true},
      {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", false, false},
      {"DO $$ BEGIN NULL; END $$", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PgTakesExclusiveLock(c.sql), c.exclusive) << c.sql;
    EXPECT_EQ(PgBindsSession(c.sql), c.bindsSession) << c.sql;
  }
}

}  // namespace
}  // namespace qbrl::db::test
