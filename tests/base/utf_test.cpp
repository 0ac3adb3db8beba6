// UTF-8 and UTF-16: the host interface's conversion, the appending forms under it, and the
// UTF-8 check.
#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>

#include "qbrl07/controller.h"

namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string text = "A\x7f \xC2\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
  const std::u16string wide = qbrl::Utf8ToUtf16(text);
  EXPECT_EQ(wide, std::u16string(u"A\x7f \xA9 \x4E2D\x6587 \xD83D\xDE00 \xDBFF\xDFFF"));
  EXPECT_EQ(qbrl::Utf16ToUtf8(wide), text);
  EXPECT_EQ(qbrl::Utf8ToUtf16(""), u"");
}

TEST(Utf16, EveryMalformedByteBecomesOneReplacementCharacter) {
  struct Case {
    const char* form;
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"stray continuation byte", "a\x80" "b", u"a\xFFFD" "b"},
      {"overlong two bytes", "\xC0\x80", u"\xFFFD\xFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"lead byte F8", "\xF8\x88\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"lead byte FF", "\xFF\x80\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"cut short", "\xE4\xB8", u"\xFFFD\xFFFD"},
      {"cut short before ASCII", "\xE4\xB8" "a", u"\xFFFD\xFFFD" "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(qbrl::Utf8ToUtf16(c.utf8), c.wide) << c.form;
}

TEST(Utf16, AnUnpairedSurrogateBecomesTheReplacementCharacter) {
  EXPECT_EQ(qbrl::Utf16ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(qbrl::Utf16ToUtf8(u"\xDC00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf16, AppendsToWhatIsThere) {
  std::u16string wide = u"x=";
  qbrl::base::AppendUtf16(wide, std::string_view("\xE4\xB8\xAD!", 4));
  EXPECT_EQ(wide, u"x=\x4E2D!");
  std::string utf8 = "y=";
  qbrl::base::AppendUtf8(utf8, std::u16string_view(u"\x4E2D\0z", 3));
  EXPECT_EQ(utf8, std::string("y=\xE4\xB8\xAD\0z", 7));
}

TEST(CodePage, ValidUtf8) {
  for (const char* ok : {"", "plain", "中文", "\xC2\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80"})
    EXPECT_TRUE(qbrl::base::IsValidUtf8(ok)) << ok;
  for (const char* bad : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xF5\x80\x80\x80", "\xE4\xB8", "\xE4\x41\xAD", "a\xFF"})
    EXPECT_FALSE(qbrl::base::IsValidUtf8(bad)) << bad;
}

}  // namespace
