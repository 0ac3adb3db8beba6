// The rights statements as texts (the ORACLE forms no test engine runs), the separator of the
// server configuration, and database names that must never reach a statement.
#include "rights/program_rights.h"
#include "rights/rights_fixture.h"
#include "rights/rights_sql.h"

namespace qbrl::rights::test {
namespace {

// Gives each test its own temporary installation without starting a test engine, because these
// tests check the generated texts and the configuration lookup. GetRightsDatabase finds the
// installation through the registry file that ServerConfig sets up.
class RightsConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qbrl::test::MakeTempDir("rights-cfg");
    config_.emplace(dir_);
  }
  void TearDown() override {
    // The environment override must end before the directory goes, or QZN_REGISTRY would point at
    // a deleted file.
    config_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::optional<ServerConfig> config_;
};

TEST_F(RightsConfigTest, SeparatorFollowsTheDatabaseType) {
  // The point is expected just for types that begin with upper-case ORACLE: ORACLE9i gets it,
  // while MSSQL/ORACLE and oracle fall back to the double point.
  const std::pair<const char*, const char*> cases[] = {
      {"MSSQL", ".."},  {"ORACLE", "."}, {"ORACLE9i", "."}, {"MSSQL/ORACLE", ".."},
      {"oracle", ".."}, {"mssql", ".."}, {"DB2", ".."},     {"", ".."},
  };
  for (const auto& [type, separator] : cases) {
    // Each pass overwrites the ini file, so a lookup that kept its first answer would fail at the
    // second row.
    config_->WriteIni("QZSYS", type);
    const RightsDatabase d = GetRightsDatabase();
    EXPECT_EQ(d.name, "QZSYS") << type;
    EXPECT_EQ(d.separator, separator) << type;
  }
}

TEST_F(RightsConfigTest, NoConfigurationGivesEmptyNameAndDoublePoint) {
  // ORACLE is written first on purpose: if the ini file were still found without the key, the
  // separator would be a single point and the name QZSYS.
  config_->WriteIni("QZSYS", "ORACLE");
  config_->DropRegistryKey();
  const RightsDatabase d = GetRightsDatabase();
  EXPECT_EQ(d.name, "");
  EXPECT_EQ(d.separator, "..");
}

TEST_F(RightsConfigTest, OracleStatementTexts) {
  config_->WriteIni("QZSYS", "ORACLE");
  const RightsDatabase d = GetRightsDatabase();
  // An assertion that stops the test, since the texts below are all built with this separator.
  ASSERT_EQ(d.separator, ".");
  const std::string p = TablePrefix("CO01", d.separator);
  // The common part ends in AND, so either form just appends its own condition.
  const std::string select =
      " SELECT MG003, MG004, MG005, MG006, MG007, MG008, MF004, MF005, ME003, MG010, MG011  FROM CO01.ADMMF A,  "
      "( SELECT * FROM CO01.ADMMG WHERE MG002=:MG002 ) B, CO01.ADMME C  "
      "WHERE A.MF001=B.MG001(+) AND A.MF004=B.MG009(+) AND A.MF004=C.ME001(+) AND ";
  EXPECT_EQ(RightsRowSql(p, d.separator, false), select + "MF001=:MF001");
  // With the flag set, the row read is that of the user id of ten asterisks in the same group as
  // :MF001.
  EXPECT_EQ(RightsRowSql(p, d.separator, true),
            select + " MF001='**********' AND MF004=(SELECT MF004 FROM CO01.ADMMF WHERE MF001=:MF001) ");
  // ADMMH takes the system prefix and ADMMU the company prefix. The ADMMU conditions stand in the
  // join, so an item without a stored value still comes back, with a null MU005.
  EXPECT_EQ(ItemRightsSql(TablePrefix(d.name, d.separator), p, true),
            "select MH002,MH005,MH006,MU005  from QZSYS.ADMMH  left join CO01.ADMMU on MU003=MH001 and "
            "MU004=MH002 and MU001='**********' AND MU002=:MU002  where MH001=:MH001");
  // count(MG001) skips nulls, so a user without a matching ADMMG row still gives a row, with
  // MG001T 0.
  EXPECT_EQ(GroupTestSql(p),
            "SELECT MF004,MF005,count(MG001) as MG001T FROM CO01.ADMMF LEFT JOIN CO01.ADMMG ON MG001=MF001 AND "
            "MG009=MF004  AND MG002=:MG002 WHERE MF001=:MF001 GROUP BY MF004,MG001,MF005");
}

TEST(RightsSqlTest, SqlServerStatementTexts) {
  const std::string p = TablePrefix("CO01", "..");
  EXPECT_EQ(RightsRowSql(p, "..", false),
            " SELECT MG003, MG004, MG005, MG006, MG007, MG008, MF004, MF005, ME003, MG010, MG011  FROM CO01..ADMMF "
            "AS ADMMF  LEFT JOIN CO01..ADMMG AS ADMMG ON MG001=MF001 AND MG009=MF004 AND MG002=:MG002  LEFT JOIN "
            "CO01..ADMME AS ADMME ON MF004=ME001  WHERE MF001=:MF001");
  // The user's own rules come first, then group rules of types the user has none of: with type 1
  // for the user and types 1 and 2 for the group, the result is the user's 1 and the group's 2.
  EXPECT_EQ(DataRuleTablesSql(p),
            " SELECT MT003,MT004  FROM CO01..ADMMT  INNER JOIN CO01..ADMMF ON MF001=MT001 AND MF004=MT002  WHERE  "
            "MF001=:MF001  UNION ALL  SELECT MT003,MT004  FROM CO01..ADMMT  INNER JOIN CO01..ADMMF ON MF001=MT001 "
            "AND MF004=MT002  WHERE MF001='**********' AND MF004=:MF004  AND MT003 NOT IN (SELECT MT003 FROM "
            "CO01.. ADMMT WHERE MT001=:MT001 )  Order by MT003 ");
  EXPECT_EQ(GroupListSql(p), "SELECT ME001   FROM CO01..ADMME ADMME WHERE ME003 LIKE :ME003");
  EXPECT_EQ(ItemRightsSql("", p, false),
            "select MH002,MH005,MH006,MU005  from ADMMH  left join CO01..ADMMU on MU003=MH001 and MU004=MH002 and "
            "MU001=:MU001  where MH001=:MH001");
  // Without a company database every table stands unqualified.
  const std::string none = TablePrefix("", "..");
  EXPECT_EQ(none, "");
  EXPECT_EQ(GroupTestSql(none),
            "SELECT MF004,MF005,count(MG001) as MG001T FROM ADMMF LEFT JOIN ADMMG ON MG001=MF001 AND MG009=MF004  "
            "AND MG002=:MG002 WHERE MF001=:MF001 GROUP BY MF004,MG001,MF005");
  // The blank before ADMMT belongs to the fixed text, so an empty prefix leaves two blanks after
  // FROM.
  EXPECT_NE(DataRuleTablesSql(none).find("(SELECT MT003 FROM  ADMMT WHERE"), std::string::npos);
}

TEST_F(RightsConfigTest, DatabaseNamesThatAreNoPlainIdentifiersNeverReachSql) {
  const char* bad[] = {"CO;DROP TABLE ADMMF", "CO01 ", "a.b", "CO..X", "co'", "co--", "[co]", "co\"", "co/*", "CO\n"};
  config_->WriteIni("QZSYS", "MSSQL");
  db::Connection unused;  // no connection string: any statement would fail with DbEngineError
  for (const char* name : bad) {
    EXPECT_FALSE(IsPlainDatabaseName(name)) << name;
    // Two handlers tell a refused name from one that got as far as the connection; the message
    // check keeps some other exception from passing as the refusal.
    try {
      ResolveProgramRights(name, "u1", "QBRL07", unused, "BOMMC", "");
      ADD_FAILURE() << "accepted " << name;
    } catch (const DbEngineError&) {
      ADD_FAILURE() << "reached the database with " << name;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid database name"), std::string::npos) << e.what();
    }
    EXPECT_THROW(BuildItemRights(name, "CO01", "..", "u1", "G1", "QBRL07", "", false, unused), Exception) << name;
  }
  EXPECT_FALSE(unused.Connected());
  // The empty name is valid because it means unqualified tables, and a leading digit is allowed.
  for (const char* good : {"", "CO01", "comp_01", "9db"}) EXPECT_TRUE(IsPlainDatabaseName(good)) << good;
  // The separator becomes part of the statement too, so it is checked like the name.
  EXPECT_THROW(TablePrefix("CO01", ".;"), Exception);
}

}  // namespace
}  // namespace qbrl::rights::test
