// Hostile requests through the module as a host loads it: quotes, comments, semicolons, line
// ends, NULs, 1 MB texts, invalid UTF-8, dotted and bracketed names in every text position,
// short and ill-typed arrays, huge numbers and deep nesting. On every engine each run must
// end (a result or an exception the host catches, never a crash), and a snapshot of every
// table of every database shows that only report files and the request's job row changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

const bool k70 = Edition() == 70;

// Every table's rows and every database file, keyed by "database.table".
using Snapshot = std::map<std::string, std::vector<std::string>>;

bool IsReportFile(const std::string& name) {
  return name.rfind("report.qbrl07", 0) == 0 || name.rfind("public.qbrl07", 0) == 0;
}

// Report files are left out, and so are the JOBCACHE rows of the given job ids.
Snapshot Take(Installation& inst, const std::set<std::string>& jobIds) {
  Snapshot s;
  for (auto& [name, rows] : DumpTables(inst)) {
    if (IsReportFile(name)) continue;
    if (name.size() > 9 && name.compare(name.size() - 9, 9, ".jobcache") == 0)
      rows.erase(std::remove_if(rows.begin(), rows.end(),
                                [&](const std::string& r) { return jobIds.count(r.substr(0, r.find('\x1f'))); }),
                 rows.end());
    s[name] = std::move(rows);
  }
  if (inst.engine() == Engine::Sqlite)
    for (const auto& e : std::filesystem::directory_iterator(inst.Folder() + "/data"))
      if (e.path().extension() == ".db") s["file " + e.path().filename().string()];
  return s;
}

// What changed between two snapshots, as text for the failure message.
std::string Changes(const Snapshot& before, const Snapshot& after) {
  std::string out;
  for (const auto& [name, rows] : after) {
    auto it = before.find(name);
    if (it == before.end()) out += "  new: " + name + "\n";
    else if (it->second != rows) out += "  changed: " + name + "\n";
  }
  for (const auto& [name, rows] : before)
    if (!after.count(name)) out += "  gone: " + name + "\n";
  return out;
}

struct Case {
  std::string name;
  std::function<Variant()> request;
};

// Removes database files that `after` has and `before` has not; returns their names.
// Runs every case on the engine; the snapshot after each run must equal the one before
// the first.
void RunCases(Engine engine, const std::vector<Case>& cases) {
  Installation inst(engine);
  Module module(Edition());
  const Snapshot before = Take(inst, {"J0001"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Variant request = c.request();
    std::string jobId = "J0001";
    if (request.IsArray() && request.DimCount() == 1 && request.Count() > 0 && request[request.LowBound()].IsText())
      jobId = request[request.LowBound()].AsText();
    try {
      (void)module.Run(request);
    } catch (const std::exception&) {
      // Reached the host, which reports it; not a crash.
    }
    Snapshot after = Take(inst, {"J0001", jobId});
    EXPECT_EQ(Changes(before, after), "");
  }
}

const std::string kMegabyte(1 << 20, 'x');
const std::vector<std::string> kTexts = {
    "'",
    "x'; DROP TABLE BOMMC; --",
    "1); DELETE FROM BOMMD; --",
    "a /* b",
    "*/ -- c",
    "a;b;",
    "\r\nDROP TABLE INVMB\r\n",
    std::string("A\0B", 3),
    "\xff\xfe\xc0\x80\xe4\xb8",
    "COMP01.dbo.BOMMC",
    "comp01..admmf",
    "[BOMMC]",
    "\"INVMB\"",
    ":SQL",
    "$$BOMMC",
    "%s%d%x%n%99999999d",
    "QZNSYS.dbo.ADMMD; UPDATE ADMMD SET MD002='x'",
};

// The request of a plain run with parameter `index` (or condition `cond`) replaced.
Variant WithParam(int index, const Variant& value) {
  BomRequest r;
  r.edition = Edition();
  Variant v = r.Build();
  v[index] = value;
  return v;
}
Variant WithCondition(int cond, const Variant& value) {
  BomRequest r;
  r.edition = Edition();
  Variant v = r.Build();
  Variant c = v[5];
  if (cond <= c.HighBound()) c[cond] = value;
  v[5] = c;
  return v;
}
Variant WithConditions(const std::vector<int>& conds, const std::function<Variant()>& value) {
  BomRequest r;
  r.edition = Edition();
  for (int i : conds) r.conditions[i] = value();
  return r.Build();
}

const std::vector<int> kTextParams = {0, 1, 2, 3, 4, 7, 8, 11};
// The texts tried in the parameters that name things (ids, databases, run kind, code page).
const std::vector<std::string> kIdentityTexts = {"'", "x'; DROP TABLE BOMMC; --", "a /* b", "\r\nDROP TABLE INVMB\r\n",
                                                 std::string("A\0B", 3), "\xff\xfe\xc0\x80", "COMP01.dbo.BOMMC",
                                                 "[BOMMC]", "comp01..admmf; --"};
const int kLastCondition = k70 ? 9 : 11;

}  // namespace

class HostileRequest : public EngineTest {};

TEST_P(HostileRequest, TextsInEveryTextParameter) {
  std::vector<Case> cases;
  for (const std::string& t : kIdentityTexts)
    for (int p : kTextParams)
      cases.push_back({"parameter " + std::to_string(p) + ": " + t, [=] { return WithParam(p, Variant(t)); }});
  RunCases(GetParam(), cases);
}

TEST_P(HostileRequest, TextsInEveryCondition) {
  std::vector<Case> cases;
  std::vector<int> all;
  for (int i = 0; i <= kLastCondition; ++i) all.push_back(i);
  for (const std::string& t : kTexts) {
    cases.push_back({"every condition: " + t, [=] { return WithConditions(all, [=] { return Variant(t); }); }});
    cases.push_back({"ranges: " + t, [=] { return WithConditions({2, 3, 4, 5, 6}, [=] { return Range(Variant(t), Variant(t)); }); }});
    cases.push_back({"lists: " + t, [=] { return WithConditions({2, 3, 4, 5, 6}, [=] { return List({Variant(t), Variant("A")}); }); }});
    cases.push_back({"foot texts and date: " + t, [=] {
                       BomRequest r;
                       r.edition = Edition();
                       r.foot1 = Variant::List({Variant(""), Variant(true), Variant(t), Variant(t), Variant(t), Variant(t)});
                       r.foot2 = r.foot1;
                       r.reportDate = t;
                       return r.Build();
                     }});
  }
  RunCases(GetParam(), cases);
}

TEST_P(HostileRequest, MegabyteTexts) {
  const std::string quotes(1 << 20, '\'');
  std::vector<Case> cases;
  for (const std::string* t : {&kMegabyte, &quotes}) {
    const std::string name = *t == kMegabyte ? "1 MB of x" : "1 MB of quotes";
    for (int p : kTextParams)
      cases.push_back({name + " in parameter " + std::to_string(p), [=] { return WithParam(p, Variant(*t)); }});
    cases.push_back({name + " in ranges", [=] { return WithConditions({2, 3, 4, 5, 6}, [=] { return Range(Variant(*t), Variant(*t)); }); }});
  }
  RunCases(GetParam(), cases);
}

TEST_P(HostileRequest, ShapesAndNumbers) {
  auto deep = [](int depth) {
    Variant v("A");
    for (int i = 0; i < depth; ++i) v = Variant::List({Variant("\x05"), v});
    return v;
  };
  BomRequest plain;
  plain.edition = Edition();
  const Variant full = plain.Build();
  std::vector<Case> cases = {
      {"no array", [] { return Variant("J0001"); }},
      {"null", [] { return Variant::Null(); }},
      {"empty", [] { return Variant(); }},
      {"empty array", [] { return Variant::Array(0, -1); }},
      {"two-dimensional", [] { return Variant::Array2(0, 11, 0, 1); }},
      {"low bound 5", [=] {
         Variant v = Variant::Array(5, 16);
         for (int i = 0; i < 12; ++i) v[5 + i] = full[i];
         return v;
       }},
      {"conditions not an array", [] { return WithParam(5, Variant("x' or '1'='1")); }},
      {"conditions empty", [] { return WithParam(5, Variant::Array(0, -1)); }},
      {"conditions short", [=] {
         Variant c = Variant::Array(0, 3);
         for (int i = 0; i <= 3; ++i) c[i] = full[5][i];
         return WithParam(5, c);
       }},
      {"conditions two-dimensional", [] { return WithParam(5, Variant::Array2(0, 16, 0, 2)); }},
      {"range without bounds", [] { return WithConditions({2, 3, 6}, [] { return Variant::List({Variant("\x04")}); }); }},
      {"range of arrays", [] { return WithConditions({2, 3, 6}, [] { return Range(Variant::List({1, 2}), Variant::Null()); }); }},
      {"list of arrays", [] { return WithConditions({2, 3}, [] { return List({Variant::List({Variant("A'")}), Variant::Null()}); }); }},
      {"nested 1000 deep", [=] { return WithConditions({3}, [=] { return deep(1000); }); }},
      {"foot texts short", [] {
         BomRequest r;
         r.edition = Edition();
         r.foot1 = Variant::List({Variant("")});
         r.foot2 = Variant("text");
         return r.Build();
       }},
  };
  for (int p = 0; p < 12; ++p) {
    for (const Variant& v : {Variant(LLONG_MAX), Variant(-1e308), Variant(true), Variant::Null(),
                             Variant::List({Variant("'"), Variant(1)})})
      cases.push_back({"parameter " + std::to_string(p) + " as " + v.TypeName() + " " +
                           (v.IsArray() ? std::string("array") : v.IsEmptyOrNull() ? std::string() : v.AsText()),
                       [=] { return WithParam(p, v); }});
  }
  for (int cond : {0, 1, 3, 6, 12, 16})
    for (const Variant& v : {Variant(LLONG_MIN), Variant("99999999999999999999999"), Variant::Null()})
      cases.push_back({"condition " + std::to_string(cond) + " as " + v.TypeName(), [=] { return WithCondition(cond, v); }});
  RunCases(GetParam(), cases);
}

INSTANTIATE_TEST_SUITE_P(Engines, HostileRequest, ::testing::ValuesIn(kNativeEngines), EngineParamName);
