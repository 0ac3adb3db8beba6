// The in-memory data set: definitions, row changes, filter, locate, visible and display format.
#include <gtest/gtest.h>

#include "db/db.h"

namespace qbrl::db {
namespace {

// Gives each test a fresh data set of five rows, built by define, create, then append and post. JP
// is 0 in each row, while DrillNum and Flag are never written and so stay null; the filter, locate
// and row change tests rely on those nulls and on the fixed key order.
class MemDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds_.AddFieldDef("JP", FieldType::Integer);
    ds_.AddFieldDef("FirstKey", FieldType::String, 20);
    ds_.AddFieldDef("MD006", FieldType::Float);
    ds_.AddFieldDef("DrillNum", FieldType::SmallInt);
    ds_.AddFieldDef("Flag", FieldType::Boolean);
    ds_.CreateDataSet();
    const char* keys[] = {"00000001DT", "00000002LN", "00000003ST", "00000004DR", "00000005DT"};
    int i = 0;
    for (const char* k : keys) {
      ds_.Append();
      ds_.FieldByName("jp").SetValue(Variant(0));
      ds_.FieldByName("FIRSTKEY").SetValue(Variant(k));
      // The increment runs before the product, so the rows hold 1234.5, 2469, 3703.5, 4938 and
      // 6172.5, which the filter and locate tests compare against.
      ds_.FieldByName("MD006").SetValue(Variant(1234.5 * ++i));
      ds_.Post();
    }
  }

  // Walks from the first row to the end, so it moves the current row and sees only what the filter
  // lets through. Each key is followed by a space, the last one too.
  std::string Keys() {
    std::string out;
    for (ds_.First(); !ds_.Eof(); ds_.Next()) out += ds_.FieldByName("FirstKey").AsString() + " ";
    return out;
  }

  MemDataSet ds_{"QueryData"};
};

TEST_F(MemDataSetTest, DefinitionsAndRowChanges) {
  EXPECT_EQ(ds_.FieldCount(), 5);
  EXPECT_EQ(ds_.FieldByName("FirstKey").Size(), 20);
  EXPECT_EQ(ds_.FieldByName("DrillNum").DataType(), FieldType::SmallInt);
  EXPECT_EQ(ds_.RecordCount(), 5);
  EXPECT_TRUE(ds_.FieldByName("DrillNum").IsNull());
  EXPECT_FALSE(ds_.FieldByName("Flag").AsBoolean());
  ASSERT_TRUE(ds_.Locate("FirstKey", Variant("00000002LN")));
  ds_.Edit();
  ds_.FieldByName("DrillNum").SetValue(Variant("7"));  // converted to the field's type
  ds_.FieldByName("Flag").SetValue(Variant(true));
  // A value that cannot be converted is refused without ending the edit: the Post below still
  // stores DrillNum and Flag.
  EXPECT_THROW(ds_.FieldByName("JP").SetValue(Variant("abc")), DbEngineError);
  ds_.Post();
  EXPECT_EQ(ds_.FieldByName("DrillNum").AsInteger(), 7);
  EXPECT_TRUE(ds_.FieldByName("Flag").AsBoolean());
  ds_.Delete();
  EXPECT_EQ(ds_.RecordCount(), 4);
  EXPECT_EQ(ds_.FieldByName("FirstKey").AsString(), "00000003ST");  // the next row becomes current
  ds_.Append();
  ds_.Cancel();
  EXPECT_EQ(ds_.RecordCount(), 4);
  EXPECT_THROW(ds_.FieldByName("FirstKey").SetAsString("x"), DbEngineError);
  // Field names are compared without regard to case, so this counts as a second FirstKey.
  EXPECT_THROW(ds_.AddFieldDef("firstkey", FieldType::String, 5), DbEngineError);
  // Closing drops the fields and rows but keeps the definitions, from which Open builds the set
  // again.
  ds_.Close();
  EXPECT_EQ(ds_.FieldCount(), 0);
  ds_.Open();  // a new, empty data set from the same definitions
  EXPECT_EQ(ds_.RecordCount(), 0);
  EXPECT_TRUE(ds_.Eof());
}

TEST_F(MemDataSetTest, FilterOfTheModule) {
  ds_.SetFilter("FirstKey Like '%DT' or FirstKey Like '%ST' ");
  // Setting the filter text alone hides nothing; it takes effect once filtering is switched on.
  EXPECT_EQ(Keys(), "00000001DT 00000002LN 00000003ST 00000004DR 00000005DT ");
  ds_.SetFiltered(true);
  EXPECT_EQ(ds_.RecordCount(), 3);
  EXPECT_EQ(Keys(), "00000001DT 00000003ST 00000005DT ");
  ds_.Last();
  // Record numbers count visible rows only: the fifth key is record 3 here.
  EXPECT_EQ(ds_.RecNo(), 3);
  EXPECT_FALSE(ds_.Locate("FirstKey", Variant("00000002LN")));  // filtered out
  ds_.SetFiltered(false);
  EXPECT_EQ(ds_.RecordCount(), 5);
  // In the second case the pattern matches rows 1, 4 and 5, and the NOT drops 00000004DR. In the
  // third, row 2 matches by key but its 2469 is not above 4000. A blank filter passes every row.
  const std::pair<const char*, const char*> cases[] = {
      {"FirstKey = '00000003ST'", "00000003ST "},
      {"FirstKey like '0000000_D%' AND NOT FirstKey LIKE '%R'", "00000001DT 00000005DT "},
      {"(FirstKey Like '%LN' or FirstKey Like '%DR') and MD006 > 4000", "00000004DR "},
      {"MD006 >= 6172.5 OR DrillNum IS NOT NULL", "00000005DT "},
      {"  ", "00000001DT 00000002LN 00000003ST 00000004DR 00000005DT "},
  };
  ds_.SetFiltered(true);
  for (auto& c : cases) {
    ds_.SetFilter(c.first);
    EXPECT_EQ(Keys(), c.second) << c.first;
  }
  // A malformed filter or an unknown field fails when it is set, not later during a walk.
  for (const char* bad : {"FirstKey Like", "Nope = 'x'", "FirstKey = 'x' or", "FirstKey ~ 'x'"})
    EXPECT_THROW(ds_.SetFilter(bad), DbEngineError) << bad;
}

TEST_F(MemDataSetTest, LocateByOneOrSeveralFields) {
  EXPECT_TRUE(ds_.Locate("FirstKey", Variant("00000004DR")));
  EXPECT_EQ(ds_.RecNo(), 4);
  EXPECT_FALSE(ds_.Locate("FirstKey", Variant("00000004dr")));
  EXPECT_EQ(ds_.RecNo(), 4);  // unchanged
  EXPECT_TRUE(ds_.Locate("FirstKey", Variant("00000004dr"), {true, false}));
  // The search also finds rows before the current one: it goes from record 4 back to 3.
  EXPECT_TRUE(ds_.Locate("FirstKey", Variant("00000003"), {false, true}));
  EXPECT_EQ(ds_.RecNo(), 3);
  // JP matches everywhere, so 2469 = 1234.5 * 2 picks the second row.
  EXPECT_TRUE(ds_.Locate("JP;MD006", Variant::List({Variant(0), Variant(2469.0)})));
  EXPECT_EQ(ds_.FieldByName("FirstKey").AsString(), "00000002LN");
  EXPECT_TRUE(ds_.Locate(std::vector<std::string>{"MD006", "FirstKey"}, {Variant("6172.5"), Variant("00000005DT")}));
  EXPECT_FALSE(ds_.Locate("DrillNum", Variant(1)));
}

TEST_F(MemDataSetTest, VisibleAndDisplayFormat) {
  Field& f = ds_.FieldByName("MD006");
  EXPECT_TRUE(f.Visible());
  f.SetVisible(false);
  EXPECT_FALSE(ds_.FieldByName("md006").Visible());
  ds_.First();
  EXPECT_EQ(f.DisplayText(), "1234.5");
  f.SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f.DisplayFormat(), "#,##0.00");
  EXPECT_EQ(f.DisplayText(), "1,234.50");
  EXPECT_EQ(ds_.FieldByName("FirstKey").DisplayText(), "00000001DT");
  const struct {
    const char* pattern;
    double value;
    const char* text;
  } cases[] = {
      {"0.00", 2, "2.00"},          {"#.##", 0.5, ".5"},        {"#,##0", 1234567.4, "1,234,567"},
      {"0.###", 1.23456, "1.235"},  {"0.00", -1.005, "-1.00"},  {"0;(0)", -5, "(5)"},
      {"0.0' kg'", 3.25, "3.2 kg"}, {"#,##0.00", 0, "0.00"},    {"000", 7, "007"},
  };
  // The double nearest to 1.005 lies just below it, hence -1.00; 3.25 is an exact tie and goes to
  // the even digit, 3.2. A second section formats negatives without the minus sign.
  for (auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
}

TEST(DataSource, BindsADataSet) {
  MemDataSet ds;
  DataSource src;
  EXPECT_EQ(src.dataSet, nullptr);
  src.dataSet = &ds;
  ds.AddFieldDef("A", FieldType::String, 4);
  EXPECT_THROW(ds.FieldByName("A"), DbEngineError);  // not created yet
  ds.CreateDataSet();
  // Comparing addresses shows that lookup by name and by index reach the same field object, not
  // equal copies.
  EXPECT_EQ(&src.dataSet->FieldByName("a"), &ds.Fields(0));
}

}  // namespace
}  // namespace qbrl::db
