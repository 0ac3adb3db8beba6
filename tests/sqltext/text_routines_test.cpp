/*
 * Pins down the small text, date and list helpers on which the SQL building rests. Most tests run
 * a table of inputs against exact results, with the edge cases (empty text, missing delimiter,
 * number out of range) beside the plain ones. Text is UTF-8, and several cases use Chinese
 * characters to show that they are not split. Where a result depends on the system, a fake
 * platform with a chosen code page and temporary folder is put in place for the length of the
 * test.
 */
#include "sqltext/text_routines.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fake_platform.h"

namespace {

using qbrl::DateValue;
using qbrl::EncodeDate;
using qbrl::Variant;
using namespace qbrl::sqltext;

// The system code page as given; the temporary folder "/fake/tmp".
qbrl::test::FakePlatform CodePagePlatform(int codePage) {
  qbrl::test::FakePlatform p;
  p.acp = codePage;
  p.temp = "/fake/tmp";
  return p;
}

TEST(TextRoutines, TrimUpperSameQuoted) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
  // Characters outside ASCII pass through unchanged.
  EXPECT_EQ(UpperCase("abc中z"), "ABC中Z");
  EXPECT_TRUE(SameText("Where", "WHERE"));
  EXPECT_FALSE(SameText("Where", "WHERE "));
  EXPECT_FALSE(SameText("a", "b"));
  EXPECT_EQ(QuotedStr("O'Brien"), "'O''Brien'");
  EXPECT_EQ(QuotedStr(""), "''");
  // Each of the two quotes is doubled and a pair is put around them, which makes six.
  EXPECT_EQ(QuotedStr("''"), "''''''");
}

TEST(TextRoutines, CutToken) {
  struct Case { std::string text, delimiter, part, rest; };
  const Case cases[] = {
      {"a,b,c", ",", "a", "b,c"},
      {"abc", ",", "abc", ""},  // no delimiter: whole text, text becomes empty
      {"a::b", "::", "a", "b"},
      {",x", ",", "", "x"},
      {"中文,字", ",", "中文", "字"},
      {"abc", "", "abc", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // The call shortens its argument: the part and the delimiter are cut off the front, and what
    // remains is checked next.
    EXPECT_EQ(CutToken(text, c.delimiter), c.part) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(TextRoutines, GetToken) {
  struct Case { std::string text, delimiter; int n; std::string part; };
  const Case cases[] = {
      {"a,b,c", ",", 1, "a"}, {"a,b,c", ",", 3, "c"}, {"a,b,c", ",", 4, ""}, {"abc", ",", 1, "abc"},
      {"abc", ",", 2, ""},    {"a,,c", ",", 2, ""},   {"a,b,", ",", 3, ""},  {"a,b,c", ",", 0, ""},
      {"", ",", 1, ""},       {"x||y", "||", 2, "y"},
  };
  // Parts are numbered from 1. Number 0, or one past the last part, gives an empty text, just as
  // an empty part does.
  for (const auto& c : cases) EXPECT_EQ(GetToken(c.text, c.delimiter, c.n), c.part) << c.text << " " << c.n;
}

// The count is the number of places where the delimiter begins, plus one, with 0 for an empty
// text. In ",,," the delimiter ",," begins at the first and the second comma, hence 3.
TEST(TextRoutines, CountTokens) {
  struct Case { std::string text, delimiter; int count; };
  const Case cases[] = {
      {"", ",", 0},    {"abc", ",", 1},  {"a,b,c", ",", 3}, {"a,", ",", 2},    {"a#b#c", "#", 3},
      {"#x#x", "#x", 3},  // a delimiter beginning with "#" is counted, not looped over
      {",,,", ",,", 3},   // every place where the delimiter begins counts
      {"中,文", ",", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CountTokens(c.text, c.delimiter), c.count) << c.text;
}

TEST(TextRoutines, ReplaceText) {
  struct Case { std::string text, search, replacement; bool trim; std::string result; };
  const Case cases[] = {
      {"aXa", "a", "aa", false, "aaXaa"},  // one pass: inserted text is not searched again
      {"aBc", "B", "b", false, "aBc"},     // equal ignoring case: nothing replaced
      {" x-y-z ", "-", "+", true, "x+y+z"},
      {" x-y ", "-", "+", false, " x+y "},
      {"中文中", "中", "日", false, "日文日"},
      {"abc", "", "x", false, "abc"},
      {"T.a T.b", "T.", "A.", false, "A.a A.b"},
  };
  // Outer blanks are removed only when the trim flag is set, as the two " x-y" style cases show.
  for (const auto& c : cases) EXPECT_EQ(ReplaceText(c.text, c.search, c.replacement, c.trim), c.result) << c.text;
}

#if QBRL07_EDITION != 70
TEST(TextRoutines, PadLeftCountsCodePageBytes) {
  qbrl::test::FakePlatform chinese = CodePagePlatform(936);
  qbrl::platform::ScopedPlatform use(chinese);
  // The braces hold the width and then the character code of the filler: 48 is "0", and a blank is
  // used when it is left out. A text already wider than asked is never cut.
  EXPECT_EQ(PadLeft("12", {5, 48}), "00012");
  EXPECT_EQ(PadLeft("12", {5}), "   12");
  EXPECT_EQ(PadLeft("12345678901234567890", {16}), "12345678901234567890");
  EXPECT_EQ(PadLeft("12345", {5, 48}), "12345");
  // The two characters take four bytes in code page 936, so width 6 leaves room for two blanks.
  EXPECT_EQ(PadLeft("中文", {6}), "  中文");  // each CJK character counts two bytes
  EXPECT_EQ(PadLeft("中文", {3}), "中文");
  EXPECT_EQ(PadLeft("x", {}), "x");

  qbrl::test::FakePlatform english = CodePagePlatform(437);
  // This replaces the Chinese platform until the end of the test; the two scopes end in reverse
  // order.
  qbrl::platform::ScopedPlatform useEnglish(english);
  // Code page 437 lacks these characters, and each counts as one, so four blanks are added instead
  // of two.
  EXPECT_EQ(PadLeft("中文", {6}), "    中文");
}
#endif

TEST(TextRoutines, ParseCompactDate) {
  EXPECT_EQ(ParseCompactDate("20240229").serial, EncodeDate(2024, 2, 29).serial);
  EXPECT_EQ(ParseCompactDate("19991231").serial, EncodeDate(1999, 12, 31).serial);
  // Exactly eight digits that form a real calendar day are required; everything else gives serial
  // 0. 20230229 fails because 2023 is not a leap year.
  for (const char* bad : {"20240230", "20230229", "20241301", "00000101", "20240001", "20240100", "2024013",
                          "202401011", "2024AB01", "", " 2024010", "2024-1-1"})
    EXPECT_EQ(ParseCompactDate(bad).serial, 0) << bad;
}

TEST(TextRoutines, FormatDateByKind) {
  const DateValue d = EncodeDate(2024, 3, 7);
  struct Case { int kind; std::string separator; DateValue date; std::string text; };
  // Kinds 4 and 5 count years from 1911, so 2024 becomes 113 and 1950 becomes 39, which kind 5
  // pads to 039. Only the first character of the separator is used, a whole character even when it
  // takes several bytes. An empty date or an unknown kind gives an empty text.
  const Case cases[] = {
      {1, "/", d, "2024/03/07"}, {2, "/", d, "03/07/2024"}, {3, "/", d, "07/03/2024"},
      {4, "/", d, "113/03/07"},  // wider than two digits: written in full
      {5, "/", d, "113/03/07"},  {4, "-", EncodeDate(1950, 1, 2), "39-01-02"},
      {5, "-", EncodeDate(1950, 1, 2), "039-01-02"},
      {1, "", d, "20240307"},    {1, "-x", d, "2024-03-07"},  {1, "年月", d, "2024年03年07"},
      {1, "/", DateValue{}, ""},  {0, "/", d, ""},             {6, "/", d, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateByKind(c.kind, c.separator, c.date), c.text) << c.kind;
}

TEST(TextRoutines, IfThenAndTempPath) {
  // The chosen value keeps its own type: the text comes back as text and the number as a number.
  EXPECT_EQ(IfThen(true, Variant("a"), Variant(2)).AsText(), "a");
  EXPECT_EQ(IfThen(false, Variant("a"), Variant(2)).AsInt(), 2);
  qbrl::test::FakePlatform fake = CodePagePlatform(437);
  qbrl::platform::ScopedPlatform use(fake);
  EXPECT_EQ(LongTempPath(), "/fake/tmp");
}

TEST(TextRoutines, MatchNameAliasUsesEachNameOnce) {
  std::string names = "MB001,MB002", aliases = "A1,A2";
  EXPECT_EQ(MatchNameAlias("MB002", ",", names, aliases), "A2");
  // The name and its alias are removed but the delimiters stay, so the remaining entries of both
  // lists still match by position.
  EXPECT_EQ(names, "MB001,");
  EXPECT_EQ(aliases, "A1,");
  EXPECT_EQ(MatchNameAlias("MB001", ",", names, aliases), "A1");
  EXPECT_EQ(names, ",");
  EXPECT_EQ(aliases, ",");
  // The name was used up by the call before, so asking again finds nothing.
  EXPECT_EQ(MatchNameAlias("MB001", ",", names, aliases), "");
}

TEST(TextRoutines, MatchNameAliasRemovesTheAliasOfItsOwnField) {
  // The second field's alias "A1" also occurs inside the first field's "A10".
  std::string names = "MB001,MB002,MB003", aliases = "A10,A1,C";
  EXPECT_EQ(MatchNameAlias("MB002", ",", names, aliases), "A1");
  // Removal goes by position. Removing the first place where "A1" occurs would have hit "A10" and
  // left "0,A1,C".
  EXPECT_EQ(aliases, "A10,,C");
  EXPECT_EQ(MatchNameAlias("MB001", ",", names, aliases), "A10");
  EXPECT_EQ(MatchNameAlias("MB003", ",", names, aliases), "C");
  EXPECT_EQ(names, ",,");

  std::string n2 = "MB001", a2 = "";
  EXPECT_EQ(MatchNameAlias("MB009", ",", n2, a2), "");
  // A name that is not found leaves the list untouched, whereas a found one is used up even if it
  // has no alias.
  EXPECT_EQ(n2, "MB001");
  EXPECT_EQ(MatchNameAlias("MB001", ",", n2, a2), "");  // no alias at that field
  EXPECT_EQ(n2, "");
}

}  // namespace
