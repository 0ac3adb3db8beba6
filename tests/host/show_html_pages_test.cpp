// qbrl07 show --format html: a large report becomes an index page and part pages of a bounded
// size, written with --output DIR; a small one stays the one page on standard output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "host/host_run.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

long long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

TEST(ShowHtmlPages, ALargeReportIsAnIndexAndBoundedPartPages) {
  Installation inst(Engine::Sqlite);
  // 40,000 BOMs of one component each: one page would be well over the 8 MB bound.
  inst.Exec("report",
            "CREATE TABLE big (firstkey varchar(20) PRIMARY KEY, mainmc001 varchar(40), md002 varchar(4),"
            " mc001 varchar(40), mb002 varchar(60), qzremark varchar(500));"
            "INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<39999)"
            " SELECT printf('%08dDT', 3*i+1), 'PARENT-' || i, '', '', 'A parent item with a long enough name', ' ;18,19,20,28' FROM n"
            " UNION ALL SELECT printf('%08dDT', 3*i+2), 'PARENT-' || i, '0010', 'COMPONENT-' || i, 'A component', ' ;10' FROM n"
            " UNION ALL SELECT printf('%08dLN', 3*i+3), '', '', '', '', '' FROM n;");
  const HostResult toStdout = RunHost({"show", "--format", "html", "big"});
  EXPECT_EQ(toStdout.status, 2);
  EXPECT_NE(toStdout.err.find("is an index page and "), std::string::npos) << toStdout.err;
  EXPECT_NE(toStdout.err.find("give --output DIR"), std::string::npos) << toStdout.err;

  const std::string dir = MakeTempDir("pages");
  const HostResult r = RunHost({"show", "--format", "html", "--output", dir, "big"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> names = FolderEntries(dir);
  ASSERT_GE(names.size(), 3u);
  EXPECT_NE(r.out.find(dir + "/big.html\n"), std::string::npos) << r.out;
  const std::string index = platform::Platform::Current().ReadFile(dir + "/big.html");
  for (const std::string& name : names) {
    if (name == "big.html") continue;
    SCOPED_TRACE(name);
    EXPECT_LE(FileSize(dir + "/" + name), 8LL * 1024 * 1024);
    EXPECT_NE(index.find("<a href=\"" + name + "\">"), std::string::npos);
    EXPECT_NE(platform::Platform::Current().ReadFile(dir + "/" + name).find("<a href=\"big.html\">"), std::string::npos);
  }
}

}  // namespace
}  // namespace qbrl::test::host
