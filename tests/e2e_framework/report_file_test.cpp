// The report file of the test report, read back after runs through the host interface: head
// lines and keys, the run's lines, the data rule, column rights, caption translation, the
// size check and the English widening; the run counters seen in process.
#include <gtest/gtest.h>

#include "e2e_framework/fw_fixture.h"
#include "support/test_support.h"
#include "testreport/test_report.h"

namespace qbrl::test {
namespace {

// A line as "key|MA001|MA002|MA003|MC002|MA004|MA005|MA006|DrillNum|QzRemark".
std::vector<std::string> Lines(Installation& inst, const std::string& table) {
  std::vector<std::string> out;
  for (auto& l : inst.ReadReport(table)) {
    std::string s = l["firstkey"];
    for (const char* c : {"ma001", "ma002", "ma003", "mc002", "ma004", "ma005", "ma006", "drillnum", "qzremark"})
      s += "|" + l[c];
    out.push_back(s);
  }
  return out;
}

Variant Foot(bool flag, const char* t1, const char* t2, const char* t3, const char* t4) {
  return Variant::List({Variant(""), Variant(flag), Variant(t1), Variant(t2), Variant(t3), Variant(t4)});
}

class ReportFile : public EngineTest {};

TEST_P(ReportFile, HeadLinesThenTheRunsLinesInKeyOrder) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  TestRequest r;
  r.foot1 = Foot(true, "t1", "t2", "", "t4");   // flag set: PF lines of texts 2 and 4
  r.foot2 = Foot(false, "x1", "x2", "x3", "");  // flag not set: FT lines
  const Outcome o = RunOnHost(module, r.Build());
  EXPECT_EQ(o.code, "");
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(Lines(inst, r.ReportFile()), (std::vector<std::string>{
                                            "00000001RM|||||0|||0|MA001",
                                            "00000002PD|||||0|||0|制表日期: 2026/12/18",
                                            "00000003PF|||||0|||1|t2",
                                            "00000004PF|||||0|||1|t4",
                                            "00000005FT|||||0|||1|x2",
                                            "00000006FT|||||0|||1|x3",
                                            "00000007DT|G1|I01|WH01|成品仓|10.5|甲|是|-1| ;5",
                                            "00000008DT|G1|I02|WH02|原料仓|20|乙|否|-1| ;5",
                                            "00000009ST|G1|小计|||30.5|||-1|",
                                            "00000010LN|||||0|||0|",
                                            "00000011DT|G2|I03|WH01|成品仓|5||是|-1| ;5",
                                            "00000012ST|G2|小计|||5|||-1|",
                                            "00000013LN|||||0|||0|",
                                            "00000014ST||合计|||35.5|||-1|",
                                        }));
}

TEST(ReportFile, RunCountersCountLinesAndDataRows) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  testreport::TfrmTest01 form;
  std::vector<int> detailLines;
  form.OnDetailLine = [&](framework::TfrmBaseQR& sender, const std::string& serial, int lineNo) {
    EXPECT_EQ(&sender, &form);
    EXPECT_EQ(serial, "J000101");
    detailLines.push_back(lineNo);
  };
  form.Run(TestRequest().Build());
  EXPECT_EQ(form.ResultCode, "");
  EXPECT_EQ(form.LineNo, 10);       // RM, PD, three DT, two ST and LN, the grand ST
  EXPECT_EQ(form.DataRowCount, 6);  // DT and ST lines
  // The detail event sees the line number before the row's own line is written.
  EXPECT_EQ(detailLines, (std::vector<int>{2, 3, 6}));
  // A second run on the same form starts its counters again; without source rows only the
  // head is written. Both runs close every query but the message and caption queries of the
  // system connection, and drop the report and source connections.
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      TestRequest r;
      r.group = Variant("NONE");
      form.Run(r.Build());
      EXPECT_EQ(form.ResultCode, Codes(3));
      EXPECT_EQ(form.LineNo, 2);
      EXPECT_EQ(form.DataRowCount, 0);
    }
    for (db::Query* q : form.QueryComponents())
      if (q != &form.qryMsg && q != &form.qryDD) {
        EXPECT_FALSE(q->Active()) << q->Name();
      }
    EXPECT_FALSE(form.dbReport.Connected());
    EXPECT_FALSE(form.dbFrom.Connected());
  }
}

// Only an exact "DT" or "ST" counts as a data row: WriteToDrTable upper-cases the trimmed
// kind for the key, WriteToDrTable2 keeps it as given.
TEST(ReportFile, OnlyExactKindsCountAsDataRows) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  TestRequest r;
  r.fault = "LOWER_DT";
  const Outcome o = RunOnHost(module, r.Build());
  EXPECT_EQ(o.code, Codes(1));
  EXPECT_EQ(o.message, "报表没有信息; ");
  EXPECT_EQ(inst.ReportKeys(r.ReportFile()), (std::vector<std::string>{"00000001RM", "00000002PD", "00000003DT",
                                                                        "00000004DT", "00000005ln", "00000006DT",
                                                                        "00000007ln"}));
}

// ZHAO's data rule on CMSMC admits warehouse WH01 only; the main query names CMSMC, so the
// rewrite restricts the rows the report sees.
TEST_P(ReportFile, DataRuleRestrictsTheRows) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  TestRequest r;
  r.user = "ZHAO";
  const Outcome o = RunOnHost(module, r.Build());
  EXPECT_EQ(o.code + o.message, "");
  std::vector<std::string> lines = Lines(inst, r.ReportFile());
  lines.erase(lines.begin(), lines.begin() + 2);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "00000003DT|G1|I01|WH01|成品仓|10.5|甲|是|-1| ;5",
                       "00000004ST|G1|小计|||10.5|||-1|",
                       "00000005LN|||||0|||0|",
                       "00000006DT|G2|I03|WH01|成品仓|5||是|-1| ;5",
                       "00000007ST|G2|小计|||5|||-1|",
                       "00000008LN|||||0|||0|",
                       "00000009ST||合计|||15.5|||-1|",
                   }));
}

// The amount is guarded by column right A on DT lines and by right B on ST lines, the note by
// right B on DT lines. WANG lacks right A; a user without rights rows lacks both.
TEST_P(ReportFile, GuardedColumnsAreEmptiedWithoutTheRight) {
  struct Case {
    const char* user;
    std::string dtAmount, dtNote, stAmount;
  } cases[] = {{"ADMIN", "10.5", "甲", "30.5"}, {"WANG", "0", "甲", "30.5"}, {"GUEST", "0", "", "0"}};
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    TestRequest r;
    r.user = c.user;
    const Outcome o = RunOnHost(module, r.Build());
    EXPECT_EQ(o.code + o.message, "");
    auto lines = inst.ReadReport(r.ReportFile());
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2]["ma004"], c.dtAmount);
    EXPECT_EQ(lines[2]["ma005"], c.dtNote);
    EXPECT_EQ(lines[2]["mc002"], "成品仓");
    EXPECT_EQ(lines[4]["ma004"], c.stAmount);
  }
}

// A note of exactly ten code-page bytes fits MA005 (A,10); one byte more is refused and the
// line is written without it. Every later wrapped operation re-records the standing message:
// the ST and LN lines of the footer, the grand total and the closing of the related tables.
TEST_P(ReportFile, TextOneByteTooLongIsRefused) {
  const std::vector<TstRow> rows{{"G1", "I01", "WH01", 1, "一二三四五", "Y"}, {"G1", "I02", "WH01", 1, "一二三四五X", "N"}};
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst, rows);
  Module module(TestModulePath(Edition()));
  TestRequest r;
  const Outcome o = RunOnHost(module, r.Build());
  EXPECT_EQ(o.code, Codes(5));
  EXPECT_EQ(o.message, "保存第6个字段信息时字段SIZE不足,字段信息:一二三四五X; ");
  EXPECT_EQ(Lines(inst, r.ReportFile())[3], "00000004DT|G1|I02|WH01|成品仓|1||否|-1| ;5");
}

// Parameter 11 "437" (as text or as number) makes the run English: text columns widened by 50
// below 50, messages from MSGENG, captions of language ENG; the installation's ENG language
// files give the keyed messages.
TEST_P(ReportFile, EnglishRunWidensTextColumnsAndReadsEnglishTexts) {
  const std::vector<TstRow> rows{{"G1", "I01", "WH01", 1, "一二三四五X", "Y"}};
  const Engine engine = GetParam();
  Installation inst(engine, true, "437");
  InstallTestReport(inst, rows);
  Module module(TestModulePath(Edition()));
  for (const Variant& codePage : {Variant("437"), Variant(437)}) {
    SCOPED_TRACE(codePage.AsText());
    TestRequest r;
    r.codePage = codePage;
    Outcome o = RunOnHost(module, r.Build());
    EXPECT_EQ(o.code + o.message, "");
    auto lines = Lines(inst, r.ReportFile());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "00000002PD|||||0|||0|Print date: 2026/12/18");
    EXPECT_EQ(lines[2], "00000003DT|G1|I01|WH01|成品仓|1|一二三四五X|Yes|-1| ;5");
    r.group = Variant("NONE");
    o = RunOnHost(module, r.Build());
    EXPECT_EQ(o.code, Codes(3));
    EXPECT_EQ(o.message, "No data in the report; ");
  }
  const std::string sql = engine == Engine::Sqlite
                              ? "SELECT sql FROM sqlite_master WHERE name='test01j0001'"
                              : "SELECT string_agg(column_name || ' varchar(' || character_maximum_length || ')', ',' "
                                "ORDER BY ordinal_position) FROM information_schema.columns WHERE "
                                "table_name='test01j0001' AND data_type LIKE 'character%'";
  const std::string created = inst.Query("report", sql).at(0).at(0);
  // Fixed columns keep their sizes; edition 7.0 has the shorter QzRemark.
  const char* remark = Edition() == 70 ? "qzremark varchar(255)" : "qzremark varchar(500)";
  for (const char* column : {"firstkey varchar(20)", "ma005 varchar(60)", "mc002 varchar(62)", "ma006 varchar(54)", remark})
    EXPECT_NE(created.find(column), std::string::npos) << column << " in " << created;
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportFile, ::testing::ValuesIn(kNativeEngines), EngineParamName);

class LongReportFileName : public EngineTest {};

// PostgreSQL keeps 63 bytes of a name and cuts the rest without a word: a report file of a
// longer name would be the file of another run, and one of 63 bytes would have a primary key
// whose cut name is the table's own. Such names are refused before anything is dropped,
// natively and over ODBC, and the file whose name their first 62 bytes are stays as it was.
// SQLite holds the names whole and writes the files.
TEST_P(LongReportFileName, IsRefusedWhereTheEngineWouldCutIt) {
  const Engine engine = GetParam();
  Installation inst(engine);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  TestRequest held;
  held.jobId = "J" + std::string(55, '1');
  ASSERT_EQ(held.ReportFile().size(), 62u);
  ASSERT_EQ(RunOnHost(module, held.Build()).code, "");
  const auto before = inst.ReadReport(held.ReportFile());
  ASSERT_EQ(before.size(), 10u);
  for (const char* more : {"2", "23"}) {
    TestRequest longer = held;
    longer.jobId += more;
    SCOPED_TRACE(longer.ReportFile());
    const Outcome o = RunOnHost(module, longer.Build());
    if (engine == Engine::Sqlite) {
      EXPECT_EQ(o.code + o.message, "");
      EXPECT_EQ(inst.ReadReport(longer.ReportFile()).size(), 10u);
    } else {
      EXPECT_EQ(o.code, Codes(2));
      EXPECT_EQ(o.message, "录入" + longer.ReportFile() + "这个信息表及主索引时出了问题(table name longer than 62 bytes); 无法生成报表档; ");
    }
    EXPECT_EQ(inst.ReadReport(held.ReportFile()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LongReportFileName, ::testing::ValuesIn(kEveryEngine), EngineParamName);

// Any other code page keeps the Chinese texts; a parameter array without index 11 too.
TEST(ReportFile, OtherCodePagesRunInChinese) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  struct Case {
    Variant codePage;
    int highBound;
    std::string language;
  } cases[] = {{Variant("437"), 11, "ENG"}, {Variant(437), 11, "ENG"}, {Variant("950"), 11, "CHT"},
               {Variant(" 437"), 11, "CHT"}, {Variant("437"), 10, "CHT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage.AsText() + "/" + std::to_string(c.highBound));
    testreport::TfrmTest01 form;
    TestRequest r;
    r.codePage = c.codePage;
    r.highBound = c.highBound;
    form.Run(r.Build());
    EXPECT_EQ(form.Language, c.language);
    // The band engine's progress window gets English captions in English runs only.
    EXPECT_EQ(form.ProgressCaptions.caption, c.language == "ENG" ? "Tavix ERP system" : "");
    EXPECT_EQ(form.ProgressCaptions.label, c.language == "ENG" ? "Generating report" : "");
    EXPECT_EQ(form.ProgressCaptions.button, c.language == "ENG" ? "Cancel" : "");
    EXPECT_EQ(form.ResultCode, "");
  }
}

}  // namespace
}  // namespace qbrl::test
