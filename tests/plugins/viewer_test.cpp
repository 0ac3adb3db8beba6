// The query-report viewer (libReportQuery.so of this edition) on a form of the static core:
// lines written by the query-report writers, opened by the framework's OpenResult (query
// mode 3, which opens no viewer), then handed to DoMyOpen as the module hands them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/dynlib.h"
#include "framework/base_form.h"
#include "host/sample_install.h"
#include "support/test_support.h"
#include "support/scoped_env.h"

using namespace qbrl;

namespace {

std::string ViewerPath() {
  return test::BinaryDir() + (test::Edition() == 70 ? "/libReportQuery70.so" : "/libReportQuery.so");
}

class QueryForm : public framework::TfrmBaseQR {
 public:
  using TfrmBaseQR::OpenResult;
  QueryForm() {
    QueryMode = 3;
    JobName = "Qtest";
    UserID = "ADMIN";
    QueryInfo = std::make_unique<framework::TRptQueryInfo>();
    FieldDefs = {"ITEM,A,20", "QTY,N,", "NOTE,A,10"};
    EXPECT_TRUE(CreateReportFile());
    LineNo = 0;
  }
  // kind, ITEM, QTY, NOTE, DrillNum, QzRemark, Remarkey
  QueryForm& Line(const char* kind, const char* item, double qty, int drill = -1, const char* remark = "",
                  const char* remarkey = "") {
    WriteToDrTable(0, Variant::List({Variant(kind), Variant(item), Variant(qty), Variant("n"), Variant(drill),
                                     Variant(remark), Variant(remarkey)}));
    return *this;
  }
};

// Runs the viewer on the form with QBRL07_QUERY_OUTPUT set to `target`; returns the file.
std::string View(QueryForm& form, const std::string& target) {
  base::DynamicLibrary lib(ViewerPath());
  EXPECT_TRUE(lib.Loaded()) << lib.LastError();
  auto open = reinterpret_cast<void (*)(framework::TfrmBaseQR*)>(lib.Symbol("DoMyOpen"));
  EXPECT_NE(open, nullptr);
  {
    test::ScopedEnv output("QBRL07_QUERY_OUTPUT", target);
    open(&form);
  }
  return host::ReadTextFile(target);
}

// Two title groups (one "HD" item each), an "RH" caption and remarks around detail,
// subtotal and drill lines.
void FillGrouped(QueryForm& f) {
  f.Line("RM", "", 0, 0, "MainMC001;Other")
      .Line("RH", "", 0, 1, "物品")
      .Line("HD", "", 0, 3, "组别", "甲")
      .Line("DT", "P-1", 1234.5)
      .Line("DR", "drill", 0)
      .Line("JP", "", 0)
      .Line("HD", "", 0, 3, "组别", "乙")
      .Line("ST", "P-2", 2)
      .Line("LN", "", 0);
}

}  // namespace

TEST(QueryViewer, WritesTheVisibleLinesWithCaptionsGroupsAndDisplayFormats) {
  const std::string dir = test::MakeTempDir("viewer");
  QueryForm grouped;
  FillGrouped(grouped);
  ASSERT_TRUE(grouped.OpenResult());
  EXPECT_EQ(View(grouped, dir + "/out.csv"), "\xEF\xBB\xBFJP,物品,QTY,NOTE\r\n0,P-1,\"1,234.50\",n\r\n1,P-2,2.00,n\r\n");
  EXPECT_EQ(View(grouped, dir + "/out.txt"),
            "Query report Qtest (ADMIN)\n"
            "Remarks: MainMC001 Other\n"
            "JP  物品       QTY  NOTE\n"
            "-- 组别 甲\n"
            " 0  P-1   1,234.50  n\n"
            "-- 组别 乙\n"
            " 1  P-2       2.00  n\n"
            "2 lines\n");
  const std::string html = View(grouped, dir + "/out.html");
  for (const char* part : {"<th>JP</th><th>物品</th>", "<td class=\"num\">1,234.50</td>", "组别 乙</td></tr>",
                           "<li>MainMC001</li>", "2 lines"})
    EXPECT_NE(html.find(part), std::string::npos) << part;

  // Without title groups the column "JP" stays hidden.
  QueryForm plain;
  plain.Line("DT", "P-1", 3).Line("LN", "", 0).Line("DT", "P-3", 0.5);
  ASSERT_TRUE(plain.OpenResult());
  EXPECT_EQ(View(plain, dir + "/plain.csv"), "\xEF\xBB\xBFITEM,QTY,NOTE\r\nP-1,3.00,n\r\nP-3,0.50,n\r\n");
  std::filesystem::remove_all(dir);
}

TEST(QueryViewer, TakesItsOutputFromTheServerConfigurationAndReportsAFileItCannotWrite) {
  const std::string dir = test::MakeTempDir("viewer-ini");
  std::filesystem::create_directories(dir + "/server/S_Qzbin");
  std::filesystem::copy_file(ViewerPath(), dir + "/server/S_Qzbin/libReportQuery.so");
  std::ofstream(dir + "/server/MarovanS.ini") << "[Text Setting]\nOutput=wrong.txt\n[query setting]\n output = lines.csv \n";
  QueryForm form;
  form.Line("DT", "P-1", 1);
  ASSERT_TRUE(form.OpenResult());
  {
    base::DynamicLibrary lib(dir + "/server/S_Qzbin/libReportQuery.so");
    auto open = reinterpret_cast<void (*)(framework::TfrmBaseQR*)>(lib.Symbol("DoMyOpen"));
    ASSERT_NE(open, nullptr);
    test::ScopedEnv noOutput("QBRL07_QUERY_OUTPUT", std::nullopt);
    open(&form);
  }
  EXPECT_EQ(host::ReadTextFile(dir + "/server/lines.csv"), "\xEF\xBB\xBFITEM,QTY,NOTE\r\nP-1,1.00,n\r\n");
  try {
    View(form, dir + "/no-such-folder/x.csv");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {  // the module's own class, as the run's handlers catch it
    EXPECT_EQ(std::string(e.what()), "ReportQuery: cannot write " + dir + "/no-such-folder/x.csv");
  }
  std::filesystem::remove_all(dir);
}

// The viewer takes from its edition's core only code without state of its own (data set,
// field, display format, Variant): nothing of the rooms that hold process state, and no
// operation of the form, is defined in it.
TEST(QueryViewer, CarriesNoCopyOfTheModulesStatefulCode) {
  FILE* nm = ::popen(("nm -C --defined-only " + ViewerPath() + " 2>&1").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, nm)) out.append(buf, n);
  ASSERT_EQ(::pclose(nm), 0) << out;
  ASSERT_NE(out.find("DoMyOpen"), std::string::npos);
  std::istringstream lines(out);
  std::string line;
  const char* rooms[] = {"qbrl::platform::", "qbrl::config::",  "qbrl::language::", "qbrl::rights::",
                         "qbrl::reports::",  "qbrl::module::",  "qbrl::sqltext::",  "qbrl::framework::TfrmBaseQR::"};
  while (std::getline(lines, line)) {
    const size_t name = line.find(' ', line.find(' ') + 1);
    if (name == std::string::npos) continue;
    for (const char* room : rooms) EXPECT_NE(line.compare(name + 1, std::strlen(room), room), 0) << line;
  }
}
