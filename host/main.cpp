// qbrl07: the command-line host of the report server module.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qbrl07 COMMAND [ARGS]\n"
               "commands:\n"
               "  password TEXT|-     print the stored form of a database password\n"
               "  config              print what the configuration readers see\n"
               "  run [--module PATH] REQUEST.json   run one report request\n"
               "  request [options]   print a BOM list request (see request --help)\n"
               "  sample DIR [--postgres CONNINFO]   create a sample installation in DIR\n"
               "  show [--format text|csv|json|html] TABLE   print a report file\n"
               "  job REQUEST.json    run a request as the job server does, with a progress bar\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  try {
    for (const auto& c : qbrl::host::Commands())
      if (cmd == c.name) return c.run(argc - 1, argv + 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qbrl07 %s: %s\n", cmd.c_str(), e.what());
    return 2;
  } catch (...) {
    std::fprintf(stderr, "qbrl07 %s: unknown error\n", cmd.c_str());
    return 2;
  }
  return Usage();
}
