#include "host/outcome.h"

#include "host/commands.h"
#include "language/lang_common.h"

namespace qbrl::host {

namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

int RunExitStatus(const std::string& resultCode, const std::string& resultMessage) {
  if (resultCode.empty()) return kExitSuccess;
  // The run records each message followed by "; "; no data is the one message.
  std::string message = Trim(resultMessage);
  if (message.size() >= 1 && message.back() == ';') message = Trim(message.substr(0, message.size() - 1));
  if (message.empty() || message.find("; ") != std::string::npos) return kExitFailed;
  const std::string builtIn = "报表没有信息";
  const std::string own = language::GetLangMessage(true, "TfrmBaseQR", "sReportNoData", builtIn);
  return message == builtIn || message == Trim(own) ? kExitNoData : kExitFailed;
}

}  // namespace qbrl::host
