// Table markers in the code of a statement: replaced outside literals, quoted names and
// comments; the same answers when texts come again, alternate or differ only slightly (the
// routines remember their last text).
#include <gtest/gtest.h>

#include <string>

#include "sqltext/sql_code.h"

using namespace qbrl::sqltext;

TEST(SqlCode, MarkersReplacedOnlyInCodeAlsoForRepeatedTexts) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* replaced;
    bool contains;
  } cases[] = {
      {"SELECT * FROM $$BOMMH WHERE MH001=:MH001", "$$", "COMP01.dbo.", "SELECT * FROM COMP01.dbo.BOMMH WHERE MH001=:MH001", true},
      {"SELECT '$$' FROM $$INVMB", "$$", "C.", "SELECT '$$' FROM C.INVMB", true},
      {"SELECT 1 -- $$X", "$$", "C.", "SELECT 1 -- $$X", false},
      {"SELECT \"$$A\" FROM T", "$$", "C.", "SELECT \"$$A\" FROM T", false},
      {"SELECT * FROM $$BOMMH WHERE MH001=:MH001", "$$", "COMP02.dbo.", "SELECT * FROM COMP02.dbo.BOMMH WHERE MH001=:MH001",
       true},
      {"SELECT * FROM $$BOMMH WHERE MH001=:MH002", "$$", "COMP02.dbo.", "SELECT * FROM COMP02.dbo.BOMMH WHERE MH001=:MH002",
       true},
      {"SELECT * FROM $$BOMMH WHERE MH001=:MH001", "BOMMH", "bommh", "SELECT * FROM $$BOMMH WHERE MH001=:MH001", true},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(ReplaceInCode(c.text, c.search, c.replacement), c.replaced) << c.text;
        EXPECT_EQ(ContainsInCode(c.text, c.search), c.contains) << c.text;
      }
    }
  }
}
