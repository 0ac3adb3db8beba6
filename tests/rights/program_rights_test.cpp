// Rights resolution against real databases: the same cases on SQLite files and PostgreSQL.
#include <algorithm>

#include "rights/program_rights.h"
#include "rights/rights_fixture.h"

namespace qbrl::rights::test {
namespace {

const std::string N16(16, 'N');
const std::string Y16(16, 'Y');
const std::string kDefaults = "22222222222222,N,Y," + N16 + "," + N16 + "," + N16;

// Rights columns MG003..MG008, MG010, MG011 of a plain user: everything "N", no rule tables.
std::vector<std::string> Plain(const std::string& mg006 = "NNN", const std::string& mg007 = "NNN",
                               const std::string& mg008 = "NNN") {
  return {"11", "N", "Y", mg006, mg007, mg008, "N", "NULL"};
}

class ProgramRightsTest : public RightsTest {
 protected:
  void SetUp() override {
    RightsTest::SetUp();
    if (IsSkipped()) return;
    Group("G1", "/G1/");
    Group("G11", "/G1/G11/");
    Group("G2", "/G2/");
    User("**********", "G1");
    Rights("**********", "G1", "QBRL07", {"33", "Y", "Y", "YNNN", "NNN", "NYN", "N", "NULL"});
  }

  Variant Resolve(const std::string& user, const std::string& alias = "", const std::string& extra = "") {
    return ResolveProgramRights(co_, user, "QBRL07", conn_, alias, extra);
  }
  // Rows of BOMMC that pass a data rule (ordered item codes joined with ",").
  std::string Passing(const std::string& rule) {
    db::Query q(&conn_);
    q.SQL().SetText("SELECT MC001 FROM " + co_ + "..BOMMC BOMMC WHERE" + rule + " ORDER BY MC001");
    q.Open();
    std::string out;
    for (; !q.Eof(); q.Next()) out += (out.empty() ? "" : ",") + q.FieldByName("MC001").AsString();
    return out;
  }
  void Bom(const std::string& item, const std::string& creator, const std::string& group) {
    Exec("INSERT INTO " + co_ + "..BOMMC (MC001,CREATOR,USR_GROUP) VALUES (" + Lit(item) + "," + Lit(creator) + "," +
         Lit(group) + ")");
  }
  static void ExpectZeroArray(const Variant& v) {
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(v.LowBound(), 0);
    EXPECT_EQ(v.HighBound(), 0);
    EXPECT_EQ(v[0].type(), Variant::Type::Integer);
    EXPECT_EQ(v[0].AsInt(), 0);
  }
  static std::vector<std::string> Entries(const std::string& list) {
    std::vector<std::string> out;
    std::string rest = list;
    for (std::size_t at; (at = rest.find(';')) != std::string::npos; rest.erase(0, at + 1)) out.push_back(rest.substr(0, at));
    if (!rest.empty()) out.push_back(rest);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_P(ProgramRightsTest, OwnRightsOrGroupTemplate) {
  User("own", "G1");
  Rights("own", "G1", "QBRL07", {"44", "N", "N", "NYNN", "YY", "NNN", "N", "NULL"});
  User("tmpl", "G1");
  Rights("tmpl", "G1", "OTHER", {"55", "Y", "Y", "YYY", "YYY", "YYY", "N", "NULL"});  // another program only

  Variant own = Resolve("own", "", "x");
  ASSERT_EQ(own.LowBound(), 0);
  ASSERT_EQ(own.HighBound(), 7);
  EXPECT_EQ(own[0].AsText(), "");
  EXPECT_EQ(own[1].AsText(), "44222222222222,N,N,NYNNNNNNNNNNNNNN,YYNNNNNNNNNNNNNN," + N16);
  EXPECT_EQ(own[2].AsText(), "('G1','G11')");
  EXPECT_EQ(own[3].AsText(), "G1");
  EXPECT_EQ(own[4].AsText(), "N");
  ExpectZeroArray(own[5]);
  EXPECT_EQ(own[6].AsText(), "x");

  const std::string tmplRights = "33222222222222,Y,Y,YNNNNNNNNNNNNNNN," + N16 + ",NYNNNNNNNNNNNNNN";
  EXPECT_EQ(Resolve("tmpl")[1].AsText(), tmplRights);
  // The program id is compared in upper case.
  EXPECT_EQ(ResolveProgramRights(co_, "tmpl", "qbrl07", conn_, "", "")[1].AsText(), tmplRights);
  EXPECT_EQ(ResolveProgramRights(co_, "tmpl", "other", conn_, "", "")[1].AsText(),
            "55222222222222,Y,Y," + Y16.substr(0, 3) + N16.substr(3) + "," + Y16.substr(0, 3) + N16.substr(3) + "," +
                Y16.substr(0, 3) + N16.substr(3));
}

TEST_P(ProgramRightsTest, FullRightsUser) {
  User("super", "G2", "Y");  // no rights row at all
  User("super2", "G1", "Y");
  Rights("super2", "G1", "QBRL07", {"44", "N", "Y", "NNN", "NNN", "NNN", "Y", "YYY"});
  Rule("super2", "G1", "A", "COPMA.MA001='1'");
  Item("QBRL07", "K1", "99", "NULL");
  for (const char* user : {"super", "super2"}) {
    SCOPED_TRACE(user);
    Variant r = Resolve(user, "BOMMC");
    EXPECT_EQ(r[0].AsText(), "");
    EXPECT_EQ(r[1].AsText(), "00000000000000,Y,N," + Y16 + "," + Y16 + "," + Y16);
    EXPECT_EQ(r[2].AsText(), "");
    EXPECT_EQ(r[4].AsText(), "N");
    ExpectZeroArray(r[5]);
    EXPECT_EQ(r[7].AsText(), "");
  }
  EXPECT_EQ(Resolve("super")[3].AsText(), "G2");
}

TEST_P(ProgramRightsTest, RightsStringsPaddedAndCut) {
  struct Case {
    std::vector<std::string> columns;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"12", "Y", "N", "YNY", "NULL", "NULL"}, "12222222222222,Y,N,YNYNNNNNNNNNNNNN," + N16 + "," + N16},
      {{"12345678901234567890", "N", "Y", "YYYYYYYYYYYYYYYYYYYA", "ABCDEFGHIJKLMNOPQRST", "Y"},
       "12345678901234,N,Y," + Y16 + ",ABCDEFGHIJKLMNOP,YNNNNNNNNNNNNNNN"},
      {{"NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}, kDefaults},
      {{" 7 ", "Y", "", "  YY ", "N", "N"}, "72222222222222,Y,N,YYNNNNNNNNNNNNNN," + N16 + "," + N16},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string user = "pad" + std::to_string(i);
    std::vector<std::string> cols = cases[i].columns;
    cols.push_back("N");
    cols.push_back("NULL");
    User(user, "G2");
    Rights(user, "G2", "QBRL07", cols);
    EXPECT_EQ(Resolve(user)[1].AsText(), cases[i].expected) << user;
  }
}

TEST_P(ProgramRightsTest, DataRuleForEveryK) {
  const std::string g = "('G1','G11')";
  const std::string expected[8] = {
      " (  1=2  ) ",
      " ( BOMMC.CREATOR = 'k1' ) ",
      " ( BOMMC.USR_GROUP IN " + g + " AND BOMMC.CREATOR<> 'k2' ) ",
      " ( BOMMC.USR_GROUP IN " + g + " ) ",
      " ( BOMMC.USR_GROUP NOT IN " + g + " ) ",
      " ( BOMMC.USR_GROUP NOT IN " + g + " OR BOMMC.CREATOR= 'k5' ) ",
      " ( BOMMC.CREATOR<> 'k6' ) ",
      "",
  };
  // Rows each rule selects, from P1 (k1, G1), P2 (k5, G2), P3 (x, G11), P4 (x, G2).
  const char* passing[8] = {"", "P1", "P1,P3", "P1,P3", "P2,P4", "P2,P4", "P1,P2,P3,P4", ""};
  Bom("P1", "k1", "G1");
  Bom("P2", "k5", "G2");
  Bom("P3", "x", "G11");
  Bom("P4", "x", "G2");
  for (int k = 0; k < 8; ++k) {
    const std::string user = "k" + std::to_string(k);
    User(user, "G1");
    Rights(user, "G1", "QBRL07", Plain(k & 1 ? "YN" : "NY", k & 2 ? "Y" : "N", k & 4 ? "YNN" : "NYY"));
    const std::string rule = Resolve(user, "BOMMC")[0].AsText();
    EXPECT_EQ(rule, expected[k]) << "k=" << k;
    if (!rule.empty()) {
      EXPECT_EQ(Passing(rule), passing[k]) << "k=" << k;
    }
    EXPECT_EQ(Resolve(user)[0].AsText(), "") << "no alias, k=" << k;
  }
  // Data rule switched off for the user (MG005 "N"): no rule whatever the strings say.
  User("off", "G1");
  Rights("off", "G1", "QBRL07", {"11", "N", "N", "NNN", "NNN", "NNN", "N", "NULL"});
  EXPECT_EQ(Resolve("off", "BOMMC")[0].AsText(), "");
}

TEST_P(ProgramRightsTest, RuleTablesFollowTheFlagPositions) {
  // Lower-case flags count: MG011 is upper-cased. Positions 2 and 3 only.
  User("dr", "G1");
  Rights("dr", "G1", "QBRL07", {"11", "N", "Y", "NNN", "NNN", "NNN", "Y", "nyY"});
  Rule("dr", "G1", "A", "COPMA.MA001='a'");
  Rule("dr", "G1", "C", "CMSMC.MC001='c'");
  Rule("dr", "G1", "B", "  CRMMA.MA002='b'  ");
  Variant r = Resolve("dr");
  EXPECT_EQ(r[4].AsText(), "Y");
  const Variant& t = r[5];
  ASSERT_TRUE(t.IsArray());
  ASSERT_EQ(t.LowBound(), 0);
  ASSERT_EQ(t.HighBound(), 20);
  EXPECT_EQ(t[0].AsInt(), 2);
  EXPECT_EQ(t[1].AsText(), "CRMMA CRMMA.MA002='b'");
  EXPECT_EQ(t[2].AsText(), "CMSMC CMSMC.MC001='c'");
  for (int i = 3; i <= 20; ++i) EXPECT_TRUE(t[i].IsEmpty()) << i;

  // The group template's rules fill the types the user has none of.
  Rule("**********", "G1", "A", "COPMA.MA001='ta'");
  Rule("**********", "G1", "C", "CMSMC.MC001='tc'");
  User("dr2", "G1");
  Rights("dr2", "G1", "QBRL07", {"11", "N", "Y", "NNN", "NNN", "NNN", "Y", "YYYYY"});
  Rule("dr2", "G1", "C", "CMSMC.MC001='own'");
  Variant r2 = Resolve("dr2")[5];
  EXPECT_EQ(r2[0].AsInt(), 2);
  EXPECT_EQ(r2[1].AsText(), "COPMA COPMA.MA001='ta'");
  EXPECT_EQ(r2[2].AsText(), "CMSMC CMSMC.MC001='own'");

  // Flags without a rule of their type, and rules without a flag: the array holding 0.
  User("dr3", "G2");
  Rights("dr3", "G2", "QBRL07", {"11", "N", "Y", "NNN", "NNN", "NNN", "Y", "NYN"});
  Rule("dr3", "G2", "A", "COPMA.MA001='a'");
  ExpectZeroArray(Resolve("dr3")[5]);
}

TEST_P(ProgramRightsTest, RuleTablesOffRunsNoRuleStatement) {
  User("nr", "G1");
  Rights("nr", "G1", "QBRL07", {"11", "N", "Y", "NNN", "NNN", "NNN", "N", "YYY"});
  Rule("nr", "G1", "A", "COPMA.MA001='a'");
  Exec("DROP TABLE " + co_ + "..ADMMT");  // any statement on it would fail now
  Variant r = Resolve("nr");
  EXPECT_EQ(r[4].AsText(), "N");
  ExpectZeroArray(r[5]);
}

TEST_P(ProgramRightsTest, FunctionItems) {
  const char* types[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "98", "99", "55"};
  for (const char* t : types) Item("QBRL07", std::string("I") + t, t, "NULL");
  Item("QBRL07", "J07", "07", "J07B");  // second key gets the same value
  Item("QBRL07", "JE", "99", "");       // an empty second key adds nothing
  Item("QBRL07", "OY", "98", "NULL");   // own value "Y" wins over the type
  Item("QBRL07", "ON", "99", "NULL");   // own value "N" wins over the type
  Item("OTHER", "X1", "99", "NULL");
  User("it", "G1");
  Rights("it", "G1", "QBRL07", Plain("123456789ABCDEFG"));
  ItemValue("it", "G1", "QBRL07", "I07", "NULL");
  ItemValue("it", "G1", "QBRL07", "I98", "");
  ItemValue("it", "G1", "QBRL07", "OY", "Y");
  ItemValue("it", "G1", "QBRL07", "ON", "N");
  ItemValue("other", "G1", "QBRL07", "I01", "Y");       // another user's value
  ItemValue("**********", "G1", "QBRL07", "I03", "Y");  // the template's value
  EXPECT_EQ(Entries(Resolve("it")[7].AsText()),
            Entries("I01=9;I02=1;I03=2;I04=3;I05=4;I06=5;I07=C;I08=6;I09=A;I10=B;I98=N;I99=Y;I55=N;"
                    "J07=C;J07B=C;JE=Y;OY=Y;ON=N"));

  // A user on the group template takes the template's values and Rights1 ("YNNN...").
  User("itg", "G1");
  ItemValue("itg", "G1", "QBRL07", "I99", "N");  // not the template's: ignored
  EXPECT_EQ(Entries(Resolve("itg")[7].AsText()),
            Entries("I01=N;I02=Y;I03=Y;I04=N;I05=N;I06=N;I07=N;I08=N;I09=N;I10=N;I98=N;I99=Y;I55=N;"
                    "J07=N;J07B=N;JE=Y;OY=N;ON=Y"));
}

TEST_P(ProgramRightsTest, EmptyCompanyDatabaseLeavesTablesUnqualified) {
  User("dr", "G1");
  Rights("dr", "G1", "QBRL07", {"11", "N", "Y", "YNN", "NNN", "NNN", "Y", "YNN"});
  Rule("dr", "G1", "A", "COPMA.MA001='a'");
  Item("QBRL07", "K1", "02", "NULL");
  const Variant qualified = Resolve("dr", "BOMMC");
  // On its own catalog the company tables are reached unqualified; ADMMH still through the
  // configured system database.
  db::Connection company("dbFrom");
  company.SetConnectionString(ConnString(co_));
  const Variant plain = ResolveProgramRights("", "dr", "QBRL07", company, "BOMMC", "");
  for (int i = 0; i <= 7; ++i)
    if (i != 5) {
      EXPECT_EQ(plain[i].AsText(), qualified[i].AsText()) << i;
    }
  EXPECT_EQ(plain[5][1].AsText(), "COPMA COPMA.MA001='a'");
  EXPECT_EQ(plain[7].AsText(), "K1=Y");
  EXPECT_EQ(plain[0].AsText(), " ( BOMMC.CREATOR = 'dr' ) ");
  // Unqualified means the connection's own catalog: on a fresh connection to the system
  // database the company tables are not there. (A SQLite connection that has attached the
  // company file finds them there too, so the connection must be fresh.)
  db::Connection system("dbSys");
  system.SetConnectionString(ConnString(sys_));
  EXPECT_THROW(ResolveProgramRights("", "dr", "QBRL07", system, "", ""), DbEngineError);
}

TEST_P(ProgramRightsTest, UserWithoutRowsGetsDefaults) {
  User("lonely", "G2");  // group G2 has no template row
  for (const char* user : {"nobody", "lonely"}) {
    for (const char* alias : {"BOMMC", ""}) {
      SCOPED_TRACE(std::string(user) + "/" + alias);
      Variant r = Resolve(user, alias, "extra");
      EXPECT_EQ(r[0].AsText(), " ( 1=2 ) ");
      EXPECT_EQ(r[1].AsText(), kDefaults);
      for (int i : {2, 3, 6, 7}) EXPECT_EQ(r[i].AsText(), "") << i;
      EXPECT_EQ(r[4].AsText(), "N");
      ExpectZeroArray(r[5]);
    }
  }
}

TEST_P(ProgramRightsTest, QuotesStayInsideTheLiterals) {
  Group("g'1", "/g'1/");
  User("o'b", "g'1");
  Rights("o'b", "g'1", "QBRL07", Plain("YN", "N", "YN"));  // k = 5
  const std::string hostile = "'OR 1=1--";
  User(hostile, "G2");
  Rights(hostile, "G2", "QBRL07", Plain("Y", "N", "N"));  // k = 1
  Bom("P1", "o'b", "g'1");
  Bom("P2", "x", "g'1");
  Bom("P3", "o", "G2");
  Bom("P4", hostile, "G2");

  Variant r = Resolve("o'b", "BOMMC");
  EXPECT_EQ(r[2].AsText(), "('g''1')");
  EXPECT_EQ(r[0].AsText(), " ( BOMMC.USR_GROUP NOT IN ('g''1') OR BOMMC.CREATOR= 'o''b' ) ");
  EXPECT_EQ(Passing(r[0].AsText()), "P1,P3,P4");
  const std::string rule = Resolve(hostile, "BOMMC")[0].AsText();
  EXPECT_EQ(rule, " ( BOMMC.CREATOR = '''OR 1=1--' ) ");
  EXPECT_EQ(Passing(rule), "P4");
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgramRightsTest, ::testing::ValuesIn(::qbrl::test::kNativeEngines),
                         ::qbrl::test::EngineParamName);

}  // namespace
}  // namespace qbrl::rights::test
