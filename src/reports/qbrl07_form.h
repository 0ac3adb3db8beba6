// TfrmQbrl07: the bill-of-materials list report.
//
// For every BOM header the selection admits it writes the parent line, one component line per
// BOM line, optionally each item's suppliers, the quantity-range scrap table of a line (drill
// lines) and the substitutes of a component, and separator lines between parent items.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/base_count.h"
#include "reports/bom_aux_rows.h"

namespace qbrl::reports {

// The edition being built, for code that both editions compile.
inline constexpr bool kEdition70 = QBRL07_EDITION == 70;

// Per-line queries of the scrap table or of the substitutes a run asks before it reads that
// table whole: a small report stays with its few keyed queries, a large one reads the table
// once instead of once a line.
inline constexpr int kAuxTableReadAfter = 32;

class TfrmQbrl07 : public framework::TfrmBaseCount {
 public:
  TfrmQbrl07();

  db::Query& Qryinstead;
#if QBRL07_EDITION != 70
  db::Query& qryTemp1;
#endif

  // Options of the run, read from the condition array.
  std::string CategoryKind;
  std::string EffectiveDate;
  char StatusChoice = 0;
  Variant CategoryCondition, ParentItemCondition, CreatedDateCondition, ModifiedDateCondition;
  Variant FlaggedLinesOnly, PrintSubstitutes, PrintSuppliers;
  std::string RemarkColumns;
  std::string JoinClause;
  Variant SourceChoice;

  void CreateRepStruct(framework::StringList& fieldDefs) override;
  bool ExtractOption() override;
  void SetMainSQL() override;
  void AfterSetMainSQL() override;
  void SetEnvironment() override;
  void QRBandDetailBeforePrint(band::Band& sender, bool& print) override;
  void bndSubTotalHeaderBeforePrint(band::Band& sender, bool& print);
  void bndSubTotalFooterBeforePrint(band::Band& sender, bool& print);

  void SetJoinClause(const std::string& text);
  // The lines written from now on take the origin of the current row (runs that record
  // origins only).
  void NoteRowOrigin();

  // See kAuxTableReadAfter; a test may set another number (0: read the tables whole at once).
  int AuxTableReadAfter = kAuxTableReadAfter;

  // Where the trace of the main query is written; empty = no trace. Read from the server
  // configuration ("Trace Setting", "BomQueryTrace") at each run.
  std::string TracePath;

 protected:
  enum class Owner { Parent, Component, Substitute };
  // Writes the owner line with its first supplier and a continuation line per further
  // supplier; for a component owner the drill step runs after each line written. When the
  // suppliers cannot be read the failure is recorded and the owner line is still written,
  // without supplier values. Returns false when a drill step failed (the detail row's
  // handling then ends).
  bool WriteSupplierLines(Owner owner, Variant line, const std::string& item, const std::string& bMb003);
  // Drill lines of the current row's quantity-range scrap table; false when reading failed
  // (the failure is recorded).
  bool WriteDrillLines();
  void WriteSubstituteLines();
  // The lines of one substitute row (and its suppliers when they are printed).
  void WriteSubstitute(const SubstituteRow& row);
  // Reads a whole auxiliary table once (`sql` through `query`, its table prefix set as the
  // component `component`), handing each row to `eachRow`; false when the read failed, which
  // is acknowledged, not the run's failure: the per-line queries answer instead.
  bool ReadWholeTable(db::Query& query, const char* component, const std::string& sql,
                      const std::function<void()>& eachRow);
  void LoadScrapTable();
  void LoadSubstituteTable();
  void LoadSupplierTable();
  // The supplier columns of QryTemp's current row, as the report writes them.
  SupplierRow CurrentSupplierRow();
  // Reads the keys a table has rows for (`sql`, one column) through `query`, whose table
  // prefix is set as the component `component`; unreadable keys leave every key possible.
  void LoadKeys(KeyPresence& keys, db::Query& query, const char* component, const std::string& sql);
  // Forgets what an earlier run learnt about the auxiliary tables and the statements it left
  // in their queries: each run starts as on a new form (the walk opens every related query
  // that has a statement).
  void ForgetAuxiliaryReads();
  // Whether this run may answer from the key sets and whole tables it reads: not the Oracle
  // form, and only on an engine that compares keys as they do (decided once per run).
  bool HoldsAuxiliaryTables();
  std::optional<bool> holdsAuxiliaryTables_;
  KeyPresence supplierKeys_, substituteKeys_;
  SupplierRows supplierRows_;
  ScrapTable scrapTable_;
  SupplierTable supplierTable_;
  SubstituteTable substituteTable_;
  // The scrap rows of the current detail row once read: the drill step after each further
  // supplier line writes them again without a query.
  bool drillRowsRead_ = false;
  std::vector<ScrapRow> drillRows_;
  // Records a failure of a per-line query with the engine's text.
  void RecordQueryFailure(const db::Query& query, const std::exception& e);
  std::string DateText(const std::string& stored);
  // Builders of the main query's clause texts. WhereText builds the WHERE text of one part of
  // the query (SQL Server BOMs or change orders, or Oracle BOMs), the category join going to
  // `join`.
  enum class QueryPart { Boms, ChangeOrders, OracleBoms };
  std::string WhereText(QueryPart part, std::string& join);
  void BuildBomForm();
  void BuildChangeOrderForm();
  void BuildUnionForm();
  void BuildOracleForm();
  void ClearClauses();
  std::string StatusFilter(bool changeOrder) const;
  std::string ValidityWindow(bool changeOrder) const;
  // The category condition on the kind's column; the join is returned in `join`.
  void CategoryFilter(std::string& where, std::string& join, bool oracle);
  void WriteTrace();
};

// Creates the report form (the class reference the library's start-up registers).
framework::TfrmBaseQR* NewTfrmQbrl07();

}  // namespace qbrl::reports
