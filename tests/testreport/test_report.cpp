#include "testreport/test_report.h"

#include "framework/run_params.h"
#include "sqltext/conditions.h"
#include "sqltext/text_routines.h"

namespace qbrl::testreport {

namespace {

Variant Sums() {
  Variant a = Variant::Array(1, 1);
  a[1] = Variant(0);
  return a;
}

}  // namespace

TfrmTest01::TfrmTest01() : framework::TfrmBaseCount("frmTest01") {
  qrgrpSubTotal.SetKeyField("MA001");
  bndSubTotalFooter().SetBeforePrint([this](band::Band&, bool&) { SubTotalFooter(); });
  bndGrandTotalFooter().SetBeforePrint([this](band::Band&, bool&) { GrandTotalFooter(); });
}

framework::TfrmBaseQR* NewTfrmTest01() { return new TfrmTest01(); }

void TfrmTest01::SetEnvironment() {
  TfrmBaseCount::SetEnvironment();
  // As the BOM list does: the job name is the report's own, also on the query-report path,
  // where the base step leaves it as it was.
  SetJobName("Test01");
  try {
    Fault = framework::ConditionFirstValue(Conditions, 1).AsText();
  } catch (const std::exception&) {
    Fault.clear();
  }
  DetailRows = 0;
  if (Fault == "ENV_THROW") throw Exception("test environment failure");
  if (Fault != "NOTOTALS") {
    TotalFieldCount = 1;
    DetailValues = Sums();
    SubTotals = Sums();
    Totals = Sums();
    GrandTotals = Sums();
  }
  // The amount is withheld from users without column right A on DT lines and without
  // column right B on ST lines; the note needs right B on DT lines.
  DTColumnsA = {"MA004"};
  DTColumnsB = {"ma005"};
  STColumnsB = {"MA004"};
  GroupKeyColumn = "MA001";
}

bool TfrmTest01::ExtractOption() {
  if (Fault == "EXTRACT_THROW") throw Exception("test option failure");
  if (Fault == "EXTRACT_FALSE") return false;
  GroupFilter = framework::ConditionEntry(Conditions, 2);
  return true;
}

void TfrmTest01::CreateRepStruct(framework::StringList& fieldDefs) {
  TfrmBaseCount::CreateRepStruct(fieldDefs);
  if (Fault == "STRUCT_THROW") throw Exception("test structure failure");
  if (Fault == "NOSTRUCT" || Fault == "NOSTRUCT_NOCHECK") return;
  fieldDefs.push_back("MA001,A,10");
  AddFieldDef("TSTMA", "MA002", "MA002");  // from the data dictionary
  fieldDefs.push_back("MA003,A,10");
  fieldDefs.push_back("MC002,A,12");
  fieldDefs.push_back("MA004,N,");
  fieldDefs.push_back("MA005,A,10");
  fieldDefs.push_back("MA006,A,4");
  if (Fault == "MISSING_DEF") AddFieldDef("TSTMA", "MA099", "MA099");
}

bool TfrmTest01::CheckParams() {
  if (Fault == "NOSTRUCT_NOCHECK") return true;
  return TfrmBaseCount::CheckParams();
}

void TfrmTest01::SetMainSQL() {
  if (Fault == "SQL_THROW") throw Exception("test main query failure");
  if (Fault == "NOSQL") return;
  SetSelectClause("Select TSTMA.MA001, TSTMA.MA002, TSTMA.MA003, CMSMC.MC002, TSTMA.MA004, TSTMA.MA005, TSTMA.MA006");
  SetFromClause("$$TSTMA TSTMA LEFT JOIN $$CMSMC CMSMC ON CMSMC.MC001=TSTMA.MA003");
  std::string where, piece;
  sqltext::AddCondition(where, "TSTMA.MA001", GroupFilter, piece, sqltext::kTextCondition);
  SetWhereClause(where);
  SetOrderByClause("ORDER BY TSTMA.MA001, TSTMA.MA002");
  qryFrom.SQL().Add(SelectClause + FromClause + WhereClause + OrderByClause);
}

void TfrmTest01::OpenRelatedTables() {
  if (Fault == "OPEN_THROW") throw Exception("test related open failure");
  TfrmBaseCount::OpenRelatedTables();
}

void TfrmTest01::CloseRelatedTables() {
  // Only the closing after the band run fails; the one before the main query is opened works.
  if (Fault == "CLOSE_THROW" && qryFrom.Active()) throw Exception("test related close failure");
  TfrmBaseCount::CloseRelatedTables();
}

void TfrmTest01::QRBandDetailBeforePrint(band::Band& sender, bool& print) {
  // The row's values are read before the base handler; its cancellation check leaves the
  // main query on this row either way.
  std::vector<Variant> line{Variant(Fault == "LOWER_DT" ? "dt " : "DT")};
  for (const char* f : {"MA001", "MA002", "MA003", "MC002"}) line.push_back(Variant(qryFrom.FieldByName(f).AsString()));
  const double amount = qryFrom.FieldByName("MA004").AsFloat();
  line.push_back(Variant(amount));
  for (const char* f : {"MA005", "MA006"}) line.push_back(Variant(qryFrom.FieldByName(f).AsString()));
  line.push_back(Variant(-1));
  line.push_back(Variant(" ;5"));
  line.push_back(Variant(""));
  TfrmBaseCount::QRBandDetailBeforePrint(sender, print);
  ++DetailRows;
  CurrentGroup = line[1].AsText();
  if (Fault == "BAND_THROW" && DetailRows == 2) throw Exception("test band failure");
  if (Fault == "FILE_GONE" && DetailRows == 2) {
    // The lines cached so far can no longer be applied when the report file is closed: the
    // table they go to (the report file, or the staging table it is written in) is dropped.
    const std::string reading = sqltext::Trim(qryReport.SQL().Text());
    db::Query drop(&dbReport);
    drop.SQL().Add("DROP TABLE " + reading.substr(reading.rfind(' ') + 1));
    drop.ExecSQL();
    throw Exception("test band failure");
  }
  DetailValues[1] = Variant(amount);
  if (Fault != "NO_DT") WriteToDrTable(0, Variant::List(line));
}

void TfrmTest01::SubTotalFooter() {
  if (Fault != "NO_DT" && Fault != "LOWER_DT")
    WriteToDrTable(0, Variant::List({Variant("ST"), Variant(CurrentGroup), Variant("小计"), Variant(""),
                                     Variant(""), SubTotals[1], Variant(""), Variant(""), Variant(-1), Variant(""),
                                     Variant("")}));
  WriteToDrTable2(0, Variant::List({Variant(Fault == "LOWER_DT" ? "ln" : "LN")}));
}

void TfrmTest01::GrandTotalFooter() {
  if (Fault == "NO_DT" || Fault == "LOWER_DT") return;
  WriteToDrTable(0, Variant::List({Variant("ST"), Variant(""), Variant("合计"), Variant(""), Variant(""),
                                   GrandTotals[1], Variant(""), Variant(""), Variant(-1), Variant(""), Variant("")}));
}

}  // namespace qbrl::testreport
