// The module's only export: GetSvrController hands the host a new controller.
#include "module/controller.h"

extern "C" __attribute__((visibility("default"))) qbrl::TDLLBaseSvrController* GetSvrController() {
  return qbrl::module::CreateRegisteredController();
}
