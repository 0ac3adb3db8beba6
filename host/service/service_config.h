// The settings of `qbrl07 serve`: an INI file (`--config FILE`, else qbrl07-service.ini in the
// installation's server folder, else every default), section [Service]. Command-line options
// override the file. Key names are matched without regard to case; a key left empty keeps its
// default; an unknown key in [Service] is refused (a misspelt key would otherwise be lost);
// relative paths (Module, Tokens) are taken from the folder of the file.
#pragma once

#include <string>
#include <vector>

namespace qbrl::host::service {

struct ServiceConfig {
  std::string listenAddress = "127.0.0.1";  // Listen=ADDR:PORT: IPv4, or [IPv6] (kept without brackets)
  int listenPort = 8707;
  int workers = 0;                 // Workers=N; 0: half the cores, at least 1
  std::string modulePath;          // Module=PATH; empty: the edition 9.0 module beside the program
  std::string programPath;         // the program the workers run (`PROGRAM worker`); empty: /proc/self/exe
  std::string tokensFile;          // Tokens=PATH; empty: qbrl07-tokens in the server folder (stays
                                   // empty when the registry names no server folder)
  std::vector<std::string> admins; // Admins=USER1,USER2: users who may act for others
  int runSeconds = 3600;           // RunTimeLimit: a run that takes longer ends its worker
  long long memoryMb = 4096;       // MemoryLimitMb: a worker that grows past it is ended
  int runsPerWorker = 100;         // RunsPerWorker: a worker is replaced after that many runs
  int leaseSeconds = 30;           // LeaseSeconds: a claimed job's lease, renewed while it runs
  int graceSeconds = 30;           // GraceSeconds: SIGTERM lets running jobs end this long
  long long maxBodyBytes = 1 << 20;  // MaxBodyBytes
  int requestsPerMinute = 600;     // RequestsPerMinute, per user
  int queuedPerUser = 100;         // QueuedPerUser: queued jobs a user may have at once
  int readTimeoutSeconds = 10;     // ReadTimeoutSeconds: headers and body of a request
  int writeTimeoutSeconds = 30;    // WriteTimeoutSeconds
  std::string serverFolder;        // the installation's server folder (registry value ServerPath),
                                   // ending in "/"; empty when the registry names none
};

// What Listen= and --listen take.
inline constexpr const char* kListenTakes =
    "ADDR:PORT, a numeric IPv4 address or [IPv6] address and a port from 0 (any free one) to 65535 (e.g. "
    "127.0.0.1:8707)";
// Reads "ADDR:PORT" into `address` and `port`; false, leaving them, when it is not one.
bool ParseListen(const std::string& value, std::string& address, int& port);

// Reads the configuration file `path` (empty: the default place; a missing default file gives
// the defaults, a missing named one throws). Throws std::runtime_error naming the key of a
// wrong value.
ServiceConfig LoadServiceConfig(const std::string& path);

}  // namespace qbrl::host::service
