/*
 * Checks conversion between UTF-8 and numbered code pages by exact bytes, in both directions, and
 * what becomes of text that does not fit. The later tests cover charset names, encoded length and
 * the decoding of whole files, where a byte-order mark or valid UTF-8 takes precedence over the
 * code page. The tests share no state.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"

using namespace qbrl::platform;

TEST(CodePage, ConvertsUtf8ToTheCodePageAndBack) {
  struct Case {
    const char* utf8;
    int codePage;
    const char* bytes;
  } cases[] = {
      {"abc", 936, "abc"},
      {"中文", 936, "\xD6\xD0\xCE\xC4"},
      {"中文", 950, "\xA4\xA4\xA4\xE5"},
      {"讯息信息:", 936, "\xD1\xB6\xCF\xA2\xD0\xC5\xCF\xA2:"},
      {"é\r\n", 437, "\x82\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), c.bytes) << c.utf8 << " " << c.codePage;
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.codePage), c.utf8) << c.utf8 << " " << c.codePage;
  }
}

TEST(CodePage, UnconvertibleCharactersBecomeQuestionMarks) {
  // The literal with \xFF is split before b because the hex escape would take b as another digit.
  // A character cut after two of its three bytes still gives one question mark, not two.
  struct Case {
    const char* utf8;
    int codePage;
    const char* bytes;
  } cases[] = {
      {"a中b", 437, "a?b"},
      {"x😀y", 936, "x?y"},
      {"讯", 950, "?"},          // Simplified only: not in Big5
      {"a\xFF" "b", 936, "a?b"},  // not UTF-8
      {"a\xE4\xB8", 936, "a?"},  // cut in the middle of a character
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), c.bytes) << c.codePage;
  EXPECT_EQ(CodePageToUtf8("a\xFF", 936), "a?");
  EXPECT_EQ(Utf8ToCodePage("中", 65001), "中");
  EXPECT_EQ(Utf8ToCodePage("中", 99999), "中");  // unknown to iconv: unchanged
}

TEST(CodePage, CharsetNamesAndByteLength) {
  EXPECT_EQ(CodePageCharset(936), "GBK");
  EXPECT_EQ(CodePageCharset(950), "BIG5");
  EXPECT_EQ(CodePageCharset(437), "CP437");
  EXPECT_EQ(CodePageCharset(1252), "CP1252");
  // The length is that of the converted text: 1 + 2 + 1 bytes in both double-byte pages, but 3 in
  // 437, where 中 shrinks to one question mark.
  EXPECT_EQ(CodePageByteLength("a中b", 936), 4u);
  EXPECT_EQ(CodePageByteLength("a中b", 950), 4u);
  EXPECT_EQ(CodePageByteLength("a中b", 437), 3u);
}

TEST(CodePage, DecodeTextFile) {
  EXPECT_EQ(DecodeTextFile("plain"), "plain");
  EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBFx"), "x");
  // The length 6 is explicit because the zero byte would end a C string early; 2D 4E, low byte
  // first, is 中.
  EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE" "a\0-N", 6)), "a中");
  EXPECT_EQ(DecodeTextFile(std::string("\xFE\xFF\0aN-", 6)), "a中");
}

// A file without byte-order mark is UTF-8 when it is valid UTF-8, else in the given code page.
TEST(CodePage, DecodeTextFileInACodePage) {
  struct Case {
    std::string bytes;
    int codePage;
    const char* text;
  } cases[] = {
      {"K=\xD6\xD0\xCE\xC4", 936, "K=中文"},          // GBK
      {"K=\xA4\xA4\xA4\xE5", 950, "K=中文"},          // Big5
      {"K=\xE4\xB8\xAD\xE6\x96\x87", 950, "K=中文"},  // valid UTF-8 stays UTF-8
      {"K=plain", 936, "K=plain"},
      {"\xEF\xBB\xBFK=\xE4\xB8\xAD", 936, "K=中"},     // a byte-order mark decides
      {std::string("\xFF\xFEK\0=\0-N", 8), 950, "K=中"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTextFile(c.bytes, c.codePage), c.text) << c.codePage;
}
