// Database layer benchmark: the layer against the engines' own C interfaces, in one run.
//
//   1. Applying 100,000 appended report lines of 40 columns (24 text, 16 floating point):
//      the layer (Append, SetValue per column, Post with cached updates, ApplyUpdates)
//      against the raw baseline (SQLite: one prepared INSERT in one transaction;
//      PostgreSQL: COPY FROM STDIN in one transaction). Target: the layer reaches at least
//      0.8 of the baseline's rows per second.
//   2. A one-row parameterised SELECT re-executed 100,000 times: the layer (Close, set the
//      parameter, Open, read two fields by name) against the raw prepared statement (bind,
//      step, read). Target: at most 1.3 times the raw cost.
//
// Command, from the top of the checkout (PostgreSQL is measured when QBRL07_TEST_PG is set,
// as pg_start does):
//   cmake -S . -B build-db -DQBRL07_BUILD_BENCH=ON &&
//   cmake --build build-db -j6 --target qbrl07_db_bench &&
//   source tests/pg/server.sh && pg_start /tmp/pg-bench &&
//   build-db/bench/qbrl07_db_bench; pg_stop
// Raw and layer runs alternate; each figure is the best of five runs, so that other load on
// the machine weighs on both sides alike.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db.h"

namespace {

using namespace qbrl;
using Clock = std::chrono::steady_clock;

// Columns are laid out text first, then numbers: 0 to 23 are text and 24 to 39 are float8.
// CreateBench, MakeData and both raw writers depend on this order, so a change to kTexts or
// kFloats moves them all together.
constexpr int kRows = 100000, kTexts = 24, kFloats = 16, kCols = kTexts + kFloats;
// kExecs should stay a multiple of kLookupRows so that each key is looked up equally often, here
// 100 times per run. The printed labels spell out 100000 as text and don't follow these constants.
constexpr int kExecs = 100000, kLookupRows = 1000, kRuns = 5;

// The same values in two shapes. The raw writers read the flat arrays, where row r starts at r *
// kTexts or r * kFloats, so text 3 of row 2 is text[51]. The layer reads variants, one vector of
// kCols values per row.
struct Data {
  std::vector<std::string> text;  // kRows * kTexts
  std::vector<double> num;        // kRows * kFloats
  std::vector<std::vector<Variant>> variants;
};

// The fixed seed gives the same rows in every run, so figures from different runs compare like
// with like. Unsigned arithmetic wraps by definition, and rnd yields 0 to 32767.
Data MakeData() {
  Data d;
  d.text.reserve(static_cast<std::size_t>(kRows) * kTexts);
  d.num.reserve(static_cast<std::size_t>(kRows) * kFloats);
  unsigned seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int r = 0; r < kRows; ++r) {
    char key[16];
    // The key numbers the row from 1, so row 0 gets "00000001DT". Keys must be unique because c00
    // is the primary key; ten characters and the terminator fit in the buffer.
    std::snprintf(key, sizeof key, "%08dDT", r + 1);
    d.text.emplace_back(key);
    for (int c = 1; c < kTexts; ++c) {
      std::string t = "v" + std::to_string(rnd());
      t.append(rnd() % 24, static_cast<char>('a' + c));  // 2 to 30 characters
      d.text.push_back(std::move(t));
    }
    // Dividing by 7 mostly gives fractions with no short decimal form, so a writer that sends
    // numbers as text has many digits to format.
    for (int c = 0; c < kFloats; ++c) d.num.push_back(rnd() / 7.0);
  }
  // The variants are built here, ahead of any timing, so the layer isn't charged for making its
  // input.
  d.variants.resize(kRows);
  for (int r = 0; r < kRows; ++r) {
    auto& v = d.variants[static_cast<std::size_t>(r)];
    for (int c = 0; c < kTexts; ++c) v.emplace_back(d.text[static_cast<std::size_t>(r) * kTexts + c]);
    for (int c = 0; c < kFloats; ++c) v.emplace_back(d.num[static_cast<std::size_t>(r) * kFloats + c]);
  }
  return d;
}

// Builds c00 to c39, with c00 as the key. The types must match the order in which the writers
// supply values, since none of them names its columns.
std::string CreateBench() {
  std::string sql = "CREATE TABLE bench (c00 varchar(20) PRIMARY KEY";
  for (int c = 1; c < kCols; ++c) {
    char name[8];
    std::snprintf(name, sizeof name, "c%02d", c);
    sql += std::string(",") + name + (c < kTexts ? " varchar(40)" : " float8");
  }
  return sql + ")";
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// 1e30 seconds is larger than any real measurement, so the first run always replaces it in
// std::min.
struct Figures {
  double rawApply = 1e30, layerApply = 1e30, layerApplyOnly = 1e30, rawSelect = 1e30, layerSelect = 1e30;
};

// Runs raw and layer measurements alternately and keeps the best of each.
Figures Measure(const std::function<double()>& rawApply, const std::function<std::pair<double, double>()>& layerApply,
                const std::function<double()>& rawSelect, const std::function<double()>& layerSelect) {
  Figures f;
  for (int i = 0; i < kRuns; ++i) {
    f.rawApply = std::min(f.rawApply, rawApply());
    auto l = layerApply();
    // The two minimums are kept separately, so the best total and the best apply-only time can
    // come from different runs.
    f.layerApply = std::min(f.layerApply, l.first);
    f.layerApplyOnly = std::min(f.layerApplyOnly, l.second);
  }
  for (int i = 0; i < kRuns; ++i) {
    // The raw select has to run before the layer's: in main its callback fills the key list that
    // the layer's select then reads.
    f.rawSelect = std::min(f.rawSelect, rawSelect());
    f.layerSelect = std::min(f.layerSelect, layerSelect());
  }
  return f;
}

void Exec(db::Connection& c, const std::string& sql) {
  db::Query q(&c);
  q.SQL().SetText(sql);
  q.ExecSQL();
}

// Each apply run inserts the same keys again, so without a fresh table the second run would break
// the primary key. Callers do this before they start the clock.
void ResetTable(db::Connection& c) {
  Exec(c, "DROP TABLE IF EXISTS bench");
  Exec(c, CreateBench());
}

// Layer: append every line, then apply. Returns {total seconds, apply-only seconds}.
std::pair<double, double> LayerApply(db::Connection& c, const Data& d) {
  ResetTable(c);
  db::Query q(&c, "qryReport");
  q.SetCachedUpdates(true);
  q.SQL().Add("select * from bench");
  // The table is empty at this point, so opening the query supplies the columns for Fields(col)
  // without loading any rows.
  q.Open();
  q.DisableControls();
  auto t0 = Clock::now();
  for (const auto& row : d.variants) {
    q.Append();
    for (int col = 0; col < kCols; ++col) q.Fields(col).SetValue(row[static_cast<std::size_t>(col)]);
    q.Post();
  }
  // t1 separates filling the rows from sending them: the total runs from t0, the apply-only figure
  // from here.
  auto t1 = Clock::now();
  q.ApplyUpdates();
  auto t2 = Clock::now();
  q.EnableControls();
  return {Seconds(t0, t2), Seconds(t1, t2)};
}

// ---- SQLite raw --------------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
  // SQLITE_ROW and SQLITE_DONE are the normal results of a step, so they pass along with
  // SQLITE_OK. The message belongs to the latest call on db, so check a result before making
  // another call.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// The layer creates the table, then a second connection to the same database fills it. `file` must
// therefore be the database that `layer` has open. Opening the connection is not timed; BEGIN, the
// prepare and COMMIT are.
double SqliteRawApply(db::Connection& layer, const std::string& file, const Data& d) {
  ResetTable(layer);
  sqlite3* db;
  Check(sqlite3_open(file.c_str(), &db), db);
  std::string sql = "INSERT INTO bench VALUES (?";
  for (int c = 1; c < kCols; ++c) sql += ",?";
  sql += ")";
  sqlite3_stmt* st;
  auto t0 = Clock::now();
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
  for (int r = 0; r < kRows; ++r) {
    const std::string* t = &d.text[static_cast<std::size_t>(r) * kTexts];
    const double* n = &d.num[static_cast<std::size_t>(r) * kFloats];
    // Parameters count from 1, so texts take 1 to 24 and numbers 25 to 40. SQLITE_STATIC makes
    // SQLite use the string's own memory, which holds because d outlives the statement.
    for (int c = 0; c < kTexts; ++c) sqlite3_bind_text(st, c + 1, t[c].data(), static_cast<int>(t[c].size()), SQLITE_STATIC);
    for (int c = 0; c < kFloats; ++c) sqlite3_bind_double(st, kTexts + c + 1, n[c]);
    Check(sqlite3_step(st), db);
    // A stepped statement must be reset before it accepts new bindings for the next row.
    sqlite3_reset(st);
  }
  // Finalize comes before sqlite3_close, which refuses to close a connection that still has
  // statements.
  sqlite3_finalize(st);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  auto t1 = Clock::now();
  sqlite3_close(db);
  return Seconds(t0, t1);
}

// Expects kLookupRows keys, which it cycles through. Adding what it reads to sink keeps the reads
// from being optimised away.
double SqliteRawSelect(const std::string& file, const std::vector<std::string>& keys, double& sink) {
  sqlite3* db;
  Check(sqlite3_open(file.c_str(), &db), db);
  sqlite3_stmt* st;
  Check(sqlite3_prepare_v2(db, "SELECT v1, v2 FROM lookup WHERE k=?", -1, &st, nullptr), db);
  std::string v1;
  auto t0 = Clock::now();
  for (int i = 0; i < kExecs; ++i) {
    const std::string& k = keys[static_cast<std::size_t>(i % kLookupRows)];
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
      // The text is copied out because SQLite's pointer is valid only until the next step or
      // reset.
      v1.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      sink += sqlite3_column_double(st, 1) + static_cast<double>(v1.size());
    }
  }
  auto t1 = Clock::now();
  sqlite3_finalize(st);
  sqlite3_close(db);
  return Seconds(t0, t1);
}

// ---- PostgreSQL raw ------------------------------------------------------------------------

PGconn* PgConnect(const std::string& conninfo, const std::string& schema) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
  PQclear(PQexec(c, ("SET search_path TO " + schema).c_str()));
  return c;
}

// Takes over r and clears it on success and failure alike, so callers can pass a call's result
// straight in. A null result counts as a failure. The message comes from the connection, so it is
// still available after the clear.
void PgOk(PGresult* r, PGconn* c, ExecStatusType want) {
  bool ok = r && PQresultStatus(r) == want;
  PQclear(r);
  if (!ok) throw std::runtime_error(PQerrorMessage(c));
}

double PgRawApply(db::Connection& layer, const std::string& conninfo, const std::string& schema, const Data& d) {
  ResetTable(layer);
  PGconn* c = PgConnect(conninfo, schema);
  auto t0 = Clock::now();
  PgOk(PQexec(c, "BEGIN"), c, PGRES_COMMAND_OK);
  PgOk(PQexec(c, "COPY bench FROM STDIN"), c, PGRES_COPY_IN);
  std::string buf;
  buf.reserve(1 << 20);
  // The shortest exact form of a double needs at most 24 characters. to_chars writes no
  // terminator, so the append below uses the end pointer it returns.
  char num[40];
  for (int r = 0; r < kRows; ++r) {
    const std::string* t = &d.text[static_cast<std::size_t>(r) * kTexts];
    const double* n = &d.num[static_cast<std::size_t>(r) * kFloats];
    for (int k = 0; k < kTexts; ++k) {  // the generated texts need no escaping
      if (k) buf += '\t';
      buf += t[k];
    }
    for (int k = 0; k < kFloats; ++k) {
      buf += '\t';
      buf.append(num, std::to_chars(num, num + sizeof num, n[k]).ptr);
    }
    buf += '\n';
    // A line is far shorter than 4096 bytes, so sending at this mark keeps the buffer within its
    // reserved 1 MiB and it never reallocates.
    if (buf.size() >= (1u << 20) - 4096) {
      PQputCopyData(c, buf.data(), static_cast<int>(buf.size()));
      buf.clear();
    }
  }
  PQputCopyData(c, buf.data(), static_cast<int>(buf.size()));
  PQputCopyEnd(c, nullptr);
  // The outcome of the COPY, including a duplicate key or a malformed line, arrives only here,
  // after the end of the data has been sent.
  PgOk(PQgetResult(c), c, PGRES_COMMAND_OK);
  PgOk(PQexec(c, "COMMIT"), c, PGRES_COMMAND_OK);
  auto t1 = Clock::now();
  PQfinish(c);
  return Seconds(t0, t1);
}

double PgRawSelect(const std::string& conninfo, const std::string& schema, const std::vector<std::string>& keys, double& sink) {
  PGconn* c = PgConnect(conninfo, schema);
  // Prepared once, outside the timing, so the loop measures execution alone. The null type list
  // leaves the server to infer the type of $1.
  PgOk(PQprepare(c, "s", "SELECT v1, v2 FROM lookup WHERE k=$1", 1, nullptr), c, PGRES_COMMAND_OK);
  std::string v1;
  auto t0 = Clock::now();
  for (int i = 0; i < kExecs; ++i) {
    const char* v[1] = {keys[static_cast<std::size_t>(i % kLookupRows)].c_str()};
    PGresult* r = PQexecPrepared(c, "s", 1, v, nullptr, nullptr, 0);
    for (int row = 0; row < PQntuples(r); ++row) {
      v1.assign(PQgetvalue(r, row, 0), static_cast<std::size_t>(PQgetlength(r, row, 0)));
      // The last argument of PQexecPrepared asks for text results, so the number has to be parsed
      // here.
      sink += std::strtod(PQgetvalue(r, row, 1), nullptr) + static_cast<double>(v1.size());
    }
    PQclear(r);
  }
  auto t1 = Clock::now();
  PQfinish(c);
  return Seconds(t0, t1);
}

// ---- the layer's select --------------------------------------------------------------------

std::vector<std::string> MakeLookup(db::Connection& c) {
  Exec(c, "DROP TABLE IF EXISTS lookup");
  Exec(c, "CREATE TABLE lookup (k varchar(20) PRIMARY KEY, v1 varchar(40), v2 float8)");
  db::Query q(&c);
  q.SetCachedUpdates(true);
  q.SQL().Add("select * from lookup");
  q.Open();
  std::vector<std::string> keys;
  // Row 3, for example, is K100003, "value 3", 1.5. The returned keys are exactly those stored, so
  // each lookup finds one row.
  for (int i = 0; i < kLookupRows; ++i) {
    keys.push_back("K" + std::to_string(100000 + i));
    q.Append();
    q.Fields(0).SetAsString(keys.back());
    q.Fields(1).SetAsString("value " + std::to_string(i));
    q.Fields(2).SetAsFloat(i * 0.5);
    q.Post();
  }
  q.ApplyUpdates();
  return keys;
}

double LayerSelect(db::Connection& c, const std::vector<std::string>& keys, double& sink) {
  db::Query q(&c, "qryTemp");
  q.SQL().Add("SELECT v1, v2 FROM lookup WHERE k=:K");
  auto t0 = Clock::now();
  for (int i = 0; i < kExecs; ++i) {
    // The query is closed before the parameter changes so that Open runs it again with the new
    // key; the SQL text stays the same throughout.
    q.Close();
    q.ParamByName("K").SetText(keys[static_cast<std::size_t>(i % kLookupRows)]);
    q.Open();
    for (; !q.Eof(); q.Next()) sink += q.FieldByName("V2").AsFloat() + static_cast<double>(q.FieldByName("V1").AsString().size());
  }
  auto t1 = Clock::now();
  return Seconds(t0, t1);
}

// The two ratios point in opposite directions. Apply compares rates, so higher is better: 0.5 s
// raw and 0.6 s layer give 200000 and 166667 rows/s, ratio 0.83, met. Select compares times, so
// lower is better: 0.20 s and 0.25 s give 2.00 and 2.50 us, ratio 1.25, met.
void Report(const char* engine, const Figures& f) {
  const double rawRate = kRows / f.rawApply, layerRate = kRows / f.layerApply, applyOnly = kRows / f.layerApplyOnly;
  const double applyRatio = layerRate / rawRate, selRatio = f.layerSelect / f.rawSelect;
  const double rawSel = f.rawSelect, layerSel = f.layerSelect;
  std::printf("%-10s %-44s %12.0f rows/s %12.0f rows/s %6.2f  >= 0.80  %s\n", engine, "apply 100000 appended lines (append+apply)",
              rawRate, layerRate, applyRatio, applyRatio >= 0.8 ? "met" : "MISSED");
  // Apply-only is set against the whole raw run and has no target; it shows how much of the
  // layer's time goes into appending.
  std::printf("%-10s %-44s %19s %12.0f rows/s %6.2f\n", engine, "  of which apply only", "", applyOnly, applyOnly / rawRate);
  std::printf("%-10s %-44s %12.2f us/run  %12.2f us/run  %6.2f  <= 1.30  %s\n", engine, "one-row select re-executed 100000 times",
              rawSel * 1e6 / kExecs, layerSel * 1e6 / kExecs, selRatio, selRatio <= 1.3 ? "met" : "MISSED");
}

// The prefix of `source`, "sqlite:" or "postgresql:" in the calls below, tells the layer which
// engine to use.
std::string MainString(const std::string& catalog, const std::string& source) {
  return "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=sa;Initial Catalog=" + catalog +
         ";Data Source=" + source + ";Auto Translate=False;Connect Timeout=300;Extended Properties=\"Command Timeout=3000\"";
}

}  // namespace

int main() {
  try {
    std::printf("QBRL07S database layer benchmark: %d lines of %d columns (%d text, %d float8); %d re-executions; best of %d\n",
                kRows, kCols, kTexts, kFloats, kExecs, kRuns);
    std::printf("%-10s %-44s %19s %19s %6s  %-8s\n", "engine", "measurement", "raw", "layer", "ratio", "target");
    Data d = MakeData();
    double sink = 0;
    {
      // The process id keeps simultaneous runs out of each other's folder.
      std::string dir = (std::filesystem::temp_directory_path() / ("qbrl07-bench-" + std::to_string(getpid()))).string();
      std::filesystem::create_directories(dir);
      db::Connection c;
      c.SetConnectionString(MainString("BENCH", "sqlite:" + dir));
      const std::string file = dir + "/bench.db";
      std::vector<std::string> keys;
      // The first raw select finds keys empty and creates the lookup table. This happens while the
      // argument is evaluated, before SqliteRawSelect starts its clock, so it isn't measured;
      // later runs reuse the keys.
      Figures f = Measure([&] { return SqliteRawApply(c, file, d); }, [&] { return LayerApply(c, d); },
                          [&] { return SqliteRawSelect(file, keys.empty() ? keys = MakeLookup(c) : keys, sink); },
                          [&] { return LayerSelect(c, keys, sink); });
      Report("sqlite", f);
      // The connection is closed before its database files are removed.
      c.Disconnect();
      std::filesystem::remove_all(dir);
    }
    const char* pg = std::getenv("QBRL07_TEST_PG");
    if (!pg || !*pg) {
      std::printf("%-10s skipped: QBRL07_TEST_PG is not set\n", "postgresql");
    } else {
      const std::string schema = "qbrl_bench";
      db::Connection c;
      c.SetConnectionString(MainString(schema, std::string("postgresql:") + pg));
      // IF NOT EXISTS lets this succeed when an earlier run stopped before dropping the schema.
      Exec(c, "CREATE TABLE IF NOT EXISTS qbrl_bench_marker (a integer)");  // makes the schema
      std::vector<std::string> keys;
      Figures f = Measure([&] { return PgRawApply(c, pg, schema, d); }, [&] { return LayerApply(c, d); },
                          [&] { return PgRawSelect(pg, schema, keys.empty() ? keys = MakeLookup(c) : keys, sink); },
                          [&] { return LayerSelect(c, keys, sink); });
      Report("postgresql", f);
      Exec(c, "DROP SCHEMA qbrl_bench CASCADE");
    }
    // One pass over the lookup rows adds 249750 from v2 and 8890 from the text lengths. With 100
    // passes per run and ten runs, each engine adds 258640000, so another figure means that some
    // reads went wrong.
    std::printf("(checksum %.0f)\n", sink);
    // A missed target shows only in the printed table; the exit code is 1 only when an exception
    // ends the run.
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}
