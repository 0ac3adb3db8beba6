// The user id comes with the request: whatever characters it holds, a user with rights runs
// exactly like any other, and no statement of the run is changed by it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

// Row counts of the tables a statement carried in by the user id would reach.
std::vector<std::string> Counts(Installation& inst) {
  std::vector<std::string> counts;
  for (const char* table : {"BOMMC", "BOMMD", "CMSMA", "ADMMF"})
    counts.push_back(inst.Query("comp01", std::string("SELECT COUNT(*) FROM ") + table)[0][0]);
  for (const char* table : {"MSGCHT", "ADMMP"})
    counts.push_back(inst.Query("qznsys", std::string("SELECT COUNT(*) FROM ") + table)[0][0]);
  return counts;
}

// A user with full rights, like ADMIN.
void AddFullRightsUser(Installation& inst, const std::string& user) {
  inst.Exec("comp01",
            "INSERT INTO ADMMF (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, MF001, MF002,"
            " MF003, MF004, MF005) VALUES ('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, '" + user +
                "', 'Odd', 'IT', 'G01', 'Y');");
}

class RequestUser : public EngineTest {};

TEST_P(RequestUser, LineBreaksAndFormatCharactersInTheUserIdChangeNothing) {
  const std::string users[] = {
      "X1\r\nDELETE FROM COMP01..BOMMD;\r\n--",
      "X2\nDELETE FROM MSGCHT;",
      "X3\rDELETE FROM COMP01..CMSMA",
      "X4%s%d",
      "X5%s%s%s%s\t\x01",
      // PostgreSQL runs a data-modifying WITH in front of the query's own select.
      "X6\r\nWITH d AS (DELETE FROM COMP01..BOMMD RETURNING 1)",
  };
  const Engine engine = GetParam();
  Installation inst(engine);
  // The sample's user column is narrower than these ids.
  if (engine != Engine::Sqlite) inst.Exec("comp01", "ALTER TABLE ADMMF ALTER COLUMN MF001 TYPE varchar(80);");
  for (const std::string& user : users) AddFullRightsUser(inst, user);
  const std::vector<std::string> before = Counts(inst);
  Module module(Edition());

  BomRequest admin;
  admin.edition = Edition();
  admin.conditions[9] = Variant("Y");  // suppliers: caption columns as well
  const Module::Result plain = module.Run(admin.Build());
  ASSERT_EQ(plain.code, "");
  const auto expected = inst.ReadReport(admin.ReportFile());
  ASSERT_GT(expected.size(), 10u);

  int job = 200;
  for (const std::string& user : users) {
    SCOPED_TRACE(user);
    BomRequest r = admin;
    r.user = user;
    r.jobId = "J" + std::to_string(job++);
    const Module::Result result = module.Run(r.Build());
    EXPECT_EQ(result.code, "");
    EXPECT_EQ(result.message, "");
    const auto report = inst.ReportExists(r.ReportFile()) ? inst.ReadReport(r.ReportFile()) : decltype(expected)();
    EXPECT_EQ(report.size(), expected.size());
    EXPECT_TRUE(report == expected);
    EXPECT_EQ(Counts(inst), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, RequestUser, ::testing::ValuesIn(kNativeEngines), EngineParamName);

}  // namespace
