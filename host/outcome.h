// The exit status of a finished run, from the result code and message the module left.
#pragma once

#include <string>

#include "qbrl07/controller.h"

namespace qbrl::host {

// kExitSuccess for an empty result code; kExitNoData when the only message recorded is the
// no-data text (in the server's language, or the built-in text); kExitFailed otherwise.
int RunExitStatus(const std::string& resultCode, const std::string& resultMessage);

// The run's result as the host prints it on standard output, passwords masked:
//   ResultCode: ...
//   ResultMessage: ...
void PrintResult(const std::string& resultCode, const std::string& resultMessage);

// The result code and message a controller holds; empty for no controller or when the
// getter itself fails (it is called after an exception).
std::string ResultCodeOf(TDLLBaseSvrController* controller);
std::string ResultMessageOf(TDLLBaseSvrController* controller);

// When an exception from the module reaches the host: its text on standard error, then the
// result code and message the controller still holds (the run records the cause of a
// configuration or connection fault there before the exception), then every configuration
// problem found. Passwords are masked throughout. Returns kExitError.
int ReportModuleException(const std::string& what, const std::string& resultCode, const std::string& resultMessage);

}  // namespace qbrl::host
