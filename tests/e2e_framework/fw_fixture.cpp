/*
 * Prepares a sample installation for the framework tests by running SQL batches on its databases
 * and editing its registry file, and builds the requests and expected texts the tests compare
 * with. InstallTestReport comes before a run of the test report. For progress checks,
 * LogJobCacheWrites must precede the run, because ProgressLog reads the table that its trigger
 * fills.
 */
#include "e2e_framework/fw_fixture.h"

#include "base/text.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace qbrl::test {

namespace {

// Makes an SQL string literal by doubling apostrophes: a'b becomes 'a''b'. The batches here are
// concatenated text, so a single apostrophe would end the literal early.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

const char* const kRights =
    "INSERT INTO ADMMG (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, MG001, MG002, MG003,"
    " MG004, MG005, MG006, MG007, MG008, MG009, MG010, MG011) VALUES"
    " ('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, 'ZHAO', 'TEST01', '22220000222200', 'Y', 'Y',"
    " 'YYYYYYYYYYYYYYYY', 'YYYYYYYYYYYYYYYY', 'NNNNNNNNNNNNNNNN', 'G02', 'Y', 'NNY'),"
    " ('C01', 'ADMIN', 'G01', '20250102080000000', '', '', 1, 'WANG', 'TEST01', '22222222222222', 'Y', 'Y',"
    " 'YYYYYYYNYYYYYYYY', 'YYYYYYYYYYYYYYYY', 'YYYYYYYYYYYYYYYY', 'G02', 'N', NULL);";

}  // namespace

// The static vector lives until the program ends, so the returned reference stays valid. It also
// serves as the default argument of InstallTestReport.
const std::vector<TstRow>& SampleRows() {
  static const std::vector<TstRow> rows{{"G1", "I01", "WH01", 10.5, "甲", "Y"},
                                        {"G1", "I02", "WH02", 20, "乙", "N"},
                                        {"G2", "I03", "WH01", 5, "", "Y"}};
  return rows;
}

std::vector<TstRow> ManyRows(int count) {
  std::vector<TstRow> rows;
  for (int i = 1; i <= count; ++i) {
    std::string item = std::to_string(i);
    // Pads the number to three digits: 7 gives I007, 42 gives I042. The min keeps the unsigned
    // subtraction from wrapping for longer numbers, so 1000 gives I1000 without padding.
    rows.push_back({"G1", "I" + std::string(3 - std::min<size_t>(3, item.size()), '0') + item, "WH01", 1, "", "N"});
  }
  return rows;
}

// Works once per installation, since the tables are created without dropping earlier ones. Company
// data and rights go to comp01, dictionary and caption rows to qznsys.
void InstallTestReport(Installation& inst, const std::vector<TstRow>& rows) {
  std::string company =
      "CREATE TABLE CMSMC (MC001 varchar(10) NOT NULL PRIMARY KEY, MC002 varchar(30));"
      "INSERT INTO CMSMC (MC001, MC002) VALUES ('WH01', '成品仓'), ('WH02', '原料仓');"
      "CREATE TABLE TSTMA (MA001 varchar(10), MA002 varchar(10), MA003 varchar(10), MA004 float,"
      " MA005 varchar(20), MA006 varchar(1));";
  // Without rows the INSERT would end after VALUES, which is invalid SQL. The empty tables are
  // still created.
  if (!rows.empty()) {
    company += "INSERT INTO TSTMA (MA001, MA002, MA003, MA004, MA005, MA006) VALUES ";
    for (size_t i = 0; i < rows.size(); ++i) {
      const TstRow& r = rows[i];
      // The amount goes in unquoted as a number. std::to_string writes six decimals, so 10.5
      // becomes 10.500000 and finer fractions are lost.
      company += (i ? ", (" : "(") + Quoted(r.group) + ", " + Quoted(r.item) + ", " + Quoted(r.warehouse) + ", " +
                 std::to_string(r.amount) + ", " + Quoted(r.note) + ", " + Quoted(r.code) + ")";
    }
    company += ";";
  }
  inst.Exec("comp01", company + kRights);
  inst.Exec("qznsys",
            "INSERT INTO ADMMD (MD001, MD002, MD003, MD004, MD005, MD006) VALUES ('TSTMA', 2, 'MA002', '项目', 'A', '10');"
            "INSERT INTO ADMMP (MP001, MP002, MP003, MP004, MP005, MP006) VALUES"
            " ('CHT', 'TEST01', 'MA006', 1, 'Y', '是'), ('CHT', 'TEST01', 'MA006', 2, 'N', '否'),"
            " ('ENG', 'TEST01', 'MA006', 1, 'Y', 'Yes'), ('ENG', 'TEST01', 'MA006', 2, 'N', 'No');");
}

void ConfigureJobServer(Installation& inst) {
  const bool sqlite = inst.engine() == Engine::Sqlite;
  const std::string server = sqlite ? "sqlite:" + inst.Folder() + "/data" : "postgresql:" + inst.PostgresConnInfo();
  // An UPDATE without WHERE: it changes the rows already present and inserts none, so the table
  // must still hold its row.
  inst.Exec("qznsys", "UPDATE WebReportConfig SET UserName='sa', PassWord='', DbName='JOBDB', TempDbName=" +
                          Quoted(sqlite ? "REPORT" : "public") + ", ServerName=" + Quoted(server) + ";");
}

void LogJobCacheWrites(Installation& inst) {
  if (inst.engine() == Engine::Sqlite) {
    // COALESCE keeps the entry when PROGRESS is null; otherwise the whole concatenation would be
    // null. The autoincrement key records the order of the updates.
    inst.Exec("jobdb",
              "CREATE TABLE JOBLOG (N INTEGER PRIMARY KEY AUTOINCREMENT, ENTRY varchar(100));"
              "CREATE TRIGGER JOBLOG_T AFTER UPDATE ON JOBCACHE BEGIN INSERT INTO JOBLOG (ENTRY) VALUES"
              " (NEW.JOBID || '/' || NEW.SUBID || ':' || COALESCE(NEW.PROGRESS, '')); END;");
  } else {
    // PostgreSQL needs a separate trigger function. It names the jobdb schema because its body
    // resolves table names by the search path of the session doing the update, and casts PROGRESS
    // to text so that COALESCE can pair it with an empty string.
    inst.Exec("jobdb",
              "CREATE TABLE JOBLOG (N serial PRIMARY KEY, ENTRY varchar(100));"
              "CREATE FUNCTION joblog_f() RETURNS trigger AS $f$ BEGIN INSERT INTO jobdb.JOBLOG (ENTRY) VALUES"
              " (NEW.JOBID || '/' || NEW.SUBID || ':' || COALESCE(NEW.PROGRESS::text, '')); RETURN NEW; END $f$"
              " LANGUAGE plpgsql;"
              "CREATE TRIGGER joblog_t AFTER UPDATE ON JOBCACHE FOR EACH ROW EXECUTE FUNCTION joblog_f();");
  }
}

std::vector<std::string> ProgressLog(Installation& inst) {
  std::vector<std::string> entries;
  for (auto& row : inst.Query("jobdb", "SELECT ENTRY FROM JOBLOG ORDER BY N")) entries.push_back(row[0]);
  return entries;
}

// Removes the present section before adding the new one, so repeated calls leave a single
// registration.
void RegisterHtmlGenerator(Installation& inst, bool registered) {
  auto& pf = platform::Platform::Current();
  const std::string file = inst.Folder() + "/registry.reg";
  const std::string header = "[HKEY_CLASSES_ROOT\\HTMLGeneratorS.Class1]";
  std::string text = pf.ReadFile(file);
  const size_t at = text.find(header);
  if (at != std::string::npos) {
    // The section ends where the next line starts with a bracket. The +1 erases the line break but
    // keeps that bracket, so the following section stays intact; without a following section
    // everything to the end goes.
    const size_t next = text.find("\n[", at + header.size());
    text.erase(at, next == std::string::npos ? std::string::npos : next + 1 - at);
  }
  if (registered) text += "\n" + header + "\n\"Library\"=\"" + BinaryDir() + "/libqbrl07testhtml.so\"\n";
  pf.WriteFile(file, text);
}

std::string TestModulePath(int edition) {
  return BinaryDir() + (edition == 70 ? "/libqbrl07test70.so" : "/libqbrl07test.so");
}

TestRequest::TestRequest() { codePage = Variant("936"); }

// The fault text travels as the second report parameter and the group as the third; the first
// stays empty.
Variant TestRequest::Build() const { return ReportRequest::Build({Variant(""), Variant(fault), group}); }

std::string TestRequest::ReportFile() const {
  // The sub id counts only in run kind C. Job id J0001 with an empty column set gives test01j0001.
  return base::LowerCase("Test01" + jobId + (runKind == "C" ? subId : "") + columnSet);
}

std::string Codes(int n) {
  std::string s;
  // Codes(2) gives "E;-1; E;-1; " with the trailing blank; zero gives an empty string.
  for (int i = 0; i < n; ++i) s += "E;-1; ";
  return s;
}

std::string ReadCodePageFile(const std::string& path) {
  return platform::CodePageToUtf8(platform::Platform::Current().ReadFile(path), 936);
}

}  // namespace qbrl::test
