// qbrl07 run [--module PATH] REQUEST.json
// Runs one report request through the module exactly as a host does and prints the result:
//   ResultCode: ...
//   ResultMessage: ...
// Exit status 0 when the result code is empty, 1 when it is not, 2 when an exception reached
// the host (its text on standard error).
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/module_loader.h"
#include "host/request_json.h"

namespace qbrl::host {

namespace {

int Run(int argc, char** argv) {
  std::string module = DefaultModulePath();
  std::string request;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) module = argv[++i];
    else if (request.empty()) request = argv[i];
    else {
      std::fprintf(stderr, "usage: qbrl07 run [--module PATH] REQUEST.json\n");
      return 2;
    }
  }
  if (request.empty()) {
    std::fprintf(stderr, "usage: qbrl07 run [--module PATH] REQUEST.json\n");
    return 2;
  }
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
  return code.empty() ? 0 : 1;
}

CommandRegistrar reg("run", Run);

}  // namespace

}  // namespace qbrl::host
