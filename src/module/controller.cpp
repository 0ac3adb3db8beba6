// Controller registration (placeholder until the server controller lands).
#include "module/controller.h"

namespace qbrl::module {

TDLLBaseSvrController* CreateRegisteredController() {
  throw Exception("QZN DLL Internal Error :\rNot Assign \"DLLSvrControllerClass\" varible");
}

}  // namespace qbrl::module
