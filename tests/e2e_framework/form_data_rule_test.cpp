// The data rule belongs to the form of a run: two forms in one process, each loading its
// user's rights and rewriting its main query on a thread of its own, each get their own rule,
// also when one form's rights are loaded between the other's rights and its rewrite.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>

#include "e2e_framework/fw_fixture.h"
#include "framework/base_form.h"
#include "sqltext/text_routines.h"
#include "support/test_support.h"

namespace qbrl::test {
namespace {

const char* const kMainQuery =
    "Select TSTMA.MA002 From $$TSTMA TSTMA LEFT JOIN $$CMSMC CMSMC ON CMSMC.MC001=TSTMA.MA003 Where 1=1 Order by TSTMA.MA002";

// The base form with the run steps this test drives one by one.
struct RuleForm : framework::TfrmBaseQR {
  using TfrmBaseQR::ApplyDataRuleToMainQuery;

  explicit RuleForm(const std::string& user) {
    UserID = user;
    CompanyDB = "COMP01";
    Language = "CHT";
    SetJobName("TEST01");
    ConnectDatabases("C01");
  }

  // The rewritten main query and the items it reads.
  std::string sql;
  std::string items;
  void RewriteAndRead() {
    qryFrom.SQL().Clear();
    qryFrom.SQL().Add(kMainQuery);
    ApplyDataRuleToMainQuery();
    sql = qryFrom.SQL().Text();
    ReplaceTablePrefix("qryFrom", "");
    qryFrom.Open();
    for (qryFrom.First(); !qryFrom.Eof(); qryFrom.Next()) items += qryFrom.FieldByName("MA002").AsString() + " ";
    qryFrom.Close();
  }
};

// ZHAO's rule admits warehouse WH01 only; WANG has none. Thread A loads ZHAO's rights, then
// thread B loads WANG's, and only then do both rewrite their queries.
TEST(FormDataRule, TwoFormsOnTwoThreadsEachKeepTheirOwnRule) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  RuleForm zhao("ZHAO"), wang("WANG");
  ASSERT_EQ(zhao.ResultCode + zhao.ResultMessage, "");
  ASSERT_EQ(wang.ResultCode + wang.ResultMessage, "");

  std::barrier step(2);
  std::string failure[2];
  auto guarded = [&](int i, auto&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      failure[i] = e.what();
    }
  };
  std::thread a([&] {
    guarded(0, [&] { zhao.LoadUserRights(); });
    step.arrive_and_wait();  // ZHAO's rights are loaded
    step.arrive_and_wait();  // WANG's rights are loaded
    guarded(0, [&] { zhao.RewriteAndRead(); });
  });
  std::thread b([&] {
    step.arrive_and_wait();
    guarded(1, [&] { wang.LoadUserRights(); });
    step.arrive_and_wait();
    guarded(1, [&] { wang.RewriteAndRead(); });
  });
  a.join();
  b.join();
  ASSERT_EQ(failure[0], "");
  ASSERT_EQ(failure[1], "");

  EXPECT_NE(zhao.sql.find("CMSMC.MC001 is null"), std::string::npos) << zhao.sql;
  // Without a rule the former text, its line end included, becomes the query's one line.
  EXPECT_EQ(wang.sql, std::string(kMainQuery) + "\n" + "\n");
  EXPECT_EQ(zhao.items, "I01 I03 ");
  EXPECT_EQ(wang.items, "I01 I02 I03 ");
}

}  // namespace
}  // namespace qbrl::test
