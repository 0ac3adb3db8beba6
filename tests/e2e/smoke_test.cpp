/*
 * Runs the module with a default BOM request against the sample installation on each native
 * engine, expecting an empty code and message and at least three report rows, the first two with
 * fixed keys.
 */
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl::test;

class EndToEnd : public EngineTest {};

TEST_P(EndToEnd, PlainBomRunWritesTheReportFile) {
  const Engine engine = GetParam();
  Installation inst(engine);
  Module module(Edition());
  BomRequest r;
  r.edition = Edition();
  auto result = module.Run(r.Build());
  EXPECT_EQ(result.code, "");
  EXPECT_EQ(result.message, "");
  auto keys = inst.ReportKeys(r.ReportFile());
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[0], "00000001RM");
  EXPECT_EQ(keys[1], "00000002PD");
}

INSTANTIATE_TEST_SUITE_P(Engines, EndToEnd, ::testing::ValuesIn(kNativeEngines), EngineParamName);
