// TfrmTest01: a small list report used to drive the whole report framework through the host
// interface. It lists the rows of the company table TSTMA (joined with the warehouse table
// CMSMC) with one group level on MA001: a DT line per row, an ST line with the group's sum at
// each group footer followed by an LN line, and an ST line with the grand total at the end.
//
// Conditions of its request (positions of the condition array):
//   1  fault mode: empty for a normal run, else one of the texts below;
//   2  group filter on MA001 (plain value, range or list entry).
// Fault modes: ENV_THROW, EXTRACT_THROW, EXTRACT_FALSE, STRUCT_THROW, NOSTRUCT,
// NOSTRUCT_NOCHECK, NOTOTALS, MISSING_DEF, SQL_THROW, NOSQL, OPEN_THROW, BAND_THROW (on the
// second detail row), FILE_GONE (as BAND_THROW, after dropping the report file table through
// the report connection), CLOSE_THROW, NO_DT (only LN lines are written), LOWER_DT (kinds "dt "
// and "ln" instead of "DT" and "LN", no ST lines).
#pragma once

#include <string>

#include "framework/base_count.h"

namespace qbrl::testreport {

class TfrmTest01 : public framework::TfrmBaseCount {
 public:
  TfrmTest01();

  std::string Fault;
  Variant GroupFilter;
  int DetailRows = 0;        // detail bands handled in this run
  std::string CurrentGroup;  // MA001 of the last detail row
  int QueryReportOpens = 0;  // calls of the report's own viewer hook (query mode 2)

  void SetEnvironment() override;
  bool ExtractOption() override;
  void CreateRepStruct(framework::StringList& fieldDefs) override;
  bool CheckParams() override;
  void SetMainSQL() override;
  void OpenRelatedTables() override;
  void CloseRelatedTables() override;
  void QRBandDetailBeforePrint(band::Band& sender, bool& print) override;
  void OpenQueryReport() override { ++QueryReportOpens; }

 private:
  void SubTotalFooter();
  void GrandTotalFooter();
};

framework::TfrmBaseQR* NewTfrmTest01();

}  // namespace qbrl::testreport
