// Report-file writes over ODBC against the native PostgreSQL driver, in one run.
//
// Applying 100,000 appended report lines of 40 columns (24 text, 16 floating point) with the
// layer's cached updates (Append, SetValue per column, Post, ApplyUpdates), into the same
// PostgreSQL server:
//   - through the ODBC data source QBRL07_TEST_ODBC_DSN (psqlODBC; INSERT with parameter
//     arrays), and
//   - through the native driver (COPY FROM STDIN).
// Both write the table of a schema of their own; the figures are rows per second of
// ApplyUpdates alone and of appending plus applying; best of three runs, alternating.
//
// Command, from the top of the checkout (pg_start registers the data source and sets both
// variables):
//   cmake -S . -B build-odbc -DQBRL07_BUILD_BENCH=ON &&
//   cmake --build build-odbc -j6 --target qbrl07_odbc_bench &&
//   source tests/pg/server.sh && pg_start /tmp/pg-bench &&
//   build-odbc/bench/qbrl07_odbc_bench; pg_stop
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db.h"

namespace {

using namespace qbrl;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100000, kTexts = 24, kFloats = 16, kCols = kTexts + kFloats, kRuns = 3;

std::vector<std::vector<Variant>> MakeRows() {
  std::vector<std::vector<Variant>> rows(kRows);
  unsigned seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int r = 0; r < kRows; ++r) {
    auto& v = rows[static_cast<std::size_t>(r)];
    char key[16];
    std::snprintf(key, sizeof key, "%08dDT", r + 1);
    v.emplace_back(std::string(key));
    for (int c = 1; c < kTexts; ++c) {
      std::string t = "v" + std::to_string(rnd());
      t.append(rnd() % 24, static_cast<char>('a' + c));
      v.emplace_back(std::move(t));
    }
    for (int c = 0; c < kFloats; ++c) v.emplace_back(rnd() / 7.0);
  }
  return rows;
}

void Exec(db::Connection& c, const std::string& sql) {
  db::Query q(&c);
  q.SQL().SetText(sql);
  q.ExecSQL();
}

std::string CreateTable() {
  std::string sql = "CREATE TABLE bench (c00 varchar(20) PRIMARY KEY";
  for (int c = 1; c < kCols; ++c) {
    char name[8];
    std::snprintf(name, sizeof name, "c%02d", c);
    sql += std::string(",") + name + (c < kTexts ? " varchar(40)" : " float8");
  }
  return sql + ")";
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// {append + apply, apply only} seconds.
std::pair<double, double> Apply(db::Connection& c, const std::vector<std::vector<Variant>>& rows) {
  Exec(c, "DROP TABLE IF EXISTS bench");
  Exec(c, CreateTable());
  db::Query q(&c, "qryReport");
  q.SetCachedUpdates(true);
  q.SQL().Add("select * from bench");
  q.Open();
  auto t0 = Clock::now();
  for (const auto& row : rows) {
    q.Append();
    for (int col = 0; col < kCols; ++col) q.Fields(col).SetValue(row[static_cast<std::size_t>(col)]);
    q.Post();
  }
  auto t1 = Clock::now();
  q.ApplyUpdates();
  auto t2 = Clock::now();
  db::Query count(&c);
  count.SQL().Add("select count(*) from bench");
  count.Open();
  if (count.Fields(0).AsInteger() != kRows) throw std::runtime_error("the table does not hold every row");
  return {Seconds(t0, t2), Seconds(t1, t2)};
}

std::string MainString(const std::string& catalog, const std::string& source) {
  return "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=;Initial Catalog=" + catalog +
         ";Data Source=" + source + ";Auto Translate=False;Connect Timeout=300;Extended Properties=\"Command Timeout=3000\"";
}

}  // namespace

int main() {
  const char* pg = std::getenv("QBRL07_TEST_PG");
  const char* dsn = std::getenv("QBRL07_TEST_ODBC_DSN");
  if (!pg || !*pg || !dsn || !*dsn) {
    std::fprintf(stderr, "QBRL07_TEST_PG and QBRL07_TEST_ODBC_DSN must be set (pg_start of tests/pg/server.sh)\n");
    return 2;
  }
  try {
    std::printf("Applying %d report lines of %d columns (%d text, %d float8); best of %d\n", kRows, kCols, kTexts, kFloats,
                kRuns);
    const auto rows = MakeRows();
    db::Connection odbc, native;
    odbc.SetConnectionString(MainString("qbrl_bench_odbc", std::string("odbc:") + dsn));
    native.SetConnectionString(MainString("qbrl_bench_native", std::string("postgresql:") + pg));
    std::pair<double, double> bestOdbc{1e30, 1e30}, bestNative{1e30, 1e30};
    for (int i = 0; i < kRuns; ++i) {
      auto n = Apply(native, rows);
      auto o = Apply(odbc, rows);
      bestNative = {std::min(bestNative.first, n.first), std::min(bestNative.second, n.second)};
      bestOdbc = {std::min(bestOdbc.first, o.first), std::min(bestOdbc.second, o.second)};
    }
    std::printf("%-44s %14s %14s\n", "", "apply only", "append+apply");
    std::printf("%-44s %9.0f rows/s %9.0f rows/s\n", "native PostgreSQL driver (COPY)", kRows / bestNative.second,
                kRows / bestNative.first);
    std::printf("%-44s %9.0f rows/s %9.0f rows/s\n", "ODBC data source (psqlODBC, parameter arrays)", kRows / bestOdbc.second,
                kRows / bestOdbc.first);
    std::printf("%-44s %14.2f %14.2f\n", "ODBC / native", bestNative.second / bestOdbc.second,
                bestNative.first / bestOdbc.first);
    Exec(native, "DROP SCHEMA qbrl_bench_native CASCADE");
    Exec(native, "DROP SCHEMA qbrl_bench_odbc CASCADE");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}
