// The fault loop: a BOM list run (suppliers, substitutes, scrap-table lines) in which the
// database layer fails the k-th statement, the k-th row fetch or the k-th apply, for every k
// the run reaches. Each run must end with a recorded error (or an exception the host sees) or
// with a clean result and exactly the right report file, and whenever the new report file is
// not complete the previous one must be there as it was; the one exception is a supplier or
// scrap-table read that the report records by name and writes its owner lines without. One
// pass reads the scrap and substitute tables whole from the start: a fault in such a read is
// survived only by going back to the keyed queries, with a clean result and the right file.
// Reports "K of K faults survived".
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "e2e_bom/bom_report.h"
#include "e2e_bom/in_process.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

const char* const kKinds[] = {"statement", "row fetch", "apply"};

// The parent and component lines of a report file in order (item and sequence): what a run
// that could not read an item's suppliers or a scrap table still writes in full.
std::vector<std::string> Owners(const Report& r) {
  std::vector<std::string> owners;
  for (const auto& line : r) {
    const auto get = [&](const char* c) { return Get(line, c); };
    const std::string key = get("firstkey");
    if (key.size() < 10 || key.substr(8) != "DT") continue;
    const bool continuation = get("md002").empty() && get("mc001").empty() && get("mb002").empty();
    const bool parent = get("qzremark") == kHeaderRemark && !continuation;
    if (parent || !get("md002").empty())
      owners.push_back(get("mainmc001") + "|" + get("md002") + "|" + get("mc001"));
  }
  return owners;
}

// A failure of the supplier or scrap-table query that the report recorded (the query's
// name and the engine's text) and went on from: the file holds every owner line.
bool HandledReadFailure(const Outcome& out, const Report& now, const Report& expected) {
  const bool named = out.message.find("QryTemp") != std::string::npos || out.message.find("qryTemp1") != std::string::npos;
  return named && out.thrown.empty() && !now.empty() && Owners(now) == Owners(expected);
}

// A statement that reads the scrap or substitute table whole.
bool WholeTableRead(const std::string& statement) {
  return statement.find("MQ001,MQ002,MQ003,MQ004") != std::string::npos ||
         statement.find("AS B_MB001") != std::string::npos;
}

// Run kinds of the loop: an ordinary run (report file in the temporary database) and, in
// edition 9.0, a job-server run (report file in the database WebReportConfig names, progress
// written to JOBCACHE, whose failures never change the result); and an ordinary run that
// reads the auxiliary tables whole at once (`readAfter` keyed queries; -1: the report's own
// number).
struct RunKind {
  const char* kind;
  const char* database;
  int readAfter = -1;
};

class BomFaults : public EngineTest {};

TEST_P(BomFaults, EveryFaultEndsInAnErrorOrTheRightReport) {
  std::vector<RunKind> kinds{{"R", "report"}, {"R", "report", 0}};
  if (Edition() != 70) kinds.push_back({"WR", "reportdb"});
  const Engine engine = GetParam();
  Installation inst(engine);
  inst.Exec("qznsys", "UPDATE WebReportConfig SET UserName='postgres', PassWord='', DbName='JOBDB', TempDbName='REPORTDB'");
  for (const RunKind& run : kinds) {
    SCOPED_TRACE(std::string("run kind ") + run.kind + (run.readAfter < 0 ? "" : ", whole tables"));
    const std::function<void(reports::TfrmQbrl07&)> prepare = [&run](reports::TfrmQbrl07& form) {
      if (run.readAfter >= 0) form.AuxTableReadAfter = run.readAfter;
    };
    BomRequest r;
    r.edition = Edition();
    r.runKind = run.kind;
    r.conditions[6] = Variant("20261201");
    r.conditions[8] = Variant("Y");
    r.conditions[9] = Variant("Y");
    const Variant request = r.Build();
    const std::string file = r.ReportFile();

    CountingInjector counter;
    const Outcome first = RunInProcess(request, &counter, prepare);
    ASSERT_TRUE(first.Clean()) << first.thrown << first.message;
    const auto expected = ReadReportIn(inst, run.database, file);
    ASSERT_FALSE(expected.empty());
    // The previous report: the right one with a mark on every line, so that it tells apart
    // from a new one.
    auto markPrevious = [&] { inst.Exec(run.database, "UPDATE " + file + " SET remarkey='previous run'"); };
    markPrevious();
    const auto previous = ReadReportIn(inst, run.database, file);

    long total = 0, survived = 0, wholeReadFaults = 0;
    for (int kind = 0; kind < 3; ++kind) {
      for (long k = 1; k <= counter.counts[kind]; ++k) {
        ++total;
        CountingInjector fault;
        fault.kind = static_cast<db::FaultPoint>(kind);
        fault.failAt = k;
        const Outcome out = RunInProcess(request, &fault, prepare);
        const auto now = ReportOrNone(inst, file, run.database);
        const bool complete = now == expected;
        bool ok;
        if (WholeTableRead(fault.failed)) {
          ++wholeReadFaults;
          ok = out.Clean() && complete;  // the keyed queries answered
        } else if (out.Clean()) {
          ok = complete;  // a clean result must be exactly right
        } else {
          ok = complete || now == previous || HandledReadFailure(out, now, expected);
        }
        if (ok) ++survived;
        else
          ADD_FAILURE() << kKinds[kind] << " " << k << ": " << (out.Clean() ? "clean result" : "error") << " ["
                        << out.thrown << out.message << "], report file of " << now.size() << " lines";
        if (complete) markPrevious();
        else if (ok && now != previous) {
          // A recorded read failure replaced the file: the next fault starts again from
          // the right report.
          ASSERT_TRUE(RunInProcess(request, nullptr, prepare).Clean());
          markPrevious();
        }
      }
    }
    std::printf("[  FAULTS  ] %s, edition %d, run kind %s%s: %ld of %ld faults survived (%ld statements, %ld row fetches, "
                "%ld applies)\n",
                EngineName(engine).c_str(), Edition(), run.kind, run.readAfter < 0 ? "" : " (whole tables)", survived, total,
                counter.counts[0], counter.counts[1], counter.counts[2]);
    EXPECT_EQ(survived, total);
    // Both whole reads of that pass failed in turn: their statements and every row fetch.
    if (run.readAfter >= 0) {
      EXPECT_GT(wholeReadFaults, 2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BomFaults, ::testing::ValuesIn(kNativeEngines), EngineParamName);

}  // namespace
