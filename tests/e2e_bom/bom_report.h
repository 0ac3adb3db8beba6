// BOM list runs of the end-to-end tests and their report files: the runs through the host
// interface, the lines as Installation's ReadReport gives them, a value by column, and a line
// in short.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test {

using Line = std::map<std::string, std::string>;
using Report = std::vector<Line>;

// Every BOM of the sample valid on 2026-12-01, with substitutes and suppliers.
inline BomRequest WholeSample() {
  BomRequest r;
  r.edition = Edition();
  r.conditions[6] = Variant("20261201");
  r.conditions[8] = Variant("Y");
  r.conditions[9] = Variant("Y");
  return r;
}

// Remark of a parent line: the columns MD006, MD007, MD008 and MD018.
inline const char* const kHeaderRemark = " ;18,19,20,28";

// The value of `column` (lower case), empty when the line has no such column.
inline std::string Get(const Line& l, const std::string& column) {
  auto it = l.find(column);
  return it == l.end() ? std::string() : it->second;
}

// A line in short: its kind, or for data lines "P parent", "C sequence component",
// "S substitute" or "X supplier" (a supplier continuation line), followed by the line's
// supplier when it carries one.
inline std::string Describe(const Line& l) {
  const std::string kind = Get(l, "firstkey").substr(8);
  if (kind != "DT") return kind;
  const std::string supplier = Get(l, "mh002");
  const std::string with = supplier.empty() ? "" : " " + supplier;
  if (Get(l, "md002").empty() && Get(l, "mc001").empty() && Get(l, "mb002").empty() && !supplier.empty())
    return "X " + supplier;
  if (Get(l, "qzremark") == kHeaderRemark) return "P " + Get(l, "mainmc001") + with;
  if (Get(l, "md002").empty() && !Get(l, "mc001").empty()) return "S " + Get(l, "mc001") + with;
  return "C " + Get(l, "md002") + " " + Get(l, "mc001") + with;
}
inline std::vector<std::string> Describe(const Report& r) {
  std::vector<std::string> d;
  for (const Line& l : r) d.push_back(Describe(l));
  return d;
}

// BOM list requests of the edition under test, run on one module loaded once, each with a job
// id of its own ("J" and a number from `firstJob` on). A run that must end clean (the
// default of the runs, or the call's own) is expected to leave no result code or message.
struct Runs {
  Runs(Installation& i, int firstJob, bool clean = true) : inst(i), next(firstJob), expectClean(clean) {}
  Installation& inst;
  Module module{Edition()};
  int next;
  bool expectClean;
  Module::Result last;
  // The report file's lines; none when the run left no report file.
  Report Run(BomRequest r) { return Run(std::move(r), expectClean); }
  Report Run(BomRequest r, bool clean) {
    r.jobId = "J" + std::to_string(next++);
    r.edition = Edition();
    last = module.Run(r.Build());
    if (clean) {
      EXPECT_EQ(last.code, "");
      EXPECT_EQ(last.message, "");
      return inst.ReadReport(r.ReportFile());
    }
    return inst.ReportExists(r.ReportFile()) ? inst.ReadReport(r.ReportFile()) : Report();
  }
};

}  // namespace qbrl::test
