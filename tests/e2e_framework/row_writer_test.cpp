// The row writers on an open report file: appends, updates and deletes with their counters,
// the writers' own messages and hooks, column rights by line kind and the fill of
// WriteToDrTable2.
#include <gtest/gtest.h>

#include "e2e_framework/fw_fixture.h"
#include "support/test_support.h"
#include "testreport/test_report.h"

namespace qbrl::test {
namespace {

struct HookedForm : testreport::TfrmTest01 {
  int after = 0, after2 = 0;
  void AfterWriteToDrTable(int, Variant&, bool&) override { ++after; }
  void AfterWriteToDrTable2(int, Variant&, bool&) override { ++after2; }
};

Variant Line(const char* kind, const char* ma001, Variant ma004) {
  return Variant::List({Variant(kind), Variant(ma001), ma004, Variant(-1), Variant(""), Variant("")});
}

TEST(RowWriters, AppendUpdateDeleteAndTheirMessages) {
  for (Engine engine : AvailableEngines()) {
    SCOPED_TRACE(EngineName(engine));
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
}

}  // namespace
}  // namespace qbrl::test
