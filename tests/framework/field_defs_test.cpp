// Field-definition strings and the report file table's CREATE statement.
#include <gtest/gtest.h>

#include "framework/field_defs.h"
#include "sqltext/text_routines.h"
#include "support/test_support.h"

namespace qbrl::framework {
namespace {

// Blanks around name and type are trimmed and the type's case is kept. A size that is absent or
// empty becomes "10", and text after a third comma is dropped, so "A,B,C,D" has size "C".
TEST(FieldDefs, ParsedAtTheFirstTwoCommas) {
  struct Case {
    std::string def, name, type, size;
  } cases[] = {{"MC002,A,4", "MC002", "A", "4"}, {" X , a ", "X", "a", "10"}, {"MD006,N,", "MD006", "N", "10"},
               {"A,B,C,D", "A", "B", "C"},       {"ONLY", "ONLY", "", "10"}, {"N,N,16.6", "N", "N", "16.6"}};
  for (const Case& c : cases) {
    FieldDef d = ParseFieldDef(c.def);
    EXPECT_EQ(d.name + "|" + d.type + "|" + d.size, c.name + "|" + c.type + "|" + c.size) << c.def;
  }
}

// Table width and memory size follow separate rules. In an English run "X,A,10" gets 10 + 50 = 60
// in both, but at size 50 the column stays 50 while memory grows to 100. FirstKey is the reverse:
// column 70, memory 20. A size that is no number reaches the plain column text as it stands, yet
// counts as 10 in memory.
TEST(FieldDefs, ColumnTypesAndEnglishWidening) {
  struct Case {
    std::string def;
    bool english;
    std::string table;
    int memory;
  } cases[] = {
      {"MD006,N,", false, " float8,", 10},         {"F,l,1", false, " Boolean,", 1},
      {"S,s,2", false, " decimal(2),", 2},         {"X,A", false, " varchar(10),", 10},
      {"Q,Q,5", false, " varchar(5),", 5},         {"X,A,abc", false, " varchar(abc),", 10},
      {"X,A,10", true, " varchar(60),", 60},       {"X,c,49", true, " varchar(99),", 99},
      {"X,A,50", true, " varchar(50),", 100},      {"X,B,10", true, " varchar(10),", 60},
      {"X,A,abc", true, " varchar(60),", 60},      {"X,A,200", true, " varchar(200),", 255},
      {"FirstKey,A,20", true, " varchar(70),", 20}, {"X,A,300", true, " varchar(300),", 300},
  };
  for (const Case& c : cases) {
    // "X,A,abc" occurs with and without the English flag, so the suffix tells the two apart.
    SCOPED_TRACE(c.def + (c.english ? " ENG" : ""));
    EXPECT_EQ(ColumnTypeText(ParseFieldDef(c.def), c.english), c.table);
    EXPECT_EQ(MemoryStringSize(ParseFieldDef(c.def), c.english), c.memory);
  }
}

TEST(FieldDefs, CreateStatementOfTheReportFile) {
  std::string text;
  for (const std::string& l : CreateReportTableLines("t1", ColumnDefinitionLines({"MC002,A,4", "MD006,N,"}, false)))
    text += l + "\n";
  const std::string remark = test::Edition() == 70 ? "255" : "500";
  // Lowered before comparing, so the case of keywords and names is left open while spacing and
  // line breaks are pinned.
  EXPECT_EQ(sqltext::LowerCase(text),
            "create table t1\n (firstkey varchar(20),mc002 varchar(4),md006 float8,\n drillnum decimal(4), qzremark varchar(" +
                remark + "), remarkey varchar(255), \nconstraint t1_pkey primary key (firstkey)) \n");
}

TEST(FieldDefs, LongDefinitionListsSpanSeveralLines) {
  std::vector<std::string> defs;
  for (int i = 0; i < 30; ++i) defs.push_back("COLUMN" + std::to_string(i) + ",A,20");
  const std::vector<std::string> lines = ColumnDefinitionLines(defs, false);
  EXPECT_GT(lines.size(), 1u);
  std::string all;
  for (const std::string& l : lines) {
    // A line may pass 200 characters by at most one definition, here 21 characters, giving 221.
    EXPECT_LE(l.size(), 200u + std::string("COLUMN29 varchar(20),").size());
    all += l;
  }
  std::string expected;
  for (const std::string& d : defs) expected += d.substr(0, d.find(',')) + " varchar(20),";
  // Joined without separators, the lines must give back each definition whole and in order.
  EXPECT_EQ(all, expected);
  EXPECT_TRUE(ColumnDefinitionLines({}, false).empty());
}

}  // namespace
}  // namespace qbrl::framework
