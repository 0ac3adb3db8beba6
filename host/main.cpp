// qbrl07: the command-line host of the report server module.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"

namespace {

using qbrl::host::Command;
using qbrl::host::Commands;

// The top-level usage: every command's synopsis and what it does, and the exit statuses. A
// command without a usage (the report service's worker) is for the program's own use and
// is left out.
std::string Usage() {
  std::vector<const Command*> commands;
  for (const Command& c : Commands())
    if (!c.usage.empty()) commands.push_back(&c);
  std::sort(commands.begin(), commands.end(), [](const Command* a, const Command* b) { return a->name < b->name; });
  std::string text = "usage: qbrl07 COMMAND [ARGS]\n(qbrl07 COMMAND --help prints the usage of that command; qbrl07 --version its version)\n\ncommands:\n";
  for (const Command* c : commands) {
    const std::string& u = c->usage;
    const size_t first = u.find('\n');
    const size_t second = first == std::string::npos ? std::string::npos : u.find('\n', first + 1);
    std::string synopsis = u.substr(0, first);
    if (synopsis.rfind("usage: qbrl07 ", 0) == 0) synopsis = synopsis.substr(14);
    text += "  " + synopsis + "\n";
    if (second != std::string::npos) text += "      " + u.substr(first + 1, second - first - 1) + "\n";
  }
  text +=
      "\nexit status: 0 success; 1 the run recorded a failure; 2 an exception reached the host, or a\n"
      "usage error; 3 the run found no data; 4 the job was cancelled (Ctrl-C, SIGTERM, SIGHUP)\n";
  return text;
}

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(Usage().c_str(), stderr);
    return qbrl::host::kExitError;
  }
  std::string cmd = argv[1];
  if (cmd == "--version") {
    // The host's version and the edition of the module it loads by default.
    std::printf("qbrl07 %s (edition %s; the edition 7.0 module beside it: libqbrl07s70.so)\n", QBRL07_VERSION,
                QBRL07_VERSION);
    return qbrl::host::kExitSuccess;
  }
  if (IsHelp(argv[1]) || cmd == "help") {
    std::fputs(Usage().c_str(), stdout);
    return qbrl::host::kExitSuccess;
  }
  try {
    for (const auto& c : Commands()) {
      if (cmd != c.name) continue;
      // --help anywhere on a command's line prints its usage and does nothing else.
      for (int i = 2; i < argc; ++i)
        if (IsHelp(argv[i])) {
          std::fputs(c.usage.c_str(), stdout);
          return qbrl::host::kExitSuccess;
        }
      return c.run(argc - 1, argv + 1);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qbrl07 %s: %s\n", cmd.c_str(), e.what());
    return qbrl::host::kExitError;
  } catch (...) {
    std::fprintf(stderr, "qbrl07 %s: unknown error\n", cmd.c_str());
    return qbrl::host::kExitError;
  }
  std::fprintf(stderr, "qbrl07: unknown command %s\n", cmd.c_str());
  std::fputs(Usage().c_str(), stderr);
  return qbrl::host::kExitError;
}
