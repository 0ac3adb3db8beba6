// qbrl07 show streams a report file: its memory stays flat whatever the table's size, and
// every line is printed.
#include <gtest/gtest.h>

#include <string>

#include "host/host_run.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(ShowStreams, ALargeReportFileIsPrintedInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory hides what the program itself holds";
#endif
  Installation inst(Engine::Sqlite);
  ASSERT_EQ(RunHost({"run", "--module", ModuleOfEdition(), WriteBomRequest(inst.Folder() + "/req.json")}).status, 0);
  // 100,000 lines of 400-character remarks: about 40 MB of text, well over 100 MB held as
  // lines of values in memory.
  inst.Exec("report",
            "CREATE TABLE big (firstkey varchar(20) PRIMARY KEY, mainmc001 varchar(40), qzremark varchar(500));"
            "INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)"
            " SELECT printf('%08dRM', i), 'ITEM', substr(hex(randomblob(200)), 1, 400) FROM n;");
  const struct {
    const char* format;
    std::string perLine;  // found once in the output for every line
  } cases[] = {{"csv", ",RM,ITEM,"}, {"json", "\"kind\": \"RM\""}};
  for (const auto& c : cases) {
    const HostResult r = RunHost({"show", "--raw", "--format", c.format, "big"});
    ASSERT_EQ(r.status, 0) << c.format << r.err;
    EXPECT_EQ(Count(r.out, c.perLine), 100000u) << c.format;
    EXPECT_LT(r.maxRssKb, 48 * 1024) << c.format;
  }
  const HostResult text = RunHost({"show", "big"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("Report file big: 100000 lines\n", 0), 0u) << text.out.substr(0, 200);
  EXPECT_LT(text.maxRssKb, 48 * 1024);
}

// What a planner reads, of as many component lines of the same size.
TEST(ShowStreams, APlannersViewOfALargeReportFileIsPrintedInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory hides what the program itself holds";
#endif
  Installation inst(Engine::Sqlite);
  ASSERT_EQ(RunHost({"run", "--module", ModuleOfEdition(), WriteBomRequest(inst.Folder() + "/req.json")}).status, 0);
  inst.Exec("report",
            "CREATE TABLE lines (firstkey varchar(20) PRIMARY KEY, mainmc001 varchar(40), md002 varchar(4),"
            " mc001 varchar(40), qzremark varchar(500), mb002 varchar(500));"
            "INSERT INTO lines WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)"
            " SELECT printf('%08dDT', i), 'ITEM', '0010', 'C' || i, ' ;10', substr(hex(randomblob(200)), 1, 400) FROM n;");
  const struct {
    const char* format;
    std::string perLine;  // found once in the output for every line
  } cases[] = {{"csv", "\ncomponent,"}, {"json", "\"component\""}};
  for (const auto& c : cases) {
    const HostResult r = RunHost({"show", "--format", c.format, "lines"});
    ASSERT_EQ(r.status, 0) << c.format << r.err;
    EXPECT_EQ(Count(r.out, c.perLine), 100000u) << c.format;
    EXPECT_LT(r.maxRssKb, 48 * 1024) << c.format;
  }
}

}  // namespace
}  // namespace qbrl::test::host
