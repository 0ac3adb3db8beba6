// The fault loop: a BOM list run (suppliers, substitutes, scrap-table lines) in which the
// database layer fails the k-th statement, the k-th row fetch or the k-th apply, for every k
// the run reaches. A failure of a read the report can do without must leave the run going
// (which reads those are, and what each must leave, is the table below); every other failure
// must end with a recorded error (or an exception the host sees) or with a clean result and
// exactly the right report file, and whenever the new report file is not complete the
// previous one must be there as it was. One pass reads the scrap and substitute tables whole
// from the start: a fault in such a read is survived only by going back to the keyed queries,
// with a clean result and the right file. Reports "K of K faults survived".
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "base/text.h"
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

// What a failure of a statement (or of a row fetch of its result) must leave. Most failures
// end the run: a recorded error, and the previous file as it was or the complete new one.
// The run goes on after a failure of a read the report can do without:
// - Exact: a read that only spares other statements (a whole auxiliary table, the keys of
//   one) or whose values the report does not use (the company texts): a clean result and
//   exactly the right file.
// - Recorded: a per-line supplier, scrap-table or substitute query (recorded under its
//   query's name), the message table (recorded as the engine's text in parentheses): the
//   failure recorded, and a new file with every owner line.
// - Unrecorded: the system values (the dates fall back to their default style, logged in
//   the alert log): a clean result and a new file with every owner line.
// - Message: the message query, which is also prepared before anything is written; a failure
//   there ends the run before the report file is touched, one later is recorded.
enum class Tolerance { EndsTheRun, Exact, Recorded, Unrecorded, Message };

struct ToleratedRead {
  const char* mark;  // a text of the statement, upper case
  Tolerance tolerance;
};

const ToleratedRead kToleratedReads[] = {
    {"MQ001,MQ002,MQ003,MQ004", Tolerance::Exact},     // the scrap table whole
    {"AS B_MB001", Tolerance::Exact},                  // the substitute table whole
    {"MH001,MH002,MH003", Tolerance::Exact},           // the supplier table whole
    {"SELECT DISTINCT MH001", Tolerance::Exact},       // the keys of the supplier table
    {"SELECT DISTINCT MB001", Tolerance::Exact},       // the keys of the substitute table
    {".CMSML", Tolerance::Exact},                      // the company texts
    {".CMSMA", Tolerance::Unrecorded},                 // the system values
    {".BOMMH BOMMH", Tolerance::Recorded},             // an item's suppliers
    {".BOMMQ BOMMQ", Tolerance::Recorded},             // a line's scrap table
    {".BOMMP BOMMP", Tolerance::Recorded},
    {".BOMMB BOM", Tolerance::Recorded},               // a component's substitutes
    {" AS MSG FROM", Tolerance::Message},              // a text of the message table
};

Tolerance ToleranceOf(const std::string& statement) {
  const std::string text = base::UpperCase(statement);
  for (const ToleratedRead& t : kToleratedReads)
    if (text.find(t.mark) != std::string::npos) return t.tolerance;
  return Tolerance::EndsTheRun;
}

// The run went on after the failure: no exception, and a new file with every owner line.
bool WentOn(const Outcome& out, const Report& now, const Report& previous, const Report& expected) {
  return out.thrown.empty() && !now.empty() && now != previous && Owners(now) == Owners(expected);
}

bool NamesTheQuery(const Outcome& out) {
  for (const char* name : {"QryTemp", "qryTemp1", "Qryinstead", "(injected fault"})
    if (out.message.find(name) != std::string::npos) return true;
  return false;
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
        const Tolerance tolerance = ToleranceOf(fault.failed);
        bool ok = false;
        switch (tolerance) {
          case Tolerance::Exact: ok = out.Clean() && complete; break;
          case Tolerance::Unrecorded: ok = out.Clean() && WentOn(out, now, previous, expected); break;
          case Tolerance::Recorded: ok = !out.Clean() && NamesTheQuery(out) && WentOn(out, now, previous, expected); break;
          case Tolerance::Message:
            ok = !out.Clean() && ((NamesTheQuery(out) && WentOn(out, now, previous, expected)) ||
                                  (now == previous && out.message.find("生成报表时发生错误") == std::string::npos));
            break;
          case Tolerance::EndsTheRun:
            // A clean result must be exactly right.
            ok = out.Clean() ? complete : complete || now == previous;
            break;
        }
        if (tolerance == Tolerance::Exact && (fault.failed.find("MQ001,MQ002,MQ003,MQ004") != std::string::npos ||
                                              fault.failed.find("AS B_MB001") != std::string::npos))
          ++wholeReadFaults;
        if (ok) ++survived;
        else
          ADD_FAILURE() << kKinds[kind] << " " << k << " (" << fault.failed << "): "
                        << (out.Clean() ? "clean result" : "error") << " [" << out.thrown << out.message
                        << "], report file of " << now.size() << " lines";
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
