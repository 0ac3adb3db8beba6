/*
 * Checks how a filter entry becomes a piece of SQL and how pieces grow into a Where clause. An
 * entry is a plain value, a tagged range or a tagged list; ConditionForm tells them apart, and
 * AddCondition writes the piece for the given kind, 1 quoting range bounds as text and 2 or 3
 * writing them as bare numbers. Most cases run as tables through ExpectPieces, which checks the
 * piece and the clause together, while the joining test carries one clause through several calls.
 */
#include "sqltext/conditions.h"

#include <gtest/gtest.h>

namespace {

using qbrl::Variant;
using namespace qbrl::sqltext;

Variant Range(const Variant& from, const Variant& to) { return Variant::List({kRangeTag, from, to}); }

// One table row: the entry and kind handed to AddCondition, and the exact piece expected, blanks
// included. An empty piece means that no condition is added.
struct PieceCase {
  const char* name;
  Variant entry;
  int kind;
  std::string piece;
};

void ExpectPieces(const std::vector<PieceCase>& cases) {
  for (const auto& c : cases) {
    // The old content proves that AddCondition resets the piece even when the entry yields
    // nothing.
    std::string where, piece = "stale";
    AddCondition(where, "C.X", c.entry, piece, c.kind);
    EXPECT_EQ(piece, c.piece) << c.name;
    // The clause starts empty, so the first piece gets the keyword and one blank, and an empty
    // piece must not leave a lone keyword behind.
    EXPECT_EQ(where, c.piece.empty() ? "" : "Where " + c.piece) << c.name;
  }
}

TEST(Conditions, ConditionForm) {
  // The result is 0 for a tagged range, 1 for a tagged list and -1 for everything else, including
  // untagged and empty arrays.
  EXPECT_EQ(ConditionForm(Variant("A")), -1);
  EXPECT_EQ(ConditionForm(Variant()), -1);
  EXPECT_EQ(ConditionForm(Range("A", "B")), 0);
  EXPECT_EQ(ConditionForm(Variant::List({kListTag, "A"})), 1);
  EXPECT_EQ(ConditionForm(Variant::List({"A", "B"})), -1);
  EXPECT_EQ(ConditionForm(Variant::List({4, "B"})), -1);  // the tag is a text, not a number
  EXPECT_EQ(ConditionForm(Variant::Array(0, -1)), -1);
}

TEST(Conditions, TextRangePieces) {
  // A single value or a missing upper bound acts as a lower bound. An upper bound alone also
  // admits null columns, which a plain comparison would drop. Equal bounds shrink to an equality,
  // but the comparison is exact: 'a' and 'A' remain a range.
  ExpectPieces({
      {"equal bounds", Range("A", "A"), 1, " (C.X='A') "},
      {"two bounds", Range("A", "Z"), 1, " (C.X Between 'A' and 'Z') "},
      {"case differs", Range("a", "A"), 1, " (C.X Between 'a' and 'A') "},
      {"lower only", Range("A", ""), 1, " (C.X>= 'A')"},
      {"upper only", Range("", "Z"), 1, " (C.X<= 'Z' OR C.X IS NULL )"},
      {"both empty", Range("", ""), 1, ""},
      {"null bounds", Range(Variant::Null(), Variant::Null()), 1, ""},
      {"upper missing", Variant::List({kRangeTag, "A"}), 1, " (C.X>= 'A')"},
      {"not trimmed", Range(" A", "A"), 1, " (C.X Between ' A' and 'A') "},
      {"plain value", Variant("A"), 1, " (C.X>= 'A')"},
      {"plain number", Variant(7), 1, " (C.X>= '7')"},
      {"plain empty", Variant(), 1, ""},
      {"plain null", Variant::Null(), 1, ""},
      {"untagged pair", Variant::List({"A", "Z"}), 1, " (C.X Between 'A' and 'Z') "},
      {"untagged single", Variant::List({"A"}), 1, " (C.X>= 'A')"},
      {"quote doubled", Range("it's", ""), 1, " (C.X>= 'it''s')"},
  });
}

TEST(Conditions, NumberRangePieces) {
  // Numbers go in unquoted, so they are trimmed first: " 1 " gives >=1, and a bound of blanks
  // counts as empty.
  ExpectPieces({
      {"equal bounds", Range("1", "1"), 2, " (C.X=1) "},
      {"two bounds", Range("1", "9"), 2, " (C.X Between 1 and 9) "},
      {"lower only, trimmed", Range(" 1 ", ""), 2, " (C.X>=1)"},
      {"upper only", Range("", "9.5"), 2, " (C.X<=9.5 OR C.X IS NULL )"},
      {"both empty", Range("", "  "), 2, ""},
      {"signs", Range("-1.5", "+2"), 2, " (C.X Between -1.5 and +2) "},
      {"plain integer", Variant(5), 2, " (C.X>=5)"},
      {"kind 3", Range("1", "9"), 3, " (C.X Between 1 and 9) "},
  });
}

TEST(Conditions, NumberKindRejectsAnythingButANumber) {
  for (const char* bad : {"abc", "1; DELETE FROM T", "1 OR 1=1", "1.2.3", "1e5", "0x10", "+", ".", "1--", "1 2",
                          "'1'", "1/*"}) {
    // The bad text is tried as either bound, alone and beside a valid one, and as a plain value.
    // One bad bound drops the whole condition, not just its half.
    for (const Variant& entry : {Range(bad, ""), Range("", bad), Range("1", bad), Range(bad, "9"), Variant(bad)}) {
      std::string where = "Where  (A=1) ", piece;
      // The clause is filled beforehand to show that a rejected entry leaves existing text alone.
      AddCondition(where, "C.X", entry, piece, 2);
      EXPECT_EQ(piece, "") << bad;
      EXPECT_EQ(where, "Where  (A=1) ") << bad;
    }
  }
}

TEST(Conditions, OtherKindsAddNothing) {
  for (int kind : {0, 4, -1}) {
    for (const Variant& entry : {Range("A", "Z"), Variant("A"), Variant::List({"A", "B"})}) {
      std::string where, piece;
      AddCondition(where, "C.X", entry, piece, kind);
      EXPECT_EQ(piece, "") << kind;
      EXPECT_EQ(where, "") << kind;
    }
  }
}

TEST(Conditions, ListPieces) {
  // List values are quoted whatever the kind, so kind 2 still gives '1', '2'. Empty and null
  // elements are skipped, and a list with nothing left adds no condition.
  ExpectPieces({
      {"two values", Variant::List({kListTag, "A", "B"}), 1, "(C.X IN ('A', 'B'))"},
      {"empty values skipped", Variant::List({kListTag, "", "A", Variant::Null(), Variant(), "B"}), 1,
       "(C.X IN ('A', 'B'))"},
      {"tag only", Variant::List({kListTag}), 1, ""},
      {"only empty values", Variant::List({kListTag, "", Variant::Null()}), 1, ""},
      {"nested array gives its element 0", Variant::List({kListTag, Variant::List({"X", "Y"})}), 1, "(C.X IN ('X'))"},
      {"empty nested array skipped", Variant::List({kListTag, Variant::Array(0, -1), "B"}), 1, "(C.X IN ('B'))"},
      {"quote doubled", Variant::List({kListTag, "O'Neil"}), 1, "(C.X IN ('O''Neil'))"},
      {"numbers quoted as well", Variant::List({kListTag, 1, "2"}), 2, "(C.X IN ('1', '2'))"},
  });
  std::string where, piece;
  // Called directly, the list form takes an untagged plain value as a list of one.
  AddListCondition(where, "C.X", Variant("A"), piece);
  EXPECT_EQ(where, "Where (C.X IN ('A'))");
}

TEST(Conditions, PiecesAreJoinedWithAnd) {
  std::string where, piece;
  AddCondition(where, "MC001", Range("A", "Z"), piece, 1);
  EXPECT_EQ(where, "Where  (MC001 Between 'A' and 'Z') ");  // two blanks after the keyword
  AddCondition(where, "MC002", Range("", ""), piece, 1);
  EXPECT_EQ(where, "Where  (MC001 Between 'A' and 'Z') ");  // an empty entry leaves it unchanged
  AddCondition(where, "MC003", Variant::List({kListTag, "X"}), piece, 1);
  AddCondition(where, "MC004", Range("1", "1"), piece, 2);
  EXPECT_EQ(where, "Where  (MC001 Between 'A' and 'Z')  and (MC003 IN ('X')) and  (MC004=1) ");
  EXPECT_EQ(piece, " (MC004=1) ");

  // A clause the caller began in its own spelling is recognised as non-empty and continued with
  // and, not given a second keyword.
  std::string other = " WHERE MC001=MC001 ";
  AddCondition(other, "MC001", Variant("A"), piece, 1);
  EXPECT_EQ(other, " WHERE MC001=MC001  and  (MC001>= 'A')");
}

TEST(Conditions, NumericLiteralCheck) {
  // The check itself does not trim, hence " 1" fails here although AddCondition accepts it. The
  // last bad text is a digit outside ASCII.
  for (const char* ok : {"0", "12", "-3", "+4", "1.5", ".5", "5.", "-0.25"}) EXPECT_TRUE(IsNumericLiteral(ok)) << ok;
  for (const char* bad : {"", "-", ".", "1.2.3", "1e3", " 1", "1,5", "--1", "١"})
    EXPECT_FALSE(IsNumericLiteral(bad)) << bad;
}

}  // namespace
