// TfrmQbrl07: options, report-file columns and the environment of the BOM list.
#include "reports/qbrl07_form.h"

#include "db/connection.h"
#include "framework/run_params.h"
#include "sqltext/text_routines.h"

namespace qbrl::reports {

// Under edition 70 qryTemp1 does not exist, so code that uses it needs the same #if.
TfrmQbrl07::TfrmQbrl07()
    : framework::TfrmBaseCount("frmQbrl07"),
      Qryinstead(NewQuery(&dbFrom, "Qryinstead"))
#if QBRL07_EDITION != 70
      ,
      qryTemp1(NewQuery(&dbFrom, "qryTemp1"))
#endif
{
  qryReport.SetConnection(&dbReport);
  // The list only appends lines: they go to the report file in batches during the walk.
  AppendedLineBatch = 4096;
  // The parent-item group breaks when the parent item changes.
  qrgrpSubTotal.SetKeyField("MC001");
  // Both handlers capture this, so the form must stay at its address for as long as the bands may
  // call them.
  bndSubTotalHeader().SetBeforePrint([this](band::Band& b, bool& print) { bndSubTotalHeaderBeforePrint(b, print); });
  bndSubTotalFooter().SetBeforePrint([this](band::Band& b, bool& print) { bndSubTotalFooterBeforePrint(b, print); });
}

framework::TfrmBaseQR* NewTfrmQbrl07() { return new TfrmQbrl07(); }

void TfrmQbrl07::SetEnvironment() {
  // The base goes first so that the values below stand. Rows kept from an earlier run must go
  // before this one asks, or they would answer for its queries.
  TfrmBaseCount::SetEnvironment();
  ForgetAuxiliaryReads();
  SetJobName("Qbrl07");
  SetReportKind("1");
  TotalsEnabled = false;
  GroupKeyColumn = "MainMC001";
}

// A new cache member has to be reset here as well, or its rows would carry over into the next run.
// The tables' counts of per-line queries start again at zero too.
void TfrmQbrl07::ForgetAuxiliaryReads() {
  holdsAuxiliaryTables_.reset();
  supplierKeys_.Reset();
  substituteKeys_.Reset();
  supplierRows_.Reset();
  scrapTable_.Reset();
  supplierTable_.Reset();
  substituteTable_.Reset();
  drillRowsRead_ = false;
  drillRows_.clear();
  db::Query* const queries[] = {&QryTemp, &Qryinstead,
#if QBRL07_EDITION != 70
                                &qryTemp1
#endif
  };
  for (db::Query* q : queries) {
    q->Close();
    q->SQL().Clear();
  }
}

bool TfrmQbrl07::HoldsAuxiliaryTables() {
  // Decided at the first call and kept until ForgetAuxiliaryReads: a later change of DatabaseKind
  // or of the connection has no effect before that. With kind 1 no tables are held, whatever the
  // dialect.
  if (!holdsAuxiliaryTables_) holdsAuxiliaryTables_ = DatabaseKind != 1 && KeysCompareAsHeld(dbFrom.GetDialect());
  return *holdsAuxiliaryTables_;
}

// Takes the options by their position in Conditions. An exception part-way gives false but leaves
// the options read so far changed, while ColumnSet is not yet touched here.
bool TfrmQbrl07::ExtractOption() {
  if (!TfrmBaseCount::ExtractOption()) return false;
  try {
    using framework::ConditionEntry;
    using framework::ConditionFirstValue;
    const Variant& c = Conditions;
    CategoryKind = ConditionFirstValue(c, 1).AsText();
    CategoryCondition = ConditionEntry(c, 2);
    ParentItemCondition = ConditionEntry(c, 3);
    CreatedDateCondition = ConditionEntry(c, 4);
    ModifiedDateCondition = ConditionEntry(c, 5);
    EffectiveDate = ConditionEntry(c, 6).AsText();
    FlaggedLinesOnly = ConditionEntry(c, 7);
    PrintSubstitutes = ConditionEntry(c, 8);
    PrintSuppliers = ConditionEntry(c, 9);
    if constexpr (!kEdition70) {
      // Conditions 10 and 11 must have a non-empty first value.
      const std::string status = ConditionFirstValue(c, 10).AsText();
      if (status.empty()) throw Exception("Status choice is empty");
      // Only the first character counts: "2x" would give '2'. The check for empty text has to come
      // before it.
      StatusChoice = status[0];
      const std::string source = ConditionFirstValue(c, 11).AsText();
      if (source.empty()) throw Exception("Source choice is empty");
      SourceChoice = Variant(source.substr(0, 1));
    }
  } catch (const std::exception&) {
    return false;
  }
  // CreateRepStruct reads ColumnSet, so the options must be extracted before the columns are
  // built. Anything but "Y" means no supplier columns.
  ColumnSet = PrintSuppliers == Variant("Y") ? "A" : "";
  GroupKeyColumn = "MainMC001";
  return true;
}

void TfrmQbrl07::CreateRepStruct(framework::StringList& fieldDefs) {
  TfrmBaseCount::CreateRepStruct(fieldDefs);
  AddFieldDef("BOMMD", "MD002", "MD002");
  AddFieldDef("BOMMC", "MC001", "MC001");
  AddFieldDef("INVMB", "MB002", "MB002");
  AddFieldDef("INVMB", "MB003", "MB003");
  // Entries put in directly read name, type, size, as in "MC002,A,4"; the N entries carry no size.
  FieldDefs.push_back("MC002,A,4");
  FieldDefs.push_back("MC003,A,4");
  FieldDefs.push_back("MB025,A,10");
  AddFieldDef("BOMMD", "MD013", "MD013");
  FieldDefs.push_back("BOMMB003,A,8");
  AddFieldDef("BOMMC", "MC004", "MC004");
  AddFieldDef("BOMMC", "MC005", "MC005");
  AddFieldDef("CMSMQ", "MQ002", "MQ002");
  FieldDefs.push_back("MC678,A,21");
  AddFieldDef("BOMMC", "MC010", "MC010");
  AddFieldDef("BOMMC", "MC009", "MC009");
  FieldDefs.push_back("CREATE_DATE,A,10");
  FieldDefs.push_back("MODI_DATE,A,10");
  FieldDefs.push_back("MD006,N,");
  AddFieldDef("BOMMD", "MD007", "MD007");
  AddFieldDef("BOMMD", "MD008", "MD008");
  AddFieldDef("BOMMD", "MD009", "MD009");
  FieldDefs.push_back("MD011,A,10");
  FieldDefs.push_back("MD012,A,10");
  FieldDefs.push_back("MD014,A,14");
  if constexpr (kEdition70) AddFieldDef("BOMMD", "MD015", "MD015");
  else FieldDefs.push_back("MDC01,A,2000");
  AddFieldDef("BOMMD", "MD016", "MD016");
  FieldDefs.push_back("MD017,A,8");
  FieldDefs.push_back("MD018,N,");
  // BOMMC.MC001 a second time: this copy is the one GroupKeyColumn names, so the two must keep the
  // same spelling.
  AddFieldDef("BOMMC", "MC001", "MainMC001");
  if constexpr (kEdition70) AddFieldDef("BOMMD", "MD019,MD020,MD021,MD022,MD023", "MD019,MD020,MD021,MD022,MD023");
  if (ColumnSet == "A") {
    AddFieldDef("BOMMH", "MH002", "MH002");
    AddFieldDef("PURMA", "MA002", "MA002");
    AddFieldDef("BOMMH", "MH005,MH003,MH006,MH010", "MH005,MH003,MH006,MH010");
    FieldDefs.push_back("MH007,A,10");
    FieldDefs.push_back("MH008,A,10");
    FieldDefs.push_back("MH009,A,10");
  }
  // The ending C keeps these apart from the MA002 column that the supplier set adds from the same
  // PURMA field.
  AddFieldDef("PURMA", "MA001", "MA001C");
  AddFieldDef("PURMA", "MA002", "MA002C");
  if constexpr (!kEdition70) {
    FieldDefs.push_back("MD031,A,1");
    FieldDefs.push_back("MD030,N");
  }
}

}  // namespace qbrl::reports
