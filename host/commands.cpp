/*
 * Holds the one command list in a function-local static, so registrars in other files can fill it
 * at start-up.
 */
#include "host/commands.h"

#include <cstdio>

namespace qbrl::host {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

int UsageError(const std::string& command) {
  for (const Command& c : Commands())
    if (c.name == command) std::fputs(c.usage.c_str(), stderr);
  return kExitError;
}

}  // namespace qbrl::host
