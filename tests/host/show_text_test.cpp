// qbrl07 show's text view: headings over the component lines, a legend for "*", and a
// component's scrap table once although the module repeats it after each supplier line.
#include <gtest/gtest.h>

#include "host/host_run.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

// Counts matches that do not overlap, since the search goes on behind each one: "aa" is found
// twice in "aaaa". `what` must not be empty, or the search would stay at the same place for ever.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(ShowText, ComponentHeadingsAMarkLegendAndEachScrapTableOnce) {
  Installation inst(Engine::Sqlite);
  inst.Exec("report",
            "CREATE TABLE rpt (firstkey varchar(20) PRIMARY KEY, mainmc001 varchar(40), md002 varchar(4),"
            " mc001 varchar(40), mb002 varchar(60), bommb003 varchar(4), mh002 varchar(10), qzremark varchar(500));"
            "INSERT INTO rpt VALUES ('00000001PD', '', '', '', '', '', '', '制表日期: 2026/12/18'),"
            " ('00000002DT', 'FAN-1', '', '', 'Fan', '', '', ' ;18,19,20,28'),"
            " ('00000003DT', 'FAN-1', '0010', 'SCR-M4', 'Screw', '*', 'V1', ' ;10'),"
            " ('00000004DR', '', '', '', '', '', '', '        QTY FROM  RATE'),"
            " ('00000005DR', '', '', '', '', '', '', '         1000.00  5.00'),"
            " ('00000006DT', 'FAN-1', '', '', '', '', 'V2', ' ;10'),"
            " ('00000007DR', '', '', '', '', '', '', '        QTY FROM  RATE'),"
            " ('00000008DR', '', '', '', '', '', '', '         1000.00  5.00'),"
            " ('00000009DT', 'FAN-1', '0020', 'BLD-16', 'Blade', '', '', ' ;10'),"
            " ('00000010LN', '', '', '', '', '', '', '');");
  const HostResult r = RunHost({"show", "rpt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The heading stands once above all component lines, and is not repeated for the second supplier
  // or for BLD-16.
  EXPECT_EQ(Count(r.out, "  seq   item                  name"), 1u) << r.out;
  EXPECT_LT(r.out.find("  seq   item"), r.out.find("SCR-M4 *")) << r.out;
  // Both texts are in the table twice, so a count of 1 shows that the repeat was dropped and the
  // first kept.
  EXPECT_EQ(Count(r.out, "QTY FROM  RATE"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "1000.00  5.00"), 1u) << r.out;
  // Dropping the repeated scrap table must not take the supplier line before it along.
  EXPECT_NE(r.out.find("supplier  V2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n* the component has substitute items\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qbrl::test::host
