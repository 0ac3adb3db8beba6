// qbrl07 token add USER | revoke USER | list [--config FILE]
// Makes and revokes the bearer tokens of the report service's users in the service's tokens
// file (Tokens= of its settings). A new token is printed once, as the last line of standard
// output; the file keeps only a slow hash of it, and nothing else ever shows it.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/service/service_config.h"
#include "host/service/tokens.h"

namespace qbrl::host {

namespace {

const char kUsage[] =
    "usage: qbrl07 token add USER | revoke USER | list [--config FILE]\n"
    "Makes, revokes and lists the bearer tokens of the report service's users (qbrl07 serve).\n"
    "\n"
    "  add USER       a new token for USER (1 to 64 letters, digits, _ - .), printed as the last\n"
    "                 line of standard output: the only time it is shown (the tokens file keeps a\n"
    "                 slow hash of it). USER's other tokens stay.\n"
    "  revoke USER    removes every token of USER\n"
    "  list           the users that hold tokens and how many each (never a token)\n"
    "  --config FILE  the service's settings (default: qbrl07-service.ini in the server folder);\n"
    "                 their Tokens= names the tokens file (default: qbrl07-tokens in the server folder)\n"
    "\n"
    "A running service reads the tokens file again on SIGHUP.\n"
    "exit status: 0 done; 1 revoke found no token of USER; 2 usage error, or the settings or the\n"
    "tokens file cannot be read or written\n";

int Token(int argc, char** argv) {
  std::vector<std::string> words;
  std::string configFile;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0) {
      if (++i == argc || !configFile.empty()) return UsageError("token");
      configFile = argv[i];
      if (configFile.empty()) return UsageError("token");
    } else if (argv[i][0] == '-') {
      return UsageError("token");
    } else {
      words.push_back(argv[i]);
    }
  }
  if (words.empty()) return UsageError("token");
  const std::string& action = words[0];
  const bool forUser = action == "add" || action == "revoke";
  if (!(forUser && words.size() == 2) && !(action == "list" && words.size() == 1)) return UsageError("token");
  // The wrong user id is not quoted back: a token pasted in its place stays off the screen.
  if (forUser && !service::IsUserName(words[1])) {
    std::fputs("qbrl07 token: USER takes 1 to 64 letters, digits, _ - and .\n", stderr);
    return kExitError;
  }

  const service::ServiceConfig config = service::LoadServiceConfig(configFile);
  if (config.tokensFile.empty())
    throw std::runtime_error("no tokens file: the registry names no server folder (QZN_REGISTRY), and no Tokens= is set"
                             " in [Service] of the settings (--config FILE)");
  service::TokenStore store(config.tokensFile);
  if (action == "add") {
    const std::string token = store.Add(words[1]);
    std::printf("A new token for %s (shown only now; %s keeps a hash of it):\n%s\n", words[1].c_str(),
                config.tokensFile.c_str(), token.c_str());
    return kExitSuccess;
  }
  if (action == "revoke") {
    const int removed = store.Revoke(words[1]);
    if (removed == 0) {
      std::fprintf(stderr, "qbrl07 token: %s holds no token in %s\n", words[1].c_str(), config.tokensFile.c_str());
      return kExitFailed;
    }
    std::printf("Revoked %d token%s of %s.\n", removed, removed == 1 ? "" : "s", words[1].c_str());
    return kExitSuccess;
  }
  for (const auto& [user, count] : store.Users()) std::printf("%s %d\n", user.c_str(), count);
  return kExitSuccess;
}

CommandRegistrar reg("token", Token, kUsage);

}  // namespace

}  // namespace qbrl::host
