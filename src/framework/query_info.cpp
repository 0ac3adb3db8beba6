/*
 * Holds the data set, its source and an optional code converter for a query report, plus helpers
 * for its title lists.
 */
#include "framework/query_info.h"

namespace qbrl::framework {

TRptQueryInfo::TRptQueryInfo() : dataSet_("QueryData") {
  source_.dataSet = &dataSet_;
  try {
    converter_ = std::make_unique<language::TCodeConverter>();
  } catch (const Exception&) {
    // Without its translation library the info keeps values unconverted.
  }
}

TRptQueryInfo::~TRptQueryInfo() {
  try {
    dataSet_.Close();
  } catch (...) {
  }
}

// The returned reference holds only until list grows again.
TReportInfo& TRptQueryInfo::AddItem(TReportTitle& list) {
  list.emplace_back();
  return list.back();
}

// currentGroup keeps its items here; InterpretQueryLine clears it right afterwards.
void TRptQueryInfo::CloseGroup() { closedGroups.push_back(currentGroup); }

Variant TRptQueryInfo::Convert(const Variant& value) {
  if (!converter_ || converter_->UIConvertMode == 0) return value;
  return converter_->ConvertForDisplay(value);
}

}  // namespace qbrl::framework
