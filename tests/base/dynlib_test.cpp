#include <gtest/gtest.h>

#include <utility>

#include "base/dynlib.h"
#include "support/test_support.h"

using qbrl::base::DynamicLibrary;

TEST(DynamicLibrary, LoadsTheModuleAndFindsItsExport) {
  DynamicLibrary lib(qbrl::test::BinaryDir() + "/libqbrl07s.so");
  ASSERT_TRUE(lib.Loaded()) << lib.LastError();
  EXPECT_NE(lib.Symbol("GetSvrController"), nullptr);
  EXPECT_TRUE(lib.LastError().empty());
  EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);
  EXPECT_NE(lib.LastError().find("NoSuchExport"), std::string::npos);
}

TEST(DynamicLibrary, CallsAFunctionByName) {
  DynamicLibrary lib("libm.so.6");
  ASSERT_TRUE(lib.Loaded()) << lib.LastError();
  auto cosine = reinterpret_cast<double (*)(double)>(lib.Symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(DynamicLibrary, MissingLibraryIsReported) {
  DynamicLibrary lib("/nonexistent/libQzlanguage.so");
  EXPECT_FALSE(lib.Loaded());
  EXPECT_NE(lib.LastError().find("libQzlanguage.so"), std::string::npos);
  EXPECT_EQ(lib.Symbol("GBtoBIG5"), nullptr);
  DynamicLibrary none;
  EXPECT_FALSE(none.Loaded());
  EXPECT_EQ(none.Symbol("x"), nullptr);
}

TEST(DynamicLibrary, MovesOwnership) {
  DynamicLibrary a("libm.so.6");
  ASSERT_TRUE(a.Loaded());
  DynamicLibrary b(std::move(a));
  EXPECT_FALSE(a.Loaded());
  EXPECT_TRUE(b.Loaded());
  EXPECT_EQ(b.Path(), "libm.so.6");
  DynamicLibrary c;
  c = std::move(b);
  EXPECT_FALSE(b.Loaded());
  EXPECT_NE(c.Symbol("cos"), nullptr);
  c.Close();
  EXPECT_FALSE(c.Loaded());
}
