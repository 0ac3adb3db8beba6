#include <gtest/gtest.h>

#include <utility>

#include "qbrl07/variant.h"

namespace {

using qbrl::Format;
using qbrl::Variant;

TEST(Variant, NullAndEmpty) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_FALSE(Variant().IsNull());
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_EQ(Variant().AsText(), "");
  EXPECT_EQ(Variant::Null().AsText(), "");
  EXPECT_EQ(Variant().AsInt(), 0);
  EXPECT_EQ(Variant().AsFloat(), 0);
  EXPECT_FALSE(Variant().AsBool());
  // Null cannot be read as a number, Boolean or date; the error is the ordinary exception.
  EXPECT_THROW(Variant::Null().AsInt(), qbrl::Exception);
  EXPECT_THROW(Variant::Null().AsFloat(), qbrl::ConvertError);
  EXPECT_THROW(Variant::Null().AsBool(), qbrl::ConvertError);
  EXPECT_THROW(Variant::Null().AsDate(), qbrl::ConvertError);
}

TEST(Variant, Conversions) {
  EXPECT_EQ(Variant(42).AsText(), "42");
  EXPECT_EQ(Variant(1.5).AsText(), "1.5");
  EXPECT_EQ(Variant(3.0).AsText(), "3");
  EXPECT_EQ(Variant(0.1 + 0.2).AsText(), "0.3");
  EXPECT_EQ(Variant(true).AsText(), "True");
  EXPECT_EQ(Variant(qbrl::EncodeDate(2024, 3, 7)).AsText(), "2024/03/07");
  EXPECT_EQ(Variant(" 12 ").AsInt(), 12);
  EXPECT_EQ(Variant("-7").AsInt(), -7);
  EXPECT_EQ(Variant("2.25").AsFloat(), 2.25);
  EXPECT_TRUE(Variant("true").AsBool());
  EXPECT_FALSE(Variant("0").AsBool());
  EXPECT_EQ(Variant("20240307").AsDate().serial, qbrl::EncodeDate(2024, 3, 7).serial);
  for (const char* bad : {"abc", "12x", "1 2", "", "9999999999999999999"})
    EXPECT_THROW(Variant(bad).AsInt(), qbrl::ConvertError) << bad;
  EXPECT_THROW(Variant("x").AsFloat(), qbrl::ConvertError);
  EXPECT_THROW(Variant::List({1}).AsText(), qbrl::ConvertError);
}

TEST(Variant, Comparison) {
  EXPECT_EQ(Variant("437"), Variant(437));
  EXPECT_EQ(Variant(437), Variant(" 437 "));
  EXPECT_EQ(Variant(437), Variant(437.0));
  EXPECT_NE(Variant("437x"), Variant(437));
  EXPECT_NE(Variant("a"), Variant("A"));
  EXPECT_EQ(Variant(), Variant(""));
  EXPECT_EQ(Variant(), Variant(0));
  EXPECT_NE(Variant::Null(), Variant::Null());
  EXPECT_NE(Variant::Null(), Variant());
  EXPECT_EQ(Variant::List({1, "a"}), Variant::List({1, "a"}));
  EXPECT_NE(Variant::List({1, "a"}), Variant::List({1, "b"}));
  EXPECT_NE(Variant::List({1}), Variant(1));
}

TEST(Variant, OneDimensionalArrays) {
  Variant a = Variant::Array(1, 3);
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(a.DimCount(), 1);
  EXPECT_EQ(a.LowBound(), 1);
  EXPECT_EQ(a.HighBound(), 3);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_TRUE(a[1].IsEmpty());
  a[3] = "x";
  EXPECT_EQ(a[3].AsText(), "x");
  for (int bad : {0, 4, -1}) EXPECT_THROW(a[bad], qbrl::RangeError) << bad;
  EXPECT_THROW(a.LowBound(2), qbrl::RangeError);
  EXPECT_THROW(a.At(1, 1), qbrl::RangeError);

  const Variant none = Variant::Array(0, -1);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_THROW(none[0], qbrl::RangeError);
  EXPECT_THROW(Variant::Array(2, 0), qbrl::RangeError);

  const Variant scalar(5);
  EXPECT_EQ(scalar.DimCount(), 0);
  EXPECT_THROW(scalar[0], qbrl::RangeError);
  EXPECT_THROW(scalar.HighBound(), qbrl::RangeError);
}

TEST(Variant, TwoDimensionalArrays) {
  Variant g = Variant::Array2(0, 1, 1, 3);
  EXPECT_EQ(g.DimCount(), 2);
  EXPECT_EQ(g.LowBound(1), 0);
  EXPECT_EQ(g.HighBound(1), 1);
  EXPECT_EQ(g.LowBound(2), 1);
  EXPECT_EQ(g.HighBound(2), 3);
  for (int r = 0; r <= 1; ++r)
    for (int c = 1; c <= 3; ++c) g.At(r, c) = r * 10 + c;
  EXPECT_EQ(g.At(0, 3).AsInt(), 3);
  EXPECT_EQ(g.At(1, 1).AsInt(), 11);
  EXPECT_EQ(g.At(1, 3).AsInt(), 13);
  EXPECT_THROW(g.At(2, 1), qbrl::RangeError);
  EXPECT_THROW(g.At(0, 0), qbrl::RangeError);
  EXPECT_THROW(g[0], qbrl::RangeError);
  EXPECT_THROW(g.HighBound(3), qbrl::RangeError);
  EXPECT_THROW(g.Redim(5), qbrl::RangeError);
}

TEST(Variant, CopiesAreDeep) {
  Variant a = Variant::List({1, Variant::List({"x", "y"})});
  Variant b = a;
  b[1][0] = "changed";
  b[0] = 2;
  EXPECT_EQ(a[1][0].AsText(), "x");
  EXPECT_EQ(a[0].AsInt(), 1);

  Variant c;
  c = a;
  c[1].Redim(0);
  EXPECT_EQ(a[1].HighBound(), 1);

  Variant g = Variant::Array2(0, 0, 0, 0);
  g.At(0, 0) = "g";
  Variant h = g;
  h.At(0, 0) = "h";
  EXPECT_EQ(g.At(0, 0).AsText(), "g");
}

TEST(Variant, MovedFromArrayStaysUsable) {
  Variant a = Variant::List({1, 2});
  Variant b = std::move(a);
  EXPECT_EQ(b, Variant::List({1, 2}));
  EXPECT_NE(a, b);  // compares (unequal) instead of crashing
  EXPECT_THROW(a[0], qbrl::RangeError);
  a = Variant::List({1, 2});
  EXPECT_EQ(a, b);
}

TEST(Variant, Redim) {
  Variant a = Variant::List({1, 2, 3});
  a.Redim(4);
  EXPECT_EQ(a.HighBound(), 4);
  EXPECT_EQ(a[2].AsInt(), 3);
  EXPECT_TRUE(a[4].IsEmpty());
  a.Redim(0);
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(a[0].AsInt(), 1);
  a.Redim(-1);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_THROW(a.Redim(-2), qbrl::RangeError);
  Variant scalar("s");
  EXPECT_THROW(scalar.Redim(1), qbrl::RangeError);
}

TEST(Format, Placeholders) {
  struct Case { std::string pattern; std::vector<Variant> values; std::string text; };
  const Case cases[] = {
      {"%s", {"abc"}, "abc"},
      {"%s", {5}, "5"},
      {"%s", {Variant::Null()}, ""},
      {"<%s>", {""}, "<>"},
      {"%d", {42}, "42"},
      {"%d", {-7}, "-7"},
      {"%d", {"12"}, "12"},
      {"%.2d", {5}, "05"},
      {"%.2d", {123}, "123"},
      {"%.2d", {-5}, "-05"},
      {"SYS%.3d=", {7}, "SYS007="},
      {"%.8d", {1}, "00000001"},
      {"%.8d", {123456789}, "123456789"},
      {"%.2f", {3.14159}, "3.14"},
      {"%.2f", {2}, "2.00"},
      {"%0.2f", {12.3449}, "12.34"},
      {"%0.2f", {-0.006}, "-0.01"},
      {"%.5f", {1.5}, "1.50000"},
      {"%.5f", {"2.5"}, "2.50000"},
      {"%.2x", {10}, "0a"},
      {"%.2x", {255}, "ff"},
      {"%.2x", {4096}, "1000"},
      {"%8.2f|%-4d|", {3.14159, 7}, "    3.14|7   |"},
      {"100%%", {}, "100%"},
      {"%q %s", {"a"}, "%q a"},  // unknown conversion copied, consumes no value
      {"%s", {"a", "b"}, "a"},   // values beyond the placeholders are ignored
      {"%s-%d-%.2x", {"a"}, "a-%d-%.2x"},  // placeholders without a value stay as they stand
      {"%d", {"abc"}, "abc"},    // a value that does not suit its placeholder: its text
      {"%d", {1.5}, "1.5"},
      {"%.2f", {"n/a"}, "n/a"},
      {"%.2x", {"zz"}, "zz"},
      {"Error %.2d: Code: %d, Message: %s", {1, -2147217900, "bad"}, "Error 01: Code: -2147217900, Message: bad"},
      {"trailing %", {1}, "trailing %"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, c.values), c.text) << c.pattern;
}

TEST(Format, WidthAndPrecisionAreClamped) {
  const std::string longText(3000, 'a');
  struct Case { std::string pattern; Variant value; std::size_t size; };
  const Case cases[] = {
      {"%100000d", 7, 1024},                   // a huge width pads to the clamp only
      {"%-100000s", "x", 1024},
      {"%12345678901d", 7, 1024},              // more digits than an int holds
      {"%099999999999999999999d", -3, 1024},
      {"%.12345678901s", longText, 1024},
      {"%1024s", "x", 1024},
      {"%1023s", "x", 1023},
      {"%.99999999999d", 5, 64},
      {"%.99999999999f", 0.5, 32},             // "0." and 30 decimals
      {"%.4294967297s", "abcdef", 6},           // does not wrap round to 1
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, {c.value}).size(), c.size) << c.pattern;
  EXPECT_EQ(Format("%12345678901d|", {7}), std::string(1023, ' ') + "7|");
  EXPECT_EQ(Format("%099999999999d", {-3}), "-" + std::string(1022, '0') + "3");
}

}  // namespace
