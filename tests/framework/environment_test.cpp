// The table-prefix marker and the back-end services, without a database.
#include <gtest/gtest.h>

#include "framework/base_form.h"
#include "support/test_support.h"

namespace qbrl::framework {
namespace {

const bool k70 = test::Edition() == 70;

TEST(ReplaceTablePrefix, ResolvesMarkersOfTheNamedQueries) {
  TfrmBaseQR form;
  form.CompanyDB = "abc";
  form.JobName = "Test01";
  form.UserID = "ADMIN";
  if (k70) form.NameSeparator = "..";  // as ConnectDatabases sets it for SQL Server
  form.qryMsg.SQL().SetText("  Select * from $$MSGCHT\r\n join $$CMSMA on 1=1  \r\n");
  form.QryTemp.SQL().SetText("  Select 1 ");
  form.ReplaceTablePrefix("All", "");
  if (k70) {
    // Line by line, with a comment line in front of each query handled.
    EXPECT_EQ(form.qryMsg.SQL().Count(), 3);
    EXPECT_EQ(form.qryMsg.SQL()[0], "--VELK_Test01_ADMIN");
    EXPECT_EQ(form.qryMsg.SQL()[1], "Select * from abc..MSGCHT");
    EXPECT_EQ(form.qryMsg.SQL()[2], "join abc..CMSMA on 1=1");
    EXPECT_EQ(form.QryTemp.SQL()[1], "  Select 1 ");
  } else {
    // The whole text, trimmed at both ends.
    EXPECT_EQ(form.qryMsg.SQL().Count(), 2);
    EXPECT_EQ(form.qryMsg.SQL()[0], "Select * from abc.dbo.MSGCHT");
    EXPECT_EQ(form.qryMsg.SQL()[1], " join abc.dbo.CMSMA on 1=1");
    EXPECT_EQ(form.QryTemp.SQL()[0], "  Select 1 ");  // no marker: unchanged
  }
  // One query by its name in any case; the database name trimmed.
  form.qryDD.SQL().SetText("select * from $$ADMMP");
  form.qryTableStru.SQL().SetText("select * from $$ADMMD");
  form.ReplaceTablePrefix("QRYDD", "  sys ");
  EXPECT_NE(form.qryDD.SQL().Text().find(k70 ? "sys..ADMMP" : "sys.dbo.ADMMP"), std::string::npos);
  EXPECT_EQ(form.qryTableStru.SQL()[0], "select * from $$ADMMD");
  EXPECT_EQ(form.ResultCode, "");
}

TEST(ReplaceTablePrefix, MarkersInsideLiteralsStay) {
  TfrmBaseQR form;
  form.CompanyDB = "abc";
  form.JobName = "Test01";
  form.UserID = "ADMIN";
  if (k70) form.NameSeparator = "..";
  form.qryFrom.SQL().Add(" select * from $$INVMB where MB002='A$$B' and MB003 = '''$$'''  ");
  form.qryFrom.SQL().Add("  and MB004='x$$");
  form.qryFrom.SQL().Add("  y' or MB005 in (select MB001 from $$INVMB) ");
  form.qryFrom.SQL().Add(" -- $$ note");
  form.QryTemp.SQL().Add("  select 'only $$ here' ");
  form.ReplaceTablePrefix("All", "");
  if (k70) {
    ASSERT_EQ(form.qryFrom.SQL().Count(), 5);
    EXPECT_EQ(form.qryFrom.SQL()[1], "select * from abc..INVMB where MB002='A$$B' and MB003 = '''$$'''");
    EXPECT_EQ(form.qryFrom.SQL()[2], "  and MB004='x$$");  // no marker outside the literal
    // The line begins inside the literal: its blanks there are part of the value.
    EXPECT_EQ(form.qryFrom.SQL()[3], "  y' or MB005 in (select MB001 from abc..INVMB)");
    EXPECT_EQ(form.qryFrom.SQL()[4], " -- $$ note");
    EXPECT_EQ(form.QryTemp.SQL()[1], "  select 'only $$ here' ");
  } else {
    EXPECT_EQ(form.qryFrom.SQL().Text(),
              "select * from abc.dbo.INVMB where MB002='A$$B' and MB003 = '''$$'''  \n  and MB004='x$$\n"
              "  y' or MB005 in (select MB001 from abc.dbo.INVMB) \n -- $$ note\n");
    EXPECT_EQ(form.QryTemp.SQL()[0], "  select 'only $$ here' ");  // no marker: unchanged
  }
}

TEST(ReplaceTablePrefix, RefusesDatabaseNamesThatAreNoPlainIdentifiers) {
  TfrmBaseQR form;
  form.qryDD.SQL().SetText("select * from $$ADMMP");
  form.ReplaceTablePrefix("qryDD", "x;drop table y--");
  EXPECT_EQ(form.qryDD.SQL()[0], "select * from $$ADMMP");
  EXPECT_EQ(form.ResultCode, "E;-1; ");
  EXPECT_EQ(form.ResultMessage, "(数据库名称无效: x;drop table y--); ");
}

// Each requested service is tried; after two failures the later message stands.
TEST(CreateServices, FailedServicesRecordTheirMessages) {
  struct Case {
    uint8_t mask;
    std::string message;
  } cases[] = {{0, ""},
               {2, "无法启动后端计算员(Counter)(Invalid class string); "},
               {6, "无法启动后端信息检查员(Validator)(Invalid class string); "},
               {14, "无法启动后端审核员(TransManager)(Invalid class string); "}};
  for (const Case& c : cases) {
    TfrmBaseQR form;
    form.ServiceMask = c.mask;
    form.CreateServices();
    EXPECT_EQ(form.ResultMessage, c.message) << int(c.mask);
    EXPECT_EQ(form.CounterService, nullptr);
    EXPECT_EQ(form.ValidatorService, nullptr);
    EXPECT_EQ(form.TxnService, nullptr);
  }
}

}  // namespace
}  // namespace qbrl::framework
