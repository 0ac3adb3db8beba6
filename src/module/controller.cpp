#include "module/controller.h"

#include "platform/run_settings.h"

namespace qbrl::module {

namespace {

TDLLBaseSvrController* NewRPSvrCtrller() { return new TDLLRPSvrCtrller(); }

}  // namespace

// The controller unit registers its class as the library loads (constant initialisation, so
// it is set before any other start-up code can ask for it).
ControllerClass DLLSvrControllerClass = &NewRPSvrCtrller;
ReportFormClass frmBaseQRClass = nullptr;

TDLLBaseSvrController* CreateRegisteredController() {
  if (!DLLSvrControllerClass)
    throw Exception("QZN DLL Internal Error :\rNot Assign \"DLLSvrControllerClass\" varible");
  return DLLSvrControllerClass();
}

TDLLRPSvrCtrller::~TDLLRPSvrCtrller() {
  try {
    FreeReport();
  } catch (...) {
    // A destructor must not throw; the form reference is cleared either way.
  }
}

void TDLLRPSvrCtrller::Initialize() {}

std::u16string TDLLRPSvrCtrller::GetResultCode() {
  if (!form_) return u"-1";
  return Utf8ToUtf16(form_->ResultCode);
}

std::u16string TDLLRPSvrCtrller::GetResultMessage() {
  if (!form_) return u"Com Does not Execute!";
  return Utf8ToUtf16(form_->ResultMessage);
}

void TDLLRPSvrCtrller::Execute(Variant params) {
  const Variant copy = std::move(params);  // private copy, released when the call ends
  if (!form_) {
    if (!frmBaseQRClass) throw Exception("QZN DLL Internal Error :\rNot Assign \"frmBaseQRClass\" varible");
    form_ = frmBaseQRClass();
  }
  // The system code page and the like are read once for the run, not once per value.
  const platform::RunSettingsScope settings;
  form_->Run(copy);
}

void TDLLRPSvrCtrller::FreeReport() {
  if (!form_) return;
  framework::TfrmBaseQR* form = form_;
  form_ = nullptr;  // cleared in every case, also when destroying raises
  if (!destroying_) {
    destroying_ = true;
    try {
      delete form;
    } catch (...) {
      destroying_ = false;
      throw;
    }
    destroying_ = false;
  }
}

}  // namespace qbrl::module
