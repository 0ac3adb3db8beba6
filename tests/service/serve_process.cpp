/*
 * Runs the service as a child process and watches it from outside, through its standard error,
 * /proc and HTTP. Start forks, then reads the log until the listening event gives the port, which
 * Call needs; a detached thread takes over the same stream from there. Both readers append to one
 * text under a mutex, and Log copies it out for Events to parse. Stop ends and reaps the child,
 * after which Workers finds nothing.
 */
#include "service/serve_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/host_run.h"

extern char** environ;

namespace qbrl::test::service {

// The service's standard error, read on by a thread of its own until its end (the service's
// and its workers'), so that the service never waits on a full pipe; shared with that thread,
// which may outlive the ServeProcess.
struct ServeProcess::Output {
  mutable std::mutex mutex;
  std::string text;
};

ServeProcess::~ServeProcess() {
  if (pid_ > 0) Stop(SIGTERM);
}

bool ServeProcess::Start(const std::string& config, const std::vector<std::string>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so that an override of PATH= does not also drop PATHEXT=.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : env) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) vars.push_back(entry);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // These pointers reach into the strings of vars, which must not change from here until execve.
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string program = host::Program();
  int err[2];
  if (::pipe(err) != 0) return false;
  pid_ = ::fork();
  if (pid_ < 0) return false;
  // The child makes only system calls, since another thread of the test may have held the
  // allocator's lock at the fork. If execve fails, exit status 127 closes the pipe and the
  // parent's loop below ends with no port.
  if (pid_ == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    const char* argv[] = {"qbrl07", "serve", "--config", config.c_str(), nullptr};
    ::execve(program.c_str(), const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  log_ = std::make_shared<Output>();
  FILE* f = ::fdopen(err[0], "r");
  char line[8192];
  while (std::fgets(line, sizeof line, f)) {
    {
      std::lock_guard<std::mutex> hold(log_->mutex);
      log_->text += line;
    }
    // With exceptions off, a line that is not JSON gives a discarded value, which is no object and
    // is passed over.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == "listening") {
      port_ = j["port"].get<int>();
      break;
    }
  }
  // The thread takes over the FILE itself, not the descriptor, so lines already buffered are not
  // lost. It holds the Output and never `this`.
  std::thread([f, out = log_] {
    char buf[8192];
    while (std::fgets(buf, sizeof buf, f)) {
      std::lock_guard<std::mutex> hold(out->mutex);
      out->text += buf;
    }
    std::fclose(f);
  }).detach();
  return port_ > 0;
}

int ServeProcess::Stop(int signal) {
  // Guards a second call too: kill with pid -1 would signal every process the user may signal.
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Once reaped, the number may be given to another process.
  pid_ = -1;
  return status;
}

std::string ServeProcess::Log() const {
  if (!log_) return "";
  std::lock_guard<std::mutex> hold(log_->mutex);
  return log_->text;
}

std::vector<std::string> ServeProcess::Events(const std::string& event) const {
  std::vector<std::string> out;
  std::istringstream lines(Log());
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == event) out.push_back(line);
  }
  return out;
}

std::vector<pid_t> ServeProcess::Workers() const {
  std::vector<pid_t> out;
  if (pid_ <= 0) return out;
  std::error_code ec;
  // The kernel lists children under the thread that forked them, so every thread is looked at. If
  // the service is gone, ec takes the error and the list is empty.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) {
      std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
      std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      // Arguments end in NUL: "qbrl07\0worker\0" becomes "qbrl07 worker ", which the search
      // matches.
      std::replace(args.begin(), args.end(), '\0', ' ');
      if (args.find(" worker") != std::string::npos) out.push_back(child);
    }
  }
  return out;
}

httplib::Result ServeProcess::Call(const std::string& method, const std::string& path, const std::string& token,
                                   const std::string& body) const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(60, 0);
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  if (method == "GET") return c.Get(path.c_str(), h);
  if (method == "DELETE") return c.Delete(path.c_str(), h);
  return c.Post(path.c_str(), h, body, "application/json");
}

std::string NewToken(const std::string& user, const std::string& config) {
  const host::HostResult r = host::RunHost({"token", "add", user, "--config", config});
  if (r.status != 0) return "";
  // "note\nTOKEN\n" is cut to "note\nTOKEN", then to "TOKEN"; output without any text gives "".
  const std::string last = r.out.substr(0, r.out.find_last_not_of('\n') + 1);
  return last.substr(last.rfind('\n') + 1);
}

// A zombie's line reads "State: Z (zombie)"; a reaped process has no status file, so the loop
// finds nothing.
bool Alive(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
  return false;
}

}  // namespace qbrl::test::service
