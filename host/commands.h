// The host's sub-commands. Each command file registers itself in Commands().
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qbrl::host {

struct Command {
  std::string name;
  // argv[0] is the command name; returns the exit status.
  std::function<int(int argc, char** argv)> run;
  // The command's usage: first line "usage: qbrl07 NAME ...", second line what it does, then
  // the options. `qbrl07 NAME --help` prints it; the top-level usage lists the first two lines.
  std::string usage;
};

std::vector<Command>& Commands();

// Registers a command at start-up: static CommandRegistrar r{"name", fn, usage};
struct CommandRegistrar {
  CommandRegistrar(std::string name, std::function<int(int, char**)> run, std::string usage = "") {
    Commands().push_back({std::move(name), std::move(run), std::move(usage)});
  }
};

// Exit status of every command.
enum ExitStatus {
  kExitSuccess = 0,    // the run ended with an empty result code
  kExitFailed = 1,     // the run recorded a failure (result code not empty)
  kExitError = 2,      // an exception reached the host, or the command line is wrong
  kExitNoData = 3,     // the run found no data: the no-data text is its only message
  kExitCancelled = 4,  // the job was stopped by Ctrl-C, SIGTERM or SIGHUP
};

// Prints the usage of `command` on standard error (for a wrong command line) and returns
// kExitError.
int UsageError(const std::string& command);

}  // namespace qbrl::host
