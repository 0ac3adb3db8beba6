// TfrmBaseCount: a report form with three nested groups (grand total, total, subtotal) and
// running sums per level. It writes no lines itself; a derived report writes its lines in
// its own band handlers and reads the sums there.
#pragma once

#include "framework/base_form.h"

namespace qbrl::framework {

class TfrmBaseCount : public TfrmBaseQR {
 public:
  explicit TfrmBaseCount(std::string componentName = "frmBaseCount");

  int TotalFieldCount = -1;  // -1: not set
  bool TotalsEnabled = true;
  Variant DetailValues;  // 1..TotalFieldCount
  band::Band* AccumulateBand = nullptr;
  band::Band* SubTotalCloseBand = nullptr;
  band::Band* TotalCloseBand = nullptr;
  Variant SubTotals, Totals, GrandTotals;

  band::Group& qrgrpGrandTotal;
  band::Group& qrgrpTotal;
  band::Group& qrgrpSubTotal;
  band::Band& bndGrandTotalHeader() { return qrgrpGrandTotal.Header(); }
  band::Band& bndTotalHeader() { return qrgrpTotal.Header(); }
  band::Band& bndSubTotalHeader() { return qrgrpSubTotal.Header(); }
  band::Band& bndSubTotalFooter() { return qrgrpSubTotal.Footer(); }
  band::Band& bndTotalFooter() { return qrgrpTotal.Footer(); }
  band::Band& bndGrandTotalFooter() { return qrgrpGrandTotal.Footer(); }

  // Added hooks, in slot order.
  virtual void AccumulateDetail();
  virtual void CloseSubTotal();
  virtual void CloseTotal();

  bool CheckParams() override;
  void SetEnvironment() override;

  void DispatchBandAfterPrint(band::Band& band);
};

}  // namespace qbrl::framework
