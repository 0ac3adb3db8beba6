// A `qbrl07 serve` of a test, over real HTTP on the loopback: started with a configuration
// file (and environment settings of its own), its port read from the log line that says it
// listens, the rest of its log kept for the test to read; its worker processes found among
// its children.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace qbrl::test::service {

class ServeProcess {
 public:
  ServeProcess() = default;
  // A service still running gets SIGTERM and is waited for.
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // Starts `qbrl07 serve --config CONFIG` with `env` ("NAME=value") set over the test's
  // environment. False when it ended before it said it listens (its log tells why).
  bool Start(const std::string& config, const std::vector<std::string>& env = {});
  // Sends `signal` and waits for the service; its wait status.
  int Stop(int signal);
  pid_t Pid() const { return pid_; }
  int Port() const { return port_; }
  // What the service logged on standard error so far.
  std::string Log() const;
  // The JSON lines of the log whose "event" is `event`.
  std::vector<std::string> Events(const std::string& event) const;
  // Its worker processes: its children that run `qbrl07 worker`.
  std::vector<pid_t> Workers() const;

  // A call with a bearer token (none when `token` is empty); a new client each time.
  httplib::Result Call(const std::string& method, const std::string& path, const std::string& token,
                       const std::string& body = "") const;

 private:
  struct Output;
  pid_t pid_ = -1;
  int port_ = 0;
  std::shared_ptr<Output> log_;
};

// A new token of `user` in the token file of the service configuration `config` (`qbrl07 token
// add`, whose last line of output it is).
std::string NewToken(const std::string& user, const std::string& config);

// Whether a process is there (not yet reaped counts as there only while it runs).
bool Alive(pid_t pid);

}  // namespace qbrl::test::service
