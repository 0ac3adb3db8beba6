// A generated company database of a few thousand BOM lines (suppliers, substitutes, scrap
// tables), the module's report file compared value for value with the one the minimum
// program writes from the same rows: the main query once, each auxiliary table read once,
// the lines in one transaction. It pins every line of a large run for work on the module's
// speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/bom_compare.h"
#include "bench/bom_data.h"
#include "bench/bom_min.h"
#include "support/e2e.h"
#include "support/engines.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

const char* const kReportDate = "20261218";

std::vector<std::string> Dump(Installation& inst, const std::string& table) {
  if (inst.engine() == Engine::Sqlite) return bench::DumpSqliteReport(inst.Folder() + "/data/report.db", table);
  return bench::DumpPostgresReport(inst.PostgresConnInfo(), table);
}

}  // namespace

class BomSecondRoute : public EngineTest {};

TEST_P(BomSecondRoute, ModuleAndMinimumProgramWriteTheSameLines) {
  if (Edition() == 70) GTEST_SKIP() << "the minimum program writes the columns of edition 9.0";
  const bench::BomShape shape = bench::ShapeFor(3000);
  const Engine engine = GetParam();
  {
    Installation inst(engine);
    if (engine == Engine::Sqlite) bench::GenerateSqlite(inst.Folder() + "/data/comp01.db", shape);
    else bench::GeneratePostgres(inst.PostgresConnInfo(), shape);

    BomRequest req;
    req.jobId = "B0001";
    req.conditions[6] = Variant(bench::kEffectiveDate);
    req.conditions[8] = Variant("Y");  // substitutes
    req.conditions[9] = Variant("Y");  // suppliers
    req.reportDate = kReportDate;
    Module module(90);
    const Module::Result r = module.Run(req.Build());
    ASSERT_EQ(r.code, "") << r.message;

    const bench::MinRequest min{"min_" + req.ReportFile(), bench::kEffectiveDate, kReportDate};
    long lines = 0;
    if (engine == Engine::Sqlite) lines = bench::MinimumSqlite(inst.Folder() + "/data", min);
    else if (engine == Engine::Postgres) lines = bench::MinimumPostgres(inst.PostgresConnInfo(), min);
    else lines = bench::MinimumOdbc(inst.PostgresConnInfo(), "DSN=QBRL07;UID=postgres", min);

    const std::vector<std::string> ours = Dump(inst, req.ReportFile());
    const std::vector<std::string> second = Dump(inst, min.table);
    // Every kind of line is there in numbers: 3,000 components, their suppliers, the
    // substitutes and the scrap tables.
    EXPECT_EQ(static_cast<long>(ours.size()), lines);
    EXPECT_GT(lines, 5000);
    EXPECT_EQ(bench::FirstDifference(ours, second), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomSecondRoute, ::testing::ValuesIn(kEveryEngine), EngineParamName);
