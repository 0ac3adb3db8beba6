// qbrl07 run [--module PATH] REQUEST.json
// Runs one report request through the module exactly as a host does and prints the result:
//   ResultCode: ...
//   ResultMessage: ...
// Exit status 0 when the result code is empty, 1 when it is not, 2 when an exception reached
// the host (its text on standard error), 3 when the run found no data.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/module_loader.h"
#include "host/outcome.h"
#include "host/request_json.h"

namespace qbrl::host {

namespace {

const char kUsage[] =
    "usage: qbrl07 run [--module PATH] REQUEST.json\n"
    "Runs one report request through the module as a host does and prints ResultCode and ResultMessage.\n"
    "\n"
    "  --module PATH   the module to load (default: libqbrl07s.so beside this program)\n"
    "  REQUEST.json    the request parameter array (see qbrl07 request)\n"
    "The configuration is the one of $QZN_REGISTRY (see qbrl07 config).\n"
    "exit status: 0 the result code is empty; 1 the run recorded a failure; 2 an exception\n"
    "reached the host, or a usage error; 3 the run found no data (its only message)\n";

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
  std::string code, message;
  try {
    auto controller = lib.NewController();
    controller->Execute(params);
    code = Utf16ToUtf8(controller->GetResultCode());
    message = Utf16ToUtf8(controller->GetResultMessage());
    controller->FreeReport();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exception from the module: %s\n", e.what());
    return 2;
  } catch (...) {
    std::fprintf(stderr, "unknown exception from the module\n");
    return 2;
  }
  std::printf("ResultCode: %s\nResultMessage: %s\n", code.c_str(), message.c_str());
  return RunExitStatus(code, message);
}

CommandRegistrar reg("run", Run, kUsage);

}  // namespace

}  // namespace qbrl::host
