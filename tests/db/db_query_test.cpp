// Queries on both engines: parameters, walking, fields, the adapted constructs.
#include "db/db_fixture.h"

#include "base/text.h"

namespace qbrl::db::test {
namespace {

class QueryTest : public DbTest {
 protected:
  // The base SetUp comes first because it gives conn_ its connection string. A skip there only
  // returns from that function, so it is checked again before any statement runs.
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    // The NULLs are deliberate fixtures: B of k2 for concatenation and ISNULL, N of k3 for
    // comparisons and the UPDATE.
    Exec("CREATE TABLE ITEMS (K varchar(20) PRIMARY KEY, A varchar(8), B varchar(8), C varchar(8), Q float8, N integer);"
         "INSERT INTO ITEMS VALUES ('k1', 'a1', 'b1', 'c1', 1.5, 1);"
         "INSERT INTO ITEMS VALUES ('k2', 'a2', NULL, 'c2', 2.25, 2);"
         "INSERT INTO ITEMS VALUES ('k3', 'a3', 'b3', 'c3', NULL, NULL)");
  }
  // Declared in the derived class, so it is destroyed before conn_, which belongs to the base.
  Query q_{&conn_, "qryTest"};
};

TEST_P(QueryTest, ConcatenationIsNullWhenAPartIsNull) {
  q_.SQL().Add("SELECT K,(A+'-'+B+'-'+C) AS ABC FROM ITEMS ORDER BY K");
  q_.Open();
  EXPECT_EQ(q_.FieldByName("abc").AsString(), "a1-b1-c1");
  q_.Next();
  // B is NULL in k2, so the whole sum is NULL and not "a2--c2". AsString gives "" for NULL, which
  // is why IsNull is checked separately.
  EXPECT_TRUE(q_.FieldByName("ABC").IsNull());
  EXPECT_EQ(q_.FieldByName("ABC").AsString(), "");
}

TEST_P(QueryTest, LiteralsReachTheEngineUnchanged) {
  // Each literal holds something that has a meaning outside quotes: a plus, double dots, TOP, a
  // parameter, a three-part name. None may be rewritten, and :NAME must not count as a parameter.
  q_.SQL().Add("select 'a+b' AS P, 'x..y' AS D, 'TOP 1' AS T, ':NAME' AS N, 'X.dbo.Y' AS Q from ITEMS where K='k1'");
  EXPECT_EQ(q_.ParamCount(), 0);
  q_.Open();
  const std::pair<const char*, const char*> want[] = {{"P", "a+b"}, {"D", "x..y"}, {"T", "TOP 1"}, {"N", ":NAME"}, {"Q", "X.dbo.Y"}};
  for (auto& w : want) EXPECT_EQ(q_.FieldByName(w.first).AsString(), w.second) << w.first;
}

TEST_P(QueryTest, LineCommentWithCarriageReturnEndsAtTheLineFeed) {
  // Comment lines that name a user, as the 7.0 table-prefix step writes them.
  for (const char* comment : {"--VELK_QBRL07_ADMIN\rX", "--VELK_QBRL07_O'NEIL\r", "--VELK_QBRL07_A\r'--\r"}) {
    Query q(&conn_);
    q.SQL().Add(comment);
    q.SQL().Add("SELECT K FROM ITEMS WHERE K=:KEY");
    // Neither the carriage return nor the quote may end the comment or open a literal. If the
    // quote in O'NEIL did, :KEY would be swallowed and the count would be 0.
    ASSERT_EQ(q.ParamCount(), 1) << comment;
    q.ParamByName("KEY").SetText("k2");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1) << comment;
    EXPECT_EQ(q.Fields(0).AsString(), "k2");
  }
}

TEST_P(QueryTest, ParametersByNameAlsoUsedTwice) {
  q_.SQL().Add("SELECT K FROM ITEMS WHERE K=:KEY OR A=:key ");
  q_.SQL().Add(" OR N=:N ORDER BY K");
  // KEY and key are one parameter, so one value fills both places; N is the second.
  EXPECT_EQ(q_.ParamCount(), 2);
  q_.ParamByName("KEY").SetText("a2");
  q_.ParamByName("n").SetInteger(1);
  q_.Open();
  // "a2" finds k2 through column A and N=1 finds k1, so one value is proven to reach both uses of
  // KEY.
  ASSERT_EQ(q_.RecordCount(), 2);
  EXPECT_EQ(q_.Fields(0).AsString(), "k1");
  EXPECT_THROW(q_.ParamByName("NOPE"), DbEngineError);
  // Re-executing the same text with new values.
  q_.Close();
  q_.ParamByName("KEY").SetText("k3");
  // Comparing with NULL matches no row, so only K=:KEY can select k3, although its N is NULL as
  // well.
  q_.ParamByName("N").SetValue(Variant::Null());
  q_.Open();
  ASSERT_EQ(q_.RecordCount(), 1);
  EXPECT_EQ(q_.Fields(0).AsString(), "k3");
  SetParamText(q_, "KEY", "");
  // An empty text still gets size 1; otherwise the size is the length of the text.
  EXPECT_EQ(q_.ParamByName("KEY").Size(), 1);
  SetParamText(q_, "KEY", "abc");
  EXPECT_EQ(q_.ParamByName("KEY").Size(), 3);
}

TEST_P(QueryTest, PreparedStatementIsKeptWhileTheTextStaysTheSame) {
  // Ends with a line break because SqlText puts one after every line; without it this text would
  // differ from the query's and Compile would not find the same statement.
  const std::string text = "SELECT A FROM ITEMS WHERE K=:K\n";
  q_.SQL().Add("SELECT A FROM ITEMS WHERE K=:K");
  q_.Prepare();
  EXPECT_TRUE(q_.Prepared());
  // Holding the result keeps the statement alive, so the pointer comparisons below are meaningful.
  auto kept = conn_.Compile(text, true);
  for (const char* k : {"k1", "k2", "k3"}) {
    q_.Close();
    q_.ParamByName("K").SetText(k);
    q_.Open();
    // Takes the digit of the key: "k2" must give "a2".
    EXPECT_EQ(q_.Fields(0).AsString(), std::string("a") + k[1]);
  }
  EXPECT_TRUE(q_.Prepared());
  // Clearing and adding the same line again finds the same statement; another text does not.
  q_.SQL().Clear();
  q_.SQL().Add("SELECT A FROM ITEMS WHERE K=:K");
  // Changing the text unprepares the query even if the same line returns; the compiled statement
  // itself is found again through the connection.
  EXPECT_FALSE(q_.Prepared());
  EXPECT_EQ(conn_.Compile(q_.SQL().Text(), true).get(), kept.get());
  q_.SQL().Add("AND N=:N");
  EXPECT_NE(conn_.Compile(q_.SQL().Text(), true).get(), kept.get());
  q_.ParamByName("K").SetText("k1");
  q_.ParamByName("N").SetInteger(2);
  q_.Open();
  // K is k1 but N is 2, and k1 has N=1, so no row matches both conditions.
  EXPECT_EQ(q_.RecordCount(), 0);
}

TEST_P(QueryTest, TextsRebuiltForEveryRowRunWithEachRowsValues) {
  // A report rebuilds its statement for every row: a draft text, a value set on it, the
  // final text; now and then another text or the bound-text form on the same query.
  for (int round = 0; round < 3; ++round) {
    // Further rounds return to texts that have already run, so reused statements are tested with
    // new values as well.
    for (const char* k : {"k1", "k2", "k3"}) {
      q_.Close();
      q_.SQL().Clear();
      // The draft names no real table and is never run; it only has to offer the parameter K.
      q_.SQL().Add("SELECT A FROM @ITEMS");
      q_.SQL().Add(" WHERE K=:K");
      q_.ParamByName("K").SetText(k);
      // Replacing the text must keep the value of K set on the draft, since it is not set again
      // before Open.
      q_.SQL().SetText("SELECT A FROM ITEMS\n WHERE K=:K");
      q_.Open();
      ASSERT_EQ(q_.RecordCount(), 1) << k;
      EXPECT_EQ(q_.FieldByName("a").AsString(), std::string("a") + k[1]);
    }
    q_.SQL().SetText("SELECT K FROM ITEMS WHERE N=:N OR K=:K ORDER BY K");
    q_.ParamByName("N").SetInteger(2);
    q_.Open();
    ASSERT_EQ(q_.RecordCount(), 2);  // k2 by N, k3 by the value K kept from the last text
    EXPECT_EQ(q_.Fields(0).AsString(), "k2");
    q_.SQL().SetText("Exec (:SQL)");
    q_.ParamByName("SQL").SetText("SELECT K FROM ITEMS WHERE N=1");
    q_.Open();
    ASSERT_EQ(q_.RecordCount(), 1);
    EXPECT_EQ(q_.Fields(0).AsString(), "k1");
  }
}

TEST_P(QueryTest, FieldsByNameWithoutRegardToCaseTheFirstOfANameWins) {
  q_.SQL().Add("SELECT A, B AS a, K AS Key_Name FROM ITEMS WHERE K='k1'");
  q_.Open();
  EXPECT_EQ(q_.FieldByName("A").AsString(), "a1");
  // A and "B AS a" differ only in case, so both spellings find column 0.
  EXPECT_EQ(q_.FieldByName("a").Index(), 0);
  EXPECT_EQ(q_.FieldByName("KEY_NAME").AsString(), "k1");
  EXPECT_EQ(q_.FindField("key_name"), &q_.Fields(2));
  // A renamed column is found only by its alias. FindField answers nullptr for an unknown name,
  // while FieldByName throws.
  EXPECT_EQ(q_.FindField("B"), nullptr);
  EXPECT_THROW(q_.FieldByName("K"), DbEngineError);
  q_.Close();
  EXPECT_EQ(q_.FindField("A"), nullptr);
  q_.SQL().SetText("SELECT N, K FROM ITEMS WHERE K='k2'");
  q_.Open();
  // The lookup must follow the new result: k is now the second column and the old A is gone.
  EXPECT_EQ(q_.FieldByName("k").AsString(), "k2");
  EXPECT_EQ(q_.FindField("A"), nullptr);
}

TEST_P(QueryTest, WalkRecordCountAndLastEndsTheWalk) {
  q_.SQL().Add("SELECT K FROM ITEMS ORDER BY K");
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 3);
  EXPECT_TRUE(q_.Bof());
  std::string seen;
  // Eof turns true only when Next is called on the last row, so k3 is still handled. RecNo counts
  // from 1.
  for (q_.First(); !q_.Eof(); q_.Next()) seen += q_.Fields(0).AsString() + ":" + std::to_string(q_.RecNo()) + " ";
  EXPECT_EQ(seen, "k1:1 k2:2 k3:3 ");
  EXPECT_EQ(q_.Fields(0).AsString(), "k3");  // Next on the last row stays there
  int handled = 0;
  // First also clears the Eof left by the previous walk.
  for (q_.First(); !q_.Eof(); q_.Next()) {
    ++handled;
    q_.Last();  // as the cancellation does: the current row is the last one handled
    EXPECT_EQ(q_.Fields(0).AsString(), "k3");
  }
  // Last moves to k3 without setting Eof; the loop's Next then sets it, so the body runs once.
  EXPECT_EQ(handled, 1);
  q_.Prior();
  EXPECT_EQ(q_.Fields(0).AsString(), "k2");
  q_.Close();
  q_.SQL().SetText("SELECT K FROM ITEMS WHERE K='none'");
  q_.Open();
  EXPECT_TRUE(q_.Eof() && q_.Bof());
  EXPECT_EQ(q_.RecordCount(), 0);
  // With no current row a field can still be read and is NULL.
  EXPECT_TRUE(q_.Fields(0).IsNull());
}

TEST_P(QueryTest, FieldTypesSizesAndNulls) {
  Exec("CREATE TABLE TYPES (S varchar(20), F float8, D decimal(4), I integer, SI smallint, L Boolean, M text, C char(3))");
  Exec("INSERT INTO TYPES VALUES ('abc', 2.5, -1, 7, 3, true, 'memo', 'xy ')");
  Exec("INSERT INTO TYPES VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  q_.SQL().Add("select * from TYPES");
  q_.Open();
  ASSERT_EQ(q_.FieldCount(), 8);
  struct Want {
    const char* name;
    // Only the string types carry a size; the expected size of every other type is 0.
    FieldType type;
    int size;
    const char* text;
  } want[] = {{"S", FieldType::String, 20, "abc"},   {"F", FieldType::Float, 0, "2.5"},
              {"D", FieldType::Float, 0, "-1"},      {"I", FieldType::Integer, 0, "7"},
              {"SI", FieldType::SmallInt, 0, "3"},   {"L", FieldType::Boolean, 0, "True"},
              {"M", FieldType::Memo, 0, "memo"},     {"C", FieldType::String, 3, nullptr}};
  for (int i = 0; i < 8; ++i) {
    Field& f = q_.Fields(i);
    // Compared without regard to case because PostgreSQL reports unquoted names in lower case.
    EXPECT_TRUE(base::SameText(f.Name(), want[i].name)) << f.Name();
    // FieldNo counts from 1, while Fields takes an index from 0.
    EXPECT_EQ(f.FieldNo(), i + 1);
    EXPECT_EQ(f.DataType(), want[i].type) << want[i].name;
    EXPECT_EQ(f.Size(), want[i].size) << want[i].name;
    // A null text skips the value check, as for the char(3) column.
    if (want[i].text) {
      EXPECT_EQ(f.AsString(), want[i].text) << want[i].name;
    }
  }
  EXPECT_EQ(q_.FieldByName("f").AsFloat(), 2.5);
  EXPECT_EQ(q_.FieldByName("i").AsInteger(), 7);
  EXPECT_TRUE(q_.FieldByName("l").AsBoolean());
  q_.Next();
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(q_.Fields(i).IsNull());
    EXPECT_EQ(q_.Fields(i).AsString(), "");
    EXPECT_TRUE(q_.Fields(i).Value().IsNull());
  }
  // A NULL number reads as 0, so only IsNull tells it from a stored zero.
  EXPECT_EQ(q_.FieldByName("F").AsFloat(), 0);
  try {
    q_.FieldByName("NOPE");
    FAIL();
  } catch (const DbEngineError& e) {
    EXPECT_STREQ(e.what(), "Field 'NOPE' not found");
  }
  EXPECT_EQ(q_.FindField("nope"), nullptr);
  EXPECT_EQ(q_.FindField("m"), &q_.Fields(6));
}

TEST_P(QueryTest, AdaptedConstructsRun) {
  struct Case {
    const char* sql;
    const char* field;
    const char* text;  // nullptr: only not null
  } cases[] = {
      {"SELECT TOP 1 K FROM ITEMS ORDER BY K DESC", "K", "k3"},
      {"Select TODAY=getdate()", "today", nullptr},
      {"SELECT ISNULL(B, 'none') AS B FROM ITEMS WHERE K='k2'", "B", "none"},
      {"SELECT Convert(varchar(8000),A) AS A FROM ITEMS WHERE K='k1'", "A", "a1"},
      {"SELECT substring(K,2,1) AS S FROM ITEMS WHERE K='k2'", "S", "2"},
      {"SELECT X=A, Y = (A+'.'+C) FROM ITEMS WHERE K='k1'", "Y", "a1.c1"},
      {"SELECT COUNT(*) AS N FROM ITEMS WHERE A LIKE 'A%'", "N", "0"},  // LIKE is case-sensitive
      {"SELECT COUNT(*) AS N FROM ITEMS WHERE A = 'A1'", "N", "0"},
  };
  for (const Case& c : cases) {
    Query q(&conn_);
    q.SQL().Add(c.sql);
    q.Open();
    // COUNT(*) returns one row even when nothing matches, so those cases expect the text "0" and
    // not an empty result.
    ASSERT_EQ(q.RecordCount(), 1) << c.sql;
    EXPECT_FALSE(q.FieldByName(c.field).IsNull()) << c.sql;
    if (c.text) {
      EXPECT_EQ(q.FieldByName(c.field).AsString(), c.text) << c.sql;
    }
  }
  Query day(&conn_);
  day.SQL().Add("Select TODAY=getdate()");
  day.Open();
  EXPECT_EQ(day.Fields(0).DataType(), FieldType::DateTime);
  EXPECT_GT(day.Fields(0).AsDateTime().serial, 40000);
}

TEST_P(QueryTest, ExecFormRunsTheBoundText) {
  q_.SQL().Add("Exec (:SQL)");
  ASSERT_EQ(q_.ParamCount(), 1);
  q_.ParamByName("SQL").SetText("SELECT K FROM ITEMS WHERE N>1 ORDER BY K");
  q_.Open();
  // N>1 is true for k2 only: k1 has 1, and the NULL of k3 fails the comparison.
  ASSERT_EQ(q_.RecordCount(), 1);
  EXPECT_EQ(q_.Fields(0).AsString(), "k2");
  EXPECT_THROW(q_.Append(), DbEngineError);  // the bound text is read-only here
}

TEST_P(QueryTest, SqlTextLinesAndStatementFailures) {
  // A reference to the query's own text, so every edit through s changes what q_ runs.
  SqlText& s = q_.SQL();
  s.Add(" Select MD001 ");
  s.Add(" From ADMMD");
  EXPECT_EQ(s.Count(), 2);
  EXPECT_EQ(s.Text(), " Select MD001 \n From ADMMD\n");
  s.SetText("a\r\nb\n");
  // Both kinds of line end split the text, and the final one adds no empty third line.
  EXPECT_EQ(s.Count(), 2);
  EXPECT_EQ(s[1], "b");
  s.Insert(0, "--VELK_x_y");
  EXPECT_EQ(s[0], "--VELK_x_y");
  s.SetText("SELECT * FROM NO_SUCH_TABLE");
  try {
    q_.Open();
    FAIL();
  } catch (const DbEngineError& e) {
    ASSERT_FALSE(e.Errors().empty());
    // Lower-cased because the engines may report the table name in different case.
    EXPECT_NE(base::LowerCase(e.what()).find("no_such_table"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(q_.Active());
  s.SetText("UPDATE ITEMS SET N=5 WHERE N IS NULL");
  // The result is the number of changed rows: only k3 has a NULL N.
  EXPECT_EQ(q_.ExecSQL(), 1);
  EXPECT_THROW(q_.Open(), DbEngineError);  // no result set
  // A text without any statement is an error, not a silent success.
  s.SetText("-- only a comment");
  EXPECT_THROW(q_.ExecSQL(), DbEngineError);
}

// Without this the TEST_P cases would have no engine to run on.
INSTANTIATE_TEST_SUITE_P(Engines, QueryTest, ::testing::ValuesIn(::qbrl::test::kNativeEngines),
                         ::qbrl::test::EngineParamName);

}  // namespace
}  // namespace qbrl::db::test
