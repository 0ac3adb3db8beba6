// The row writers on an open report file: appends, updates and deletes with their counters,
// the writers' own messages and hooks, column rights by line kind and the fill of
// WriteToDrTable2; pairs whose position names no column, on every output of a line; column
// positions of run mode "F".
#include <gtest/gtest.h>

#include "framework/query_info.h"
#include "platform/platform.h"

#include "e2e_framework/fw_fixture.h"
#include "support/test_support.h"
#include "testreport/test_report.h"

namespace qbrl::test {
namespace {

struct HookedForm : testreport::TfrmTest01 {
  int after = 0, after2 = 0;
  void AfterWriteToDrTable(int, Variant&, bool&) override { ++after; }
  void AfterWriteToDrTable2(int, Variant&, bool&) override { ++after2; }
  using TfrmTest01::OpenTextOutput;
  using TfrmTest01::CloseTextOutput;
};

// A form on the installation's databases with the columns MA001 (text) and MA004 (number).
void Prepare(HookedForm& form, const std::string& reportFile) {
  form.Language = "CHT";
  form.CompanyDB = "COMP01";
  form.ConnectDatabases("C01");
  form.FieldDefs = {"MA001,A,10", "MA004,N,"};
  form.ReportFileName = reportFile;
}

Variant Line(const char* kind, const char* ma001, Variant ma004) {
  return Variant::List({Variant(kind), Variant(ma001), ma004, Variant(-1), Variant(""), Variant("")});
}

class RowWriters : public EngineTest {};

TEST_P(RowWriters, AppendUpdateDeleteAndTheirMessages) {
  const Engine engine = GetParam();
  Installation inst(engine);
  HookedForm form;
  form.Language = "CHT";
  form.CompanyDB = "COMP01";
  form.ConnectDatabases("C01");
  form.FieldDefs = {"MA001,A,10", "MA004,N,"};
  form.ReportFileName = "RW_Test";
  ASSERT_TRUE(form.CreateReportFile());
  EXPECT_EQ(form.GetColumnPos("FirstKey"), 0);
  EXPECT_EQ(form.GetColumnPos("ma004"), 2);
  EXPECT_EQ(form.GetColumnPos("QzRemark"), 4);
  form.DTColumnsA = {"MA004"};
  form.ColumnRightA = false;

  struct Step {
    const char* what;
    std::function<bool()> write;
    std::string message;
    int dataRows, after, after2;
  } steps[] = {
      {"lower-case kind: keyed DT, not counted", [&] { return form.WriteToDrTable(0, Line("dt ", "a", Variant(1))); }, "", 0, 1, 0},
      {"DT", [&] { return form.WriteToDrTable(0, Line("DT", "b", Variant(2))); }, "", 1, 2, 0},
      {"DT", [&] { return form.WriteToDrTable(0, Line("DT", "c", Variant(3))); }, "", 2, 3, 0},
      {"LN filled", [&] { return form.WriteToDrTable2(0, Variant::List({Variant("LN")})); }, "", 2, 3, 1},
      {"DR keeps the guarded value", [&] { return form.WriteToDrTable(0, Line("DR", "d", Variant(9))); }, "", 2, 4, 1},
      {"delete DT", [&] { return form.WriteToDrTable(2, Line("00000003DT", "", Variant())); }, "", 1, 5, 1},
      {"delete LN", [&] { return form.WriteToDrTable2(2, Variant::List({Variant("00000004LN")})); }, "", 1, 5, 2},
      {"update", [&] { return form.WriteToDrTable(1, Line("00000002DT", "b2", Variant(5))); }, "", 1, 6, 2},
      {"update of a missing key", [&] { return form.WriteToDrTable(1, Line("00000009DT", "x", Variant(1))); },
       "找不到可供更改的信息(FirstKey=00000009DT); ", 1, 7, 2},
      {"update of a missing key, pairs", [&] { return form.WriteToDrTable2(1, Variant::List({Variant("00000009DT")})); },
       "找不到可供更改的信息(FirstKey= 00000009DT ); ", 1, 7, 3},
      {"delete of a missing key", [&] { return form.WriteToDrTable(2, Line("00000009DT", "", Variant())); },
       "找不到可供删除的信息(FirstKey=00000009DT); ", 1, 8, 3},
      {"wrong line type: no after hook", [&] { return form.WriteToDrTable(3, Line("DT", "x", Variant(1))); },
       "WriteToDrTable 参数(xType)传递错误(xType必须介于0~2的间); ", 1, 8, 3},
      {"wrong line type, pairs", [&] { return form.WriteToDrTable2(5, Variant::List({Variant("DT")})); },
       "WriteToDrTable2 参数(xType)传递错误(xType必须介于0~2的间); ", 1, 8, 3},
      {"element count", [&] { return form.WriteToDrTable(0, Variant::List({Variant("DT"), Variant("x")})); },
       "报表档的字段数为6但要写到报表档的字段数为2; ", 1, 9, 3},
      {"even element count", [&] { return form.WriteToDrTable2(0, Variant::List({Variant("DT"), Variant(1)})); },
       "写到报表档的字段参数错误(至少要有Firstkey字段的值); ", 1, 9, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    form.SetMessage("");
    EXPECT_FALSE(s.write());  // the base hooks leave the written flag false
    EXPECT_EQ(form.ResultMessage, s.message);
    EXPECT_EQ(form.DataRowCount, s.dataRows);
    EXPECT_EQ(form.after, s.after);
    EXPECT_EQ(form.after2, s.after2);
  }
  EXPECT_EQ(form.LineNo, 5);  // deletes and updates leave it
  form.CloseReportFile();
  std::vector<std::string> lines;
  for (auto& l : inst.ReadReport("rw_test")) lines.push_back(l["firstkey"] + "|" + l["ma001"] + "|" + l["ma004"]);
  EXPECT_EQ(lines, (std::vector<std::string>{"00000001DT|a|0", "00000002DT|b2|0", "00000005DR|d|9"}));
}

// Where a line goes: the report file table, the in-memory data set of a query-report run or
// the text file of run mode "F".
enum class Output { ReportFile, Memory, TextFile };

// A pair whose position is no column (or no number) refuses the whole line: the failing
// column's "sSaveFailed" text, the after hook, no line and no count; the next line takes the
// next number.
TEST(RowWriters, APairPositionThatNamesNoColumnRefusesTheLine) {
  Installation inst(Engine::Sqlite);
  struct Bad {
    Variant position;
    std::string message;
  } bads[] = {
      {Variant(6), "保存第6个字段信息时发生错误(Field index out of range: 6); "},
      {Variant(-1), "保存第-1个字段信息时发生错误(Field index out of range: -1); "},
      {Variant("MA004"), "保存第-1个字段信息时发生错误('MA004' is not a valid integer value); "},
  };
  for (Output output : {Output::ReportFile, Output::Memory, Output::TextFile}) {
    SCOPED_TRACE(static_cast<int>(output));
    HookedForm form;
    Prepare(form, "RW_Pairs" + std::to_string(static_cast<int>(output)));
    form.JobName = "Test01";
    form.RunMode = output == Output::TextFile ? "F" : "R";
    if (output == Output::Memory) {
      form.QueryMode = 1;
      form.QueryInfo = std::make_unique<framework::TRptQueryInfo>();
    }
    if (output == Output::TextFile) ASSERT_TRUE(form.OpenTextOutput());
    else ASSERT_TRUE(form.CreateReportFile());
    form.WriteToDrTable2(0, Variant::List({Variant("DT"), Variant(1), Variant("a"), Variant(2), Variant(1)}));
    for (const Bad& b : bads) {
      SCOPED_TRACE(b.message);
      for (int xType : {0, 1}) {
        form.SetMessage("");
        const int after2 = form.after2;
        const Variant kind = Variant(xType == 0 ? "DT" : "00000001DT");
        form.WriteToDrTable2(xType, Variant::List({kind, Variant(1), Variant("x"), b.position, Variant(5)}));
        EXPECT_EQ(form.ResultMessage, b.message);
        EXPECT_EQ(form.after2, after2 + 1);
        EXPECT_EQ(form.DataRowCount, 1);
        EXPECT_EQ(form.LineNo, 1);
      }
    }
    form.SetMessage("");
    form.WriteToDrTable2(0, Variant::List({Variant("DT"), Variant(1), Variant("b")}));
    EXPECT_EQ(form.ResultCode, "");
    EXPECT_EQ(form.DataRowCount, 2);
    std::vector<std::string> lines;
    if (output == Output::ReportFile) {
      form.CloseReportFile();
      for (auto& l : inst.ReadReport("rw_pairs0")) lines.push_back(l["firstkey"] + "|" + l["ma001"] + "|" + l["ma004"]);
    } else if (output == Output::Memory) {
      db::MemDataSet& ds = form.QueryInfo->DataSet();
      for (ds.First(); !ds.Eof(); ds.Next())
        lines.push_back(ds.FieldByName("FirstKey").AsString() + "|" + ds.FieldByName("MA001").AsString() + "|" +
                        ds.FieldByName("MA004").AsString());
    } else {
      form.CloseTextOutput();
      const std::string text = ReadCodePageFile(inst.Folder() + "/data/text/Tes/RW_Pairs2.Txt");
      for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos && end > at; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    }
    const std::vector<std::string> expected =
        output == Output::TextFile ? std::vector<std::string>{"DT\ta\t1", "DT\tb"}
                                   : std::vector<std::string>{"00000001DT|a|1", "00000002DT|b|0"};
    EXPECT_EQ(lines, expected);
  }
}

// An update through pairs gives a text column whose value is unassigned the value's text:
// empty text, as a null does; the number column gets 0.
TEST_P(RowWriters, AnUpdateByPairsEmptiesATextColumnGivenNoValue) {
  const Engine engine = GetParam();
  Installation inst(engine);
  HookedForm form;
  Prepare(form, "RW_Update");
  ASSERT_TRUE(form.CreateReportFile());
  form.WriteToDrTable2(0, Variant::List({Variant("DT"), Variant(1), Variant("a"), Variant(2), Variant(7)}));
  form.WriteToDrTable2(0, Variant::List({Variant("DT"), Variant(1), Variant("b"), Variant(2), Variant(8)}));
  form.WriteToDrTable2(1, Variant::List({Variant("00000001DT"), Variant(1), Variant(), Variant(2), Variant()}));
  form.WriteToDrTable2(1, Variant::List({Variant("00000002DT"), Variant(1), Variant::Null()}));
  EXPECT_EQ(form.ResultCode, "");
  form.CloseReportFile();
  std::vector<std::string> lines;
  for (auto& l : inst.ReadReport("rw_update")) lines.push_back(l["firstkey"] + "|" + l["ma001"] + "|" + l["ma004"]);
  EXPECT_EQ(lines, (std::vector<std::string>{"00000001DT||0", "00000002DT||8"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, RowWriters, ::testing::ValuesIn(kNativeEngines), EngineParamName);

// Column rights and rules are a report's to change between lines: every line is written by
// the lists and rights as they stand when it is written, also within one run.
TEST(RowWriters, ColumnRightsChangedBetweenLinesApplyToTheNextLine) {
  Installation inst(Engine::Sqlite);
  HookedForm form;
  Prepare(form, "RW_Rights");
  ASSERT_TRUE(form.CreateReportFile());
  form.DTColumnsA = {"MA004"};
  form.ColumnRightA = false;
  form.WriteToDrTable(0, Line("DT", "a", Variant(1)));
  form.ColumnRightA = true;
  form.WriteToDrTable(0, Line("DT", "b", Variant(2)));
  form.DTColumnsA = {"ma001"};
  form.ColumnRightA = false;
  form.WriteToDrTable(0, Line("DT", "c", Variant(3)));
  form.WriteToDrTable2(0, Variant::List({Variant("DT"), Variant(1), Variant("d"), Variant(2), Variant(4)}));
  form.STColumnsB = {"MA004"};
  form.ColumnRightB = false;
  form.WriteToDrTable(0, Line("ST", "e", Variant(5)));
  form.DTColumnsA.clear();
  form.WriteToDrTable(0, Line("DT", "f", Variant(6)));
  EXPECT_EQ(form.ResultCode, "");
  form.CloseReportFile();
  std::vector<std::string> lines;
  for (auto& l : inst.ReadReport("rw_rights")) lines.push_back(l["firstkey"] + "|" + l["ma001"] + "|" + l["ma004"]);
  EXPECT_EQ(lines, (std::vector<std::string>{"00000001DT|a|0", "00000002DT|b|2", "00000003DT||3", "00000004DT||4",
                                             "00000005ST|e|0", "00000006DT|f|6"}));
}

// Caption texts follow the caption table as it stands when a line is written: a caption row
// changed between lines gives the next line its new text.
TEST(RowWriters, CaptionsChangedBetweenLinesApplyToTheNextLine) {
  Installation inst(Engine::Sqlite);
  inst.Exec("qznsys", "INSERT INTO ADMMP (MP001, MP002, MP003, MP004, MP005, MP006) VALUES"
                      " ('CHT', 'TEST01', 'MA006', 1, 'Y', '是'), ('CHT', 'TEST01', 'MA006', 2, 'N', '否')");
  HookedForm form;
  Prepare(form, "RW_Captions");
  form.FieldDefs = {"MA001,A,10", "MA006,A,4"};
  ASSERT_TRUE(form.CreateReportFile());
  form.SetCaptionFields("MA006");
  form.qryDD.SQL().Add("SELECT MP003, MP005, MP006 FROM ADMMP WHERE MP001='CHT' AND MP002='TEST01'");
  form.qryDD.Open();
  auto line = [](const char* ma001, const char* ma006) {
    return Variant::List({Variant("DT"), Variant(ma001), Variant(ma006), Variant(-1), Variant(""), Variant("")});
  };
  form.WriteToDrTable(0, line("a", "Y"));
  form.WriteToDrTable(0, line("b", "N"));
  form.WriteToDrTable(0, line("c", "Y"));
  ASSERT_TRUE(form.qryDD.Locate({"MP003", "MP005"}, {Variant("MA006"), Variant("Y")}));
  form.qryDD.Edit();
  form.qryDD.FieldByName("MP006").SetAsString("對");
  form.qryDD.Post();
  form.WriteToDrTable(0, line("d", "Y"));
  form.WriteToDrTable(0, line("e", "X"));
  EXPECT_EQ(form.ResultCode, "");
  form.CloseReportFile();
  std::vector<std::string> lines;
  for (auto& l : inst.ReadReport("rw_captions")) lines.push_back(l["ma001"] + "|" + l["ma006"]);
  EXPECT_EQ(lines, (std::vector<std::string>{"a|是", "b|否", "c|是", "d|對", "e|X"}));
}


// In run mode "F" there is no report file: positions come from the column definitions, in
// the order of the report file's columns, without a message.
TEST(RowWriters, ColumnPositionsOfATextFileRun) {
  HookedForm form;
  form.FieldDefs = {"MA001,A,10", "MA004,N,"};
  form.RunMode = "F";
  struct {
    const char* column;
    int position;
  } cases[] = {{"FirstKey", 0}, {"ma001", 1}, {"MA004", 2}, {"DrillNum", 3}, {"qzremark", 4}, {"Remarkey", 5}};
  for (const auto& c : cases) EXPECT_EQ(form.GetColumnPos(c.column), c.position) << c.column;
  EXPECT_EQ(form.ResultCode, "");
  EXPECT_EQ(form.ResultMessage, "");
  EXPECT_THROW(form.GetColumnPos("MA099"), Exception);  // as for a report file: no such column
}

}  // namespace
}  // namespace qbrl::test
