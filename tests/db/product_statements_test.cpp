// The module's statement texts, written as the module writes them, run through the database
// layer against the sample installation's databases on every engine: each one prepares and
// executes with its parameters bound, and its rows come back under the column names the
// callers read them by.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "framework/field_defs.h"
#include "db/db.h"
#include "platform/platform.h"
#include "qbrl07/variant.h"
#include "reports/qbrl07_form.h"
#include "rights/rights_sql.h"
#include "sqltext/text_routines.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl {

namespace {

using test::Engine;

// One statement: the connection it runs on ("qznsys" system, "report" report database), the
// database that "$$" stands for (empty: the module does not resolve the text), its lines,
// parameters, the columns read from its rows (none: run with ExecSQL), the rows returned or
// affected (-1: not checked) and values of the first row.
struct Statement {
  // Names the statement in failure messages and traces, since the loop in the test would otherwise
  // not tell which one failed.
  std::string name;
  std::string connection;
  std::string prefixDb;
  std::vector<std::string> lines;
  // Each name must match a parameter marker in the lines. Numeric values are bound as integers and
  // the others as text, and the number of pairs must equal the query's parameter count.
  std::vector<std::pair<std::string, Variant>> params;
  std::vector<std::string> columns;
  int rows = -1;
  // Compared as text through AsString, so a numeric-looking value is written exactly as the field
  // gives it, for example 16.6.
  std::vector<std::pair<std::string, std::string>> first = {};
};

// "$$" resolved as the form does: edition 9.0 replaces every marker by database + ".dbo."
// in the whole text and trims it; edition 7.0 works line by line (database + "..", a changed
// line trimmed) behind the comment line "--VELK_" + job + "_" + user.
std::string Resolve(const std::vector<std::string>& lines, const std::string& database) {
  // With comp01 as the database, "$$BOMMH" becomes "comp01.dbo.BOMMH" in edition 9.0 and
  // "comp01..BOMMH" in 7.0.
  std::string text;
#if QBRL07_EDITION == 70
  // The line feed ends the SQL comment; without it the first statement line would become part of
  // the comment.
  text = "--VELK_Qbrl07_ADMIN\n";
  for (const std::string& line : lines)
    text += (line.find("$$") == std::string::npos ? line : sqltext::ReplaceText(line, "$$", database + "..", true)) +
            "\n";
#else
  for (const std::string& line : lines) text += line + "\n";
  // A text without a marker skips the replacement and so keeps its outer blanks and its last line
  // feed.
  if (text.find("$$") != std::string::npos) text = sqltext::ReplaceText(text, "$$", database + ".dbo.", true);
#endif
  return text;
}

// MA002 is a column of PURMA, so this line is valid only together with the join line that the
// supplier statements add after it.
const char* const kSupplierSelect = "SELECT MH002,MH003,MH006,MH005,MH007,MH008,MH009,MH010,MA002 FROM $$BOMMH BOMMH";
// Rows are read by name, so the order here need not follow the select list, which has MH006 before
// MH005.
const std::vector<std::string> kSupplierColumns = {"MH002", "MH003", "MH005", "MH006", "MH007",
                                                   "MH008", "MH009", "MH010", "MA002"};
// BOMMB and INVMB both have MB003 and MB004, so the BOMMB ones get the aliases B_MB003 and MB004C
// to stay distinct by name. Rows whose MB002 is all asterisks apply to every parent. The left
// joins keep a substitute that has no item or supplier row. The text ends inside its WHERE clause,
// so further conditions can be appended.
const std::vector<std::string> kSubstituteLines = {
    " SELECT BOM.MB004 AS MB004C,INV.MB025,INV.MB002,INV.MB003,INV.MB004,INV.MB072,BOM.MB005,",
    " BOM.MB008,BOM.MB006,BOM.MB007,BOM.MB003 AS B_MB003, INV.MB032 AS INVMB032,PUR.MA002 AS PURMA002 ",
    "FROM $$BOMMB BOM ",
    "LEFT JOIN $$INVMB INV ON BOM.MB004=INV.MB001 ",
    "LEFT JOIN $$PURMA PUR ON PUR.MA001=INV.MB032 ",
    "WHERE BOM.MB001=:MB001  AND (BOM.MB002='********************' OR BOM.MB002=:MB002) "};
// MB003 and MB004 here are the INVMB columns; the BOMMB ones are read under their aliases.
const std::vector<std::string> kSubstituteColumns = {"MB004C", "MB002", "MB003", "MB004",  "MB072",   "MB025", "MB005",
                                                     "MB006",  "MB007", "MB008", "B_MB003", "INVMB032", "PURMA002"};

// The report file of a BOM run: one column of every type code, and enough columns for the
// definitions to take several statement lines.
std::vector<std::string> ReportFieldDefs() {
  // A definition is name, type code and length; the codes N, L and S leave the length empty but
  // keep the comma before it.
  std::vector<std::string> defs = {"MC002,A,4", "MD006,N,", "MD014,L,", "MD030,S,", "MDC01,A,2000"};
  // Adds C10 to C39, thirty text columns of length 20, to make the definition list long.
  for (int i = 10; i < 40; ++i) defs.push_back("C" + std::to_string(i) + ",A,20");
  return defs;
}

// The table builder puts firstkey and the three closing columns around the defined ones, so they
// are added here by hand and the rest is parsed from the same definitions that create the table.
std::vector<std::string> ReportColumns() {
  std::vector<std::string> columns = {"firstkey"};
  for (const std::string& d : ReportFieldDefs()) columns.push_back(framework::ParseFieldDef(d).name);
  for (const char* c : {"drillnum", "qzremark", "remarkey"}) columns.push_back(c);
  return columns;
}

// The order counts: the report file statements check, create, open and drop one table, and each
// relies on those before it. Row counts and first-row values belong to the sample data.
std::vector<Statement> Statements() {
  const std::string sys = "qznsys", comp = "comp01";
  std::vector<Statement> s;
  // Run environment: message tables, job-server configuration, company and system values.
  for (const char* language : {"CHT", "ENG"})
    s.push_back({std::string("message ") + language, sys, sys,
                 {std::string(" Select TYPE as IDTYPE, ID as IDCODE, MSG as MSG from $$MSG") + language,
                  " WHERE TYPE=:IDType and ID=:IDCode"},
                 {{"IDType", Variant("R")}, {"IDCode", Variant("000001")}},
                 {"IDTYPE", "IDCODE", "MSG"},
                 1,
                 {{"IDCODE", "000001"}, {"MSG", language == std::string("CHT") ? "制表日期" : "Print date"}}});
#if QBRL07_EDITION != 70
  // With an empty prefix database the line goes to the query unresolved. DbName must be JOBDB,
  // because the job statements further down name that database literally.
  s.push_back({"WebReportConfig",
               sys,
               "",
               {" SELECT TOP 1 * FROM WebReportConfig "},
               {},
               {"UserName", "PassWord", "DbName", "TempDbName", "ServerName", "ConnectionTimeOut", "CommandTimeOut"},
               1,
               {{"DbName", "JOBDB"}}});
#endif
  // Runs on the system connection although the table is in the company database; the resolved
  // database qualifier is what reaches it.
  s.push_back({"company texts", sys, comp, {"Select * FROM $$CMSML WHERE ML001=:ML001"},
               {{"ML001", Variant("C01")}}, {"ML002", "ML003"}, 1, {{"ML002", "华风电器"}}});
  s.push_back({"system values", sys, comp, {"Select * FROM $$CMSMA"}, {}, {"MA001", "MA002"}, 1,
               {{"MA001", "1"}, {"MA002", "/"}}});
  // Report file structure: the data dictionary and the caption dictionary.
  s.push_back({"dictionary", sys, sys,
               {" Select MD001, MD003, MD005, MD006 ", " From ADMMD", " Where MD001=:MD001 and MD003=:MD003"},
               {{"MD001", Variant("BOMMD")}, {"MD003", Variant("MD007")}},
               {"MD001", "MD003", "MD005", "MD006"},
               1,
               {{"MD005", "N"}, {"MD006", "16.6"}}});
  // Format writes the values into the text, so there is nothing to bind. The grouping folds
  // repeated fields, leaving two distinct ones.
  s.push_back({"caption fields", sys, sys,
               {"SELECT MP003 FROM $$ADMMP", Format("WHERE MP001='%s' AND MP002='%s'", {Variant("CHT"), Variant("QBRL07")}),
                "Group by MP003"},
               {}, {"MP003"}, 2});
  // The third value is a list that already carries its quotes and is inserted as it stands, giving
  // IN ('MD014','MB025').
  s.push_back({"captions", sys, sys,
               {"SELECT MP003, MP005, MP006 FROM $$ADMMP",
                Format("WHERE MP001='%s' AND MP002='%s' AND MP003 in (%s)",
                       {Variant("CHT"), Variant("QBRL07"), Variant("'MD014','MB025'")})},
               {}, {"MP003", "MP005", "MP006"}, 5});
  // With no caption field the list holds one empty literal, because IN () is not valid SQL on
  // these engines' server dialects; the query then runs and returns no row.
  s.push_back({"captions, no caption field", sys, sys,
               {"SELECT MP003, MP005, MP006 FROM $$ADMMP",
                Format("WHERE MP001='%s' AND MP002='%s' AND MP003 in (%s)",
                       {Variant("ENG"), Variant("QBRL07"), Variant("''")})},
               {}, {"MP003", "MP005", "MP006"}, 0});
  // Report file: existence check, creation, opening, dropping.
  const std::string table = "qbrl07j0001";
  // Pushed three times around creation and drop, expecting no row, one row and no row again. The
  // table name is in lower case because the comparison with the catalogue's name is
  // case-sensitive.
  const Statement exists{"report file exists", "report", "",
                         {"SELECT tablename FROM pg_tables WHERE tablename=:TableName"},
                         {{"TableName", Variant(table)}}, {"tablename"}, 0};
  // The definition spans several lines, which are joined so that the whole text can be put in
  // lower case at once.
  std::string create;
  for (const std::string& line :
       framework::CreateReportTableLines(table, framework::ColumnDefinitionLines(ReportFieldDefs(), false)))
    create += line + "\n";
  s.push_back(exists);
  // No columns are listed, so this goes through ExecSQL, and -1 leaves the affected count
  // unchecked, as creating a table has no useful one.
  s.push_back({"report file create", "report", "", {sqltext::LowerCase(create)}, {}, {}, -1});
  s.push_back(exists);
  // Changes only the copy just pushed; the original still expects no row and is used again after
  // the drop.
  s.back().rows = 1;
  s.back().first = {{"tablename", table}};
  // The new table is empty, but an open result still describes its columns, so the names can be
  // checked without any row.
  s.push_back({"report file open", "report", "", {"select * from " + table}, {}, ReportColumns(), 0});
  s.push_back({"report file drop", "report", "", {"DROP table " + table + " "}, {}, {}, -1});
  // Finding no row here shows that the drop took effect.
  s.push_back(exists);
  // Job progress and cancellation, in the job-cache database named by WebReportConfig.DbName
  // (9.0 only).
#if QBRL07_EDITION != 70
  s.push_back({"job cancellation check", sys, "",
               {" SELECT ISNULL(BREAKOFF, '') AS BREAKOFF FROM JOBDB.dbo.JOBCACHE WHERE JOBID=:JOBID AND SUBID=:SUBID "},
               {{"JOBID", Variant("J0002")}, {"SUBID", Variant("01")}}, {"BREAKOFF"}, 1, {{"BREAKOFF", "Y"}}});
  // The progress value is numeric and so is bound as an integer. The two keys address a single
  // row, hence one row affected.
  s.push_back({"job progress", sys, "",
               {" UPDATE JOBDB.dbo.JOBCACHE SET PROGRESS=:PROGRESS WHERE JOBID=:JOBID AND SUBID=:SUBID "},
               {{"PROGRESS", Variant(8)}, {"JOBID", Variant("J0001")}, {"SUBID", Variant("01")}}, {}, 1});
#endif
  // Program rights, on the source connection, tables qualified with the company database.
  const std::string p = rights::TablePrefix("COMP01", ".."), sp = rights::TablePrefix("QZNSYS", "..");
  s.push_back({"rights group test", sys, "", {rights::GroupTestSql(p)},
               {{"MG002", Variant("QBRL07")}, {"MF001", Variant("WANG")}}, {"MF004", "MF005", "MG001T"}, 1,
               {{"MF004", "G02"}, {"MG001T", "1"}}});
  // Shared by the own and the group form of the rights row, so the code that reads a row need not
  // know which query gave it.
  const std::vector<std::string> rightsColumns = {"MG003", "MG004", "MG005", "MG006", "MG007", "MG008",
                                                  "MF004", "MF005", "ME003", "MG010", "MG011"};
  s.push_back({"rights row, own", sys, "", {rights::RightsRowSql(p, "..", false)},
               {{"MG002", Variant("QBRL07")}, {"MF001", Variant("WANG")}}, rightsColumns, 1, {{"MG003", "10"}}});
  // Same parameters as the own form; only the last argument of the builder differs.
  s.push_back({"rights row, group", sys, "", {rights::RightsRowSql(p, "..", true)},
               {{"MG002", Variant("QBRL07")}, {"MF001", Variant("SUN")}}, rightsColumns, 1, {{"MG011", "NYY"}}});
  // The user is bound twice, as MF001 and as MT001, because the text has a separate marker for
  // each place.
  s.push_back({"data-rule tables", sys, "", {rights::DataRuleTablesSql(p)},
               {{"MF001", Variant("ZHAO")}, {"MF004", Variant("G02")}, {"MT001", Variant("ZHAO")}},
               {"MT003", "MT004"}, 3, {{"MT003", "A"}}});
  s.push_back({"group list", sys, "", {rights::GroupListSql(p)}, {{"ME003", Variant("G01G03%")}}, {"ME001"}, 2});
  // Takes two prefixes, system database first and company database second; swapping them would
  // look for tables in the wrong database.
  s.push_back({"item rights, own", sys, "", {rights::ItemRightsSql(sp, p, false)},
               {{"MH001", Variant("QBRL07")}, {"MU001", Variant("WANG")}}, {"MH002", "MH005", "MH006", "MU005"}, 6});
  // The group form has MU002 where the own form has MU001, so a caller must change the parameter
  // name along with the flag.
  s.push_back({"item rights, group", sys, "", {rights::ItemRightsSql(sp, p, true)},
               {{"MH001", Variant("QBRL07")}, {"MU002", Variant("G03")}}, {"MH002", "MH005", "MH006", "MU005"}, 6});
  // BOM list: suppliers, quantity-range scrap tables, substitutes.
  s.push_back({"suppliers of a parent", sys, comp,
               {kSupplierSelect, " LEFT JOIN $$PURMA PURMA ON MH002=MA001 WHERE MH001=:MH001 AND MH004='Y'  "},
               {{"MH001", Variant("MOT-16")}}, kSupplierColumns, 2, {{"MH002", "V008"}}});
  s.push_back({"suppliers of a component", sys, comp,
               {kSupplierSelect, " LEFT JOIN $$PURMA PURMA ON MH002=MA001 WHERE MH001=:MH001 AND MH004='Y'  "},
               {{"MH001", Variant("BRG-608")}}, kSupplierColumns, 3, {{"MH002", "V001"}}});
  // Differs from the two texts above by a single trailing blank, kept because the texts are tested
  // as the module writes them.
  s.push_back({"suppliers of a substitute", sys, comp,
               {kSupplierSelect, " LEFT JOIN $$PURMA PURMA ON MH002=MA001 WHERE MH001=:MH001 AND MH004='Y' "},
               {{"MH001", Variant("CAP-15B")}}, kSupplierColumns, 2, {{"MH002", "V001"}}});
#if QBRL07_EDITION != 70
  // One list for both scrap statements, which read different tables but deliver the same names.
  const std::vector<std::string> scrapColumns = {"MQ003", "MQ004", "MQ005", "MQ006"};
  s.push_back({"scrap table, BOM row", sys, comp,
               {" SELECT MQ003,MQ004,MQ005,MQ006 ", " FROM $$BOMMQ BOMMQ ", " WHERE MQ001 = :MQ001 AND MQ002 = :MQ002 "},
               {{"MQ001", Variant("MOT-16")}, {"MQ002", Variant("0050")}}, scrapColumns, 2});
  // Renames MP004 to MP007 as MQ003 to MQ006 and keeps the parameter names MQ001 and MQ002, so the
  // same binding and reading code serves both tables. The first parameter is compared with MP008
  // and the second with MP003.
  s.push_back({"scrap table, change-order row", sys, comp,
               {" SELECT MP004 MQ003,MP005 MQ004,MP006 MQ005,MP007 MQ006 ", " FROM $$BOMMP BOMMP ",
                " WHERE MP008 = :MQ001 AND MP003 = :MQ002 "},
               {{"MQ001", Variant("FAN-100")}, {"MQ002", Variant("0110")}}, scrapColumns, 2});
#endif
  s.push_back({"substitutes", sys, comp, kSubstituteLines, {{"MB001", Variant("CAP-15")}, {"MB002", Variant("MOT-16")}},
               kSubstituteColumns, 2, {{"MB004C", "CAP-15B"}}});
  // A copy, so that the undated statement keeps its text; the date conditions continue the WHERE
  // clause of the last line.
  std::vector<std::string> dated = kSubstituteLines;
  // Dates are text of the form yyyymmdd, which sorts in date order. The start is inclusive: a row
  // starting on 20261201 already counts, and an empty start means no lower limit.
  dated.push_back(" AND (BOM.MB006<='20261201' OR BOM.MB006='')");
  // The end is exclusive: a row ending on 20261201 is out on that day, one ending on 20261202 is
  // still in, and an empty end means no upper limit.
  dated.push_back(" AND (BOM.MB007>'20261201'  OR BOM.MB007='') ");
  s.push_back({"substitutes on an effective date", sys, comp, dated,
               {{"MB001", Variant("BRG-608")}, {"MB002", Variant("MOT-16")}}, kSubstituteColumns, 1,
               {{"MB004C", "BRG-608C"}, {"B_MB003", "0002"}}});
  return s;
}

// The result columns of the BOM list's main query.
std::vector<std::string> BomColumns() {
  // These are looked up by name, so their order is free, and a further column in the result would
  // go unnoticed.
  std::vector<std::string> c = {
      "MC001",  "AMB002", "AMB003", "MC004",  "MC005",  "MC006",  "MC007",    "MC008",  "MQ002",   "AMB025", "MC010",
      "MC678",  "MC009",  "BOMMC_CREATE_DATE",  "BOMMC_MODI_DATE",  "MD002",  "MD003",  "BMB002",  "BMB003", "BMB025",
      "MD013",  "MD006",  "MD007",  "MD008",  "MD009",  "MD011",  "MD012",    "MD014",  "MD015",   "MD016",  "MD017",
      "MD001",  "AMB005", "AMB006", "AMB007", "AMB008", "AMB001", "MD018",    "BOMMB001", "AMB032", "PAMA002", "BMB032",
      "PBMA002", "AMB004", "AMB072", "BMB004", "BMB072"};
#if QBRL07_EDITION == 70
  // The tail depends on the edition: 7.0 is checked for MD019 to MD023, the other for MDC01,
  // MD031, MD030 and PFLAG.
  for (const char* x : {"MD019", "MD020", "MD021", "MD022", "MD023"}) c.push_back(x);
#else
  for (const char* x : {"MDC01", "MD031", "MD030", "PFLAG"}) c.push_back(x);
#endif
  return c;
}

// Gives each test its own sample installation on the engine under test, with connections made on
// first use and shared by all statements of that test.
class ProductStatements : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The base class may have skipped the test; a return in SetUp there does not end this one, so
    // it is asked before an installation is made.
    if (IsSkipped()) return;
    install_ = std::make_unique<test::Installation>(GetParam());
  }

  // The map entry starts as a null pointer and is filled on the first request. Later calls for the
  // same name return that same connection, and the reference stays valid while the map grows.
  db::Connection& Conn(const std::string& database) {
    auto& c = conns_[database];
    if (!c) {
      c = std::make_unique<db::Connection>(database);
      c->SetConnectionString(install_->ConnectionString(database));
    }
    return *c;
  }

  // Prepares and runs the statement, then checks its columns, row count and first row.
  void Run(const Statement& s) {
    SCOPED_TRACE(s.name);
    // An exception becomes a test failure naming statement and engine, so the statements after it
    // still run.
    try {
      db::Query q(&Conn(s.connection), "qryStatement");
      // Unresolved texts are added line by line; resolved ones are set as one text.
      if (s.prefixDb.empty()) {
        for (const std::string& line : s.lines) q.SQL().Add(line);
      } else {
        q.SQL().SetText(Resolve(s.lines, s.prefixDb));
      }
      // Checked before binding, so a marker that was missed or misread shows up as a count and not
      // just as a later binding error.
      EXPECT_EQ(q.ParamCount(), static_cast<int>(s.params.size())) << "parameters of " << s.name;
      for (const auto& [name, value] : s.params) {
        if (value.IsNumber()) q.ParamByName(name).SetInteger(value.AsInt());
        else q.ParamByName(name).SetText(value.AsText());
      }
      q.Prepare();
      // Without expected columns there is no result set to open, so the statement is executed and
      // the checks below are left out.
      if (s.columns.empty()) {
        const long long affected = q.ExecSQL();
        if (s.rows >= 0) {
          EXPECT_EQ(affected, s.rows) << "rows affected by " << s.name;
        }
        return;
      }
      q.Open();
      // A missing column does not stop the loop, so one run reports all that are missing.
      for (const std::string& c : s.columns) EXPECT_NE(q.FindField(c), nullptr) << s.name << ": no column " << c;
      if (s.rows >= 0) {
        EXPECT_EQ(q.RecordCount(), s.rows) << "rows of " << s.name;
      }
      q.First();
      for (const auto& [column, value] : s.first) {
        const db::Field* f = q.FindField(column);
        // The columns with expected values are also in the column list, so a null here has been
        // reported above and is just not dereferenced.
        if (f) {
          EXPECT_EQ(f->AsString(), value) << s.name << ": " << column;
        }
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << s.name << " failed on " << test::EngineName(GetParam()) << ": " << e.what();
    }
  }

  // Members are destroyed in reverse order of declaration, so this must stay above the
  // connections.
  std::unique_ptr<test::Installation> install_;
  std::map<std::string, std::unique_ptr<db::Connection>> conns_;  // closed before the installation goes
};

TEST_P(ProductStatements, EveryStatementRunsAndReturnsItsColumns) {
  for (const Statement& s : Statements()) Run(s);
}

// Takes the query text from the form itself, so the SQL under test is what the form builds from a
// request.
TEST_P(ProductStatements, BomMainQueryOfEverySource) {
  struct Case {
    const char* source;
    int rows;
    const char* firstParent;
  };
#if QBRL07_EDITION == 70
  const Case cases[] = {{"1", 58, "BASE-01"}};
#else
  // The counts add up: source 3 returns as many rows as sources 1 and 2 together, 58 + 5 = 63.
  const Case cases[] = {{"1", 58, "BASE-01"}, {"2", 5, "BLD-16"}, {"3", 63, "BASE-01"}};
#endif
  for (const Case& c : cases) {
    test::BomRequest r;
    r.edition = test::Edition();
    // Condition 11 selects the source; the other conditions keep the request's defaults.
    r.conditions[11] = Variant(c.source);
    reports::TfrmQbrl07 form;
    // Element 5 of the request array holds the list of conditions.
    form.Conditions = r.Build()[5];
    // The SQL is built from the extracted options, so a failure here ends the test.
    ASSERT_TRUE(form.ExtractOption());
    form.SetMainSQL();
    form.AfterSetMainSQL();
    // The parameter list is empty, so Run also checks that the form left no parameter marker in
    // its text.
    Statement s{std::string("BOM main query, source ") + c.source, "qznsys", "comp01", {}, {}, BomColumns(), c.rows,
                {{"MC001", c.firstParent}}};
    // Run resolves any "$$" in these lines against comp01, as for the handwritten statements.
    for (int i = 0; i < form.qryFrom.SQL().Count(); ++i) s.lines.push_back(form.qryFrom.SQL()[i]);
    // The lines are copied by now, so the form's temporary directory is no longer needed.
    platform::Platform::Current().RemoveDirectory(form.TempDir);
    Run(s);
  }
}

// Each test runs once for every native engine, with the engine in its name.
INSTANTIATE_TEST_SUITE_P(Engines, ProductStatements, ::testing::ValuesIn(test::kNativeEngines), test::EngineParamName);

}  // namespace
}  // namespace qbrl
