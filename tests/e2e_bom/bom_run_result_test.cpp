// Results of whole BOM list runs beside the report lines: a field the data dictionary lacks,
// the text file of run mode "F", and the trace file of the main query.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

const bool k70 = Edition() == 70;

BomRequest OneParent(const char* parent) {
  BomRequest r;
  r.edition = Edition();
  r.conditions[3] = Range(Variant(parent), Variant(parent));
  return r;
}

}  // namespace

// A report column whose dictionary entry is missing stops the run at the parameter check,
// with the dictionary's own message; no report file is made.
TEST(BomRunResult, AFieldMissingFromTheDictionaryEndsTheRun) {
  Installation inst(Engine::Sqlite);
  inst.Exec("qznsys", "DELETE FROM ADMMD WHERE MD001='BOMMD' AND MD003='MD013';");
  Module module(Edition());
  const BomRequest r = OneParent("CTL-01");
  const Module::Result res = module.Run(r.Build());
  EXPECT_NE(res.code, "");
  EXPECT_EQ(res.message, "找不到BOMMD这个Table MD013 这些字段的定义; (参数检查错误!); ");
  EXPECT_FALSE(inst.ReportExists(r.ReportFile()));
}

// Run mode "F": the lines go to the text file and a complete run records nothing; the drill
// lines name the column of MD031 as they do in the report file.
TEST(BomRunResult, ATextFileRunEndsWithAnEmptyResult) {
  Installation inst(Engine::Sqlite);
  Module module(Edition());
  BomRequest r = OneParent("MOT-16");
  r.runKind = "F";
  const Module::Result res = module.Run(r.Build());
  EXPECT_EQ(res.code, "");
  EXPECT_EQ(res.message, "");
  const std::string text = platform::CodePageToUtf8(
      platform::Platform::Current().ReadFile(inst.Folder() + "/data/text/Qbr/Qbrl07" + r.jobId + ".Txt"), 936);
  int drill = 0, data = 0;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = text.substr(at, end - at);
    if (line.rfind("DT\t", 0) == 0) ++data;
    if (line.rfind("DR\t", 0) == 0) {
      ++drill;
      EXPECT_EQ(line.rfind("DR\t32\t", 0), 0u) << line;  // MD031 without supplier columns
    }
  }
  EXPECT_EQ(data, 6);  // the parent and its five components
  EXPECT_EQ(drill, k70 ? 0 : 3);
  EXPECT_NE(text.find("共计\t0\t页"), std::string::npos);
}

// The trace of the main query is a diagnostic: written where the server configuration says,
// and when it cannot be written the alert log says so and the run's result stays empty.
TEST(BomRunResult, TheTraceFileNeverChangesTheResult) {
  Installation inst(Engine::Sqlite);
  Module module(Edition());
  const std::string writable = inst.Folder() + "/trace.sql";
  const std::string unwritable = inst.Folder() + "/server/MarovanS.ini/trace.sql";  // below a file
  int job = 1;
  for (const std::string& path : {writable, unwritable}) {
    SCOPED_TRACE(path);
    inst.SetServerSetting("Trace Setting", "BomQueryTrace", path);
    BomRequest r = OneParent("CTL-01");
    r.jobId = "J" + std::to_string(job++);
    const Module::Result res = module.Run(r.Build());
    EXPECT_EQ(res.code, "");
    EXPECT_EQ(res.message, "");
    EXPECT_EQ(inst.ReadReport(r.ReportFile()).size(), 7u);
    const bool logged = AlertLogs(inst).find(path) != std::string::npos;
    if (k70) {  // edition 7.0 writes no trace
      EXPECT_FALSE(platform::Platform::Current().FileExists(path));
      EXPECT_FALSE(logged);
    } else if (path == writable) {
      EXPECT_NE(platform::Platform::Current().ReadFile(path).find("ORDER BY MC001"), std::string::npos);
      EXPECT_FALSE(logged);
    } else {
      EXPECT_TRUE(logged);
    }
  }
}
