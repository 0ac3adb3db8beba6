// The data-access rewrite reads keywords and table references only outside literals: the
// rewritten texts of ordinary statements stay as they were, a condition value is copied
// unchanged whatever it holds, and a long one costs no more than a short one.
#include <gtest/gtest.h>

#include <chrono>

#include "reports/bom_sql_texts.h"
#include "qbrl07/exception.h"
#include "sqltext/data_rule.h"

namespace {

using qbrl::Variant;
using namespace qbrl::sqltext;
using namespace qbrl::reports::bomsql;

// A rule set is a count followed by that many texts, each a table name, a blank and the condition
// to impose on that table.
const Variant kRules = Variant::List({1, "COPMA COPMA.MA004='X'"});
// The BOM statements join INVMB twice, as A and B, so this single rule has to yield two
// conditions.
const Variant kBomRules = Variant::List({1, "INVMB INVMB.MB005='P1'"});

// Wraps the rules in the pair ApplyDataRule expects, with "Y" in front. COMP01 is the company
// database, so a table written COMP01..COPMA is matched just like one written $$COPMA.
std::string Rewrite(const Variant& rules, const std::string& sql) {
  return ApplyDataRule(sql, "COMP01", Variant::List({"Y", rules}));
}

// Statements whose literals hold none of the searched words: the rewritten texts, as the
// rewrite has always written them (quirks included: a FROM inside a longer word counts).
TEST(DataRuleTexts, OrdinaryStatementsKeepTheirRewrittenText) {
  // Each case carries its own rules, because the table names in the rules must match those in its
  // statement.
  struct Case { Variant rules; std::string sql, expected; };
  // In the plainest case, FROM $$COPMA A WHERE x becomes FROM $$COPMA A WHERE (( A.MA004='X' ) or
  // (A.MA001 is null)) AND x: the alias replaces the rule's table name, and the null test keeps
  // rows for which an outer join found no partner. The tested key is MA001 for COPMA and MB001 for
  // INVMB. Each half of a UNION ALL gets its own conditions, and so does the subquery behind IN.
  // The comparison is exact, so the extra blanks around FROM and WHERE count as well.
  const Case cases[] = {
      {kBomRules,
       std::string(kBomSelect) + kBomFrom + kBomJoins + kBomWhereStart +
           " AND (MC001>='FAN-100' AND MC001<='FAN-300') " + kBomStatus[0] + kOrderByParent,
       " SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 ,MC005,MC006,MC007,MC008,MQ002,A.MB025 A"
       "S AMB025,MC010 ,(MC006+'-'+MC007+'-'+MC008) AS MC678,MC009 ,substring(BOMMC.CREATE_DATE,1,8) AS "
       "BOMMC_CREATE_DATE,substring(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE ,MD002,MD003,B.MB002 AS BMB0"
       "02,B.MB003 AS BMB003,B.MB025 AS BMB025 ,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD"
       "016,MD017,MD001 ,MDC01,MD031,MD030 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB00"
       "8 AS AMB008 ,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 , A.MB032 AS AMB032,PA.MA002 AS PAM"
       "A002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB00"
       "4,B.MB072 AS BMB072 ,1 PFLAG  FROM  $$BOMMC AS BOMMC LEFT JOIN $$BOMMD AS BOMMD ON MC001=MD001  "
       "LEFT JOIN $$INVMB AS A     ON MC001=A.MB001  LEFT JOIN $$INVMB AS B     ON MD003=B.MB001  LEFT J"
       "OIN $$BOMMB AS BOMMB ON MD003=BOMMB.MB001 AND (BOMMB.MB002='********************' OR (BOMMB.MB00"
       "2=MC001))  LEFT JOIN $$PURMA AS PA ON PA.MA001=A.MB032  LEFT JOIN $$PURMA AS PB ON PB.MA001=B.MB"
       "032  LEFT JOIN $$CMSMQ AS CMSMQ ON MC005=MQ001   WHERE (( A.MB005='P1' ) or (A.MB001 is null)) a"
       "nd (( B.MB005='P1' ) or (B.MB001 is null)) AND   MC001=MC001  AND (MC001>='FAN-100' AND MC001<='"
       "FAN-300') AND BOMMC.MC019='Y'  ORDER BY MC001 "},
      {kBomRules,
       std::string(kBomSelect) + kBomFrom + kBomJoins + kBomWhereStart + kBomFlagged + " UNION ALL " +
           kChangeOrderSelectUnion + kChangeOrderFrom + kChangeOrderJoin1 + kChangeOrderJoin2 + kChangeOrderJoin3 +
           kChangeOrderJoin4 + kChangeOrderJoin5 + kChangeOrderJoin6 + kChangeOrderJoin7 + kChangeOrderWhereStart +
           kChangeOrderOnly + kOrderByParent,
       " SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 ,MC005,MC006,MC007,MC008,MQ002,A.MB025 A"
       "S AMB025,MC010 ,(MC006+'-'+MC007+'-'+MC008) AS MC678,MC009 ,substring(BOMMC.CREATE_DATE,1,8) AS "
       "BOMMC_CREATE_DATE,substring(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE ,MD002,MD003,B.MB002 AS BMB0"
       "02,B.MB003 AS BMB003,B.MB025 AS BMB025 ,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD"
       "016,MD017,MD001 ,MDC01,MD031,MD030 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB00"
       "8 AS AMB008 ,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 , A.MB032 AS AMB032,PA.MA002 AS PAM"
       "A002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB00"
       "4,B.MB072 AS BMB072 ,1 PFLAG  FROM  $$BOMMC AS BOMMC LEFT JOIN $$BOMMD AS BOMMD ON MC001=MD001  "
       "LEFT JOIN $$INVMB AS A     ON MC001=A.MB001  LEFT JOIN $$INVMB AS B     ON MD003=B.MB001  LEFT J"
       "OIN $$BOMMB AS BOMMB ON MD003=BOMMB.MB001 AND (BOMMB.MB002='********************' OR (BOMMB.MB00"
       "2=MC001))  LEFT JOIN $$PURMA AS PA ON PA.MA001=A.MB032  LEFT JOIN $$PURMA AS PB ON PB.MA001=B.MB"
       "032  LEFT JOIN $$CMSMQ AS CMSMQ ON MC005=MQ001   WHERE (( A.MB005='P1' ) or (A.MB001 is null)) a"
       "nd (( B.MB005='P1' ) or (B.MB001 is null)) AND  MC001=MC001  AND MD014='Y'  UNION ALL  SELECT CA"
       "003 MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,CA006 MC004 ,CA007 MC005,CA008 MC006,CA009 MC007,C"
       "A010 MC008,MQ002,A.MB025 AS AMB025,CA012 MC010 ,(CA008+'-'+CA009+'-'+CA010) AS MC678,CA011 MC009"
       " ,substring(BOMCA.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,substring(BOMCA.MODI_DATE,1,8) AS BOMMC_"
       "MODI_DATE ,CB004 MD002,CB005 MD003,B.MB002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB025 ,CB015 "
       "MD013,CB008 MD006,CB009 MD007,CB010 MD008,CB011 MD009,CB013 MD011,CB014 MD012,CB016 MD014,CB017 "
       "MD015,CB018 MD016,CB019 MD017,CB001 MD001 ,Convert(varchar(8000),CB021) MDC01,CB031 MD031,CB030 "
       "MD030 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 ,A.MB001 AS AMB00"
       "1,CB020 MD018,BOMMB.MB001 AS BOMMB001 , A.MB032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,"
       "PB.MA002 AS PBMA002 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 ,2 "
       "PFLAG  FROM  $$BOMCA AS BOMCA LEFT JOIN $$BOMCB AS BOMCB ON CB002=CA001 AND CB003=CA002 AND CB00"
       "1=CA003  LEFT JOIN $$INVMB AS A     ON CA003=A.MB001  LEFT JOIN $$INVMB AS B     ON CB005=B.MB00"
       "1  LEFT JOIN $$BOMMB AS BOMMB ON CB005=BOMMB.MB001 AND (BOMMB.MB002='********************' OR (B"
       "OMMB.MB002=CA003))  LEFT JOIN $$PURMA AS PA ON PA.MA001=A.MB032  LEFT JOIN $$PURMA AS PB ON PB.M"
       "A001=B.MB032  LEFT JOIN $$CMSMQ AS CMSMQ ON CA007=MQ001   WHERE (( A.MB005='P1' ) or (A.MB001 is"
       " null)) and (( B.MB005='P1' ) or (B.MB001 is null)) AND   CA003=CA003  and CA017 = 'N'  ORDER BY"
       " MC001 "},
      {kBomRules,
       std::string(kOracleSelect) + kOracleFrom + kOracleWhereStart + " AND MC001>='A' " + kOrderByParent,
       " SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 ,MC005,MC006,MC007,MC008,MQ002,A.MB025 A"
       "S AMB025,MC010 ,RPAD(MC006,4)||'-'||RPAD(MC007,11)||'-'||RPAD(MC008,4) AS MC678,MC009 ,SUBSTR(BOMMC.CRE"
       "ATE_DATE,1,8) AS BOMMC_CREATE_DATE,SUBSTR(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE ,MD002,MD003,B."
       "MB002 AS BMB002,"
       "B.MB003 AS BMB003,B.MB025 AS BMB025 ,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD016"
       ",MD017,MD001 ,MDC01 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 ,A."
       "MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BM"
       "B004,B.MB072 AS BMB072  FROM  $$BOMMC  BOMMC,$$BOMMD  BOMMD,$$INVMB  A,$$INVMB  B,$$BOMMB  BOMMB"
       ",$$CMSMQ  CMSMQ,$$INVMA  INVMA   WHERE (( INVMB.MB005='P1' ) or (INVMB.MB001 is null)) and (( IN"
       "VMB.MB005='P1' ) or (INVMB.MB001 is null)) AND   MC001=MD001(+)  AND MC001=A.MB001(+)  AND MD003"
       "=B.MB001(+)  AND (MD003=BOMMB.MB001(+))    AND MC005=MQ001(+)  AND MC001>='A'  ORDER BY MC001 "},
      {kRules,
       "select * from $$COPMA a order by 1",
       "select * from  $$COPMA a order by 1 WHERE (( COPMA.MA004='X' ) or (COPMA.MA001 is null))"},
      {kRules,
       "select a.FROMDATE, ELSEWHERE from $$COPMA a ORDERS",
       "select a.FROM DATE, ELSE WHERE  from $$COPMA a  WHERE (( A.MA004='X' ) or (A.MA001 is null)) ORD"
       "ERS"},
      {kRules,
       "SELECT * FROM $$COPMA A WHERE A.MA001 IN (SELECT MA001 FROM $$COPMA B WHERE B.MA002='1') ORDER B"
       "Y 1",
       "SELECT * FROM  $$COPMA A  WHERE (( A.MA004='X' ) or (A.MA001 is null)) AND  A.MA001 IN (SELECT M"
       "A001 FROM  $$COPMA B  WHERE (( B.MA004='X' ) or (B.MA001 is null)) AND   B.MA002='1') ORDER BY 1"},
      {kRules,
       "SELECT (SELECT COUNT(*) FROM $$COPMA Z) N FROM $$COPMA Y",
       "SELECT (SELECT COUNT(*) FROM  $$COPMA Z) N FROM $$COPMA Y WHERE (( COPMA.MA004='X' ) or (COPMA.M"
       "A001 is null)) and (( Y.MA004='X' ) or (Y.MA001 is null))"},
      {kRules,
       "SELECT *\r\nFROM\t$$COPMA\tT\r\nWHERE 1=1\r\n",
       "SELECT *\r\nFROM \t$$COPMA\tT\r\n WHERE (( T.MA004='X' ) or (T.MA001 is null)) AND   1=1\r\n"},
      {kRules,
       "select * from COMP01..COPMA c, COMP01..COPMA d where c.MA001=d.MA001",
       "select * from  COMP01..COPMA c, COMP01..COPMA d  WHERE (( COPMA.MA004='X' ) or (COPMA.MA001 is n"
       "ull)) and (( D.MA004='X' ) or (D.MA001 is null)) AND   c.MA001=d.MA001"},
      {kRules,
       "SELECT * FROM $$COPMA A WHERE A.MA002='abc xyz' AND A.MA003='''' ORDER BY A.MA001",
       "SELECT * FROM  $$COPMA A  WHERE (( A.MA004='X' ) or (A.MA001 is null)) AND   A.MA002='abc xyz' A"
       "ND A.MA003='''' ORDER BY A.MA001"},
      {Variant::List({2,
       "COPMA COPMA.MA004='X'", "INVMB INVMB.MB005 IN ('1','2')"}), "SELECT * FROM $$COPMA AS P LEFT JOI"
       "N $$INVMB I ON I.MB001=P.MA001 WHERE P.MA002='1'",
       "SELECT * FROM  $$COPMA AS P LEFT JOIN $$INVMB I ON I.MB001=P.MA001  WHERE (( P.MA004='X' ) or (P"
       ".MA001 is null)) and (( I.MB005 IN ('1','2') ) or (I.MB001 is null)) AND   P.MA002='1'"},
      {kRules,
       "",
       ""},
      {kRules,
       "SELECT 1 FROM",
       "SELECT 1 FROM "},
      {kRules,
       " select MA001 from $$COPMA with (nolock) where MA002 = :P order by MA001 ",
       " select MA001 from  $$COPMA with (nolock)  WHERE (( COPMA.MA004='X' ) or (COPMA.MA001 is null)) "
       "AND   MA002 = :P order by MA001 "},
  };
  // The statement is printed on failure because the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(Rewrite(c.rules, c.sql), c.expected) << c.sql;
}

TEST(DataRuleTexts, LiteralsAreNeitherSearchedNorAltered) {
  // The condition kRules gives for a table with alias A. It is the same in every row below, so a
  // second condition or another alias means that a word inside a literal was taken for code.
  const std::string cond = "(( A.MA004='X' ) or (A.MA001 is null))";
  struct Case { std::string sql, expected; };
  // The first row hides a FROM, a marked table, a WHERE and an ORDER in one value; reading them
  // would add a condition for Z or put one inside the quotes. The doubled quotes in 'a''FROM''b'
  // do not end the literal, so that FROM is still text. The last row asks the same of a bracketed
  // name and of a line comment, which ends at its line break, so the FROM after it is code again.
  const Case cases[] = {
      {"SELECT * FROM $$COPMA A WHERE A.MA002='x FROM $$COPMA Z WHERE y ORDER' ORDER BY 1",
       "SELECT * FROM  $$COPMA A  WHERE " + cond + " AND   A.MA002='x FROM $$COPMA Z WHERE y ORDER' ORDER BY 1"},
      {"SELECT * FROM $$COPMA A ORDER BY 1", "SELECT * FROM $$COPMA A  WHERE " + cond + " ORDER BY 1"},
      {"SELECT 'from where' AS T FROM $$COPMA A ORDER BY 1",
       "SELECT 'from where' AS T FROM $$COPMA A  WHERE " + cond + " ORDER BY 1"},
      {"SELECT * FROM $$COPMA A WHERE A.MA002 IN ('ORDER', 'a''FROM''b', '$$COPMA')",
       "SELECT * FROM  $$COPMA A  WHERE " + cond + " AND   A.MA002 IN ('ORDER', 'a''FROM''b', '$$COPMA')"},
      {"SELECT * FROM COMP01..COPMA A LEFT JOIN X ON X.K='$$'",  // "$$" in a value is no table marker
       "SELECT * FROM  COMP01..COPMA A LEFT JOIN X ON X.K='$$' WHERE " + cond},
      {"SELECT [FROM] -- WHERE\n FROM $$COPMA A ORDER BY 1",
       "SELECT [FROM] -- WHERE\n FROM $$COPMA A  WHERE " + cond + " ORDER BY 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rewrite(kRules, c.sql), c.expected) << c.sql;
  // The rule's own literals keep the table name.
  EXPECT_EQ(Rewrite(Variant::List({1, "COPMA COPMA.MA004='COPMA.X'"}), "SELECT * FROM $$COPMA A"),
            "SELECT * FROM  $$COPMA A WHERE (( A.MA004='COPMA.X' ) or (A.MA001 is null))");
}

TEST(DataRuleTexts, ALongConditionValueIsReadOnce) {
  // The repeated piece has 27 characters, so the loop stops after 15778 rounds with 426006
  // characters. It is full of words the rewrite looks for but has no quote, so it can stand in a
  // literal as it is.
  std::string value;
  while (value.size() < 416 * 1024) value += "from $$COPMA x where ORDER ";
  const std::string sql = "SELECT * FROM $$COPMA A WHERE A.MA002='" + value + "' ORDER BY 1";
  // The steady clock cannot jump when the system time is changed, which would falsify the measured
  // span.
  const auto start = std::chrono::steady_clock::now();
  // Just this call lies between the two clock readings; building the statement and comparing the
  // result are not counted.
  const std::string out = Rewrite(kRules, sql);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The value must come through whole, with one condition in front of it and the real ORDER BY
  // still behind it.
  EXPECT_EQ(out, "SELECT * FROM  $$COPMA A  WHERE (( A.MA004='X' ) or (A.MA001 is null)) AND   A.MA002='" + value +
                     "' ORDER BY 1");
  // A single pass needs a small part of this limit even on a slow machine. Starting over at the
  // value's first character for each of its 15778 pieces would read more than three billion
  // characters.
  EXPECT_LT(seconds, 2.0);
}

}  // namespace

// A statement that ends inside a literal, a quoted name or a comment would take the condition
// added at its end in there: the rewrite refuses it rather than leave the statement open.
TEST(DataRuleTexts, AStatementEndingOutsideCodeIsRefused) {
  // The four open ends are a literal, a line comment without a line break, a bracketed name and a
  // block comment. In each, text appended at the end would be swallowed: after "-- note" the added
  // WHERE would be part of the comment, and the statement would run without its restriction.
  for (const char* sql : {"select * from $$COPMA where MA002='open", "select * from $$COPMA a -- note",
                          "select * from $$COPMA [open", "select * from $$COPMA /* open"}) {
    EXPECT_THROW(Rewrite(kRules, sql), qbrl::Exception) << sql;
  }
  // The counterparts, each closed just in time: the doubled quote leaves the literal balanced, the
  // line break ends the line comment, and the block comment has its end mark. A check that refused
  // every quote or comment would fail here.
  for (const char* sql : {"select * from $$COPMA where MA002='it''s'", "select * from $$COPMA a -- note\n",
                          "select * from $$COPMA /* closed */"}) {
    // Acceptance is all that is tested here; the rewritten texts are compared in the tests above.
    EXPECT_NO_THROW(Rewrite(kRules, sql)) << sql;
  }
}

// A rule condition that leaves a literal open would take the rest of the statement into it.
TEST(DataRuleTexts, ARuleEndingOutsideCodeIsRefused) {
  // The statement itself is complete, so the refusal can come only from the rule. Its unclosed 'X
  // would run on through the added null test and into 1=1.
  EXPECT_THROW(Rewrite(Variant::List({1, "COPMA COPMA.MA004='X"}), "select * from $$COPMA a where 1=1"),
               qbrl::Exception);
  // The same rule with its quote closed is accepted, which shows that the missing quote alone
  // caused the refusal.
  EXPECT_NO_THROW(Rewrite(Variant::List({1, "COPMA COPMA.MA004='X'"}), "select * from $$COPMA a where 1=1"));
}

// The alias after a table goes into the condition: one that would open a literal there is
// refused; quoted names are aliases like any other.
TEST(DataRuleTexts, AnAliasThatIsNoNameIsRefused) {
  // The word after the table is taken as its alias, so 'x' would end up in front of .MA004 in the
  // condition.
  EXPECT_THROW(Rewrite(kRules, "select * from $$COPMA 'x' where 1=1"), qbrl::Exception);
  // A quote in the middle of the alias is refused too, and so is an alias introduced by AS;
  // looking at the first character alone would let a'b' through.
  EXPECT_THROW(Rewrite(kRules, "select * from $$COPMA as a'b' where 1=1"), qbrl::Exception);
  // Brackets open and close within the alias, so [ab] can stand before a column name without
  // changing how the rest is read.
  EXPECT_NO_THROW(Rewrite(kRules, "select * from $$COPMA as [ab] where 1=1"));
}
