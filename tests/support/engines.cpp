/*
 * Decides from environment variables which engines a run can use, and gives each engine its
 * readable name and its test-case name.
 */
#include "support/engines.h"

#include <cstdlib>

namespace qbrl::test {

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to empty text counts as unset.
  return v && *v;
}

}  // namespace

std::string EngineName(Engine e) {
  return e == Engine::Sqlite ? "SQLite" : e == Engine::Postgres ? "PostgreSQL" : "PostgreSQL, report over ODBC";
}

std::string EngineUnavailable(Engine e) {
  if (e == Engine::Sqlite) return "";
  if (!Set("QBRL07_TEST_PG")) return "QBRL07_TEST_PG is not set";
  // Reached only once QBRL07_TEST_PG is set, so the ODBC route needs all three variables.
  if (e == Engine::PostgresOdbc && !(Set("QBRL07_TEST_ODBC_DSN") && Set("ODBCINI")))
    return "QBRL07_TEST_ODBC_DSN / ODBCINI are not set";
  return "";
}

std::vector<Engine> AvailableEngines(const std::vector<Engine>& engines) {
  std::vector<Engine> out;
  for (Engine e : engines)
    if (EngineUnavailable(e).empty()) out.push_back(e);
  return out;
}

void PrintTo(Engine e, std::ostream* os) { *os << EngineName(e); }

// GoogleTest allows no spaces or commas in case names, so EngineName's texts cannot serve here.
std::string EngineParamName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::Sqlite ? "Sqlite" : info.param == Engine::Postgres ? "Postgres" : "Odbc";
}

}  // namespace qbrl::test
