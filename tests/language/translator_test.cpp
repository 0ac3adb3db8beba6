/*
 * Checks text conversion between simplified and traditional Chinese, from loading the plugin
 * library up to converting whole variants. The tests put a fake installation in place as the
 * platform, then write its configuration files or set its library folder and system code page.
 * Only after that do they construct the object under test, because its constructor reads these
 * settings. TTranslator is tested directly on strings, while TCodeConverter chooses a mode, holds
 * a translator when that mode needs one and applies it to values.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_install.h"
#include "language/code_converter.h"
#include "language/translator.h"

using qbrl::Variant;
using qbrl::language::TCodeConverter;
using qbrl::language::TDesignType;
using qbrl::language::TTranslator;
using qbrl::test::FakeInstallPlatform;

namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. An exception
// of a type other than qbrl::Exception leaves this function and fails the test.
std::string ErrorOf(void (*f)()) {
  try {
    f();
  } catch (const qbrl::Exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(TTranslator, LibraryAbsentOrIncomplete) {
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  os.libraryFolder = os.Root();  // an empty folder
  EXPECT_EQ(ErrorOf([] { TTranslator t; }), "Load Library libQzlanguage.so Error!");
  // This folder's library loads but has no GBtoBIG5, so the failure moves from loading to the
  // procedure lookup and the message differs.
  os.libraryFolder = FakeInstallPlatform::NoProcPluginFolder();
  EXPECT_EQ(ErrorOf([] { TTranslator t; }), "Get Library Procedure Address Error!");

  // A conversion mode makes the converter bind the library, so the error leaves its constructor.
  os.libraryFolder = os.Root();
  os.WriteClientIni("950");
  EXPECT_EQ(ErrorOf([] { TCodeConverter c; }), "Load Library libQzlanguage.so Error!");
  os.WriteClientIni("936");  // mode 0 on a 936 system: no library needed
  EXPECT_EQ(ErrorOf([] { TCodeConverter c; }), "no error");
}

TEST(TTranslator, ConvertsBothWaysWithThePlugin) {
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  TTranslator t;
  EXPECT_EQ(t.ToTraditional("报表没有信息"), "報表沒有信息");
  EXPECT_EQ(t.ToSimplified("報表沒有信息"), "报表没有信息");
  EXPECT_EQ(t.ToTraditional(""), "");
  EXPECT_EQ(t.ToTraditional("BOM 123"), "BOM 123");
  // The length is explicit because a plain literal would end at the zero byte: 3 UTF-8 bytes, the
  // zero and 3 more make 7.
  EXPECT_EQ(t.ToTraditional(std::string("没\0有", 7)), std::string("沒\0有", 7));
  std::string longText, longExpected;
  // The comma joins both appends into the loop body. The input grows to 2000 times 6 bytes, 12000
  // in all, to show that long texts are not cut.
  for (int i = 0; i < 2000; ++i) longText += "报表", longExpected += "報表";
  EXPECT_EQ(t.ToTraditional(longText), longExpected);
}

// Configured code pages decide the mode: 950 converts for display, 936 on a 950 system binds
// the library but leaves texts, 1252 binds nothing.
TEST(TCodeConverter, ModesFromTheClientConfiguration) {
  struct {
    const char* uiCodePage;
    int acp;
    int mode;
    bool bound;
    const char* shown;
  } const cases[] = {
      {"950", 936, 2, true, "報表沒有信息"},
      {"950", 950, 2, true, "報表沒有信息"},
      {"936", 950, 4, true, "报表没有信息"},
      {"936", 936, 0, false, "报表没有信息"},
      {"1252", 936, 0, false, "报表没有信息"},
  };
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  for (const auto& c : cases) {
    os.acp = c.acp;
    os.WriteClientIni(c.uiCodePage);
    // Built anew for each case, after the code page and the file are set, since construction fixes
    // the mode.
    TCodeConverter conv;
    EXPECT_EQ(conv.UICodePage, c.uiCodePage);
    EXPECT_EQ(conv.UIConvertMode, c.mode) << c.uiCodePage << "/" << c.acp;
    EXPECT_EQ(conv.Translator() != nullptr, c.bound) << c.uiCodePage << "/" << c.acp;
    EXPECT_EQ(conv.ConvertForDisplay(Variant("报表没有信息")).AsText(), c.shown) << c.uiCodePage << "/" << c.acp;
  }
}

TEST(TCodeConverter, ServerDesignReadsTheServerConfiguration) {
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  os.WriteClientIni("950");
  os.WriteServerIni("437");
  TCodeConverter conv;
  EXPECT_EQ(conv.UICodePage, "950");
  conv.DesignType = TDesignType::dtServer;
  // The constructor has already loaded the client's 950, so the settings are loaded again after
  // DesignType changes; 437 then gives mode 0.
  conv.LoadSettings();
  EXPECT_EQ(conv.UICodePage, "437");
  EXPECT_EQ(conv.UIConvertMode, 0);
}

TEST(TCodeConverter, ConvertsNestedArrays) {
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  os.WriteClientIni("950");
  TCodeConverter conv;
  ASSERT_NE(conv.Translator(), nullptr);

  // Bounds of 3 to 6 show that the result keeps the argument's bounds instead of starting at 0.
  Variant value = Variant::Array(3, 6);
  value[3] = 1.5;
  value[4] = "没有";
  value[5] = Variant::List({"报表", Variant::List({"单位", 7})});
  value[6] = true;
  // Mode 2 converts to traditional and descends into nested lists. Numbers come back as text, so
  // 1.5 becomes "1.5" and the inner 7 becomes "7".
  const Variant got = conv.ConvertValue(2, value);
  ASSERT_TRUE(got.IsArray());
  EXPECT_EQ(got.LowBound(), 3);
  EXPECT_EQ(got.HighBound(), 6);
  EXPECT_TRUE(got[3].IsText());
  EXPECT_EQ(got[3].AsText(), "1.5");
  EXPECT_EQ(got[4].AsText(), "沒有");
  EXPECT_EQ(got[5][0].AsText(), "報表");
  EXPECT_EQ(got[5][1][0].AsText(), "單位");
  EXPECT_TRUE(got[5][1][1].IsText());
  EXPECT_EQ(got[5][1][1].AsText(), "7");
  EXPECT_EQ(value[4].AsText(), "没有") << "the argument is not changed";
  // Mode 1 is the opposite direction, applied here to the converted result.
  EXPECT_EQ(conv.ConvertValue(1, got)[5][1][0].AsText(), "单位");
  // Modes 4 and 0 return an equal value, so numbers stay numbers even with a library bound.
  EXPECT_EQ(conv.ConvertValue(4, value), value);
  EXPECT_EQ(conv.ConvertValue(0, value), value);

  // Rows run from 0 to 1 and columns from 1 to 2; only two opposite cells are filled.
  Variant grid = Variant::Array2(0, 1, 1, 2);
  grid.At(0, 1) = "报表";
  grid.At(1, 2) = Variant::List({"没有"});
  const Variant g = conv.ConvertForDisplay(grid);
  EXPECT_EQ(g.At(0, 1).AsText(), "報表");
  EXPECT_TRUE(g.At(0, 2).IsEmpty()) << "empty cells stay empty";
  EXPECT_TRUE(g.At(1, 1).IsEmpty());
  EXPECT_EQ(g.At(1, 2)[0].AsText(), "沒有");
}

TEST(TCodeConverter, EmptyAndNullUnchangedInEveryMode) {
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  os.WriteClientIni("950");
  TCodeConverter conv;
  // 3 is not a known mode; it comes last to show that empty and null pass through there too.
  for (int mode : {0, 1, 2, 4, 3}) {
    EXPECT_TRUE(conv.ConvertValue(mode, Variant()).IsEmpty()) << mode;
    EXPECT_TRUE(conv.ConvertValue(mode, Variant::Null()).IsNull()) << mode;
  }
  EXPECT_EQ(conv.ConvertValue(3, Variant(12)).type(), Variant::Type::Integer) << "unknown mode leaves the value";
}
