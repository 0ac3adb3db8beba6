/*
 * Turns what a controller leaves behind after a run into an exit status and printed text. The two
 * getters swallow exceptions, so a caller can collect the code and message after a failure and
 * pass them on to ReportModuleException or PrintResult.
 */
#include "host/outcome.h"

#include <cstdio>

#include "base/password_mask.h"
#include "base/text.h"
#include "config/marovan_ini.h"
#include "host/commands.h"
#include "host/config_check.h"
#include "language/lang_common.h"

namespace qbrl::host {

using base::TrimSpace;

int RunExitStatus(const std::string& resultCode, const std::string& resultMessage) {
  if (resultCode.empty()) return kExitSuccess;
  // The run records each message followed by "; "; no data is the one message.
  std::string message = TrimSpace(resultMessage);
  // TrimSpace has already cut the closing "; " to ";", so one more character goes: "报表没有信息; " ends
  // up as "报表没有信息".
  if (message.size() >= 1 && message.back() == ';') message = TrimSpace(message.substr(0, message.size() - 1));
  // A separator still inside means several messages, which count as a failure even if one of them
  // is the no-data text.
  if (message.empty() || message.find("; ") != std::string::npos) return kExitFailed;
  const std::string builtIn = "报表没有信息";
  const std::string own = language::GetLangMessage(true, "TfrmBaseQR", "sReportNoData", builtIn);
  return message == builtIn || message == TrimSpace(own) ? kExitNoData : kExitFailed;
}

void PrintResult(const std::string& resultCode, const std::string& resultMessage) {
  std::printf("ResultCode: %s\nResultMessage: %s\n", base::MaskPasswords(resultCode).c_str(),
              base::MaskPasswords(resultMessage).c_str());
}

std::string ResultCodeOf(TDLLBaseSvrController* controller) {
  try {
    return controller ? Utf16ToUtf8(controller->GetResultCode()) : std::string();
  } catch (...) {
    return std::string();
  }
}

std::string ResultMessageOf(TDLLBaseSvrController* controller) {
  try {
    return controller ? Utf16ToUtf8(controller->GetResultMessage()) : std::string();
  } catch (...) {
    return std::string();
  }
}

int ReportModuleException(const std::string& what, const std::string& resultCode, const std::string& resultMessage) {
  std::fprintf(stderr, "exception from the module: %s\n", base::MaskPasswords(what).c_str());
  PrintResult(resultCode, resultMessage);
  // Flushed so that the result lines come before the configuration problems when both streams go
  // to the same place.
  std::fflush(stdout);
  const config::TMarovanIniS server;
  for (const std::string& problem : ConfigurationProblems(server, nullptr))
    std::fprintf(stderr, "configuration: %s\n", base::MaskPasswords(problem).c_str());
  return kExitError;
}

}  // namespace qbrl::host
