// qbrl07 run [--module PATH] REQUEST.json
// Runs one report request through the module exactly as a host does and prints the result
// and where the output went:
//   ResultCode: ...
//   ResultMessage: ...
//   Lines written: N (report file TABLE)
//   Report database: ...
//   HTML page: ... / Text file: ... (when the run wrote them)
// Exit status 0 when the result code is empty, 1 when it is not, 2 when an exception reached
// the host (its text on standard error, the result the controller holds on standard output),
// 3 when the run found no data.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "config/marovan_ini.h"
#include "config/password.h"
#include "host/commands.h"
#include "host/module_loader.h"
#include "host/outcome.h"
#include "host/request_json.h"
#include "host/run_output.h"

namespace qbrl::host {

namespace {

const char kUsage[] =
    "usage: qbrl07 run [--module PATH] REQUEST.json\n"
    "Runs one report request through the module as a host does; prints its result and where the output went.\n"
    "\n"
    "  --module PATH   the module to load (default: libqbrl07s.so beside this program)\n"
    "  REQUEST.json    the request parameter array (see qbrl07 request)\n"
    "The configuration is the one of $QZN_REGISTRY (see qbrl07 config).\n"
    "After ResultCode and ResultMessage it prints the lines written to the report file table, the\n"
    "report database, and the HTML page and the text file when the run wrote them.\n"
    "exit status: 0 the result code is empty; 1 the run recorded a failure; 2 an exception\n"
    "reached the host (the result code and message the run recorded before it are printed too), or a\n"
    "usage error; 3 the run found no data (its only message)\n";

int Run(int argc, char** argv) {
  std::string module = DefaultModulePath();
  std::string request;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) module = argv[++i];
    else if (argv[i][0] == '-' && argv[i][1] != 0) return UsageError("run");
    else if (request.empty()) request = argv[i];
    else return UsageError("run");
  }
  if (request.empty()) return UsageError("run");
  Variant params = ReadRequestFile(request);
  LoadedModule lib(module);
  const std::time_t started = std::time(nullptr);
  std::string code, message;
  std::unique_ptr<TDLLBaseSvrController> controller;
  try {
    controller = lib.NewController();
    controller->Execute(params);
    code = Utf16ToUtf8(controller->GetResultCode());
    message = Utf16ToUtf8(controller->GetResultMessage());
    controller->FreeReport();
  } catch (const std::exception& e) {
    return ReportModuleException(e.what(), ResultCodeOf(controller.get()), ResultMessageOf(controller.get()));
  } catch (...) {
    return ReportModuleException("unknown exception", ResultCodeOf(controller.get()), ResultMessageOf(controller.get()));
  }
  PrintResult(code, message);
  PrintRunOutput(params, config::BuildTempConnectionString(config::TMarovanIniS()), started,
                 RunExitStatus(code, message) == kExitFailed);
  return RunExitStatus(code, message);
}

CommandRegistrar reg("run", Run, kUsage);

}  // namespace

}  // namespace qbrl::host
