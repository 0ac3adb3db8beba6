/*
 * Checks how row-restriction rules are worked into SQL text. The tests cover the steps separately
 * (picking a table's alias, building the condition for the ruled tables, cutting a rule list to
 * its first rule) and the whole rewrite of a query. Most cases compare exact strings, blanks
 * included, while one test runs rewritten queries on an in-memory SQLite database and compares the
 * rows. The last two tests cover the joining of a row condition, fetched through a callback, to an
 * existing WHERE text. The constants and Cond below supply the shared rule and the condition text
 * expected for it.
 */
#include "sqltext/data_rule.h"

#include <gtest/gtest.h>

#include "sqlite_memory.h"
#include "sqltext/text_routines.h"

namespace {

using qbrl::Variant;
using namespace qbrl::sqltext;

// A rule list starts with its count, followed by one text per rule: the table name, a blank, then
// the condition with columns prefixed by that table name.
const Variant kRules = Variant::List({1, "COPMA COPMA.MA004='X'"});
const Variant kOn = Variant::List({"Y", kRules});

// The table prefix of the rule gives way to the alias. The null test on MA001 keeps rows of an
// outer join that found no partner.
std::string Cond(const std::string& alias) {
  return "(( " + alias + ".MA004='X' ) or (" + alias + ".MA001 is null))";
}

TEST(DataRule, FlagOtherThanYLeavesTheQueryUnchanged) {
  // Uneven blanks, lower case and a line end are there so that even a harmless reformatting of the
  // query would fail the comparison.
  const std::string sql = " select *  from $$COPMA A\r\n where x=1 order  by 1 ";
  // The flag must be exactly "Y": lower case, a trailing blank, a null flag and an empty rule all
  // leave the text as it was.
  for (const Variant& rule : {Variant(), Variant::List({"N", kRules}), Variant::List({"y", kRules}),
                              Variant::List({"Y ", kRules}), Variant::List({Variant::Null(), kRules})})
    EXPECT_EQ(ApplyDataRule(sql, "COMP01", rule), sql);
}

// The doubled blanks in the expected texts are part of the result, so a change in how the pieces
// are joined shows up here even if the SQL means the same.
TEST(DataRule, Rewrites) {
  struct Case { const char* name; std::string sql, expected; };
  const Case cases[] = {
      {"FROM without WHERE", "SELECT * FROM $$COPMA A", "SELECT * FROM  $$COPMA A WHERE " + Cond("A")},
      {"before ORDER BY", "SELECT * FROM $$COPMA A ORDER BY A.MA001",
       "SELECT * FROM $$COPMA A  WHERE " + Cond("A") + " ORDER BY A.MA001"},
      {"FROM ... WHERE", "SELECT * FROM $$COPMA A WHERE A.MA002='1' ORDER BY 1",
       "SELECT * FROM  $$COPMA A  WHERE " + Cond("A") + " AND   A.MA002='1' ORDER BY 1"},
      {"nested query: the inner segment gets it",
       "SELECT * FROM (SELECT * FROM $$COPMA C WHERE C.MA002='1') X WHERE X.MA003='2'",
       "SELECT * FROM (SELECT * FROM  $$COPMA C  WHERE " + Cond("C") + " AND   C.MA002='1') X WHERE X.MA003='2'"},
      {"two aliases of one table", "SELECT * FROM $$COPMA A LEFT JOIN $$COPMA B ON A.MA001=B.MA009 WHERE 1=1",
       "SELECT * FROM  $$COPMA A LEFT JOIN $$COPMA B ON A.MA001=B.MA009  WHERE " + Cond("A") + " and " + Cond("B") +
           " AND   1=1"},
      {"hint right after the table", "SELECT * FROM $$COPMA WITH (NOLOCK) WHERE MA002='1'",
       "SELECT * FROM  $$COPMA WITH (NOLOCK)  WHERE " + Cond("COPMA") + " AND   MA002='1'"},
      {"hint after the alias", "SELECT * FROM $$COPMA a WITH (NOLOCK) WHERE MA002='1'",
       "SELECT * FROM  $$COPMA a WITH (NOLOCK)  WHERE " + Cond("A") + " AND   MA002='1'"},
      {"ruled table absent", "SELECT * FROM $$INVMB A WHERE A.MB001='1'", "SELECT * FROM  $$INVMB A  WHERE   A.MB001='1'"},
      {"no FROM", "SELECT 1", " SELECT 1"},
      {"company prefix", "select * from COMP01..COPMA as c where 1=1",
       "select * from  COMP01..COPMA as c  WHERE " + Cond("c") + " AND   1=1"},
      {"line ends in the segment", "SELECT * FROM $$COPMA\r\nQ WHERE 1=1",
       "SELECT * FROM  $$COPMA\r\nQ  WHERE " + Cond("Q") + " AND   1=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyDataRule(c.sql, "COMP01", kOn), c.expected) << c.name;
  // The database argument may already end in ".."; the result is the same as for plain "COMP01".
  EXPECT_EQ(ApplyDataRule("select * from COMP01..COPMA as c where 1=1", "COMP01..", kOn),
            "select * from  COMP01..COPMA as c  WHERE " + Cond("c") + " AND   1=1");
}

TEST(DataRule, RewrittenQueriesRunAndRestrict) {
  qbrl::test::MemoryDb db;
  db.Query("CREATE TABLE COPMA (MA001 TEXT, MA002 TEXT, MA004 TEXT)");
  db.Query("INSERT INTO COPMA VALUES ('1','a','X'), ('2','b','Y'), ('3','c','X')");
  // Rows 1 and 3 have MA004='X'; row 2 has 'Y' and must drop out of every query below.
  const std::vector<std::string> ruled = {"1", "3"};
  // In the join query no B.MA001 equals an A.MA002 ('a', 'b', 'c'), so B is null in each row.
  // Without the null branch of the condition on B, the result would be empty.
  for (const std::string sql : {"SELECT MA001 FROM $$COPMA A ORDER BY A.MA001",
                                "SELECT MA001 FROM $$COPMA ORDER BY MA001",
                                "SELECT A.MA001 FROM $$COPMA A LEFT JOIN $$COPMA B ON B.MA001=A.MA002 "
                                "WHERE A.MA001<>'9' ORDER BY A.MA001",
                                "SELECT MA001 FROM (SELECT * FROM $$COPMA C WHERE C.MA002<>'z') X ORDER BY 1"}) {
    // The table here is plain COPMA, so the "$$" marker is removed before SQLite sees the text.
    const std::string rewritten = ReplaceText(ApplyDataRule(sql, "COMP01", kOn), "$$", "", false);
    EXPECT_EQ(db.Query(rewritten), ruled) << rewritten;
  }
}

TEST(DataRule, TableAlias) {
  struct Case { std::string following, alias; };
  const Case cases[] = {
      {"AS x", "x"},          {" as Foo LEFT JOIN", "Foo"}, {"", "T"},     {"  ", "T"},
      {"LEFT JOIN $$B", "T"}, {"inner join", "T"},          {"WITH (NOLOCK)", "T"},
      {"WITH(NOLOCK)", "T"},  {"where 1=1", "T"},           {"ON a=b", "T"},
      {"a", "A"},             {"a WITH(NOLOCK)", "A"},      {"a on x=y", "A"},
      {"a RIGHT JOIN", "A"},  {"a where", "A"},             {"A, $$B B", "T"},  // comma lists are not recognised
      {"a JOIN b", "T"},
  };
  // An alias after AS keeps its case ("Foo"), while a bare one comes back in upper case ("a" gives
  // "A"). Where no alias is recognised, the table name itself is the answer.
  for (const auto& c : cases) EXPECT_EQ(TableAlias("T", c.following), c.alias) << "'" << c.following << "'";
}

TEST(DataRule, BuildConditionSkipsExcludedAliasesAndCountsRules) {
  const std::string tables = " $$COPMA A LEFT JOIN $$COPMA B ON 1=1 ";
  // The last argument lists aliases to leave out, separated by ";". A name that is not in the
  // query, such as X below, has no effect.
  EXPECT_EQ(BuildDataRuleCondition(kRules, "COMP01", tables, "A"), Cond("B"));
  EXPECT_EQ(BuildDataRuleCondition(kRules, "COMP01", tables, "X;B"), Cond("A"));
  EXPECT_EQ(BuildDataRuleCondition(kRules, "COMP01", tables, "A;B"), "");
  EXPECT_EQ(BuildDataRuleCondition(Variant::List({0}), "COMP01", tables), "");
  const Variant two = Variant::List({2, "COPMA COPMA.MA004='X'", "CRMMA CRMMA.MA005='Z'"});
  // Conditions follow the order of the rules, not of the tables: COPMA's comes first although
  // CRMMA stands first in the join.
  EXPECT_EQ(BuildDataRuleCondition(two, "COMP01", "$$CRMMA R LEFT JOIN $$COPMA A ON 1=1"),
            Cond("A") + " and (( R.MA005='Z' ) or (R.MA001 is null))");
}

TEST(DataRule, MakingTheRuleTakesItsFirstRule) {
  const Variant none = Variant::List({0});
  // With flag "N" the rules are passed on as given, even when there are none.
  EXPECT_EQ(MakeDataRule("N", none), Variant::List({"N", none}));
  EXPECT_EQ(MakeDataRule("N", Variant()), Variant::List({"N", Variant()}));
  const Variant two = Variant::List({2, "COPMA COPMA.MA004='X'", "CRMMA CRMMA.MA005='Z'"});
  // Two rules go in and one comes out, with the leading count set to 1 to match.
  EXPECT_EQ(MakeDataRule("Y", two), Variant::List({"Y", Variant::List({1, "COPMA COPMA.MA004='X'"})}));
}

// A leading WHERE keeps its own case and the old condition is put in brackets, so an OR inside it
// cannot escape the added AND. With no old condition, " Where " is written before the row
// condition, and two blank inputs give an empty text.
TEST(DataRule, AddRightsCondition) {
  struct Case { std::string where, rowCondition, expected; };
  const Case cases[] = {
      {"WHERE A=1", " ( X.Y=2 ) ", "WHERE (A=1) and (( X.Y=2 ))"},
      {"  Where  (MC001>= 'A')  ", " ( X.Y=2 ) ", "Where ( (MC001>= 'A')) and (( X.Y=2 ))"},
      {"A=1", " ( X.Y=2 ) ", "(A=1) and (( X.Y=2 ))"},
      {"", " ( X.Y=2 ) ", " Where ( X.Y=2 )"},
      {"WHERE A=1", "", "WHERE (A=1)"},
      {"  ", "  ", ""},
  };
  for (const auto& c : cases) {
    std::string where = c.where, asked;
    // The callback receives the table name trimmed, and the first element of its answer is the row
    // condition.
    AddRightsCondition(where, " COPMA ", [&](const std::string& table) {
      asked = table;
      return Variant::List({c.rowCondition, "", "", "", "N", Variant::List({0}), "", ""});
    });
    EXPECT_EQ(where, c.expected) << c.where;
    EXPECT_EQ(asked, "COPMA");
  }
}

TEST(DataRule, AddRightsConditionWithoutTableOnlyTrims) {
  int calls = 0;
  std::string where = "  WHERE A=1 ";
  // A blank table name means there is nothing to ask for, so the callback must not run and its
  // condition must not appear.
  AddRightsCondition(where, "  ", [&](const std::string&) {
    ++calls;
    return Variant::List({" ( 1=2 ) "});
  });
  EXPECT_EQ(where, "WHERE A=1");
  EXPECT_EQ(calls, 0);
}

}  // namespace
