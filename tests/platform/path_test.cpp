/*
 * Checks that backslashes become slashes and repeated ones collapse, except that two or more at
 * the very start stay as two, the mark of a network folder.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

using namespace qbrl::platform;

TEST(Paths, NormalizePath) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\Qzn\\Server\\", "C:/Qzn/Server/"},
      {"/opt//qzn\\\\x/", "/opt/qzn/x/"},
      {"\\\\srv1\\share\\x\\", "//srv1/share/x/"},  // network folder
      {"//srv1/share//x", "//srv1/share/x"},
      {"\\\\\\srv1\\share", "//srv1/share"},
      {"a\\\\b", "a/b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.path), c.expected) << c.path;
  // Neither doubles the slash at the joint nor loses the network prefix.
  EXPECT_EQ(JoinPath("\\\\srv1\\share", "\\x"), "//srv1/share/x");
}
