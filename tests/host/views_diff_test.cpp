// qbrl07 diff: the sample's open change orders against their BOMs, from a report file of BOMs
// and one of change orders of the same run options.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "host/host_run.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

TEST(ViewsDiff, ChangeOrdersAgainstTheirBoms) {
  if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no change orders";
  Installation inst(Engine::Sqlite);
  // Source 1 gives the report file of BOMs and source 2 the one of change orders. The job id names
  // the table: D0001 becomes qbrl07d0001. Both runs need the same options, or the diff would show
  // differences that no change order made.
  for (const char* source : {"1", "2"}) {
    const HostResult request = RunHost({"request", "--job-id", std::string("D000") + source, "--source", source, "--substitutes"});
    ASSERT_EQ(request.status, 0) << request.err;
    const std::string path = inst.Folder() + "/request" + source + ".json";
    std::ofstream(path) << request.out;
    ASSERT_EQ(RunHost({"run", "--module", ModuleOfEdition(), path}).status, 0);
  }
  // The first table is the state before and the second the state after, so 18 -> 17.5 reads from
  // the BOM to the change order.
  const HostResult text = RunHost({"diff", "qbrl07d0001", "qbrl07d0002"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  changed  0010  RM-AS            quantity 18 -> 17.5, scrap rate 5 -> 4,"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  added    0110  BOX-16B          quantity 1/1\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("valid from (none) -> 2026/05/01"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("SW-R"), std::string::npos) << text.out;  // the same in both: unchanged

  // With --whole, a component that the change order does not list counts as removed. Such a row
  // has no field, before or after value, hence the three empty cells behind SW-3.
  const HostResult csv = RunHost({"diff", "--whole", "--format", "csv", "qbrl07d0001", "qbrl07d0002", "FAN-100"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.rfind("\xEF\xBB\xBF" "parent,change,seq,item,field,before,after\n", 0), 0u) << csv.out;
  EXPECT_NE(csv.out.find("FAN-100,removed,0050,SW-3,,,\n"), std::string::npos) << csv.out;
  // The line break in front ties the search to the parent column, as the item may also stand
  // elsewhere in a row.
  EXPECT_EQ(csv.out.find("\nBLD-16,"), std::string::npos) << csv.out;  // only the parent asked for

  const HostResult json = RunHost({"diff", "--format", "json", "qbrl07d0001", "qbrl07d0002", "MOT-12"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["parents"].size(), 1u);
  // Only the first change of the one parent is looked at. Its quantities are strings, 0.25 before
  // and 0.24 after.
  const nlohmann::json& change = j["parents"][0]["changes"][0];
  EXPECT_EQ(change["change"], "changed");
  EXPECT_EQ(change["item"], "CU-WIRE");
  EXPECT_EQ(change["fields"][0]["field"], "quantity");
  EXPECT_EQ(change["fields"][0]["before"], "0.25");
  EXPECT_EQ(change["fields"][0]["after"], "0.24");

  // With one table, the lines' origins have to tell BOM from change order. A run with source 1
  // records none, so the command stops with status 2.
  const HostResult one = RunHost({"diff", "qbrl07d0001"});
  EXPECT_EQ(one.status, 2);
  EXPECT_NE(one.err.find("the report file qbrl07d0001 records no line origins"), std::string::npos) << one.err;
}

}  // namespace
}  // namespace qbrl::test::host
