// Problems of the configuration the module reads: the registry file and its key, the INI
// files. `qbrl07 config` lists them; `run` and `job` name them when the module fails.
#pragma once

#include <string>
#include <vector>

#include "config/marovan_ini.h"

namespace qbrl::host {

// Each problem as one sentence naming the file, key or value: a missing registry file or
// key, a missing server folder value, a file that cannot be read or is malformed, an error
// code of a reader. `client` may be null (the server's configuration only).
std::vector<std::string> ConfigurationProblems(const config::TMarovanIniS& server, const config::TMarovanIniC* client);

}  // namespace qbrl::host
