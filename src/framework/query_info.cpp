#include "framework/query_info.h"

namespace qbrl::framework {

// The code converter binds its translation library when a conversion mode is configured: a
// library that cannot be loaded, or lacks its procedures, fails the creation, and so the
// query-report run, which would otherwise show unconverted text.
TRptQueryInfo::TRptQueryInfo() : dataSet_("QueryData"), converter_(std::make_unique<language::TCodeConverter>()) {
  source_.dataSet = &dataSet_;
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
