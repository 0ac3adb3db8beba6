// Trimming, case-blind comparison, the plain-name check and HTML escaping.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qbrl::base;

TEST(Text, TheTwoTrimRules) {
  // Trim drops every byte up to ' ' (the product's rule); TrimSpace only white space, so
  // other control characters stay as data.
  struct Case {
    std::string text, trim, trimSpace;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b"},
      {"\t\r\n a \n", "a", "a"},
      {"\v\fa\f\v", "a", "a"},
      {"\x01" "a\x1f", "a", "\x01" "a\x1f"},
      {std::string("\0a\0", 3), "a", std::string("\0a\0", 3)},
      {" \x7f ", "\x7f", "\x7f"},
      {"  中文 ", "中文", "中文"},
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text), c.trim) << c.text;
    EXPECT_EQ(TrimSpace(c.text), c.trimSpace) << c.text;
    EXPECT_EQ(std::string(TrimView(c.text)), c.trim) << c.text;
  }
  const std::string text = " \x02word\x03 ";
  const std::string_view view = TrimView(text);
  EXPECT_EQ(view.data(), text.data() + 2);  // a view into the text, not a copy
  EXPECT_EQ(view, "word");
}

TEST(Text, CaseRulesTouchAsciiLettersOnly) {
  EXPECT_EQ(UpperCase("abz AZ 09_-é中"), "ABZ AZ 09_-é中");
  EXPECT_EQ(LowerCase("ABZ az 09_-É中"), "abz az 09_-É中");
  struct Case {
    const char *a, *b;
    bool same;
  };
  const Case cases[] = {
      {"Persist Security Info", "PERSIST security INFO", true},
      {"", "", true},
      {"a", "", false},
      {"ab", "abc", false},
      {"é", "É", false},  // bytes above ASCII compare as they are
      {"a[", "A{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_TRUE(SameText(std::string("a\0b", 3), std::string("A\0B", 3)));
  EXPECT_FALSE(SameText(std::string("a\0b", 3), "a"));

  EXPECT_TRUE(StartsWithText("PostgreSQL://h", "postgresql://"));
  EXPECT_FALSE(StartsWithText("postgres", "postgresql:"));
  EXPECT_TRUE(EndsWithText("out.HTML", ".html"));
  EXPECT_TRUE(EndsWithText("x", ""));
  EXPECT_FALSE(EndsWithText("csv", ".csv"));
}

TEST(Text, PlainIdentifiers) {
  for (const char* ok : {"qbrl07j0001", "T_1", "A", "_"}) EXPECT_TRUE(IsPlainIdentifier(ok)) << ok;
  for (const char* bad : {"", "a b", "a-b", "a;drop", "x.y", "名", "caf\xC3\xA9", "a\tb"})
    EXPECT_FALSE(IsPlainIdentifier(bad)) << bad;
  EXPECT_FALSE(IsPlainIdentifier(std::string("a\0b", 3)));
}

TEST(Text, EscapeHtmlWritesTheFiveSpecialCharactersAsReferences) {
  EXPECT_EQ(EscapeHtml("<a href=\"x\">Tom's & Jerry's</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&#39;s&lt;/a&gt;");
  EXPECT_EQ(EscapeHtml("&amp;"), "&amp;amp;");  // text, not markup: escaped again
  EXPECT_EQ(EscapeHtml("制表日期 2026"), "制表日期 2026");
  EXPECT_EQ(EscapeHtml(""), "");
}

}  // namespace
