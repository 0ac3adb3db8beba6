// A "$$" inside a selection value is part of the value, not a table marker, end to end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_bom/bom_report.h"
#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {



// Selects lines whose firstkey reads exactly "DT" from its ninth character on, as in "00000001DT",
// and whose qzremark matches in full. Report order and repeated items are kept; a firstkey shorter
// than eight characters makes substr throw std::out_of_range.
std::vector<std::string> ParentsOf(const std::vector<Line>& report) {
  std::vector<std::string> parents;
  for (const Line& l : report)
    if (Get(l, "firstkey").substr(8) == "DT" && Get(l, "qzremark") == " ;18,19,20,28")
      parents.push_back(Get(l, "mainmc001"));
  return parents;
}

class BomSelectionValues : public EngineTest {};

TEST_P(BomSelectionValues, DollarMarkersInsideASelectionValueStayInTheValue) {
  const Engine engine = GetParam();
  Installation inst(engine);
  Module module(Edition());
  BomRequest r;
  r.edition = Edition();
  r.conditions[3] = Range("FAN-$$", "FAN-999");  // "$" sorts before the digits
  const auto result = module.Run(r.Build());
  EXPECT_EQ(result.code, "");
  EXPECT_EQ(result.message, "");
  // Vector equality compares order and count as well, so a missing, extra or repeated parent
  // fails, as does a lower bound altered to sort after FAN-100.
  EXPECT_EQ(ParentsOf(inst.ReadReport(r.ReportFile())),
            (std::vector<std::string>{"FAN-100", "FAN-200", "FAN-300", "FAN-400"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, BomSelectionValues, ::testing::ValuesIn(kNativeEngines), EngineParamName);

}  // namespace
