// Query-report runs of the BOM report through the module, as a host runs them: the lines go
// to the viewer library of the installation (query mode 1) or to no viewer (mode 3).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "host/sample_install.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"
#include "support/scoped_env.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

BomRequest QueryRequest(int mode) {
  BomRequest r;
  r.edition = Edition();
  r.queryMode = mode;
  r.conditions[8] = Variant("Y");  // substitutes
  r.conditions[9] = Variant("Y");  // suppliers: more lines, also continuation lines
  return r;
}

std::string HeaderLine(const std::string& csv) {
  const size_t start = csv.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  return csv.substr(start, csv.find("\r\n") - start);
}

// The viewer's environment variable would override the installation's setting.
class QueryReport : public ::testing::Test {
 protected:
  ScopedEnv noOutput_{"QBRL07_QUERY_OUTPUT", std::nullopt};
};
class QueryReportOnEngines : public EngineTest {
 protected:
  ScopedEnv noOutput_{"QBRL07_QUERY_OUTPUT", std::nullopt};
};

}  // namespace

TEST_P(QueryReportOnEngines, ModeThreeRunsTheWholePathAndOpensNothing) {
  const Engine engine = GetParam();
  Installation inst(engine);
  const std::string out = inst.Folder() + "/lines.csv";
  inst.SetServerSetting("Query Setting", "Output", out);
  Module module(Edition());
  const BomRequest r = QueryRequest(3);
  auto result = module.Run(r.Build());
  EXPECT_EQ(result.code, "");
  EXPECT_EQ(result.message, "");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(inst.ReportExists(r.ReportFile()));
}

TEST_P(QueryReportOnEngines, ModeOneHandsTheLinesToTheViewerAndTitleGroupsShowJP) {
  const struct {
    const char* what;
    std::vector<Variant> parents;  // empty: every BOM
    bool jp;
    std::vector<std::string> items;
  } cases[] = {
      // Every BOM: the "JP" separators close title groups, so the column shows.
      {"all BOMs", {}, true, {"BASE-P", "RM-AS", "SCR-M4", "SCR-M4S", "HEAD-16"}},
      // One BOM: no separator, no title group, no "JP" column.
      {"one BOM", {Variant("BLD-16")}, false, {"RM-AS", "PIG-BL"}},
  };
  const Engine engine = GetParam();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst(engine);
    ASSERT_TRUE(std::filesystem::exists(inst.Folder() + "/server/S_Qzbin/libReportQuery.so"));
    const std::string out = inst.Folder() + "/lines.csv";
    inst.SetServerSetting("Query Setting", "Output", out);
    Module module(Edition());
    BomRequest r = QueryRequest(1);
    if (!c.parents.empty()) r.conditions[3] = Range(c.parents[0], c.parents[0]);
    auto result = module.Run(r.Build());
    EXPECT_EQ(result.code, "");
    EXPECT_EQ(result.message, "");
    ASSERT_TRUE(std::filesystem::exists(out));
    const std::string csv = host::ReadTextFile(out);
    const std::string header = HeaderLine(csv);
    EXPECT_EQ(header.rfind("JP,", 0) == 0, c.jp) << header;
    // Report columns by name (no "RH" lines in this report), the fixed columns hidden.
    EXPECT_NE(header.find("MD002,MC001,MB002"), std::string::npos) << header;
    for (const char* hidden : {"FirstKey", "DrillNum", "QzRemark", "Remarkey"})
      EXPECT_EQ(header.find(hidden), std::string::npos) << hidden;
    for (const std::string& item : c.items) EXPECT_NE(csv.find("," + item + ","), std::string::npos) << item;
    // Only detail and subtotal lines: no drill line text, numbers in the display format.
    EXPECT_EQ(csv.find("数量以上"), std::string::npos);
    EXPECT_NE(csv.find(",100.00,"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryReportOnEngines, ::testing::ValuesIn(kNativeEngines), EngineParamName);

TEST_F(QueryReport, AMissingViewerIsRecordedAndTheRunEndsNormally) {
  Installation inst(Engine::Sqlite);
  const std::string viewer = inst.Folder() + "/server/S_Qzbin/libReportQuery.so";
  std::filesystem::remove(viewer);
  Module module(Edition());
  auto result = module.Run(QueryRequest(1).Build());
  EXPECT_EQ(result.code, "E;-1; E;-1; ");
  EXPECT_EQ(result.message, "生成报表时发生错误(Load Library " + viewer + " Error!); ");
  // The controller is usable again: the same request with the viewer in place succeeds.
  std::filesystem::copy_file(BinaryDir() + (Edition() == 70 ? "/libReportQuery70.so" : "/libReportQuery.so"), viewer);
  inst.SetServerSetting("Query Setting", "Output", inst.Folder() + "/again.txt");
  result = module.Run(QueryRequest(1).Build());
  EXPECT_EQ(result.code, "");
  EXPECT_TRUE(std::filesystem::exists(inst.Folder() + "/again.txt"));
}

TEST_F(QueryReport, AViewerThatCannotWriteItsOutputIsRecorded) {
  Installation inst(Engine::Sqlite);
  const std::string out = inst.Folder() + "/no-such-folder/lines.csv";
  inst.SetServerSetting("Query Setting", "Output", out);
  Module module(Edition());
  auto result = module.Run(QueryRequest(1).Build());
  EXPECT_EQ(result.code, "E;-1; E;-1; ");
  EXPECT_EQ(result.message, "生成报表时发生错误(ReportQuery: cannot write " + out + "); ");
}

// With a conversion mode (the client's Traditional Chinese code page) the run needs its
// translation library: one that cannot be loaded, or that lacks its procedures, reaches the
// host as an exception instead of a run that shows unconverted text.
TEST_P(QueryReportOnEngines, AConversionModeWithoutItsTranslationLibraryReachesTheHost) {
  Installation inst(GetParam());
  const std::string client = inst.Folder() + "/client/MarovanC.ini";
  std::string ini = host::ReadTextFile(client);
  const size_t at = ini.find("UICodePage=936");
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, 14, "UICodePage=950");
  platform::Platform::Current().WriteFile(client, ini);
  const std::string folder = inst.Folder() + "/qzlanguage";
  std::filesystem::create_directories(folder);
  Module module(Edition());
  const BomRequest r = QueryRequest(3);
  {
    ScopedEnv noLibrary{"QBRL07_QZLANGUAGE_DIR", folder};
    EXPECT_EQ(RunOnHost(module, r.Build()).thrown, "Load Library libQzlanguage.so Error!");
  }
  std::filesystem::copy_file(inst.Folder() + "/server/S_Qzbin/libReportQuery.so", folder + "/libQzlanguage.so");
  {
    ScopedEnv otherLibrary{"QBRL07_QZLANGUAGE_DIR", folder};
    EXPECT_EQ(RunOnHost(module, r.Build()).thrown, "Get Library Procedure Address Error!");
  }
  // With the library in reach the same request runs clean.
  const Outcome out = RunOnHost(module, r.Build());
  EXPECT_EQ(out.thrown, "");
  EXPECT_EQ(out.code, "");
}
