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
};

std::vector<Command>& Commands();

// Registers a command at start-up: static CommandRegistrar r{"name", fn};
struct CommandRegistrar {
  CommandRegistrar(std::string name, std::function<int(int, char**)> run) {
    Commands().push_back({std::move(name), std::move(run)});
  }
};

}  // namespace qbrl::host
