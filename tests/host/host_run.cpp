/*
 * Starts a program as a child process, feeds it input and collects its output, exit status and
 * peak memory; it also prepares request files, folder listings and PostgreSQL databases for such
 * runs. RunHost reads both outputs until they close or fall silent, and only then waits for the
 * child. PgDatabase sends its SQL through Query, which connects anew for each call, so no session
 * state carries over between calls.
 */
#include "host/host_run.h"

#include <fcntl.h>
#include <malloc.h>
#include <linux/capability.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {

std::string Program() { return BinaryDir() + "/qbrl07"; }
std::string ModuleOfEdition() { return BinaryDir() + (Edition() == 70 ? "/libqbrl07s70.so" : "/libqbrl07s.so"); }

HostResult RunHost(const std::vector<std::string>& args) { return RunHost(HostCall{args, "", "", ""}); }

HostResult RunHost(const HostCall& call) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  const std::string program = call.program.empty() ? Program() : call.program;
  std::vector<std::string> args = call.args;
  // argv[0] is qbrl07 even when call.program names another file. The pointers collected below
  // refer into args, so args must not change after this insert.
  args.insert(args.begin(), "qbrl07");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A child's peak memory counts the copy of this process it starts as: memory this process
  // freed but kept (the output of an earlier run) is given back first, so that the peak is
  // the program's own.
  ::malloc_trim(0);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves by execv or _exit, so it never runs exit handlers or flushes buffers copied
  // from the test process. The codes 125, 126 and 127 reach the caller as the status.
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Left open, the child's own copy of in[1] would keep its standard input from ever reaching
    // its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this process ignores
    if (!call.cwd.empty() && ::chdir(call.cwd.c_str()) != 0) ::_exit(126);
    // Root's program gets its capabilities from the bounding set when it starts.
    if (call.heldToFilePermissions && ::geteuid() == 0 &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 || ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0) != 0))
      ::_exit(125);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!call.input.empty()) {
    // A program that ends without reading its input (--help) closes the pipe: the write then
    // fails with EPIPE instead of ending this process.
    static const bool pipeIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeIgnored;
    ssize_t ignored = ::write(in[1], call.input.data(), call.input.size());
    (void)ignored;
  }
  ::close(in[1]);
  HostResult r;
  // Both pipes are watched together: if they were read in turn, a child filling the second would
  // block while the first is awaited.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // The 120000 ms count anew for each poll, so two minutes without an event on either pipe, or a
    // failed poll, end the reading early.
    if (::poll(fds, 2, 120000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.maxRssKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string WriteBomRequest(const std::string& path, const BomRequestFile& request) {
  BomRequest r;
  r.edition = Edition();
  r.conditions[3] = Range(Variant("FAN-100"), Variant("FAN-100"));
  r.outputFlags = request.outputFlags;
  r.runKind = request.runMode;
  std::ofstream(path, std::ios::binary) << RequestJson(r.Build());
  return path;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Returns the first column of the first row, or an empty text when there is no row or the value is
// NULL. A failure throws; its message is copied before libpq frees it.
std::string Query(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("PostgreSQL test server: " + e);
  }
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  std::string e = ok ? "" : PQresultErrorMessage(r);
  std::string value = ok && PQntuples(r) > 0 && PQnfields(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error(sql + ": " + e);
  return value;
}

}  // namespace

PgDatabase::PgDatabase() {
  const char* base = std::getenv("QBRL07_TEST_PG");
  if (!base || !*base) return;
  static std::atomic<int> counter{0};
  // The process id keeps test processes apart, the counter the databases within one: the second of
  // process 4711 is qbrl_host_4711_1.
  name_ = "qbrl_host_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  Query(base, "DROP DATABASE IF EXISTS " + name_);
  Query(base, "CREATE DATABASE " + name_);
  // Appending dbname works only if QBRL07_TEST_PG is in keyword=value form, not a URI.
  conn_ = std::string(base) + " dbname=" + name_;
}

PgDatabase::~PgDatabase() {
  if (name_.empty()) return;
  try {
    // Connects through the base conninfo, because a session cannot drop the database it is in;
    // FORCE ends sessions still open there. An exception leaving a destructor would end the
    // process, so a failure is swallowed.
    Query(std::getenv("QBRL07_TEST_PG"), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (...) {
  }
}

void PgDatabase::Exec(const std::string& sql) const { Query(conn_, sql); }
std::string PgDatabase::Scalar(const std::string& sql) const { return Query(conn_, sql); }

}  // namespace qbrl::test::host
