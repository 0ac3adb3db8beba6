// The BOM list's main query as text: the five SQL lines of qryFrom after SetMainSQL and
// AfterSetMainSQL, for SQL Server (BOMs, change orders, both) and Oracle, compared with the
// query's building blocks written out here. No database is needed: the rights merge with an
// empty table only trims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "qbrl07/exception.h"
#include "reports/qbrl07_form.h"
#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;

namespace {

// ---- building blocks ------------------------------------------------------------------

const std::string kBomSelect =
    " SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 ,MC005,MC006,MC007,MC008,MQ002,A.MB0"
    "25 AS AMB025,MC010 ,(MC006+'-'+MC007+'-'+MC008) AS MC678,MC009 ,substring(BOMMC.CREATE_DATE,"
    "1,8) AS BOMMC_CREATE_DATE,substring(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE ,MD002,MD003,B.M"
    "B002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB025 ,MD013,MD006,MD007,MD008,MD009,MD011,MD01"
    "2,MD014,MD015,MD016,MD017,MD001 ,MDC01,MD031,MD030 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB"
    "007 AS AMB007,A.MB008 AS AMB008 ,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 , A.MB032 A"
    "S AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 ,A.MB004 AS AMB004,A.MB07"
    "2 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 ,1 PFLAG ";
// The `$$` before a table name stays in the expected text, because the lines are compared as the
// form leaves them after AfterSetMainSQL.
const std::string kBomFrom = " FROM $$BOMMC AS BOMMC";
// A component with both an all-parents substitute record (twenty asterisks) and one for this
// parent matches BOMMB twice. The select takes only MB001 from BOMMB, so the two rows are equal
// and DISTINCT or UNION folds them into one.
const std::string kBomJoins =
    " LEFT JOIN $$BOMMD AS BOMMD ON MC001=MD001  LEFT JOIN $$INVMB AS A     ON MC001=A.MB001  LEF"
    "T JOIN $$INVMB AS B     ON MD003=B.MB001  LEFT JOIN $$BOMMB AS BOMMB ON MD003=BOMMB.MB001 AN"
    "D (BOMMB.MB002='********************' OR (BOMMB.MB002=MC001))  LEFT JOIN $$PURMA AS PA ON PA"
    ".MA001=A.MB032  LEFT JOIN $$PURMA AS PB ON PB.MA001=B.MB032  LEFT JOIN $$CMSMQ AS CMSMQ ON M"
    "C005=MQ001 ";
// Every change-order column is renamed to its BOM counterpart and stands at the same position,
// because UNION pairs columns by position. A column added to one select must be added to the other
// at the same place. PFLAG is 2 here and 1 for BOM rows, so a BOM row and a change-order row never
// merge as duplicates.
const std::string kCoSelect =
    " SELECT CA003 MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,CA006 MC004 ,CA007 MC005,CA008 MC006"
    ",CA009 MC007,CA010 MC008,MQ002,A.MB025 AS AMB025,CA012 MC010 ,(CA008+'-'+CA009+'-'+CA010) AS"
    " MC678,CA011 MC009 ,substring(BOMCA.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,substring(BOMCA.MO"
    "DI_DATE,1,8) AS BOMMC_MODI_DATE ,CB004 MD002,CB005 MD003,B.MB002 AS BMB002,B.MB003 AS BMB003"
    ",B.MB025 AS BMB025 ,CB015 MD013,CB008 MD006,CB009 MD007,CB010 MD008,CB011 MD009,CB013 MD011,"
    "CB014 MD012,CB016 MD014,CB017 MD015,CB018 MD016,CB019 MD017,CB001 MD001 ,CB021 MDC01,CB031 M"
    "D031,CB030 MD030 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 ,A"
    ".MB001 AS AMB001,CB020 MD018,BOMMB.MB001 AS BOMMB001 , A.MB032 AS AMB032,PA.MA002 AS PAMA002"
    ",B.MB032 AS BMB032,PB.MA002 AS PBMA002 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB00"
    "4,B.MB072 AS BMB072 ,2 PFLAG ";
const std::string kCoFrom = " FROM $$BOMCA AS BOMCA";
// A change-order line belongs to its header by three columns together: CB002, CB003 and the parent
// CB001. The remaining joins mirror kBomJoins, with CA003 as the parent, CB005 as the component
// and CA007 for MQ001.
const std::vector<std::string> kCoJoins = {
    " LEFT JOIN $$BOMCB AS BOMCB ON CB002=CA001 AND CB003=CA002 AND CB001=CA003 ",
    " LEFT JOIN $$INVMB AS A     ON CA003=A.MB001 ",
    " LEFT JOIN $$INVMB AS B     ON CB005=B.MB001 ",
    " LEFT JOIN $$BOMMB AS BOMMB ON CB005=BOMMB.MB001 AND (BOMMB.MB002='********************' OR "
    "(BOMMB.MB002=CA003)) ",
    " LEFT JOIN $$PURMA AS PA ON PA.MA001=A.MB032 ",
    " LEFT JOIN $$PURMA AS PB ON PB.MA001=B.MB032 ",
    " LEFT JOIN $$CMSMQ AS CMSMQ ON CA007=MQ001 ",
};
// MC678 is padded here, unlike the SQL Server form: RPAD brings the parts to 4, 11 and 4
// characters, so 'AB', '123' and '1' give 'AB  -123        -1   '. The supplier columns are not in
// this block; the Oracle test looks for them separately.
const std::string kOracleSelect =
    " SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 ,MC005,MC006,MC007,MC008,MQ002,A.MB0"
    "25 AS AMB025,MC010 ,RPAD(MC006,4)||'-'||RPAD(MC007,11)||'-'||RPAD(MC008,4) AS MC678,MC009 ,S"
    "UBSTR(BOMMC.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,SUBSTR(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DA"
    "TE ,MD002,MD003,B.MB00"
    "2 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB025 ,MD013,MD006,MD007,MD008,MD009,MD011,MD012,M"
    "D014,MD015,MD016,MD017,MD001 ,MDC01 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A"
    ".MB008 AS AMB008 ,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 ,A.MB004 AS AMB004,A.MB072"
    " AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 ";
// Oracle takes no AS before a table alias, so only blanks separate the two. The joins are not
// written here but as conditions in the WHERE text.
const std::string kOracleFrom =
    " FROM $$BOMMC  BOMMC,$$BOMMD  BOMMD,$$INVMB  A,$$INVMB  B,$$BOMMB  BOMMB,$$CMSMQ  CMSMQ,$$IN"
    "VMA  INVMA ";
// `(+)` marks the side that may have no matching row, which is Oracle's older notation for what
// LEFT JOIN does in the SQL Server form.
const std::string kOracleWhere =
    " WHERE MC001=MD001(+)  AND MC001=A.MB001(+)  AND MD003=B.MB001(+)  AND (MD003=BOMMB.MB001(+)"
    ")    AND MC005=MQ001(+) ";
const char* const kCategoryColumn[] = {"A.MB005", "A.MB006", "A.MB007", "A.MB008"};
// The category code alone does not select the INVMA row; MA001 must also hold the digit of the
// kind.
const char* const kCategoryJoin[] = {
    " LEFT JOIN $$INVMA AS INVMA ON A.MB005=INVMA.MA002 AND INVMA.MA001='1' ",
    " LEFT JOIN $$INVMA AS INVMA ON A.MB006=INVMA.MA002 AND INVMA.MA001='2' ",
    " LEFT JOIN $$INVMA AS INVMA ON A.MB007=INVMA.MA002 AND INVMA.MA001='3' ",
    " LEFT JOIN $$INVMA AS INVMA ON A.MB008=INVMA.MA002 AND INVMA.MA001='4' ",
};
// These follow the category condition inside the WHERE line, so each starts with AND, while the
// SQL Server versions go at the end of the join line.
const char* const kOracleCategoryJoin[] = {
    " AND (A.MB005=MA002(+) AND MA001(+)='1') ",
    " AND (A.MB006=MA002(+) AND MA001(+)='2') ",
    " AND (A.MB007=MA002(+) AND MA001(+)='3') ",
    " AND (A.MB008=MA002(+) AND MA001(+)='4') ",
};

// ---- small text helpers ---------------------------------------------------------------

// A clause as the form stores it: trimmed, one trailing blank.
std::string Clause(const std::string& s) { return base::Trim(s) + " "; }
// Replaces the first occurrence only. A text that is not found fails the test and comes back
// unchanged, so an edited block cannot silently turn a replacement into nothing.
std::string ReplaceOnce(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}
// Builds an SQL string literal by doubling inner quotes: 2026'12 becomes '2026''12'.
std::string Q(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}
// A string shorter than the prefix simply compares unequal, so no length check is needed here.
bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
// The size test must come first: with a shorter string the unsigned subtraction would wrap and
// compare would throw out_of_range.
bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Despite the name, the plain BOM cases use this select too, wrapped in Distinct. The attribute is
// there because the edition 7.0 build compiles no caller.
[[maybe_unused]] std::string BomSelectUnion() {
  return ReplaceOnce(kBomSelect, ",MDC01,", ",Convert(varchar(8000),MDC01) MDC01,");
}
// The alias MDC01 has to survive the replacement, since it keeps the column in step with the BOM
// select.
[[maybe_unused]] std::string CoSelectUnion() {
  return ReplaceOnce(kCoSelect, ",CB021 MDC01,", ",Convert(varchar(8000),CB021) MDC01,");
}
// Sources '1' and '2' return each row once.
std::string Distinct(const std::string& select) { return ReplaceOnce(select, " SELECT ", " SELECT DISTINCT "); }
// The pieces are joined untrimmed, so the closing blank of one and the opening blank of the next
// give two blanks between joins, which the exact comparison expects.
[[maybe_unused]] std::string CoJoins() {
  std::string j;
  for (const auto& s : kCoJoins) j += s;
  return j;
}

// The five SQL lines of qryFrom for a request's conditions on a database kind (0 SQL Server,
// 1 Oracle).
std::vector<std::string> MainSql(const BomRequest& r, int databaseKind) {
  // The calls follow a fixed order: the conditions and database kind are set, ExtractOption reads
  // the options, SetMainSQL builds the statement and AfterSetMainSQL finishes it. The result is
  // empty when no statement was built.
  reports::TfrmQbrl07 form;
  form.Conditions = r.Build()[5];
  form.DatabaseKind = static_cast<uint8_t>(databaseKind);
  // EXPECT and not ASSERT, because the fatal macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(form.ExtractOption());
  form.SetMainSQL();
  form.AfterSetMainSQL();
  std::vector<std::string> lines;
  for (int i = 0; i < form.qryFrom.SQL().Count(); ++i) lines.push_back(form.qryFrom.SQL()[i]);
  // No message may be recorded, so a request that the form refuses with a message cannot go
  // through this helper.
  EXPECT_EQ(form.ResultMessage, "");
  platform::Platform::Current().RemoveDirectory(form.TempDir);  // the form's scratch folder (a run removes it)
  return lines;
}

// The starting point of each case: the compiled edition and otherwise the defaults of BomRequest.
// Tests then overwrite single conditions by index.
BomRequest Request() {
  BomRequest r;
  r.edition = Edition();
  return r;
}

// A request with every option set: flagged lines, an effective date with a quote in it,
// category kind 3 as a list, the parent as a range, creation dates as a list, modification
// dates with an open lower bound.
BomRequest FullRequest() {
  BomRequest r = Request();
  r.conditions[1] = Variant("3");
  // The blank entry is dropped from the list: the expected text is IN ('1403', '1406').
  r.conditions[2] = List({Variant("1403"), Variant(""), Variant("1406")});
  r.conditions[3] = Range(Variant("A"), Variant("M"));
  r.conditions[4] = List({Variant("20250105"), Variant("20250212")});
  // With an empty lower bound the condition becomes "<= upper OR IS NULL", so rows without a
  // modification date stay in.
  r.conditions[5] = Range(Variant(""), Variant("20251231"));
  // The quote shows that the value is escaped wherever it is used; it appears twice in the WHERE
  // text, once for each end of the validity period.
  r.conditions[6] = Variant("2026'12");
  // Keeps only the flagged lines: MD014='Y' for BOM rows, CB016='Y' for change-order rows.
  r.conditions[7] = Variant("Y");
  return r;
}

// The WHERE text of the full request for BOM rows (MD011/MD012, MC001 and BOMMC dates) or
// change-order rows, before the rights merge trims it; `status` is the status filter text.
std::string FullWhere(bool changeOrder, const std::string& status, const std::string& dateExpr) {
  // The conditions come in a fixed order: status, line flag, validity, category, parent, creation
  // date, modification date. The uneven blanks between them are part of the expected text, since
  // the lines are compared character by character.
  const std::string d = Q("2026'12");
  // The start date is inclusive and the end date exclusive, and an empty value leaves that end
  // open. A line that expires on the effective date itself is therefore left out.
  const std::string from = changeOrder ? "CB013" : "MD011", to = changeOrder ? "CB014" : "MD012";
  const std::string table = changeOrder ? "BOMCA" : "BOMMC";
  const std::string created = dateExpr + "(" + table + ".CREATE_DATE,1,8)";
  const std::string modified = dateExpr + "(" + table + ".MODI_DATE,1,8)";
  return std::string(changeOrder ? " WHERE CA003=CA003 " : " WHERE MC001=MC001 ") + status +
         (changeOrder ? " AND CB016='Y' " : " AND MD014='Y' ") + " AND ((" + from + " <= " + d + ") OR (" + from +
         "='')) " + " AND ((" + d + " < " + to + ") OR (" + to + "='')) " + " and " + "(A.MB007 IN ('1403', '1406'))" +
         " and " + " (" + (changeOrder ? "CA003" : "MC001") + " Between 'A' and 'M') " + " and " + "(" + created +
         " IN ('20250105', '20250212'))" + " and " + " (" + modified + "<= '20251231' OR " + modified + " IS NULL )";
}

}  // namespace

#if QBRL07_EDITION != 70

TEST(BomQueryText, SqlServerFormsAreBuiltFromTheBlocks) {
  // One request and the five lines it must give, in the order select, from, joins, where, order
  // by. The name is used only in failure output.
  struct Case {
    const char* name;
    BomRequest request;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  {
    BomRequest r = Request();  // source '1', no option
    cases.push_back({"plain BOMs", r,
                     {Clause(Distinct(BomSelectUnion())), Clause(kBomFrom), Clause(kBomJoins),
                      Clause(" WHERE MC001=MC001 "), "ORDER BY MC001 "}});
  }
  {
    BomRequest r = FullRequest();
    // Status choice 2 tests for a lower-case 'y', choice 1 for an upper-case 'Y'.
    r.conditions[10] = Variant("2");
    cases.push_back({"BOMs, every option", r,
                     {Clause(Distinct(BomSelectUnion())), Clause(kBomFrom),
                      Clause(base::Trim(kBomJoins) + " " + kCategoryJoin[2]),
                      Clause(FullWhere(false, "AND BOMMC.MC019='y' ", "substring")), "ORDER BY MC001 "}});
  }
  {
    BomRequest r = Request();
    // Condition 11 chooses the source: '1' BOMs, '2' change orders, '3' both. Change orders always
    // get the extra test CA017 = 'N' at the end and are sorted by CA003, the real column behind
    // the alias MC001.
    r.conditions[11] = Variant("2");
    cases.push_back({"plain change orders", r,
                     {Clause(Distinct(CoSelectUnion())), Clause(kCoFrom), Clause(CoJoins()),
                      Clause(base::Trim(" WHERE CA003=CA003 ") + " and CA017 = 'N' "), "ORDER BY CA003 "}});
  }
  {
    BomRequest r = FullRequest();
    r.conditions[10] = Variant("3");
    r.conditions[11] = Variant("2");
    cases.push_back({"change orders, every option", r,
                     {Clause(Distinct(CoSelectUnion())), Clause(kCoFrom),
                      Clause(base::Trim(CoJoins()) + " " + kCategoryJoin[2]),
                      Clause(base::Trim(FullWhere(true, "AND BOMCA.CA015='N' ", "substring")) + " and CA017 = 'N' "),
                      "ORDER BY CA003 "}});
  }
  {
    BomRequest r = Request();
    // The union still has to fit five lines, so the whole change-order statement, from select to
    // where, is appended to the WHERE line after "\runion\r". Neither half says DISTINCT because
    // UNION itself removes duplicate rows. The one ORDER BY sorts the combined result by the name
    // taken from the first select.
    r.conditions[11] = Variant("3");
    cases.push_back({"plain union", r,
                     {Clause(BomSelectUnion()), Clause(kBomFrom), Clause(kBomJoins),
                      Clause(base::Trim(" WHERE MC001=MC001 ") + "\runion\r" + CoSelectUnion() + kCoFrom + CoJoins() +
                             base::Trim(" WHERE CA003=CA003 ") + " and CA017 = 'N' "),
                      "ORDER BY MC001 "}});
  }
  {
    BomRequest r = FullRequest();
    // Each half carries its own full set of options on its own tables, so the status filter
    // appears as MC019='Y' in the first and CA015='Y' in the second.
    r.conditions[10] = Variant("1");
    r.conditions[11] = Variant("3");
    // The change-order part's category join travels with its select, not in the join line.
    cases.push_back(
        {"union, every option", r,
         {Clause(BomSelectUnion()), Clause(kBomFrom), Clause(base::Trim(kBomJoins) + " " + kCategoryJoin[2]),
          Clause(base::Trim(FullWhere(false, "AND BOMMC.MC019='Y' ", "substring")) + "\runion\r" + CoSelectUnion() +
                 kCoFrom + CoJoins() + kCategoryJoin[2] +
                 base::Trim(FullWhere(true, "AND BOMCA.CA015='Y' ", "substring")) + " and CA017 = 'N' "),
          "ORDER BY MC001 "}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MainSql(c.request, 0), c.expected);
  }
}

TEST(BomQueryText, StatusChoiceFiltersTheHeaderFlag) {
  // Each choice is listed with the filter expected for BOM rows and for change-order rows. An
  // empty text means the choice adds no filter and raises no error.
  const struct {
    const char* choice;
    const char* bom;
    const char* changeOrder;
  } cases[] = {
      {"1", "AND BOMMC.MC019='Y' ", "AND BOMCA.CA015='Y' "},
      {"2", "AND BOMMC.MC019='y' ", "AND BOMCA.CA015='y' "},
      {"3", "AND BOMMC.MC019='N' ", "AND BOMCA.CA015='N' "},
      {"0", "", ""},
      {"4", "", ""},
      {"Y", "", ""},
      {"31", "AND BOMMC.MC019='N' ", "AND BOMCA.CA015='N' "},  // first character counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    BomRequest r = Request();
    r.conditions[10] = Variant(c.choice);
    // Index 3 is the WHERE line. Using at() makes a missing statement throw instead of reading
    // past the end.
    EXPECT_EQ(MainSql(r, 0).at(3), Clause(std::string(" WHERE MC001=MC001 ") + c.bom));
    // The same request is reused with only the source changed, so the status choice alone has to
    // select the change-order filter.
    r.conditions[11] = Variant("2");
    EXPECT_EQ(MainSql(r, 0).at(3), Clause(base::Trim(std::string(" WHERE CA003=CA003 ") + c.changeOrder) +
                                          " and CA017 = 'N' "));
  }
}

// An unknown source on SQL Server yields no lines and, through the check in MainSql, no message
// either. On Oracle the same source '4' does build the BOM statement.
TEST(BomQueryText, SourceOutsideOneToThreeBuildsNoStatement) {
  BomRequest r = Request();
  r.conditions[11] = Variant("4");
  EXPECT_TRUE(MainSql(r, 0).empty());
}

#endif

TEST(BomQueryText, CategoryKindChoosesColumnAndJoin) {
  // Runs one step past both ends of the valid kinds 1 to 4.
  for (int kind = 0; kind <= 5; ++kind) {
    SCOPED_TRACE(kind);
    BomRequest r = Request();
    r.conditions[1] = Variant(std::to_string(kind));
    // A range whose two ends are equal is written as a plain equality, ='A', and not as BETWEEN.
    r.conditions[2] = Range(Variant("A"), Variant("A"));
    const auto lines = MainSql(r, 0);
    // The lines are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 5u);
    if (kind >= 1 && kind <= 4) {
      // Kind 1 takes entry 0 and kind 4 entry 3. The join is needed as well as the condition, so
      // both lines are checked for the same kind.
      EXPECT_EQ(lines[2], Clause(base::Trim(kBomJoins) + " " + kCategoryJoin[kind - 1]));
      EXPECT_EQ(lines[3], Clause(std::string(" WHERE MC001=MC001 ") + " and " + " (" + kCategoryColumn[kind - 1] +
                                 "='A') "));
    } else {
      // Kinds 0 and 5 add neither condition nor join, whatever the category condition holds.
      EXPECT_EQ(lines[2], Clause(kBomJoins));
      EXPECT_EQ(lines[3], "WHERE MC001=MC001 ");
    }
  }
}

#if QBRL07_EDITION == 70

TEST(BomQueryText, Edition70ListsBomsWithItsOwnColumns) {
  // MD019 to MD023 stand exactly where the 9.0 select has MDC01, MD031 and MD030, so the text
  // conversion of MDC01 does not apply here.
  std::string select = ReplaceOnce(kBomSelect, ",MDC01,MD031,MD030 ", ",MD019,MD020,MD021,MD022,MD023 ");
  // PFLAG tells BOM rows from change-order rows; this edition's select goes without it.
  select = Distinct(ReplaceOnce(select, ",1 PFLAG ", ""));
  EXPECT_EQ(MainSql(Request(), 0),
            (std::vector<std::string>{Clause(select), Clause(kBomFrom), Clause(kBomJoins),
                                      Clause(" WHERE MC001=MC001 "), "ORDER BY MC001 "}));
  // Every option but the status filter, which this edition does not have.
  const auto full = MainSql(FullRequest(), 0);
  ASSERT_EQ(full.size(), 5u);
  EXPECT_EQ(full[2], Clause(base::Trim(kBomJoins) + " " + kCategoryJoin[2]));
  // The status text is passed empty, which leaves the line flag as the first condition after the
  // fixed start.
  EXPECT_EQ(full[3], Clause(FullWhere(false, "", "substring")));
}

#endif

// The Oracle form lists BOMs for every source but the change-order ones; its select carries
// the columns the line handlers read, PURMA is outer-joined as PA and PB, and the dates are
// selected and tested as their first eight characters (SUBSTR).
TEST(BomQueryText, OracleFormIsBuiltFromTheBlocks) {
#if QBRL07_EDITION == 70
  const std::string select = ReplaceOnce(kOracleSelect, ",MDC01 ", ",MD019,MD020,MD021,MD022,MD023 ");
  // Columns that must appear somewhere after the fixed part of the select. Only their presence is
  // tested, so their order and spacing are free.
  const std::vector<std::string> extra = {"A.MB032 AS AMB032", "PA.MA002 AS PAMA002", "B.MB032 AS BMB032",
                                          "PB.MA002 AS PBMA002"};
  const std::vector<std::string> sources = {"1"};
#else
  const std::string select = kOracleSelect;
  const std::vector<std::string> extra = {"A.MB032 AS AMB032", "PA.MA002 AS PAMA002", "B.MB032 AS BMB032",
                                          "PB.MA002 AS PBMA002", "MD031",           "MD030",
                                          "1 PFLAG"};
  // Sources '2' and '3' are missing because Oracle refuses them with a message; any other value is
  // expected to list BOMs, even a letter.
  const std::vector<std::string> sources = {"1", "4", "X"};
#endif
  const std::string d = Q("2026'12");
  // Oracle stores an empty string as NULL, so an open validity date is tested with IS NULL where
  // the SQL Server form compares with ''. The category join stands directly after the category
  // condition.
  const std::string tail = std::string(" AND MD014='Y' ") + " AND ((MD011 <= " + d + ")  OR (MD011 IS NULL )) " +
                           " AND ((" + d + " < MD012) OR (MD012 IS NULL)) " + " and " +
                           "(A.MB007 IN ('1403', '1406'))" + kOracleCategoryJoin[2] + " and " +
                           " (MC001 Between 'A' and 'M') " + " and " +
                           "(SUBSTR(BOMMC.CREATE_DATE,1,8) IN ('20250105', '20250212'))" + " and " +
                           " (SUBSTR(BOMMC.MODI_DATE,1,8)<= '20251231' OR SUBSTR(BOMMC.MODI_DATE,1,8) IS NULL )";
  std::vector<std::string> first;
  for (const std::string& source : sources) {
    SCOPED_TRACE("source " + source);
    BomRequest r = FullRequest();
#if QBRL07_EDITION != 70
    r.conditions[10] = Variant("1");  // no status filter in the Oracle form
    r.conditions[11] = Variant(source);
#endif
    const auto lines = MainSql(r, 1);
    ASSERT_EQ(lines.size(), 5u);
    // The first source supplies the reference, so the comparison only says something from the
    // second source on.
    if (first.empty()) first = lines;
    EXPECT_EQ(lines, first);  // the same statement for every source

    const std::string distinctSelect = Distinct(select);
    EXPECT_TRUE(StartsWith(lines[0], base::Trim(distinctSelect))) << lines[0];
    // The earlier checks do not stop the test, so the line may be shorter than the expected start;
    // taking the smaller size keeps substr from throwing and leaves an empty rest.
    const std::string more = lines[0].substr(std::min(lines[0].size(), base::Trim(distinctSelect).size()));
    for (const auto& e : extra) EXPECT_NE(more.find(e), std::string::npos) << e;
#if QBRL07_EDITION == 70
    for (const char* e : {"MD031", "MD030", "PFLAG"}) EXPECT_EQ(lines[0].find(e), std::string::npos) << e;
#endif
    // FROM: the listed tables, then PURMA twice.
    EXPECT_TRUE(StartsWith(lines[1], base::Trim(kOracleFrom))) << lines[1];
    EXPECT_NE(lines[1].find("$$PURMA  PA"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("$$PURMA  PB"), std::string::npos) << lines[1];
    // The join line is empty but still present, which keeps the count at five and WHERE at index
    // 3.
    EXPECT_EQ(lines[2], "");  // no join text
    // WHERE: the fixed start, the PURMA outer joins, then the options in order.
    EXPECT_TRUE(StartsWith(lines[3], base::Trim(kOracleWhere))) << lines[3];
    // Checking the end as one text fixes the order of all options and shows that nothing follows
    // them.
    EXPECT_TRUE(EndsWith(lines[3], Clause(tail))) << lines[3];
    // The middle is what lies between the fixed start and the options. The length test keeps the
    // unsigned subtraction below from wrapping when the line is too short.
    if (lines[3].size() > base::Trim(kOracleWhere).size() + Clause(tail).size()) {
      const std::string middle = lines[3].substr(base::Trim(kOracleWhere).size(),
                                                 lines[3].size() - base::Trim(kOracleWhere).size() - Clause(tail).size());
      EXPECT_NE(middle.find("PA.MA001(+)=A.MB032"), std::string::npos) << middle;
      EXPECT_NE(middle.find("PB.MA001(+)=B.MB032"), std::string::npos) << middle;
    }
    EXPECT_EQ(lines[3].find("MC019"), std::string::npos);
    // The search is case-sensitive, so it finds the SQL Server function name but not Oracle's
    // SUBSTR.
    EXPECT_EQ(lines[3].find("substring"), std::string::npos);
    EXPECT_EQ(lines[4], "ORDER BY MC001 ");
  }
}

// The Oracle form selects the stored dates as it tests them: their first eight characters,
// the form the line handlers read as a date.
TEST(BomQueryText, OracleFormSelectsTheDatePartOfStoredDates) {
  const auto lines = MainSql(Request(), 1);
  ASSERT_EQ(lines.size(), 5u);
  // The commas on both sides are part of the search, so the cut date must be a select column of
  // its own and not part of a larger expression.
  EXPECT_NE(lines[0].find(",SUBSTR(BOMMC.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(",SUBSTR(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE "), std::string::npos) << lines[0];
  // A leading comma would mean the uncut column is selected; inside SUBSTR the name follows a
  // parenthesis and does not match.
  EXPECT_EQ(lines[0].find(",BOMMC.CREATE_DATE AS"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(",BOMMC.MODI_DATE AS"), std::string::npos) << lines[0];
}

// A category kind that is not an integer fails the query builder on either database type;
// blanks around an integer are allowed.
TEST(BomQueryText, CategoryKindMustBeAnInteger) {
  for (int databaseKind : {0, 1}) {
    // Covers decimals, an exponent, a letter, an empty text and an inner blank. Even "2.0", a
    // whole number in value, is refused, because the text itself must be an integer.
    for (const char* kind : {"1.5", "2.0", "2.", "1e0", "x", "", "2 3"}) {
      SCOPED_TRACE(std::to_string(databaseKind) + " '" + kind + "'");
      reports::TfrmQbrl07 form;
      BomRequest r = Request();
      r.conditions[1] = Variant(kind);
      r.conditions[2] = Range(Variant("A"), Variant("A"));
      form.Conditions = r.Build()[5];
      form.DatabaseKind = static_cast<uint8_t>(databaseKind);
      // Reading the options accepts the bad kind; the error comes only when the statement is
      // built.
      ASSERT_TRUE(form.ExtractOption());
      EXPECT_THROW(form.SetMainSQL(), Exception);
      // No run follows to clean up, so the scratch folder is removed here, as MainSql does.
      platform::Platform::Current().RemoveDirectory(form.TempDir);
    }
  }
  BomRequest r = Request();
  // The blanks are ignored and the kind is 2, so the join at index 1, on A.MB006, is expected.
  r.conditions[1] = Variant(" 2 ");
  r.conditions[2] = Range(Variant("A"), Variant("A"));
  const auto lines = MainSql(r, 0);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], Clause(base::Trim(kBomJoins) + " " + kCategoryJoin[1]));
}

#if QBRL07_EDITION != 70

// Change orders are read from SQL Server only: on Oracle, sources '2' and '3' record a message
// and build no statement, also on a form whose previous run built one.
TEST(BomQueryText, ChangeOrderSourcesOnOracleBuildNoStatement) {
  for (const char* source : {"2", "3"}) {
    SCOPED_TRACE(source);
    reports::TfrmQbrl07 form;
    // Set once for both rounds: the same form first builds a BOM statement and is then given a
    // source it must refuse.
    form.DatabaseKind = 1;
    BomRequest first = Request();
    form.Conditions = first.Build()[5];
    ASSERT_TRUE(form.ExtractOption());
    form.SetMainSQL();
    form.AfterSetMainSQL();
    // Proves that there is an old statement to clear; without it the zero count below would say
    // nothing about a reused form.
    ASSERT_EQ(form.qryFrom.SQL().Count(), 5);

    BomRequest r = Request();
    r.conditions[11] = Variant(source);
    form.Conditions = r.Build()[5];
    ASSERT_TRUE(form.ExtractOption());
    form.SetMainSQL();
    // Called after the refusal as well, to show that it adds no lines to the empty statement.
    form.AfterSetMainSQL();
    EXPECT_EQ(form.qryFrom.SQL().Count(), 0);
    // The refusal is reported through the result code and message and not by an exception, so a
    // caller has to look at these fields.
    EXPECT_EQ(form.ResultCode, "E;-1; ");
    EXPECT_EQ(form.ResultMessage, "BOM变更单只能从SQL Server数据库读取; ");
    platform::Platform::Current().RemoveDirectory(form.TempDir);
  }
}

#endif
