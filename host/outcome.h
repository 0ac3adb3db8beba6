// The exit status of a finished run, from the result code and message the module left.
#pragma once

#include <string>

namespace qbrl::host {

// kExitSuccess for an empty result code; kExitNoData when the only message recorded is the
// no-data text (in the server's language, or the built-in text); kExitFailed otherwise.
int RunExitStatus(const std::string& resultCode, const std::string& resultMessage);

}  // namespace qbrl::host
