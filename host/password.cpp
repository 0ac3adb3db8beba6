// qbrl07 password TEXT|-
// Prints the stored form of a database password, for the keys "XXXXXX" and "TempPassword"
// of "MarovanS.ini". "-" reads the password from the first line of standard input, so it
// stays out of the process list and the shell history.
#include <cstdio>
#include <iostream>
#include <string>

#include "config/password.h"
#include "host/commands.h"

namespace qbrl::host {

namespace {

const char kUsage[] =
    "usage: qbrl07 password TEXT|-\n"
    "Prints the stored form of a database password (keys XXXXXX and TempPassword of MarovanS.ini).\n"
    "\n"
    "  TEXT   the password (\"\" prints the marker of an empty password)\n"
    "  -      read the password from the first line of standard input (keeps it out of the\n"
    "         process list and the shell history; also for a password \"-h\" or \"--help\")\n"
    "exit status: 0 printed, 2 usage error\n";

int Password(int argc, char** argv) {
  if (argc != 2) return UsageError("password");
  std::string text = argv[1];
  if (text == "-") {
    text.clear();
    std::getline(std::cin, text);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  std::printf("%s\n", config::EncodeSQLSa(text).c_str());
  return 0;
}

CommandRegistrar reg("password", Password, kUsage);

}  // namespace

}  // namespace qbrl::host
