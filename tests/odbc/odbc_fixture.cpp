#include "odbc/odbc_fixture.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace qbrl::test::odbc {

std::string BigBomSql(int lines) {
  std::string sql =
      "INSERT INTO BOMMC (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, MC001, MC002, MC003, MC004,"
      " MC005, MC006, MC007, MC008, MC009, MC010, MC011, MC012, MC013, MC014, MC015, MC016, MC017, MC018, MC019) VALUES"
      " ('C01', 'WANG', 'G02', '20250105093015120', 'WANG', '20260310164500000', 1, 'BIG-1000', 'PCS', 'BOX', 1, '01', '',"
      " '', '', '', 'long BOM', '20250105', 'WANG', 1, 'Y', '', '', '', '', 'Y');\n"
      "INSERT INTO BOMMD (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, MD001, MD002, MD003, MD004,"
      " MD005, MD006, MD007, MD008, MD009, MD010, MD011, MD012, MD013, MD014, MD015, MD016, MD017, MD018, MD019, MD020,"
      " MD021, MD022, MD023, MDC01, MD030, MD031) VALUES\n";
  for (int i = 1; i <= lines; ++i) {
    char row[256];
    std::snprintf(row, sizeof row,
                  "%s('C01', 'WANG', 'G02', '20250105093015120', '', '', 1, 'BIG-1000', '%04d', 'SCR-M4', 'PCS', '1', %d, 1, 0,"
                  " '', '1', '', '', '', 'Y', '', '', '', 0, '', '', '', '', '', '', 0, 'N')",
                  i == 1 ? "" : ",\n", i, i % 7 + 1);
    sql += row;
  }
  return sql + ";\n";
}

ReportLines ReadReportVia(const std::string& connectionString, const std::string& table) {
  db::Connection c;
  c.SetConnectionString(connectionString);
  db::Query q(&c);
  q.SQL().Add("select * from " + table + " order by firstkey");
  q.Open();
  ReportLines lines;
  for (q.First(); !q.Eof(); q.Next()) {
    std::map<std::string, std::string> line;
    for (int i = 0; i < q.FieldCount(); ++i) {
      line[base::LowerCase(q.Fields(i).Name())] = q.Fields(i).AsString();
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream f(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    if (ss.str().find(text) != std::string::npos) out.push_back(it->path().string());
  }
  return out;
}

}  // namespace qbrl::test::odbc
