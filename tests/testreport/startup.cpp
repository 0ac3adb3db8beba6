// The test module's only export and its start-up registration: the report form class of
// this module is the test list report.
#include "module/controller.h"
#include "testreport/test_report.h"

namespace {

struct StartUp {
  StartUp() { qbrl::module::frmBaseQRClass = &qbrl::testreport::NewTfrmTest01; }
} startUp;

}  // namespace

extern "C" __attribute__((visibility("default"))) qbrl::TDLLBaseSvrController* GetSvrController() {
  return qbrl::module::CreateRegisteredController();
}
