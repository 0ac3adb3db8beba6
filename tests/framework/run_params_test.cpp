// Reading the request's condition array: GetCondition and the option entries that the base
// SetEnvironment takes from its end.
#include <gtest/gtest.h>

#include "framework/base_form.h"
#include "framework/run_params.h"
#include "platform/platform.h"
#include "support/fake_platform.h"

namespace qbrl::framework {
namespace {

// Condition arrays are built by hand and read back, first entry by entry with GetCondition and
// ConditionEntry, then as a whole by SetEnvironment on a TfrmBaseQR. Range and ListOf put a tag,
// \x04 or \x05, into element 0, so their values start at index 1; an untagged array starts its
// values at 0. SetEnvironment works on the form's Conditions, ConditionCount and RunMode, which
// must be set before the call. FixedClock has to be installed through ScopedPlatform while it
// runs, because an empty date becomes the clock's day.
Variant Range(Variant a, Variant b) { return Variant::List({Variant("\x04"), a, b}); }
Variant ListOf(std::initializer_list<Variant> v) {
  std::vector<Variant> all{Variant("\x05")};
  all.insert(all.end(), v);
  return Variant::List(all);
}

TEST(GetCondition, ReadsEntriesBySubIndex) {
  const Variant nested = Variant::List({Variant("a"), Variant("b")});
  const Variant c = Variant::List({Variant(""), Variant("plain"), Range(Variant("A"), Variant("Z")),
                                   ListOf({Variant("x"), Variant("y"), nested, Variant::Null()}),
                                   Variant::List({Variant("u0"), Variant("u1")}), Variant::Null()});
  // In a tagged entry sub 0 and 1 both give the first value, and a sub past the end gives the
  // last: 5 on the range A to Z reads Z. The sub element is held to its bounds in the same way, so
  // 7 reads b and -5 reads a. It has no effect on a value that is no array, such as y, and Null
  // reads as empty text.
  struct Case {
    unsigned short index;
    int sub, subElement;
    Variant expected;
  } cases[] = {
      {1, 0, -1, Variant("plain")},  {1, -1, -1, Variant("plain")}, {5, 0, -1, Variant("")},
      {2, 0, -1, Variant("A")},      {2, 1, -1, Variant("A")},      {2, 2, -1, Variant("Z")},
      {2, 5, -1, Variant("Z")},      {3, 0, -1, Variant("x")},      {3, 2, -1, Variant("y")},
      {3, 3, 1, Variant("b")},       {3, 3, 7, Variant("b")},       {3, 3, -5, Variant("a")},
      {3, 4, 0, Variant("")},        {3, 9, 0, Variant("")},        {3, 2, 0, Variant("y")},
      {4, 0, -1, Variant("u0")},     {4, 1, -1, Variant("u1")},
  };
  for (const Case& k : cases) {
    // A new variable for each row keeps the result of an earlier row from passing as this one's.
    Variant v;
    GetCondition(c, k.index, k.sub, v, k.subElement);
    EXPECT_EQ(v, k.expected) << k.index << "/" << k.sub << "/" << k.subElement;
  }
  // ConditionEntry hands out the entry as it is: entry 5 stays Null where GetCondition gave empty
  // text, and the tag still occupies index 0 of entry 3.
  EXPECT_TRUE(ConditionEntry(c, 5).IsNull());
  EXPECT_EQ(ConditionEntry(c, 3)[2], Variant("y"));
  Variant v;
  // Unlike a sub index, the entry index is not held to its bounds: 6 is one past the last entry
  // and throws.
  EXPECT_THROW(GetCondition(c, 6, 0, v), Exception);
  EXPECT_THROW(GetCondition(Variant(), 1, 0, v), Exception);
}

struct FixedClock : test::FakePlatform {
  FixedClock() { now = EncodeDate(2026, 3, 7); }
};

Variant Foot(Variant tag, bool flag, const char* t1, const char* t2, const char* t3, const char* t4) {
  return Variant::List({tag, Variant(flag), Variant(t1), Variant(t2), Variant(t3), Variant(t4)});
}

// Conditions [*, c1, c2, text value, second foot group, first foot group, date kind, date].
Variant Conditions(Variant g2, Variant g1, Variant kind, Variant date) {
  // The highest index is 7. The last four entries are options, which leaves 1 to 3 as conditions,
  // with the text value in the last of them.
  return Variant::List({Variant(""), Variant("c1"), Variant("c2"), Variant::List({Variant(5)}), g2, g1, kind, date});
}

TEST(SetEnvironment, ReadsTheOptionEntries) {
  FixedClock clock;
  platform::ScopedPlatform scoped(clock);
  const Variant g1 = Foot(Variant(""), true, "1", "2", "3", "4");
  const Variant g2 = Foot(Variant(""), false, "a", "b", "c", "d");
  // A date inside an array loses its blanks, a plain one keeps them. The short untagged group
  // fails at its second text, so the first group holds only t and the second, read after it, stays
  // empty; the date is still read and no message is recorded. The text value 5 is taken in the F
  // row, while the R rows leave 0.
  struct Case {
    const char* name;
    Variant conditions;
    std::string runMode;
    bool flag1;
    std::string texts1, texts2;
    int kind, textValue;
    std::string date, message;
  } cases[] = {
      {"all options", Conditions(g2, g1, Variant::List({Variant(3)}), Variant::List({Variant(" 20261218 ")})), "F",
       true, "1|2|3|4", "a|b|c|d", 3, 5, "20261218", ""},
      {"plain date keeps its blanks", Conditions(g2, g1, Variant(2), Variant(" 20261218 ")), "R", true, "1|2|3|4",
       "a|b|c|d", 2, 0, " 20261218 ", ""},
      {"empty date is today", Conditions(g2, g1, Variant(0), Variant("")), "R", true, "1|2|3|4", "a|b|c|d", 0, 0,
       "20260307", ""},
      // A short tagged group repeats its last element; a short untagged one stops both groups.
      {"short range group", Conditions(g2, Variant::List({Variant("\x04"), Variant(true), Variant("t")}), Variant(0),
                                       Variant("20260101")),
       "R", true, "t|t|t|t", "a|b|c|d", 0, 0, "20260101", ""},
      {"short untagged group", Conditions(g2, Variant::List({Variant("x"), Variant(true), Variant("t")}), Variant(0),
                                          Variant("20260101")),
       "R", true, "t|||", "|||", 0, 0, "20260101", ""},
      {"no condition array", Variant(), "R", false, "|||", "|||", 0, 0, "",
       "(Variant or safe array index out of bounds); "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmBaseQR form;
    form.Conditions = c.conditions;
    // With the highest index 7 this gives 3. The row without an array gets 0, since it has no
    // bound to ask for.
    form.ConditionCount = c.conditions.IsArray() ? c.conditions.HighBound() - 4 : 0;
    form.RunMode = c.runMode;
    // Both lists are filled beforehand so that the checks for emptiness prove the clearing.
    form.FieldDefs = {"X,A,1"};
    form.DTColumnsA = {"X"};
    form.SetEnvironment();
    auto texts = [](const FootGroup& g) { return g.texts[0] + "|" + g.texts[1] + "|" + g.texts[2] + "|" + g.texts[3]; };
    EXPECT_EQ(form.FootGroup1.flag, c.flag1);
    EXPECT_FALSE(form.FootGroup2.flag);
    EXPECT_EQ(texts(form.FootGroup1), c.texts1);
    EXPECT_EQ(texts(form.FootGroup2), c.texts2);
    EXPECT_EQ(form.DateFormatKind, c.kind);
    EXPECT_EQ(form.TextOutputValue, c.textValue);
    EXPECT_EQ(form.ReportDate, c.date);
    EXPECT_EQ(form.ResultMessage, c.message);
    // The lists of the run are cleared, the job name comes from the component name.
    EXPECT_TRUE(form.FieldDefs.empty());
    EXPECT_TRUE(form.DTColumnsA.empty());
    EXPECT_EQ(form.JobName, "BaseQR");
    EXPECT_EQ(form.ReportKind, "Simple");
    EXPECT_TRUE(form.RestrictMainQuery);
  }
}

// A query-report run only reads the report date.
TEST(SetEnvironment, QueryReportRunReadsOnlyTheDate) {
  FixedClock clock;
  platform::ScopedPlatform scoped(clock);
  TfrmBaseQR form;
  form.QueryMode = 1;
  // Kind 3 is given so that a DateFormatKind of 0 shows it was not read. The empty date, though
  // wrapped in an array, still becomes the clock's day.
  form.Conditions = Conditions(Variant(), Variant(), Variant(3), Variant::List({Variant("")}));
  form.ConditionCount = 3;
  form.FieldDefs = {"X,A,1"};
  form.ReportKind = "Kept";
  form.SetEnvironment();
  EXPECT_EQ(form.ReportDate, "20260307");
  EXPECT_EQ(form.DateFormatKind, 0);
  EXPECT_EQ(form.FieldDefs, (StringList{"X,A,1"}));
  EXPECT_EQ(form.ReportKind, "Kept");
  EXPECT_EQ(form.ResultCode, "");
}

}  // namespace
}  // namespace qbrl::framework
