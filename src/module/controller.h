// Controller registration of the module.
#pragma once

#include "qbrl07/controller.h"

namespace qbrl::module {

// A new instance of the registered controller class; throws qbrl::Exception with the text
// "QZN DLL Internal Error :\rNot Assign "DLLSvrControllerClass" varible" when none is registered.
TDLLBaseSvrController* CreateRegisteredController();

}  // namespace qbrl::module
