// The BOM list with the report database reached through the ODBC data source: its report file
// is the one written over the native PostgreSQL driver and over SQLite, line for line.
#include <gtest/gtest.h>

#include "config/password.h"
#include "odbc/odbc_fixture.h"
#include "support/e2e.h"

namespace qbrl::test::odbc {
namespace {

void ExpectSameLines(const ReportLines& expected, const ReportLines& actual, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << what << ", line " << i + 1;
}

TEST(ReportOverOdbc, ReportFileIsTheSameAsOverTheNativeDrivers) {
  QBRL07_NEED_DSN();
  struct Variation {
    const char* what;
    const char* uiCodePage;
    bool suppliers, substitutes;
  } variations[] = {{"plain run", "936", false, false}, {"suppliers and substitutes, English", "437", true, true}};
  for (const Variation& v : variations) {
    SCOPED_TRACE(v.what);
    ReportLines reference;
    for (Engine engine : AvailableEngines()) {
      SCOPED_TRACE(EngineName(engine));
      Installation inst(engine, true, v.uiCodePage);
      Module module(Edition());
      BomRequest r;
      r.edition = Edition();
      r.jobId = "JO" + std::to_string(::getpid()) + "E" + std::to_string(Edition()) + EngineName(engine).substr(0, 1);
      if (v.suppliers) r.conditions[9] = Variant("Y");
      if (v.substitutes) r.conditions[8] = Variant("Y");
      const std::string table = r.ReportFile();

      auto native = module.Run(r.Build());
      ASSERT_EQ(native.code, "") << native.message;
      ReportLines nativeLines = inst.ReadReport(table);
      ASSERT_GT(nativeLines.size(), 20u);
      if (reference.empty()) reference = nativeLines;
      else ExpectSameLines(reference, nativeLines, "native " + EngineName(engine) + " against SQLite");

      // The same request with TempDriverName naming the data source: the report file goes to
      // the data source's database, with the data source's login (no TempUserName).
      AdminExec("DROP TABLE IF EXISTS " + table);
      inst.SetServerSetting("DBE Setting", "TempDriverName", Dsn());
      inst.SetServerSetting("DBE Setting", "TempUserName", "");
      auto viaOdbc = module.Run(r.Build());
      EXPECT_EQ(viaOdbc.code, "") << viaOdbc.message;
      EXPECT_EQ(viaOdbc.message, "");
      ExpectSameLines(reference, ReadReportLines(Native(""), table), "over ODBC, read natively");
      ExpectSameLines(reference, ReadReportLines("Provider=MSDASQL.1;Data Source=" + Dsn(), table), "over ODBC, read over ODBC");
      AdminExec("DROP TABLE IF EXISTS " + table);
    }
  }
}

// A main database on a SQL Server where nothing listens: the run fails with a connection
// error, and the password shows nowhere (result, exception text, files of the installation).
TEST(ReportOverOdbc, UnreachableSqlServerMainDatabaseShowsNoPassword) {
  const std::string password = "Main-Secret-88";
  Installation inst(Engine::Sqlite);
  inst.SetServerSetting("DBE Setting", "MainServerName", "127.0.0.1,1");
  inst.SetServerSetting("DBE Setting", "MainConnectionTimeOut", "3");
  inst.SetServerSetting("DBE Setting", "XXXXXX", config::EncodeSQLSa(password));
  Module module(Edition());
  BomRequest r;
  r.edition = Edition();
  std::string text;
  try {
    auto result = module.Run(r.Build());
    text = result.code + result.message;
    EXPECT_NE(result.code, "");
  } catch (const std::exception& e) {
    text = e.what();  // the module lets the failure of a later step reach the host
  }
  EXPECT_NE(text.find("Cannot connect"), std::string::npos) << text;
  EXPECT_EQ(text.find(password), std::string::npos) << text;
  EXPECT_EQ(FilesHolding(inst.Folder(), password), std::vector<std::string>{});
}

}  // namespace
}  // namespace qbrl::test::odbc
