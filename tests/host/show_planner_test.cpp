// qbrl07 show --format csv|json without --raw: what a planner reads. A row per parent,
// component, supplier, substitute and scrap-table line with its kind, captions as headers (the
// report's own caption lines first), no control lines or columns, the scrap table once, and a
// byte-order mark in front of the CSV.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/host_run.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

void WriteReport(Installation& inst) {
  inst.Exec("report",
            "CREATE TABLE plan (firstkey varchar(20) PRIMARY KEY, md002 varchar(4), mc001 varchar(40),"
            " mb002 varchar(60), md006 varchar(20), mainmc001 varchar(40), mh002 varchar(10), drillnum varchar(10),"
            " qzremark varchar(500), remarkey varchar(10));"
            "INSERT INTO plan VALUES"
            " ('00000001RM','','','','0','','','0','MainMC001',''),"
            " ('00000002PD','','','','0','','','0','制表日期: 2026/12/18',''),"
            " ('00000003RH','','','','0','','','2','Component code',''),"
            " ('00000004DT','','','Fan','0','FAN-1','','-1',' ;18,19,20,28',''),"
            " ('00000005DT','0010','SCR-M4','Screw, \"M4\"','6','FAN-1','V1','-1',' ;10',''),"
            " ('00000006DR','','','','0','','','41','        数量以上         损耗率%        固定损耗  备注',''),"
            " ('00000007DR','','','','0','','','41','         1000.00            5.00            2.00  large lot',''),"
            " ('00000008DT','','','','0','FAN-1','V2','-1',' ;10',''),"
            " ('00000009DR','','','','0','','','41','        数量以上         损耗率%        固定损耗  备注',''),"
            " ('00000010DR','','','','0','','','41','         1000.00            5.00            2.00  large lot',''),"
            " ('00000011DT','','SCR-M4S','Steel screw','6','FAN-1','','-1',' ;10',''),"
            " ('00000012LN','','','','0','','','0','','');");
}

TEST(ShowPlanner, CsvHasKindsCaptionsNoControlLinesAndAByteOrderMark) {
  Installation inst(Engine::Sqlite);
  WriteReport(inst);
  const HostResult r = RunHost({"show", "--format", "csv", "plan"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so an extra column or row fails too. "Component code" comes from
  // the RH line's remark and heads mc001. The scrap text is split into cells: 1000.00, 5.00, 2.00
  // and "large lot". The name Screw, "M4" holds a comma and quotes, so it is quoted and its quotes
  // are doubled. The RM, PD, RH and LN lines give no row.
  EXPECT_EQ(r.out,
            "\xEF\xBB\xBF行类别,序号,Component code,品名,组成用量,主件品号,供应商,数量以上,损耗率% (数量区间损耗),"
            "固定损耗 (数量区间损耗),备注 (数量区间损耗)\n"
            "parent,,,Fan,0,FAN-1,,,,,\n"
            "component,0010,SCR-M4,\"Screw, \"\"M4\"\"\",6,FAN-1,V1,,,,\n"
            "scrap,,,,,,,1000.00,5.00,2.00,large lot\n"
            "supplier,,,,0,FAN-1,V2,,,,\n"
            "substitute,,SCR-M4S,Steel screw,6,FAN-1,,,,,\n");
  const HostResult raw = RunHost({"show", "--format", "csv", "--raw", "plan"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  // rfind with position 0 matches only at the very start, so this also proves that raw output has
  // no byte-order mark.
  EXPECT_EQ(raw.out.rfind("key,kind,md002,", 0), 0u) << raw.out;
  EXPECT_NE(raw.out.find("00000001RM,RM,"), std::string::npos);
  EXPECT_EQ(RunHost({"show", "--raw", "plan"}).status, 2);  // --raw is for csv and json
}

TEST(ShowPlanner, JsonObjectsKeyedByCaption) {
  Installation inst(Engine::Sqlite);
  WriteReport(inst);
  const HostResult r = RunHost({"show", "--format", "json", "plan"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // An ASSERT, because the checks below index into the array.
  ASSERT_EQ(j.size(), 5u);
  std::vector<std::string> kinds;
  for (const auto& line : j) kinds.push_back(line["行类别"]);
  // The rows keep the table's order: the scrap row follows the component with its first supplier,
  // and does not return after V2.
  EXPECT_EQ(kinds, (std::vector<std::string>{"parent", "component", "scrap", "supplier", "substitute"}));
  EXPECT_EQ(j[1]["Component code"], "SCR-M4");
  // Values are strings as they stand in the report, so the trailing zeros of 1000.00 are kept.
  EXPECT_EQ(j[2]["数量以上"], "1000.00");
  EXPECT_FALSE(j[1].contains("DRILLNUM"));
  EXPECT_FALSE(j[0].contains("序号"));  // empty values are left out
}

}  // namespace
}  // namespace qbrl::test::host
