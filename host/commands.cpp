#include "host/commands.h"

namespace qbrl::host {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace qbrl::host
