// Multi-level views benchmark: `tree` and `needs` of a generated report file of 1,000,000
// lines against reading the same table once through the same layer (ReportSource::Walk).
// Target: each view within 2x the read.
//
// The report file: 30,000 BOMs in a binary tree (BOM n uses sub-assemblies 2n+1 and 2n+2),
// and bought components up to 18 lines (every fourth line with a three-row scrap table), 46 columns
// as a run with suppliers writes them, and foot texts up to 1,000,000 lines. The views explode the top item,
// which reaches every BOM.
//
// Command (a sample installation gives the server configuration; the table goes into its
// report database):
//   cmake --build build -j4 --target qbrl07 qbrl07_views_bench &&
//   build/qbrl07 sample /tmp/views-bench &&
//   QZN_REGISTRY=/tmp/views-bench/registry.reg build/bench/qbrl07_views_bench /tmp/views-bench/data/report.db
// Each figure is the best of three runs.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/bom_graph.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qbrl::htmlgen;

constexpr int kBoms = 30000, kParts = 16;
const char* const kColumns[] = {
    "firstkey", "md002",  "mc001",  "mb002",  "mb003",  "mc002",  "mc003",  "mb025",     "md013",  "bommb003",
    "mc004",    "mc005",  "mq002",  "mc678",  "mc010",  "mc009",  "create_date", "modi_date", "md006", "md007",
    "md008",    "md009",  "md011",  "md012",  "md014",  "mdc01",  "md016",  "md017",     "md018",  "mainmc001",
    "mh002",    "ma002",  "mh005",  "mh003",  "mh006",  "mh010",  "mh007",  "mh008",     "mh009",  "ma001c",
    "ma002c",   "md031",  "md030",  "drillnum", "qzremark", "remarkey"};
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

int Index(const std::string& name) {
  for (int i = 0; i < kColumnCount; ++i)
    if (name == kColumns[i]) return i;
  throw std::logic_error(name);
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

long long Generate(const std::string& file, const std::string& table) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db);
  std::string create = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (";
  std::string insert = "INSERT INTO " + table + " VALUES (";
  for (int i = 0; i < kColumnCount; ++i) {
    create += std::string(i ? "," : "") + kColumns[i] + (i == 0 ? " varchar(20) PRIMARY KEY" : " varchar(200)");
    insert += i ? ",?" : "?";
  }
  Check(sqlite3_exec(db, (create + "); BEGIN").c_str(), nullptr, nullptr, nullptr), db);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr), db);
  long long n = 0;
  std::vector<std::string> v(kColumnCount);
  auto write = [&](const char* kind) {
    char key[24];
    std::snprintf(key, sizeof key, "%08lld%s", ++n, kind);
    v[0] = key;
    for (int i = 0; i < kColumnCount; ++i) sqlite3_bind_text(st, i + 1, v[i].c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(st), db);
    sqlite3_reset(st);
    for (std::string& s : v) s.clear();
  };
  const int mainmc001 = Index("mainmc001"), md002 = Index("md002"), mc001 = Index("mc001"), mb002 = Index("mb002"),
            mc004 = Index("mc004"), md006 = Index("md006"), md007 = Index("md007"), md008 = Index("md008"),
            ma001c = Index("ma001c"), mh002 = Index("mh002"), qzremark = Index("qzremark");
  for (int b = 0; b < kBoms; ++b) {
    const std::string parent = "ASM-" + std::to_string(b);
    v[mainmc001] = parent, v[mb002] = "sub-assembly " + std::to_string(b), v[mc004] = "1", v[qzremark] = " ;18,19,20,28";
    write("DT");
    std::vector<std::string> items;
    for (int c : {2 * b + 1, 2 * b + 2})
      if (c < kBoms) items.push_back("ASM-" + std::to_string(c));
    while (items.size() < static_cast<size_t>(kParts + 2)) items.push_back("PART-" + std::to_string(b % 997) + "-" + std::to_string(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      v[mainmc001] = parent, v[md002] = std::to_string(1000 + 10 * i).substr(0, 4), v[mc001] = items[i];
      v[mb002] = "component", v[md006] = i % 3 ? "2" : "0.25", v[md007] = "1", v[md008] = "1.5";
      v[ma001c] = "V" + std::to_string(i % 7), v[mh002] = v[ma001c], v[qzremark] = " ;10";
      const bool scrap = i % 4 == 3;
      write("DT");
      if (scrap) {
        for (const char* row : {"        数量以上         损耗率%        固定损耗  备注", "            0.00            2.00            0.00  a",
                                "          100.00            1.00            1.00  b"}) {
          v[qzremark] = row;
          write("DR");
        }
      }
    }
    write("LN");
  }
  // Fill up to exactly 1,000,000 lines with foot texts.
  while (n < 1000000) {
    v[qzremark] = "foot";
    write("FT");
  }
  sqlite3_finalize(st);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
  return n;
}

template <typename F>
double Best(F f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qbrl07_views_bench REPORT.db (the report database of the installation QZN_REGISTRY names)\n");
    return 2;
  }
  const std::string table = "views_bench";
  const auto g0 = Clock::now();
  const long long lines = Generate(argv[1], table);
  std::printf("generated %lld lines in %.1f s\n", lines, std::chrono::duration<double>(Clock::now() - g0).count());
  ReportSource source;
  long long seen = 0;
  const double read = Best([&] {
    seen = 0;
    source.Walk(table, [](const ReportFile&, long long) {}, [&](const ReportFile&, const ReportLine&) { ++seen; });
  });
  size_t treeLines = 0, needLines = 0;
  const double tree = Best([&] {
    BomGraph g;
    source.Walk(table, [](const ReportFile&, long long) {}, [&](const ReportFile& f, const ReportLine& l) { g.Add(f, l); });
    treeLines = Explode(g, {"ASM-0", 1, 0, ""}).size();
  });
  const double needs = Best([&] {
    BomGraph g;
    source.Walk(table, [](const ReportFile&, long long) {}, [&](const ReportFile& f, const ReportLine& l) { g.Add(f, l); });
    needLines = Needs(g, {"ASM-0", 100, 0, ""}).size();
  });
  std::printf("read once: %.2f s (%lld lines)\n", read, seen);
  std::printf("tree:      %.2f s (%zu lines) = %.2f x the read\n", tree, treeLines, tree / read);
  std::printf("needs:     %.2f s (%zu items) = %.2f x the read\n", needs, needLines, needs / read);
  return tree <= 2 * read && needs <= 2 * read ? 0 : 1;
}
