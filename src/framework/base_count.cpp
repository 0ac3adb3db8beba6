/*
 * Rolls detail values up through three levels of running sums as the bands of a report finish
 * printing. Each band's after-print event goes through one dispatcher, which compares the band
 * with three role pointers and adds to the subtotals, or moves a level's sums up and zeroes it.
 * Subtotals must therefore be closed before the total above them.
 */
#include "framework/base_count.h"

#include "language/lang_common.h"

namespace qbrl::framework {

TfrmBaseCount::TfrmBaseCount(std::string componentName)
    : TfrmBaseQR(std::move(componentName)),
      qrgrpGrandTotal(QuickReport.AddGroup("qrgrpGrandTotal")),
      qrgrpTotal(QuickReport.AddGroup("qrgrpTotal")),
      qrgrpSubTotal(QuickReport.AddGroup("qrgrpSubTotal")) {
  // All seven bands are hooked and roles are looked up at print time, so a role pointer can be
  // moved to another of them without new wiring.
  for (band::Band* b : {&bndGrandTotalHeader(), &bndTotalHeader(), &bndSubTotalHeader(), &QRBandDetail(),
                        &bndSubTotalFooter(), &bndTotalFooter(), &bndGrandTotalFooter()})
    b->SetAfterPrint([this](band::Band& band, bool) { DispatchBandAfterPrint(band); });
}

void TfrmBaseCount::SetEnvironment() {
  TfrmBaseQR::SetEnvironment();
  TotalFieldCount = -1;
  TotalsEnabled = true;
  SetReportKind("List");
  DetailValues = Variant(1);
  AccumulateBand = &QRBandDetail();
  SubTotalCloseBand = &bndSubTotalFooter();
  TotalCloseBand = &bndTotalFooter();
}

bool TfrmBaseCount::CheckParams() {
  bool ok = TfrmBaseQR::CheckParams();
  // The base check has already run by now, but a missing field count fails the check whatever it
  // returned.
  if (TotalsEnabled && TotalFieldCount == -1) {
    SetMessage(language::GetLangMessage(true, "TfrmBaseCount", "sNoTotSetting", "没设置有几个字段要分别做小计"));
    return false;
  }
  return ok;
}

void TfrmBaseCount::DispatchBandAfterPrint(band::Band& band) {
  // The first match wins: a band holding two roles performs only the earlier one.
  if (&band == AccumulateBand) AccumulateDetail();
  else if (&band == SubTotalCloseBand) CloseSubTotal();
  else if (&band == TotalCloseBand) CloseTotal();
}

void TfrmBaseCount::AccumulateDetail() {
  if (!TotalsEnabled) return;
  for (int i = 1; i <= TotalFieldCount; ++i) SubTotals[i] = SubTotals[i] + DetailValues[i];
}

void TfrmBaseCount::CloseSubTotal() {
  for (int i = 1; i <= TotalFieldCount; ++i) {
    Totals[i] = Totals[i] + SubTotals[i];
    SubTotals[i] = Variant(0);
  }
}

void TfrmBaseCount::CloseTotal() {
  for (int i = 1; i <= TotalFieldCount; ++i) {
    // Takes in only what CloseSubTotal has already moved into Totals; amounts still in SubTotals
    // are not included.
    GrandTotals[i] = GrandTotals[i] + Totals[i];
    Totals[i] = Variant(0);
  }
}

}  // namespace qbrl::framework
