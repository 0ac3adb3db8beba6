// The base form's message recording, clause setters and small setters, without a database.
#include <gtest/gtest.h>

#include "framework/base_form.h"

namespace qbrl::framework {
namespace {

// Each test calls public setters of a TfrmBaseQR and compares the public fields they leave.
// ResultCode and ResultMessage build up over the calls on one form: a non-blank text adds one
// "E;-1; " entry to the codes and joins the messages only when they do not contain it yet. The
// message table therefore needs a new form for each row, while the clause table can share one
// because each setter replaces its field.
TEST(SetMessage, RecordsCodesAndNewTextsOnly) {
  struct Case {
    std::vector<std::string> texts;
    std::string code, message;
  } cases[] = {
      {{}, "", ""},
      {{"a"}, "E;-1; ", "a; "},
      {{"  a \r\n"}, "E;-1; ", "a; "},
      {{"报表没有信息", "报表没有信息"}, "E;-1; E;-1; ", "报表没有信息; "},
      // Containment, not equality, decides whether a text is new.
      {{"生成报表时发生错误(boom)", "boom"}, "E;-1; E;-1; ", "生成报表时发生错误(boom); "},
      {{"boom", "生成报表时发生错误(boom)"}, "E;-1; E;-1; ", "boom; 生成报表时发生错误(boom); "},
      {{"x", "y"}, "E;-1; E;-1; ", "x; y; "},
      {{"x", "y", " "}, "", ""},
      {{"x", "", "z"}, "E;-1; ", "z; "},
  };
  for (const Case& c : cases) {
    TfrmBaseQR form;
    // The order of the texts counts. A blank text empties both fields, so x, y, blank ends with
    // nothing, and x, empty, z ends with one code and "z; ".
    for (const std::string& t : c.texts) form.SetMessage(t);
    EXPECT_EQ(form.ResultCode, c.code);
    EXPECT_EQ(form.ResultMessage, c.message);
  }
}

// An operation that finds no problem hands the standing message back: one more code entry.
TEST(SetMessage, WrappedOperationRecordsTheStandingMessageAgain) {
  TfrmBaseQR form;
  form.SetMessage("first");
  // SetCaptionFields has no message of its own here. The codes grow to two, but "first" is already
  // contained in the messages and stays single.
  form.SetCaptionFields("MA006");
  EXPECT_EQ(form.ResultCode, "E;-1; E;-1; ");
  EXPECT_EQ(form.ResultMessage, "first; ");
  // With the report file closed the column position is the column count minus 1.
  EXPECT_EQ(form.GetColumnPos("QzRemark"), -1);
  // A call that does report a problem also adds just one code, the third, and its new text goes
  // behind the standing one.
  EXPECT_EQ(form.ResultCode, "E;-1; E;-1; E;-1; ");
  EXPECT_EQ(form.ResultMessage, "first; 请先开启报表档, 再取字段序号; ");
}

// A keyword the text brings along is recognised in either case and kept as written, but SELECTa
// does not count as one and becomes "Select SELECTa ". Empty text still gives "Select" with two
// blanks, while the other three clauses become a single blank.
TEST(ClauseSetters, PrefixKeywordAndAppendOneBlank) {
  using Setter = void (TfrmBaseQR::*)(const std::string&);
  using Field = std::string TfrmBaseQR::*;
  struct Case {
    Setter set;
    Field field;
    std::string in, out;
  } cases[] = {
      {&TfrmBaseQR::SetSelectClause, &TfrmBaseQR::SelectClause, "", "Select  "},
      {&TfrmBaseQR::SetSelectClause, &TfrmBaseQR::SelectClause, " a, b ", "Select a, b "},
      {&TfrmBaseQR::SetSelectClause, &TfrmBaseQR::SelectClause, "select a", "select a "},
      {&TfrmBaseQR::SetSelectClause, &TfrmBaseQR::SelectClause, "SELECTa", "Select SELECTa "},
      {&TfrmBaseQR::SetFromClause, &TfrmBaseQR::FromClause, "", " "},
      {&TfrmBaseQR::SetFromClause, &TfrmBaseQR::FromClause, "T1", " From T1 "},
      {&TfrmBaseQR::SetFromClause, &TfrmBaseQR::FromClause, "  from T1", "from T1 "},
      {&TfrmBaseQR::SetWhereClause, &TfrmBaseQR::WhereClause, "", " "},
      {&TfrmBaseQR::SetWhereClause, &TfrmBaseQR::WhereClause, "a=1", " Where a=1 "},
      {&TfrmBaseQR::SetWhereClause, &TfrmBaseQR::WhereClause, "Where a=1", "Where a=1 "},
      {&TfrmBaseQR::SetOrderByClause, &TfrmBaseQR::OrderByClause, "", " "},
      {&TfrmBaseQR::SetOrderByClause, &TfrmBaseQR::OrderByClause, "a", " Order by a "},
      {&TfrmBaseQR::SetOrderByClause, &TfrmBaseQR::OrderByClause, "ORDER BY a", "ORDER BY a "},
  };
  TfrmBaseQR form;
  for (const Case& c : cases) {
    (form.*c.set)(c.in);
    EXPECT_EQ(form.*c.field, c.out) << "[" << c.in << "]";
  }
}

TEST(FormSetters, TrimAndQueryModeOfTextRuns) {
  TfrmBaseQR form;
  form.SetReportSerial("  J000101 ");
  form.SetJobName(" Test01\t");
  EXPECT_EQ(form.ReportSerial, "J000101");
  EXPECT_EQ(form.JobName, "Test01");
  form.RunMode = "R";
  form.SetQueryMode(2);
  EXPECT_EQ(form.QueryMode, 2);
  form.RunMode = "F";
  // The 2 stored under run mode R is overwritten: with run mode F the requested 1 ends as 0.
  form.SetQueryMode(1);
  EXPECT_EQ(form.QueryMode, 0);
}

TEST(SetCaptionFields, UpperCasedItemsOnceWithoutTrailingSeparator) {
  TfrmBaseQR form;
  // The text loses its outer blanks and last semicolon, which leaves the blank after the second
  // MD014. The list takes trimmed items and drops the empty and the repeated one.
  form.SetCaptionFields(" md014; MB025;;Md014 ; ");
  EXPECT_EQ(form.CaptionFieldText, "MD014; MB025;;MD014 ");
  EXPECT_EQ(form.CaptionFields, (StringList{"MD014", "MB025"}));
  form.SetCaptionFields("A;");
  EXPECT_EQ(form.CaptionFieldText, "A");
  EXPECT_EQ(form.CaptionFields, (StringList{"A"}));
  // The same text again changes nothing.
  form.CaptionFields.push_back("KEPT");
  // The comparison works on the upper-cased text, so "a" equals the stored "A" and the list is not
  // rebuilt; KEPT, added by hand, would vanish otherwise.
  form.SetCaptionFields("a");
  EXPECT_EQ(form.CaptionFields, (StringList{"A", "KEPT"}));
  form.SetCaptionFields("");
  EXPECT_EQ(form.CaptionFieldText, "");
  EXPECT_TRUE(form.CaptionFields.empty());
  EXPECT_EQ(form.ResultCode, "");
}

}  // namespace
}  // namespace qbrl::framework
