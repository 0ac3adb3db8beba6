// The module's only export, and the library's start-up registration of its report form.
#include "module/controller.h"
#include "reports/qbrl07_form.h"

namespace {

// Runs while the library loads, after the units have initialised: the report form class of
// this module is the BOM list.
struct StartUp {
  StartUp() { qbrl::module::frmBaseQRClass = &qbrl::reports::NewTfrmQbrl07; }
} startUp;

}  // namespace

extern "C" __attribute__((visibility("default"))) qbrl::TDLLBaseSvrController* GetSvrController() {
  return qbrl::module::CreateRegisteredController();
}
