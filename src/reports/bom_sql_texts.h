// The fixed SQL texts of the BOM list query: select lists, FROM texts, joins and the
// building blocks of the WHERE text, for SQL Server (BOMs, change orders, both) and Oracle.
// A leading or trailing blank is part of a text. "$$" marks a table of the company database.
// The texts reach the trace file and the engines' messages as they stand: each is written as
// raw-string pieces, one clause or group of select items a line, without line ends of its own.
#pragma once

namespace qbrl::reports::bomsql {

// Alias A is the parent item and B the component, both from INVMB, with PA and PB as their
// suppliers; the column aliases keep the two apart in the result. The constant PFLAG is 1 here and
// 2 in the change-order lists, so a combined result still shows which side a row came from.
inline constexpr const char* kBomSelect =
    R"( SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 )"
    R"(,MC005,MC006,MC007,MC008,MQ002,A.MB025 AS AMB025,MC010 )"
    R"(,(MC006+'-'+MC007+'-'+MC008) AS MC678,MC009 )"
    R"(,substring(BOMMC.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,)"
    R"(substring(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE )"
    R"(,MD002,MD003,B.MB002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB025 )"
    R"(,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD016,MD017,MD001 )"
    R"(,MDC01,MD031,MD030 )"
    R"(,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 )"
    R"(,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 )"
    R"(, A.MB032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 )"
    R"(,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 )"
    R"(,1 PFLAG )";
// The same columns as kBomSelect, except that MDC01 is converted to varchar(8000), which cuts
// longer text. A UNION pairs columns by position, so any column added, dropped or moved here needs
// the same change in kChangeOrderSelectUnion.
inline constexpr const char* kBomSelectUnion =
    R"( SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 )"
    R"(,MC005,MC006,MC007,MC008,MQ002,A.MB025 AS AMB025,MC010 )"
    R"(,(MC006+'-'+MC007+'-'+MC008) AS MC678,MC009 )"
    R"(,substring(BOMMC.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,)"
    R"(substring(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE )"
    R"(,MD002,MD003,B.MB002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB025 )"
    R"(,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD016,MD017,MD001 )"
    R"(,Convert(varchar(8000),MDC01) MDC01,MD031,MD030 )"
    R"(,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 )"
    R"(,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 )"
    R"(, A.MB032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 )"
    R"(,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 )"
    R"(,1 PFLAG )";
inline constexpr const char* kBomFrom = R"( FROM $$BOMMC AS BOMMC)";
// Left joins keep a parent that has no lines or no item record. PA and PB must follow A and B,
// whose supplier columns they test. The BOMMB join takes rows for this parent or for the twenty
// asterisks, so a line with three such rows comes back three times, differing at most in BOMMB
// columns.
inline constexpr const char* kBomJoins =
    R"( LEFT JOIN $$BOMMD AS BOMMD ON MC001=MD001 )"
    R"( LEFT JOIN $$INVMB AS A     ON MC001=A.MB001 )"
    R"( LEFT JOIN $$INVMB AS B     ON MD003=B.MB001 )"
    R"( LEFT JOIN $$BOMMB AS BOMMB ON MD003=BOMMB.MB001 AND (BOMMB.MB002='********************' OR (BOMMB.MB002=MC001)) )"
    R"( LEFT JOIN $$PURMA AS PA ON PA.MA001=A.MB032 )"
    R"( LEFT JOIN $$PURMA AS PB ON PB.MA001=B.MB032 )"
    R"( LEFT JOIN $$CMSMQ AS CMSMQ ON MC005=MQ001 )";
// Each CA or CB column is renamed to its BOM counterpart, for example CB005 to MD003, so a reader
// can fetch change-order rows by the names it uses for BOM rows. The renamed dates even keep the
// BOMMC prefix although they come from BOMCA.
inline constexpr const char* kChangeOrderSelect =
    R"( SELECT CA003 MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,CA006 MC004 )"
    R"(,CA007 MC005,CA008 MC006,CA009 MC007,CA010 MC008,MQ002,A.MB025 AS AMB025,CA012 MC010 )"
    R"(,(CA008+'-'+CA009+'-'+CA010) AS MC678,CA011 MC009 )"
    R"(,substring(BOMCA.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,)"
    R"(substring(BOMCA.MODI_DATE,1,8) AS BOMMC_MODI_DATE )"
    R"(,CB004 MD002,CB005 MD003,B.MB002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB025 )"
    R"(,CB015 MD013,CB008 MD006,CB009 MD007,CB010 MD008,CB011 MD009,CB013 MD011,CB014 MD012,)"
    R"(CB016 MD014,CB017 MD015,CB018 MD016,CB019 MD017,CB001 MD001 )"
    R"(,CB021 MDC01,CB031 MD031,CB030 MD030 )"
    R"(,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 )"
    R"(,A.MB001 AS AMB001,CB020 MD018,BOMMB.MB001 AS BOMMB001 )"
    R"(, A.MB032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 )"
    R"(,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 )"
    R"(,2 PFLAG )";
// Matches kBomSelectUnion column for column, with CB021 converted to the same varchar(8000) as
// MDC01 there.
inline constexpr const char* kChangeOrderSelectUnion =
    R"( SELECT CA003 MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,CA006 MC004 )"
    R"(,CA007 MC005,CA008 MC006,CA009 MC007,CA010 MC008,MQ002,A.MB025 AS AMB025,CA012 MC010 )"
    R"(,(CA008+'-'+CA009+'-'+CA010) AS MC678,CA011 MC009 )"
    R"(,substring(BOMCA.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,)"
    R"(substring(BOMCA.MODI_DATE,1,8) AS BOMMC_MODI_DATE )"
    R"(,CB004 MD002,CB005 MD003,B.MB002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB025 )"
    R"(,CB015 MD013,CB008 MD006,CB009 MD007,CB010 MD008,CB011 MD009,CB013 MD011,CB014 MD012,)"
    R"(CB016 MD014,CB017 MD015,CB018 MD016,CB019 MD017,CB001 MD001 )"
    R"(,Convert(varchar(8000),CB021) MDC01,CB031 MD031,CB030 MD030 )"
    R"(,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 )"
    R"(,A.MB001 AS AMB001,CB020 MD018,BOMMB.MB001 AS BOMMB001 )"
    R"(, A.MB032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 )"
    R"(,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 )"
    R"(,2 PFLAG )";
inline constexpr const char* kChangeOrderFrom = R"( FROM $$BOMCA AS BOMCA)";
// Must come first among the joins, because joins 3 and 4 test CB005 of this table. All three
// columns have to match, so lines under the same CA001 and CA002 but another parent stay out.
inline constexpr const char* kChangeOrderJoin1 =
    R"( LEFT JOIN $$BOMCB AS BOMCB ON CB002=CA001 AND CB003=CA002 AND CB001=CA003 )";
inline constexpr const char* kChangeOrderJoin2 = R"( LEFT JOIN $$INVMB AS A     ON CA003=A.MB001 )";
inline constexpr const char* kChangeOrderJoin3 = R"( LEFT JOIN $$INVMB AS B     ON CB005=B.MB001 )";
// The counterpart of the BOMMB join in kBomJoins, with CA003 as the parent; it can likewise repeat
// a line, once per matching row.
inline constexpr const char* kChangeOrderJoin4 =
    R"( LEFT JOIN $$BOMMB AS BOMMB ON CB005=BOMMB.MB001 AND (BOMMB.MB002='********************' OR (BOMMB.MB002=CA003)) )";
// Needs join 2 before it, as the next one needs join 3, since they read the supplier from A and B.
inline constexpr const char* kChangeOrderJoin5 = R"( LEFT JOIN $$PURMA AS PA ON PA.MA001=A.MB032 )";
inline constexpr const char* kChangeOrderJoin6 = R"( LEFT JOIN $$PURMA AS PB ON PB.MA001=B.MB032 )";
inline constexpr const char* kChangeOrderJoin7 = R"( LEFT JOIN $$CMSMQ AS CMSMQ ON CA007=MQ001 )";
// True for every row with a parent key, so that each further condition can simply be appended with
// a leading AND.
inline constexpr const char* kBomWhereStart = R"( WHERE MC001=MC001 )";
inline constexpr const char* kChangeOrderWhereStart = R"( WHERE CA003=CA003 )";
// MD014 comes from the left-joined lines, so this condition also drops parents without lines:
// their MD014 is null.
inline constexpr const char* kBomFlagged = R"( AND MD014='Y' )";
// CB016 is the column that the change-order lists return as MD014, so both sides filter on the
// same output column.
inline constexpr const char* kChangeOrderFlagged = R"( AND CB016='Y' )";
// The stored dates are selected as their first eight characters, the date part that the
// conditions test and the line handlers read.
inline constexpr const char* kOracleSelect =
    R"( SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 )"
    R"(,MC005,MC006,MC007,MC008,MQ002,A.MB025 AS AMB025,MC010 )"
    R"(,RPAD(MC006,4)||'-'||RPAD(MC007,11)||'-'||RPAD(MC008,4) AS MC678,MC009 )"
    R"(,SUBSTR(BOMMC.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,)"
    R"(SUBSTR(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE )"
    R"(,MD002,MD003,B.MB002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB025 )"
    R"(,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD016,MD017,MD001 )"
    R"(,MDC01 )"
    R"(,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 )"
    R"(,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 )"
    R"(,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 )";
// The Oracle form's supplier columns, their tables and joins, and edition 9.0's tail.
inline constexpr const char* kOracleSupplierSelect =
    R"(,A.MB032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 )";
// Begins with a comma and continues a select list. MD031, MD030 and PFLAG come last here, not
// beside MDC01 as in the SQL Server lists, so columns should be read by name rather than position.
inline constexpr const char* kOracleTail = R"(,MD031,MD030 )" R"(,1 PFLAG )";
// Starts with a comma because it extends the table list of kOracleFrom. It belongs together with
// kOracleSupplierSelect and kOracleSupplierWhere: the columns need these tables, and the tables
// need those conditions to avoid pairing every row with every supplier.
inline constexpr const char* kOracleSupplierFrom = R"(,$$PURMA  PA,$$PURMA  PB )";
inline constexpr const char* kOracleSupplierWhere = R"( AND PA.MA001(+)=A.MB032 )" R"( AND PB.MA001(+)=B.MB032 )";
// INVMA is already listed here, so the Oracle category joins are plain conditions, while the SQL
// Server ones bring the table with them.
inline constexpr const char* kOracleFrom =
    R"( FROM $$BOMMC  BOMMC,$$BOMMD  BOMMD,$$INVMB  A,$$INVMB  B,$$BOMMB  BOMMB,$$CMSMQ  CMSMQ,)"
    R"($$INVMA  INVMA )";
// The (+) marks the side that may be missing, which gives the effect of the left joins in
// kBomJoins. It has to stand on each condition of an optional table, since one without it would
// drop the unmatched rows again.
inline constexpr const char* kOracleWhereStart =
    R"( WHERE MC001=MD001(+) )"
    R"( AND MC001=A.MB001(+) )"
    R"( AND MD003=B.MB001(+) )"
    R"( AND (MD003=BOMMB.MB001(+))   )"
    R"( AND MC005=MQ001(+) )";
// The constant test carries (+) as well; without it, items lacking a category record would
// disappear. The four texts differ in the item column and the matching MA001 value.
inline constexpr const char* kOracleCategoryJoin1 = R"( AND (A.MB005=MA002(+) AND MA001(+)='1') )";
inline constexpr const char* kOracleCategoryJoin2 = R"( AND (A.MB006=MA002(+) AND MA001(+)='2') )";
inline constexpr const char* kOracleCategoryJoin3 = R"( AND (A.MB007=MA002(+) AND MA001(+)='3') )";
inline constexpr const char* kOracleCategoryJoin4 = R"( AND (A.MB008=MA002(+) AND MA001(+)='4') )";

// Status filter on the header flag, by status choice '1', '2', '3'.
inline constexpr const char* kBomStatus[3] = {"AND BOMMC.MC019='Y' ", "AND BOMMC.MC019='y' ", "AND BOMMC.MC019='N' "};
// These texts, like kBomStatus, start without a blank, so the text before them must end with one,
// as the WHERE starts do. The index is the choice less one: choice '2' takes entry 1.
inline constexpr const char* kChangeOrderStatus[3] = {"AND BOMCA.CA015='Y' ", "AND BOMCA.CA015='y' ",
                                                      "AND BOMCA.CA015='N' "};

// Category filter by category kind 1 to 4: the column tested and the join added.
inline constexpr const char* kCategoryColumn[4] = {"A.MB005", "A.MB006", "A.MB007", "A.MB008"};
// Indexed like kCategoryColumn by kind less one: kind 3 takes entry 2, which tests A.MB007 against
// MA001 '3'. Each join reads alias A, so it has to follow the join that introduces A.
inline constexpr const char* kCategoryJoin[4] = {
    " LEFT JOIN $$INVMA AS INVMA ON A.MB005=INVMA.MA002 AND INVMA.MA001='1' ",
    " LEFT JOIN $$INVMA AS INVMA ON A.MB006=INVMA.MA002 AND INVMA.MA001='2' ",
    " LEFT JOIN $$INVMA AS INVMA ON A.MB007=INVMA.MA002 AND INVMA.MA001='3' ",
    " LEFT JOIN $$INVMA AS INVMA ON A.MB008=INVMA.MA002 AND INVMA.MA001='4' ",
};
inline constexpr const char* kOracleCategoryJoin[4] = {kOracleCategoryJoin1, kOracleCategoryJoin2,
                                                       kOracleCategoryJoin3, kOracleCategoryJoin4};

// Selection-condition expressions: parent item, creation date, modification date.
inline constexpr const char* kBomConditionColumns[3] = {"MC001", "substring(BOMMC.CREATE_DATE,1,8)",
                                                        "substring(BOMMC.MODI_DATE,1,8)"};
// Full expressions rather than the select aliases, because a WHERE clause cannot refer to an alias
// of its own select list. The three arrays keep the same order, so one index means the same
// condition in each.
inline constexpr const char* kOracleConditionColumns[3] = {"MC001", "SUBSTR(BOMMC.CREATE_DATE,1,8)",
                                                           "SUBSTR(BOMMC.MODI_DATE,1,8)"};
// Uses CA003 and BOMCA, since MC001 is only an output name in the change-order select.
inline constexpr const char* kChangeOrderConditionColumns[3] = {"CA003", "substring(BOMCA.CREATE_DATE,1,8)",
                                                                "substring(BOMCA.MODI_DATE,1,8)"};

// Edition 7.0 lists MD019 to MD023 in place of the remark columns of edition 9.0's select
// lists, and has no PFLAG.
inline constexpr const char* kRemarkColumns = R"(,MDC01,MD031,MD030 )";
// Shorter than kRemarkColumns because kOracleSelect ends this group after MDC01. Both texts occur
// letter for letter in their select lists, so a change to one must be made in the other for a text
// match to succeed.
inline constexpr const char* kOracleRemarkColumns = R"(,MDC01 )";
// Five columns take the place of three, or of one in the Oracle list, so positions after them
// shift between editions.
inline constexpr const char* kEdition70RemarkColumns = R"(,MD019,MD020,MD021,MD022,MD023 )";
// The leading blank is the one that ends the piece before ",1 PFLAG " in the select lists; with it
// the text matches there exactly.
inline constexpr const char* kPflag = R"( ,1 PFLAG )";

// Tests the change-order header, so it fits only statements that read BOMCA; a null CA017 is
// excluded too.
inline constexpr const char* kChangeOrderOnly = R"( and CA017 = 'N' )";
// Sorts by parent alone, so the order of lines within one parent is not fixed by it. MC001 is also
// an output name of the union lists, so this form can close a UNION.
inline constexpr const char* kOrderByParent = R"( ORDER BY MC001 )";
// For a change-order select on its own: after a UNION, CA003 is no longer a name that can be
// sorted by.
inline constexpr const char* kOrderByChangeOrderParent = R"( ORDER BY CA003 )";

}  // namespace qbrl::reports::bomsql
