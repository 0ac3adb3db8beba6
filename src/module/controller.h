// The module boundary: the two class references and the server controller.
//
// DLLSvrControllerClass names the controller class that GetSvrController instantiates;
// frmBaseQRClass names the report form class that the controller creates. Both are filled
// while the library loads: the controller class by this unit, the report form class by the
// library's start-up code.
#pragma once

#include <memory>

#include "framework/base_form.h"
#include "qbrl07/controller.h"

namespace qbrl::module {

using ControllerClass = TDLLBaseSvrController* (*)();
using ReportFormClass = framework::TfrmBaseQR* (*)();

extern ControllerClass DLLSvrControllerClass;
extern ReportFormClass frmBaseQRClass;

// A new instance of DLLSvrControllerClass; throws qbrl::Exception with the text
// "QZN DLL Internal Error :\rNot Assign "DLLSvrControllerClass" varible" when it is empty.
TDLLBaseSvrController* CreateRegisteredController();

// The server controller: owns at most one report form, created on the first Execute.
class TDLLRPSvrCtrller : public TDLLBaseSvrController {
 public:
  TDLLRPSvrCtrller() = default;
  ~TDLLRPSvrCtrller() override;
  void Initialize() override;
  std::u16string GetResultCode() override;
  std::u16string GetResultMessage() override;
  void Execute(Variant params) override;
  void FreeReport() override;

  framework::TfrmBaseQR* Form() const { return form_; }

 private:
  framework::TfrmBaseQR* form_ = nullptr;
  bool destroying_ = false;
};

}  // namespace qbrl::module
