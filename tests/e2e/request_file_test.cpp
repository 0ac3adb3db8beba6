// Request files that nest arrays and objects deeply are refused by the host, never followed
// down to the end of its stack.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace {

using namespace qbrl::test;

struct Output {
  int status = -1;
  std::string text;
};

// qbrl07 run with a module that does not exist: a request that is read gets as far as
// loading the module.
Output RunHost(const std::string& request) {
  Output out;
  const std::string cmd = "'" + BinaryDir() + "/qbrl07' run --module /nonexistent/libnone.so '" + request + "' 2>&1";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.text.append(buf, n);
    out.status = ::pclose(p);
  }
  return out;
}

std::string Nested(int levels, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(RequestFile, DepthIsBounded) {
  const std::string dir = MakeTempDir("request");
  const std::string tooDeep = "more than 32 levels deep";
  struct Case {
    const char* name;
    std::string json;
    bool refused;
  } cases[] = {
      {"100000 arrays", Nested(100000, "[", "1", "]"), true},
      {"100000 objects", "[" + Nested(100000, "{\"list\":[", "1", "]}") + "]", true},
      {"unterminated", Nested(100000, "[", "", ""), true},
      {"33 levels", Nested(33, "[", "1", "]"), true},
      {"32 levels", Nested(32, "[", "1", "]"), false},
      {"a request", "[\"J0001\", \"\", \"C01\", \"ADMIN\", \"COMP01\", [\"\", {\"range\": [\"A\", \"B\"]}], 0, \"R\"]", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/request.json";
    std::ofstream(path, std::ios::trunc) << c.json;
    const Output out = RunHost(path);
    ASSERT_TRUE(WIFEXITED(out.status)) << c.name << ": ended by a signal";
    EXPECT_EQ(WEXITSTATUS(out.status), 2) << c.name;
    EXPECT_EQ(out.text.find(tooDeep) != std::string::npos, c.refused) << c.name << ": " << out.text.substr(0, 300);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
