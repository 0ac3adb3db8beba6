// The database engines the database and end-to-end tests run on, and the fixture that runs a
// test once per engine. A case's name ends in its engine (".../Sqlite", ".../Postgres",
// ".../Odbc"), so `ctest -R /Postgres` runs one engine's cases alone; an engine whose server
// this run lacks is skipped with the reason.
//
//   class ReportFile : public EngineTest {};
//   TEST_P(ReportFile, HeadLines) { Installation inst(GetParam()); ... }
//   INSTANTIATE_TEST_SUITE_P(Engines, ReportFile, ::testing::ValuesIn(kNativeEngines), EngineParamName);
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qbrl::test {

// PostgresOdbc: the databases on PostgreSQL, the report database reached by the module through
// an ODBC data source of its own (psqlODBC) instead of the native driver.
enum class Engine { Sqlite, Postgres, PostgresOdbc };

// SQLite and PostgreSQL over their own drivers; and those with the ODBC route.
inline const std::vector<Engine> kNativeEngines{Engine::Sqlite, Engine::Postgres};
inline const std::vector<Engine> kEveryEngine{Engine::Sqlite, Engine::Postgres, Engine::PostgresOdbc};

// "SQLite", "PostgreSQL", "PostgreSQL, report over ODBC".
std::string EngineName(Engine e);
// Why this run cannot use the engine, empty when it can: SQLite always can, PostgreSQL when
// QBRL07_TEST_PG names the test server, the ODBC route when the test script also registered
// its data source (QBRL07_TEST_ODBC_DSN, ODBCINI).
std::string EngineUnavailable(Engine e);

// The engines of this run among `engines`, for a test that compares engines with each other.
std::vector<Engine> AvailableEngines(const std::vector<Engine>& engines = kNativeEngines);

// Engine names in test failure output.
void PrintTo(Engine e, std::ostream* os);

// The name of a case of an engine: "Sqlite", "Postgres", "Odbc".
std::string EngineParamName(const ::testing::TestParamInfo<Engine>& info);

// Skips the test when its engine is not available. A fixture of its own that overrides
// SetUp calls EngineTest::SetUp() first and returns when IsSkipped().
class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    const std::string why = EngineUnavailable(GetParam());
    if (!why.empty()) GTEST_SKIP() << why;
  }
  bool IsPg() const { return GetParam() != Engine::Sqlite; }
};

}  // namespace qbrl::test
