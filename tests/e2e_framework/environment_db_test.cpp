// The run environment on the sample databases: the message lookup with its cache, the system
// values and the walks over the related queries.
#include <gtest/gtest.h>

#include "e2e_framework/fw_fixture.h"
#include "support/test_support.h"
#include "testreport/test_report.h"

namespace qbrl::test {
namespace {

void Connect(framework::TfrmBaseQR& form, const std::string& language) {
  form.Language = language;
  form.CompanyDB = "COMP01";
  form.ConnectDatabases("C01");
  ASSERT_EQ(form.ResultMessage, "");
}

class Environment : public EngineTest {};

TEST_P(Environment, MessagesByTypeAndCodeAreCachedForTheForm) {
  const Engine engine = GetParam();
  Installation inst(engine);
  testreport::TfrmTest01 form;
  Connect(form, "CHT");
  struct Case {
    const char* code;
    const char* defaultText;
    std::string text;
  } cases[] = {{"000001", "x", "制表日期"},
               {"999999", " 默认 ", "默认"},  // stored text empty: the trimmed default
               {"999999", " ", "MessageType: R\rMessageCode: 999999"},
               {"123456", "", "MessageType: R\rMessageCode: 123456"}};
  for (const Case& c : cases) EXPECT_EQ(form.GetMessage("R", c.code, c.defaultText), c.text) << c.code;
  inst.Exec("qznsys", "UPDATE MSGCHT SET MSG='新文字' WHERE TYPE='R' AND ID='000001';");
  EXPECT_EQ(form.GetMessage("R", "000001", "x"), "制表日期");
  testreport::TfrmTest01 english;
  Connect(english, "ENG");
  EXPECT_EQ(english.GetMessage("R", "000001", "x"), "Print date");
  EXPECT_EQ(form.ResultCode + english.ResultCode, "");
}

TEST_P(Environment, SystemValuesFromTheCompanySettings) {
  const Engine engine = GetParam();
  Installation inst(engine);
  {
    testreport::TfrmTest01 form;
    Connect(form, "CHT");
    EXPECT_EQ(form.CompanyML002, "华风电器");
    EXPECT_EQ(form.GetSystemValue("sys001"), "1");
    EXPECT_EQ(form.GetSystemValue("SYS002"), "/");
    EXPECT_EQ(form.GetSystemValue("Sys003"), "RMB");
    EXPECT_EQ(form.GetSystemValue("Sys004"), "4");
    EXPECT_EQ(form.GetSystemValue("Sys099"), "");
    EXPECT_EQ(form.GetDateFormatKind(), 1);
    EXPECT_EQ(form.GetDateSeparator(), "/");
  }
  // A floating-point value is kept with five decimals, which is no date format kind.
  inst.Exec("comp01",
            "DROP TABLE CMSMA; CREATE TABLE CMSMA (COMPANY varchar(10), CREATOR varchar(10), USR_GROUP varchar(10),"
            " CREATE_DATE varchar(17), MODIFIER varchar(10), MODI_DATE varchar(17), FLAG smallint, MA001 float,"
            " MA002 varchar(1)); INSERT INTO CMSMA VALUES ('C01', '', '', '', '', '', 1, 2, '');");
  {
    testreport::TfrmTest01 form;
    Connect(form, "CHT");
    EXPECT_EQ(form.SystemValues, (framework::StringList{"SYS001=2.00000", "SYS002="}));
    EXPECT_EQ(form.GetDateFormatKind(), 1);
    EXPECT_EQ(form.GetDateSeparator(), "/");
  }
  // Only the seven leading columns: no system values at all.
  inst.Exec("comp01",
            "DROP TABLE CMSMA; CREATE TABLE CMSMA (COMPANY varchar(10), CREATOR varchar(10), USR_GROUP varchar(10),"
            " CREATE_DATE varchar(17), MODIFIER varchar(10), MODI_DATE varchar(17), FLAG smallint);"
            " INSERT INTO CMSMA VALUES ('C01', '', '', '', '', '', 1);");
  {
    testreport::TfrmTest01 form;
    Connect(form, "CHT");
    EXPECT_TRUE(form.SystemValues.empty());
    EXPECT_EQ(form.GetDateFormatKind(), 1);
    EXPECT_EQ(form.GetDateSeparator(), "/");
    EXPECT_EQ(form.ResultCode, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Environment, ::testing::ValuesIn(kNativeEngines), EngineParamName);

// A job-server run takes the report database from WebReportConfig. Without a usable row the
// connection failure is recorded (without the stored password) and the job-cache database
// keeps its former name; the parameter check later clears the message, so the run ends
// where the report file cannot be created, with the connection's failure in front.
TEST(Environment, JobServerRunWithoutUsableReportDatabase) {
  if (Edition() == 70) GTEST_SKIP() << "no job-server runs";
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  struct Case {
    const char* name;
    std::string sql;
  } cases[] = {{"no row", "DELETE FROM WebReportConfig;"},
               {"unreachable server", "INSERT INTO WebReportConfig VALUES ('sa', 's3cret-pw', 'NEWDB', 'REPORT',"
                                      " 'postgresql:host=/nonexistent/socket dbname=nowhere', '5', '5');"}};
  Module module(TestModulePath(Edition()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inst.Exec("qznsys", c.sql);
    testreport::TfrmTest01 form;
    form.JobRun = "Y";
    form.JobCacheDB = "OLDDB";
    form.Language = "CHT";
    form.CompanyDB = "COMP01";
    form.ConnectDatabases("C01");
    EXPECT_EQ(form.ResultCode, "E;-1; ");
    EXPECT_EQ(form.ResultMessage.find("s3cret-pw"), std::string::npos) << form.ResultMessage;
    EXPECT_EQ(form.JobCacheDB, c.name == std::string("no row") ? "OLDDB" : "NEWDB");
    EXPECT_FALSE(form.dbReport.Connected());

    TestRequest r;
    r.runKind = "WR";
    const Outcome o = RunOnHost(module, r.Build());
    // The connection's failure is recorded again in front of the report file's: the
    // parameter check cleared it before the report file was made.
    EXPECT_EQ(o.code, Codes(2));
    EXPECT_EQ(o.message.rfind("Cannot connect", 0), 0u) << o.message;
    const std::string tail = "; 无法生成报表档; ";
    EXPECT_EQ(o.message.substr(o.message.size() - std::min(o.message.size(), tail.size())), tail) << o.message;
    EXPECT_EQ(o.message.find("s3cret-pw"), std::string::npos) << o.message;
  }
}

// The related-query walks skip the message, caption and main queries; a query that cannot be
// opened is recorded and the walk goes on.
TEST(Environment, RelatedQueryWalks) {
  Installation inst(Engine::Sqlite);
  testreport::TfrmTest01 form;
  Connect(form, "CHT");
  form.qryTableStru.SQL().SetText("Select MD003 From ADMMD");
  form.QryTemp.SQL().SetText("Select * From NOSUCHTABLE");
  form.qryFrom.SQL().SetText("Select * From ADMMD");
  form.OpenRelatedTables();
  EXPECT_EQ(form.ResultCode, "E;-1; ");
  EXPECT_EQ(form.ResultMessage.rfind("开启QryTemp发生错误, 请检查SQL指令(", 0), 0u) << form.ResultMessage;
  EXPECT_TRUE(form.qryTableStru.Active());
  EXPECT_FALSE(form.qryFrom.Active());
  EXPECT_FALSE(form.qryReport.Active());  // no SQL: left closed
  form.SetMessage("");
  form.qryFrom.Open();
  form.CloseRelatedTables();
  EXPECT_EQ(form.ResultCode, "");
  EXPECT_FALSE(form.qryTableStru.Active());
  EXPECT_TRUE(form.qryFrom.Active());
}

}  // namespace
}  // namespace qbrl::test
