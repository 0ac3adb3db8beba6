/*
 * Unset and null variants both read as empty text, but unset is not null.
 */
#include <gtest/gtest.h>

#include "qbrl07/variant.h"

using qbrl::Variant;

TEST(Variant, NullAndEmptyReadAsEmptyText) {
  EXPECT_EQ(Variant().AsText(), "");
  EXPECT_EQ(Variant::Null().AsText(), "");
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_FALSE(Variant().IsNull());
}
