// Report files of a few sample requests compared byte for byte with checked-in dumps, one per
// edition, engine and request. They pin the stored lines while code around them moves: any
// change of a value, a line, an order or a column shows as a difference here.
//
// To write the dumps anew (after a change of output that is meant), run the test program with
// QBRL07_GOLDEN_UPDATE=1; the files land in tests/golden/data/ of the source tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

struct Case {
  const char* name;
  bool only90;  // change orders exist in edition 9.0 only
  void (*set)(BomRequest&);
};

const Case kCases[] = {
    {"plain", false, [](BomRequest&) {}},
    {"suppliers", false, [](BomRequest& r) { r.conditions[9] = Variant("Y"); }},
    {"substitutes", false,
     [](BomRequest& r) {
       r.conditions[6] = Variant("20261201");
       r.conditions[8] = Variant("Y");
     }},
    {"suppliers_substitutes_english", false,
     [](BomRequest& r) {
       r.conditions[6] = Variant("20261201");
       r.conditions[8] = Variant("Y");
       r.conditions[9] = Variant("Y");
       r.codePage = Variant("437");
     }},
    {"change_orders", true, [](BomRequest& r) { r.conditions[11] = Variant("2"); }},
    {"boms_and_change_orders", true,
     [](BomRequest& r) {
       r.conditions[8] = Variant("Y");
       r.conditions[9] = Variant("Y");
       r.conditions[11] = Variant("3");
     }},
};

// One line per report line: column=value pairs in column order, tab-separated; tabs, line
// breaks and backslashes inside values are escaped so a dump line is always one line.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Dump(const Module::Result& result, const std::vector<std::map<std::string, std::string>>& lines) {
  std::ostringstream out;
  out << "ResultCode: " << Escape(result.code) << "\nResultMessage: " << Escape(result.message) << "\n";
  for (const auto& line : lines) {
    bool first = true;
    for (const auto& [column, value] : line) {
      if (!first) out << '\t';
      first = false;
      out << column << '=' << Escape(value);
    }
    out << '\n';
  }
  return out.str();
}

std::string EngineTag(Engine e) {
  switch (e) {
    case Engine::Sqlite: return "sqlite";
    case Engine::Postgres: return "postgres";
    case Engine::PostgresOdbc: return "postgres_odbc";
  }
  return "unknown";
}

std::string ReadFile(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = bool(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

class GoldenReports : public EngineTest {};

TEST_P(GoldenReports, EveryEngineWritesThePinnedLines) {
  const bool update = std::getenv("QBRL07_GOLDEN_UPDATE") != nullptr;
  Module module(Edition());
  const Engine engine = GetParam();
  Installation inst(engine);
  int serial = 0;
  for (const Case& c : kCases) {
    if (c.only90 && Edition() != 90) continue;
    SCOPED_TRACE(c.name);
    BomRequest r;
    r.edition = Edition();
    r.jobId = "G" + std::to_string(100 + serial++);
    c.set(r);
    const Module::Result result = module.Run(r.Build());
    const std::string dump = Dump(result, inst.ReadReport(r.ReportFile()));
    const std::string path = SourceDir() + "/tests/golden/data/" + std::to_string(Edition()) + "_" +
                             EngineTag(engine) + "_" + c.name + ".txt";
    if (update) {
      std::ofstream(path, std::ios::binary) << dump;
      continue;
    }
    bool found = false;
    const std::string expected = ReadFile(path, found);
    ASSERT_TRUE(found) << "no pinned dump " << path << " (QBRL07_GOLDEN_UPDATE=1 writes it)";
    // Compare line by line first, so a difference names its line.
    std::istringstream want(expected), got(dump);
    std::string w, g;
    int lineNo = 0;
    while (true) {
      const bool hw = bool(std::getline(want, w)), hg = bool(std::getline(got, g));
      ++lineNo;
      if (!hw && !hg) break;
      ASSERT_EQ(g, w) << path << " line " << lineNo;
    }
    EXPECT_EQ(dump, expected) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, GoldenReports, ::testing::ValuesIn(kEveryEngine), EngineParamName);
