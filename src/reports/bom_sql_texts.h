// The fixed SQL texts of the BOM list query: select lists, FROM texts, joins and the
// building blocks of the WHERE text, for SQL Server (BOMs, change orders, both) and Oracle.
// A leading or trailing blank is part of a text. "$$" marks a table of the company database.
#pragma once

namespace qbrl::reports::bomsql {

inline constexpr const char* kBomSelect =
    " SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 ,MC005,MC006,MC007,MC008,MQ002,A.MB025 A"
    "S AMB025,MC010 ,(MC006+'-'+MC007+'-'+MC008) AS MC678,MC009 ,substring(BOMMC.CREATE_DATE,1,8) AS "
    "BOMMC_CREATE_DATE,substring(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE ,MD002,MD003,B.MB002 AS BMB0"
    "02,B.MB003 AS BMB003,B.MB025 AS BMB025 ,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD"
    "016,MD017,MD001 ,MDC01,MD031,MD030 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB00"
    "8 AS AMB008 ,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 , A.MB032 AS AMB032,PA.MA002 AS PAM"
    "A002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB00"
    "4,B.MB072 AS BMB072 ,1 PFLAG ";
inline constexpr const char* kBomSelectUnion =
    " SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 ,MC005,MC006,MC007,MC008,MQ002,A.MB025 A"
    "S AMB025,MC010 ,(MC006+'-'+MC007+'-'+MC008) AS MC678,MC009 ,substring(BOMMC.CREATE_DATE,1,8) AS "
    "BOMMC_CREATE_DATE,substring(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE ,MD002,MD003,B.MB002 AS BMB0"
    "02,B.MB003 AS BMB003,B.MB025 AS BMB025 ,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD"
    "016,MD017,MD001 ,Convert(varchar(8000),MDC01) MDC01,MD031,MD030 ,A.MB005 AS AMB005,A.MB006 AS AM"
    "B006,A.MB007 AS AMB007,A.MB008 AS AMB008 ,A.MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 , A.MB"
    "032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,PB.MA002 AS PBMA002 ,A.MB004 AS AMB004,A.MB0"
    "72 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 ,1 PFLAG ";
inline constexpr const char* kBomFrom =
    " FROM $$BOMMC AS BOMMC";
inline constexpr const char* kBomJoins =
    " LEFT JOIN $$BOMMD AS BOMMD ON MC001=MD001  LEFT JOIN $$INVMB AS A     ON MC001=A.MB001  LEFT JO"
    "IN $$INVMB AS B     ON MD003=B.MB001  LEFT JOIN $$BOMMB AS BOMMB ON MD003=BOMMB.MB001 AND (BOMMB"
    ".MB002='********************' OR (BOMMB.MB002=MC001))  LEFT JOIN $$PURMA AS PA ON PA.MA001=A.MB0"
    "32  LEFT JOIN $$PURMA AS PB ON PB.MA001=B.MB032  LEFT JOIN $$CMSMQ AS CMSMQ ON MC005=MQ001 ";
inline constexpr const char* kChangeOrderSelect =
    " SELECT CA003 MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,CA006 MC004 ,CA007 MC005,CA008 MC006,CA0"
    "09 MC007,CA010 MC008,MQ002,A.MB025 AS AMB025,CA012 MC010 ,(CA008+'-'+CA009+'-'+CA010) AS MC678,C"
    "A011 MC009 ,substring(BOMCA.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,substring(BOMCA.MODI_DATE,1,8)"
    " AS BOMMC_MODI_DATE ,CB004 MD002,CB005 MD003,B.MB002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB0"
    "25 ,CB015 MD013,CB008 MD006,CB009 MD007,CB010 MD008,CB011 MD009,CB013 MD011,CB014 MD012,CB016 MD"
    "014,CB017 MD015,CB018 MD016,CB019 MD017,CB001 MD001 ,CB021 MDC01,CB031 MD031,CB030 MD030 ,A.MB00"
    "5 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 ,A.MB001 AS AMB001,CB020 MD018"
    ",BOMMB.MB001 AS BOMMB001 , A.MB032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 AS BMB032,PB.MA002 AS P"
    "BMA002 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB004,B.MB072 AS BMB072 ,2 PFLAG ";
inline constexpr const char* kChangeOrderSelectUnion =
    " SELECT CA003 MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,CA006 MC004 ,CA007 MC005,CA008 MC006,CA0"
    "09 MC007,CA010 MC008,MQ002,A.MB025 AS AMB025,CA012 MC010 ,(CA008+'-'+CA009+'-'+CA010) AS MC678,C"
    "A011 MC009 ,substring(BOMCA.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,substring(BOMCA.MODI_DATE,1,8)"
    " AS BOMMC_MODI_DATE ,CB004 MD002,CB005 MD003,B.MB002 AS BMB002,B.MB003 AS BMB003,B.MB025 AS BMB0"
    "25 ,CB015 MD013,CB008 MD006,CB009 MD007,CB010 MD008,CB011 MD009,CB013 MD011,CB014 MD012,CB016 MD"
    "014,CB017 MD015,CB018 MD016,CB019 MD017,CB001 MD001 ,Convert(varchar(8000),CB021) MDC01,CB031 MD"
    "031,CB030 MD030 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 ,A.MB00"
    "1 AS AMB001,CB020 MD018,BOMMB.MB001 AS BOMMB001 , A.MB032 AS AMB032,PA.MA002 AS PAMA002,B.MB032 "
    "AS BMB032,PB.MA002 AS PBMA002 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BMB004,B.MB072 AS "
    "BMB072 ,2 PFLAG ";
inline constexpr const char* kChangeOrderFrom =
    " FROM $$BOMCA AS BOMCA";
inline constexpr const char* kChangeOrderJoin1 =
    " LEFT JOIN $$BOMCB AS BOMCB ON CB002=CA001 AND CB003=CA002 AND CB001=CA003 ";
inline constexpr const char* kChangeOrderJoin2 =
    " LEFT JOIN $$INVMB AS A     ON CA003=A.MB001 ";
inline constexpr const char* kChangeOrderJoin3 =
    " LEFT JOIN $$INVMB AS B     ON CB005=B.MB001 ";
inline constexpr const char* kChangeOrderJoin4 =
    " LEFT JOIN $$BOMMB AS BOMMB ON CB005=BOMMB.MB001 AND (BOMMB.MB002='********************' OR (BOM"
    "MB.MB002=CA003)) ";
inline constexpr const char* kChangeOrderJoin5 =
    " LEFT JOIN $$PURMA AS PA ON PA.MA001=A.MB032 ";
inline constexpr const char* kChangeOrderJoin6 =
    " LEFT JOIN $$PURMA AS PB ON PB.MA001=B.MB032 ";
inline constexpr const char* kChangeOrderJoin7 =
    " LEFT JOIN $$CMSMQ AS CMSMQ ON CA007=MQ001 ";
inline constexpr const char* kBomWhereStart =
    " WHERE MC001=MC001 ";
inline constexpr const char* kChangeOrderWhereStart =
    " WHERE CA003=CA003 ";
inline constexpr const char* kBomFlagged =
    " AND MD014='Y' ";
inline constexpr const char* kChangeOrderFlagged =
    " AND CB016='Y' ";
// The stored dates are selected as their first eight characters, the date part that the
// conditions test and the line handlers read.
inline constexpr const char* kOracleSelect =
    " SELECT MC001,A.MB002 AS AMB002,A.MB003 AS AMB003,MC004 ,MC005,MC006,MC007,MC008,MQ002,A.MB025 A"
    "S AMB025,MC010 ,RPAD(MC006,4)||'-'||RPAD(MC007,11)||'-'||RPAD(MC008,4) AS MC678,MC009 ,SUBSTR(BO"
    "MMC.CREATE_DATE,1,8) AS BOMMC_CREATE_DATE,SUBSTR(BOMMC.MODI_DATE,1,8) AS BOMMC_MODI_DATE ,MD002,"
    "MD003,B.MB002 AS BMB002,"
    "B.MB003 AS BMB003,B.MB025 AS BMB025 ,MD013,MD006,MD007,MD008,MD009,MD011,MD012,MD014,MD015,MD016"
    ",MD017,MD001 ,MDC01 ,A.MB005 AS AMB005,A.MB006 AS AMB006,A.MB007 AS AMB007,A.MB008 AS AMB008 ,A."
    "MB001 AS AMB001,MD018,BOMMB.MB001 AS BOMMB001 ,A.MB004 AS AMB004,A.MB072 AS AMB072,B.MB004 AS BM"
    "B004,B.MB072 AS BMB072 ";
inline constexpr const char* kOracleFrom =
    " FROM $$BOMMC  BOMMC,$$BOMMD  BOMMD,$$INVMB  A,$$INVMB  B,$$BOMMB  BOMMB,$$CMSMQ  CMSMQ,$$INVMA "
    " INVMA ";
inline constexpr const char* kOracleWhereStart =
    " WHERE MC001=MD001(+)  AND MC001=A.MB001(+)  AND MD003=B.MB001(+)  AND (MD003=BOMMB.MB001(+))   "
    " AND MC005=MQ001(+) ";
inline constexpr const char* kOracleCategoryJoin1 =
    " AND (A.MB005=MA002(+) AND MA001(+)='1') ";
inline constexpr const char* kOracleCategoryJoin2 =
    " AND (A.MB006=MA002(+) AND MA001(+)='2') ";
inline constexpr const char* kOracleCategoryJoin3 =
    " AND (A.MB007=MA002(+) AND MA001(+)='3') ";
inline constexpr const char* kOracleCategoryJoin4 =
    " AND (A.MB008=MA002(+) AND MA001(+)='4') ";

// Status filter on the header flag, by status choice '1', '2', '3'.
inline constexpr const char* kBomStatus[3] = {"AND BOMMC.MC019='Y' ", "AND BOMMC.MC019='y' ", "AND BOMMC.MC019='N' "};
inline constexpr const char* kChangeOrderStatus[3] = {"AND BOMCA.CA015='Y' ", "AND BOMCA.CA015='y' ",
                                                      "AND BOMCA.CA015='N' "};

// Category filter by category kind 1 to 4: the column tested and the join added.
inline constexpr const char* kCategoryColumn[4] = {"A.MB005", "A.MB006", "A.MB007", "A.MB008"};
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
inline constexpr const char* kChangeOrderConditionColumns[3] = {"CA003", "substring(BOMCA.CREATE_DATE,1,8)",
                                                                "substring(BOMCA.MODI_DATE,1,8)"};

inline constexpr const char* kChangeOrderOnly = " and CA017 = 'N' ";
inline constexpr const char* kOrderByParent = " ORDER BY MC001 ";
inline constexpr const char* kOrderByChangeOrderParent = " ORDER BY CA003 ";

}  // namespace qbrl::reports::bomsql
