#include "host/service/job_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <type_traits>

#include "base/password_mask.h"
#include "base/text.h"
#include "db/db.h"
#include "host/job_table.h"
#include "host/request_json.h"
#include "host/run_output.h"
#include "host/service/log_line.h"

namespace qbrl::host::service {

namespace {

using Clock = std::chrono::steady_clock;

// Queue states. "cancelling" is a running job that was asked to stop; the API shows it as
// running until its run ends.
const char kQueued[] = "queued", kRunning[] = "running", kCancelling[] = "cancelling", kCancelled[] = "cancelled",
           kFailed[] = "failed";

// How long a worker that was asked to end (its input closed) may take before it is killed.
constexpr auto kWorkerEndWait = std::chrono::seconds(3);

// Local "YYYY-MM-DD HH:MM:SS", as run records write it.
std::string Now() { return RecordTime(std::time(nullptr)); }

// Leases are seconds since 1970 of the services' clocks, which are to agree within a lease.
long long EpochNow() { return static_cast<long long>(std::time(nullptr)); }

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Letters, digits and "_": a job id becomes part of the report file's table name.
bool PlainId(const std::string& text, std::size_t max) {
  if (text.empty() || text.size() > max) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Resident memory of a process in kB, -1 when it cannot be read (the process is gone).
long long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

void Log(const std::string& text) { LogLine({{"event", "service"}, {"message", text}}); }

using Values = std::initializer_list<std::pair<const char*, Variant>>;

// A worker process and the job it runs.
struct Worker {
  pid_t pid = -1;
  int in = -1, out = -1;  // its standard input (written here) and output (read here)
  std::string pending;    // output read that ends in no line end yet
  int runs = 0;
  bool busy = false;
  std::string job, sub;
  long long attempts = 0;
  Clock::time_point started;
  std::string killCause;   // why it was killed, for its job
  bool ending = false;     // its input was closed: it ends once it is idle
  Clock::time_point endAsked;
  bool brokenOff = false;  // its job got BREAKOFF "Y" from the service's stop
};

}  // namespace

struct JobService::Impl {
  explicit Impl(const ServiceConfig& c) : config(c), me(Identity()) {}

  // HOST:PID; a further service of the same process (tests run several) adds ".N", so that
  // each knows its own jobs.
  static std::string Identity() {
    static std::atomic<int> made{0};
    const int n = ++made;
    return HostName() + ":" + std::to_string(::getpid()) + (n > 1 ? "." + std::to_string(n) : "");
  }

  ServiceConfig config;
  std::string me;  // HOST:PID, the queue's WORKER of this service's jobs
  JobDatabase jobDb;
  std::string queue, jobCache;
  std::string shownDatabase;

  // The connection of the queue, for the API's callers and the dispatcher alike.
  std::mutex dbMutex;
  db::Connection conn{"dbJobQueue"};
  db::Dialect dialect = db::Dialect::Sqlite;

  // The dispatcher's, and what it counts.
  std::thread dispatcher;
  std::atomic<bool> running{false}, claiming{false}, stopAsked{false};
  // A job was queued here or a worker became idle: the queue is read at once, not only at
  // the next round.
  std::atomic<bool> lookAgain{true};
  // Written by Submit: wakes the dispatcher from its wait for the workers' results, so that a
  // job queued here starts at once instead of at the end of that wait.
  int wake[2] = {-1, -1};
  void Wake() {
    if (wake[1] < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);  // a full pipe wakes it as well
  }
  Clock::time_point stopDeadline, breakOffDeadline;
  bool stopBrokeOff = false;
  std::vector<Worker> workers;
  std::mutex counts;
  std::map<std::string, long long> runsByOutcome;
  std::vector<double> runSeconds;
  long long linesWritten = 0, workerRestarts = 0;
  std::atomic<int> workersUp{0};

  int WorkerCount() const {
    if (config.workers > 0) return config.workers;
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 2));
  }

  // ---- statements ------------------------------------------------------------------------

  static void Bind(db::Query& q, Values values) {
    for (const auto& v : values) {
      if (v.second.IsText()) db::SetParamText(q, v.first, v.second.AsText());
      else q.ParamByName(v.first).SetValue(v.second);
    }
  }
  // A lost link to the server is dropped, so that the next statement connects again.
  template <typename F>
  auto Guarded(F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (...) {
      if (conn.Lost()) {
        try {
          conn.Disconnect();
        } catch (...) {
        }
      }
      throw;
    }
  }
  long long Exec(const std::string& sql, Values values = {}) {
    return Guarded([&] {
      db::Query q(&conn);
      q.SQL().Add(sql);
      Bind(q, values);
      return q.ExecSQL();
    });
  }
  // Every value as text, null as empty text.
  std::vector<std::vector<std::string>> Rows(const std::string& sql, Values values = {}) {
    return Guarded([&] {
      db::Query q(&conn);
      q.SQL().Add(sql);
      Bind(q, values);
      q.Open();
      std::vector<std::vector<std::string>> rows;
      for (q.First(); !q.Eof(); q.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).AsString());
        rows.push_back(std::move(row));
      }
      q.Close();
      return rows;
    });
  }
  // A transaction that keeps other writers of the queue out until it ends where the engine
  // has no row locks to skip (SQLite: its write lock, taken at once).
  void Begin() {
    if (dialect == db::Dialect::Postgres) conn.BeginTrans();
    else if (!conn.BeginLockedTrans("QBRL07QUEUE")) conn.BeginTrans();
  }
  template <typename F>
  auto InTransaction(F&& f) -> decltype(f()) {
    return Guarded([&] {
      Begin();
      try {
        if constexpr (std::is_void_v<decltype(f())>) {
          f();
          conn.CommitTrans();
        } else {
          auto result = f();
          conn.CommitTrans();
          return result;
        }
      } catch (...) {
        try {
          conn.RollbackTrans();
        } catch (...) {
        }
        throw;
      }
    });
  }

  void Open() {
    jobDb = FindJobDatabase();
    queue = jobDb.name + ".dbo.QBRL07QUEUE";
    jobCache = jobDb.name + ".dbo.JOBCACHE";
    shownDatabase = DatabaseOf(jobDb.connectionString);
    conn.SetConnectionString(jobDb.connectionString);
    conn.Connect();
    dialect = conn.GetDialect();
    Exec("CREATE TABLE IF NOT EXISTS " + queue +
         " (JOBID varchar(40) NOT NULL, SUBID varchar(20) NOT NULL, USERID varchar(40), REQUEST text,"
         " STATUS varchar(12), SUBMITTED varchar(19), STARTED varchar(19), ENDED varchar(19), WORKER varchar(300),"
         " LEASE_UNTIL bigint, RESULTCODE varchar(200), MESSAGE text, LINES bigint, REPORTFILE varchar(80),"
         " ATTEMPTS integer, PRIMARY KEY (JOBID, SUBID))");
    // The queue, JOBCACHE and every worker's progress share one SQLite file: in a write-ahead
    // log each of their commits is one append, and nobody's read waits for a writer.
    if (dialect == db::Dialect::Sqlite) {
      try {
        db::Query q(&conn);
        q.SQL().Add("PRAGMA " + base::LowerCase(jobDb.name) + ".journal_mode=WAL");
        q.Open();
        q.Close();
      } catch (const std::exception& e) {
        Log(std::string("the job database stays in its journal mode: ") + e.what());
      }
    }
  }

  static constexpr const char* kColumns =
      "JOBID, SUBID, USERID, STATUS, SUBMITTED, STARTED, ENDED, RESULTCODE, MESSAGE, LINES, REPORTFILE, WORKER";

  JobRecord Record(const std::vector<std::string>& r) {
    JobRecord j;
    j.job = r[0];
    j.sub = r[1];
    j.user = r[2];
    j.status = r[3] == kCancelling ? kRunning : r[3];
    j.submitted = r[4];
    j.started = r[5];
    j.ended = r[6];
    j.resultCode = r[7];
    j.message = r[8];
    j.lines = r[9].empty() ? -1 : std::atoll(r[9].c_str());
    j.report = r[10];
    j.reportDatabase = shownDatabase;
    j.worker = r[11];
    if (j.status == kRunning) {
      try {
        auto p = Rows("SELECT PROGRESS FROM " + jobCache + " WHERE JOBID=:JOBID AND SUBID=:SUBID",
                      {{"JOBID", j.job}, {"SUBID", j.sub}});
        if (!p.empty() && !p[0][0].empty()) j.progress = std::atoi(p[0][0].c_str());
      } catch (const std::exception&) {
      }
    }
    return j;
  }

  // ---- workers ---------------------------------------------------------------------------

  std::string Program() const { return config.programPath.empty() ? "/proc/self/exe" : config.programPath; }

  // Starts a worker in slot `w`: its own process group, so that a terminal's Ctrl-C reaches
  // the service alone, which then stops its workers in order.
  void StartWorker(Worker& w) {
    w = Worker{};
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // Closed by the exec: the worker is measured only once it runs the program (before, it
    // is a copy of this process, memory and all); an exec that fails writes its errno.
    int exec[2];
    if (::pipe2(exec, O_CLOEXEC) != 0) {
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    const std::string program = Program();
    std::vector<std::string> args = {"qbrl07", "worker"};
    if (!config.modulePath.empty()) args.insert(args.end(), {"--module", config.modulePath});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A worker never outlives its service (killed, it would leave a job running that
      // another service takes over after the lease): it ends with the thread that started it,
      // which lives as long as the service.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::setpgid(0, 0);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      // Nothing else of the service goes with it: the HTTP sockets (the listener and the
      // callers' connections, which the API's library opens without FD_CLOEXEC) and the job
      // database's files stay the service's alone.
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      ::execv(program.c_str(), argv.data());
      const int error = errno;
      [[maybe_unused]] const ssize_t told = ::write(exec[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(exec[1]);
    if (pid < 0) {
      ::close(in[1]);
      ::close(out[0]);
      ::close(exec[0]);
      throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(exec[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(exec[0]);
    if (n > 0) {
      ::close(in[1]);
      ::close(out[0]);
      ::waitpid(pid, nullptr, 0);
      throw std::runtime_error(program + " cannot be started: " + std::strerror(error));
    }
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    w.pid = pid;
    w.in = in[1];
    w.out = out[0];
    ++workersUp;
  }

  void CloseInput(Worker& w) {
    if (w.in >= 0) ::close(w.in);
    w.in = -1;
    if (!w.ending) {
      w.ending = true;
      w.endAsked = Clock::now();
    }
  }

  void Kill(Worker& w, const std::string& cause) {
    if (w.killCause.empty()) w.killCause = cause;
    ::kill(w.pid, SIGKILL);
  }

  // Writes the job to the worker. A worker that is gone (EPIPE) is found by the reaping,
  // which fails its job with the cause.
  void Send(Worker& w, const nlohmann::json& job) {
    const std::string line = job.dump() + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(w.in, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The SIGPIPE of that write is blocked on this thread: take it back.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec zero{0, 0};
        ::sigtimedwait(&pipe, nullptr, &zero);
        Kill(w, "the worker ended before it took the job");
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // ---- the queue -------------------------------------------------------------------------

  struct Claimed {
    std::string job, sub, request;
    long long attempts = 0;
  };

  // The next job: queued, or running under a lease that ran out (its service ended). On
  // PostgreSQL a row another service is claiming is skipped, not waited for.
  std::optional<Claimed> Claim() {
    std::lock_guard<std::mutex> lock(dbMutex);
    return InTransaction([&]() -> std::optional<Claimed> {
      const std::string skipLocked = dialect == db::Dialect::Postgres ? " FOR UPDATE SKIP LOCKED" : "";
      auto rows = Rows("SELECT JOBID, SUBID, REQUEST, ATTEMPTS, STATUS FROM " + queue +
                           " WHERE STATUS='queued' OR (STATUS='running' AND LEASE_UNTIL < :NOW)"
                           " ORDER BY SUBMITTED, JOBID, SUBID LIMIT 1" + skipLocked,
                       {{"NOW", Variant(EpochNow())}});
      if (rows.empty()) return std::nullopt;
      Claimed c{rows[0][0], rows[0][1], rows[0][2], std::atoll(rows[0][3].c_str())};
      // The state read is still the row's: a claim by a service that locked nothing (another
      // engine) finds no row here.
      const long long taken =
          Exec("UPDATE " + queue +
                   " SET STATUS='running', WORKER=:ME, LEASE_UNTIL=:LEASE, STARTED=:T, ENDED='', RESULTCODE='', MESSAGE='',"
                   " LINES=-1, ATTEMPTS=:NEXT WHERE JOBID=:JOBID AND SUBID=:SUBID AND STATUS=:WAS AND ATTEMPTS=:ATTEMPTS",
               {{"ME", me},
                {"LEASE", Variant(EpochNow() + config.leaseSeconds)},
                {"T", Now()},
                {"NEXT", Variant(c.attempts + 1)},
                {"JOBID", c.job},
                {"SUBID", c.sub},
                {"WAS", rows[0][4]},
                {"ATTEMPTS", Variant(c.attempts)}});
      if (taken != 1) return std::nullopt;
      c.attempts += 1;
      if (rows[0][4] == kRunning) Log("job " + c.job + "/" + c.sub + ": its lease ran out; run again (attempt " +
                                      std::to_string(c.attempts) + ")");
      return c;
    });
  }

  // Ends the queue row of a job this service ran; a row another service took over since is
  // left alone.
  void EndJob(const std::string& job, const std::string& sub, long long attempts, const std::string& status,
              const std::string& code, const std::string& message, long long lines, const std::string& report) {
    std::lock_guard<std::mutex> lock(dbMutex);
    Exec("UPDATE " + queue +
             " SET STATUS=:STATUS, ENDED=:T, RESULTCODE=:CODE, MESSAGE=:MESSAGE, LINES=:LINES, REPORTFILE=:REPORT"
             " WHERE JOBID=:JOBID AND SUBID=:SUBID AND WORKER=:ME AND ATTEMPTS=:ATTEMPTS"
             " AND STATUS IN ('running', 'cancelling')",
         {{"STATUS", status},
          {"T", Now()},
          {"CODE", Utf8Prefix(code, 200)},
          {"MESSAGE", message},
          {"LINES", Variant(lines)},
          {"REPORT", report},
          {"JOBID", job},
          {"SUBID", sub},
          {"ME", me},
          {"ATTEMPTS", Variant(attempts)}});
  }

  void Count(const std::string& outcome, double seconds, long long lines) {
    std::lock_guard<std::mutex> lock(counts);
    ++runsByOutcome[outcome];
    runSeconds.push_back(seconds);
    if (lines > 0) linesWritten += lines;
  }

  // A result line of a worker.
  void Finished(Worker& w, const std::string& line) {
    if (!w.busy) return;
    nlohmann::json r;
    try {
      r = nlohmann::json::parse(line);
    } catch (const std::exception& e) {
      r = {{"status", kFailed}, {"message", std::string("the worker's result does not read: ") + e.what()}};
    }
    std::string status = r.value("status", std::string(kFailed));
    std::string message = r.value("message", std::string());
    if (status == kCancelled && w.brokenOff && message.empty()) message = "stopped: the service was stopping";
    const long long lines = r.value("lines", -1LL);
    const double seconds = std::chrono::duration<double>(Clock::now() - w.started).count();
    Count(status, seconds, lines);
    LogLine({{"event", "job-end"}, {"job", w.job}, {"sub", w.sub}, {"status", status}, {"seconds", seconds}, {"lines", lines},
             {"report", r.value("report", std::string())}});
    try {
      EndJob(w.job, w.sub, w.attempts, status, r.value("code", std::string()), message, lines, r.value("report", std::string()));
    } catch (const std::exception& e) {
      Log("the end of job " + w.job + "/" + w.sub + " cannot be written to the queue: " + e.what());
    }
    w.busy = false;
    lookAgain = true;
    ++w.runs;
    if (w.runs >= config.runsPerWorker) CloseInput(w);  // replaced by a fresh one once it ended
  }

  // A worker ended while it ran a job: the job fails with the cause, its JOBCACHE row ends as
  // an error.
  void FailJob(Worker& w, const std::string& cause) {
    const double seconds = std::chrono::duration<double>(Clock::now() - w.started).count();
    LogLine({{"event", "job-end"}, {"job", w.job}, {"sub", w.sub}, {"status", kFailed}, {"seconds", seconds}, {"message", cause}});
    // The row first: whoever reads the job's end in the queue finds the row ended too.
    try {
      JobTable(jobDb, w.job, w.sub).Finish("E", cause, true);
    } catch (const std::exception& e) {
      Log("the JOBCACHE row " + w.job + "/" + w.sub + " cannot be ended: " + e.what());
    }
    Count(kFailed, seconds, -1);
    try {
      EndJob(w.job, w.sub, w.attempts, kFailed, "", cause, -1, "");
    } catch (const std::exception& e) {
      Log("the end of job " + w.job + "/" + w.sub + " cannot be written to the queue: " + e.what());
    }
    w.busy = false;
  }

  // Reads what the workers wrote, waiting up to `waitMs` for it.
  void ReadResults(int waitMs) {
    std::vector<pollfd> fds;
    if (wake[0] >= 0) fds.push_back({wake[0], POLLIN, 0});
    for (const Worker& w : workers)
      if (w.out >= 0) fds.push_back({w.out, POLLIN, 0});
    if (fds.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      return;
    }
    ::poll(fds.data(), fds.size(), waitMs);
    if (wake[0] >= 0) {
      char bytes[64];
      while (::read(wake[0], bytes, sizeof bytes) > 0) {
      }
    }
    for (Worker& w : workers) Drain(w);
  }

  // Takes the worker's output so far, handling each whole line. False at its end.
  bool Drain(Worker& w) {
    if (w.out < 0) return false;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(w.out, buf, sizeof buf);
      if (n > 0) {
        w.pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = w.pending.find('\n')) != std::string::npos;) {
          const std::string line = w.pending.substr(0, end);
          w.pending.erase(0, end + 1);
          Finished(w, line);
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      ::close(w.out);
      w.out = -1;
      return false;
    }
  }

  // Workers that ended: the job of one that died fails with the cause; a new worker takes
  // the slot unless the service is stopping.
  void Reap() {
    for (Worker& w : workers) {
      if (w.pid < 0) continue;
      int status = 0;
      const pid_t r = ::waitpid(w.pid, &status, WNOHANG);
      if (r == 0) continue;
      Drain(w);  // a result written just before the end still counts
      --workersUp;
      const bool expected = w.ending && !w.busy;
      if (!expected) {
        std::lock_guard<std::mutex> lock(counts);
        ++workerRestarts;
      }
      if (w.busy) {
        std::string cause = w.killCause;
        if (cause.empty())
          cause = WIFSIGNALED(status) ? "the worker ended: signal " + std::to_string(WTERMSIG(status))
                                      : "the worker ended: exit status " + std::to_string(WEXITSTATUS(status));
        FailJob(w, cause);
      } else if (!expected) {
        Log("a worker ended without a job: " +
            (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit status " + std::to_string(WEXITSTATUS(status))) +
            (w.killCause.empty() ? "" : " (" + w.killCause + ")"));
      }
      if (w.in >= 0) ::close(w.in);
      if (w.out >= 0) ::close(w.out);
      w.pid = -1;
      w.in = w.out = -1;
      if (stopAsked) continue;
      try {
        StartWorker(w);
      } catch (const std::exception& e) {
        Log(std::string("a worker cannot be started: ") + e.what());
      }
    }
  }

  // The run time and memory limits; a worker asked to end that does not is killed.
  void CheckLimits() {
    const auto now = Clock::now();
    for (Worker& w : workers) {
      if (w.pid < 0) continue;
      if (w.busy && now - w.started > std::chrono::seconds(config.runSeconds))
        Kill(w, "the run took longer than " + std::to_string(config.runSeconds) + " s");
      const long long kb = ResidentKb(w.pid);
      if (kb > config.memoryMb * 1024) Kill(w, "the worker used more than " + std::to_string(config.memoryMb) + " MB");
      if (w.ending && !w.busy && now - w.endAsked > kWorkerEndWait) Kill(w, "the worker did not end when asked to");
    }
  }

  // Hands queued jobs to the idle workers.
  void Dispatch() {
    for (Worker& w : workers) {
      if (!claiming) return;
      if (w.pid < 0 || w.busy || w.ending || w.in < 0) continue;
      std::optional<Claimed> c;
      try {
        c = Claim();
      } catch (const std::exception& e) {
        Log(std::string("no job can be claimed from the queue: ") + e.what());
        return;
      }
      if (!c) return;
      nlohmann::json request;
      try {
        request = nlohmann::json::parse(c->request);
      } catch (const std::exception& e) {
        w.busy = true;
        w.job = c->job, w.sub = c->sub, w.attempts = c->attempts, w.started = Clock::now();
        FailJob(w, std::string("the queued request does not read: ") + e.what());
        continue;
      }
      w.busy = true;
      w.job = c->job;
      w.sub = c->sub;
      w.attempts = c->attempts;
      w.started = Clock::now();
      w.killCause.clear();
      w.brokenOff = false;
      LogLine({{"event", "job-start"}, {"job", c->job}, {"sub", c->sub}, {"attempt", c->attempts}, {"worker", w.pid}});
      Send(w, {{"job", c->job}, {"sub", c->sub}, {"request", request}});
    }
  }

  // Renews the leases of this service's jobs. A job whose row no longer names this service
  // was taken over by another one (this one missed its renewals): its worker is killed, so
  // that the job never runs twice at once, and the other service's row is left alone.
  void RenewLeases() {
    std::vector<std::vector<std::string>> mine;
    {
      std::lock_guard<std::mutex> lock(dbMutex);
      Exec("UPDATE " + queue + " SET LEASE_UNTIL=:LEASE WHERE WORKER=:ME AND STATUS IN ('running', 'cancelling')",
           {{"LEASE", Variant(EpochNow() + config.leaseSeconds)}, {"ME", me}});
      mine = Rows("SELECT JOBID, SUBID, ATTEMPTS FROM " + queue + " WHERE WORKER=:ME AND STATUS IN ('running', 'cancelling')",
                  {{"ME", me}});
    }
    for (Worker& w : workers) {
      if (!w.busy || w.pid < 0) continue;
      const bool held = std::any_of(mine.begin(), mine.end(), [&](const std::vector<std::string>& r) {
        return r[0] == w.job && r[1] == w.sub && std::atoll(r[2].c_str()) == w.attempts;
      });
      if (!held) {
        Log("job " + w.job + "/" + w.sub + " was taken over by another service; its run here is ended");
        ::kill(w.pid, SIGKILL);
        w.busy = false;  // not this service's to end
      }
    }
  }

  // Jobs asked to stop get BREAKOFF "Y" (again: a worker may have made the row after the
  // request); a job asked to stop whose service ended is cancelled.
  void PassCancels() {
    std::vector<std::vector<std::string>> asked;
    {
      std::lock_guard<std::mutex> lock(dbMutex);
      asked = Rows("SELECT JOBID, SUBID FROM " + queue + " WHERE WORKER=:ME AND STATUS='cancelling'", {{"ME", me}});
      Exec("UPDATE " + queue + " SET STATUS='cancelled', ENDED=:T, MESSAGE=:M WHERE STATUS='cancelling' AND LEASE_UNTIL < :NOW",
           {{"T", Now()}, {"M", "cancelled; its service ended before the run did"}, {"NOW", Variant(EpochNow())}});
    }
    for (const auto& r : asked) BreakOff(r[0], r[1]);
  }

  void BreakOff(const std::string& job, const std::string& sub) {
    try {
      JobTable(jobDb, job, sub).BreakOff();
    } catch (const std::exception&) {
      // No row yet: the worker is making it; the next round sets it.
    }
  }

  void Loop() {
    // A write to a worker that is gone fails here instead of ending the service.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const auto leaseEvery = std::chrono::milliseconds(std::max(1000, config.leaseSeconds * 1000 / 3));
    auto nextLease = Clock::now() + leaseEvery, nextCancels = Clock::now(), nextClaim = Clock::now();
    for (;;) {
      ReadResults(100);
      Reap();
      CheckLimits();
      const auto now = Clock::now();
      try {
        if (now >= nextLease) {
          nextLease = now + leaseEvery;
          RenewLeases();
        }
        if (now >= nextCancels) {
          nextCancels = now + std::chrono::seconds(1);
          PassCancels();
        }
      } catch (const std::exception& e) {
        Log(std::string("the queue cannot be read: ") + e.what());
      }
      if (!stopAsked) {
        // Other services' jobs come in without a word: the queue is read every second.
        if (lookAgain.exchange(false) || now >= nextClaim) {
          nextClaim = now + std::chrono::seconds(1);
          Dispatch();
        }
        continue;
      }
      // Stopping: running jobs may end within the grace period; then they are asked to stop
      // and waited for a while more; then the workers end.
      const bool anyBusy = std::any_of(workers.begin(), workers.end(), [](const Worker& w) { return w.busy && w.pid >= 0; });
      if (anyBusy && now >= stopDeadline && !stopBrokeOff) {
        stopBrokeOff = true;
        breakOffDeadline = now + std::chrono::seconds(std::max(10, config.graceSeconds));
        for (Worker& w : workers)
          if (w.busy && w.pid >= 0) {
            w.brokenOff = true;
            BreakOff(w.job, w.sub);
          }
      }
      if (anyBusy && stopBrokeOff && now >= breakOffDeadline)
        for (Worker& w : workers)
          if (w.busy && w.pid >= 0) Kill(w, "the service stopped before the run ended");
      if (anyBusy) continue;
      for (Worker& w : workers)
        if (w.pid >= 0) CloseInput(w);
      if (std::none_of(workers.begin(), workers.end(), [](const Worker& w) { return w.pid >= 0; })) break;
    }
  }
};

JobService::JobService(const ServiceConfig& config) : impl_(std::make_unique<Impl>(config)) {
  try {
    impl_->Open();
  } catch (const std::exception& e) {
    throw std::runtime_error("the job database cannot be used: " + base::MaskPasswords(e.what()));
  }
}

JobService::~JobService() {
  try {
    Stop();
  } catch (...) {
  }
  for (int& fd : impl_->wake)
    if (fd >= 0) ::close(fd);
}

void JobService::Start() {
  Impl& s = *impl_;
  if (s.running) return;
  s.stopAsked = false;
  s.stopBrokeOff = false;
  if (s.wake[0] < 0 && ::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) s.wake[0] = s.wake[1] = -1;  // then it waits out its round
  s.workers.assign(static_cast<std::size_t>(s.WorkerCount()), Worker{});
  for (Worker& w : s.workers) s.StartWorker(w);
  s.claiming = true;
  s.running = true;
  s.dispatcher = std::thread([&s] { s.Loop(); });
}

void JobService::Stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  s.claiming = false;
  s.stopDeadline = Clock::now() + std::chrono::seconds(s.config.graceSeconds);
  s.stopAsked = true;
  s.dispatcher.join();
  s.running = false;
}

JobRecord JobService::Submit(const std::string& user, nlohmann::json request) {
  Impl& s = *impl_;
  if (!request.is_array() || request.size() < 9) throw JobError(400, "invalid-request", "a request is the array of the parameters 0 to 8 or more", "request");
  auto text = [](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump(); };
  std::string job = text(request[0]), sub = text(request[8]);
  if (!job.empty() && !PlainId(job, 40)) throw JobError(400, "invalid-request", "a job id is letters, digits and _, at most 40", "job");
  if (sub.empty()) sub = "01";
  if (!PlainId(sub, 20)) throw JobError(400, "invalid-request", "a sub id is letters, digits and _, at most 20", "sub");
  request[3] = user;
  request[8] = sub;
  std::lock_guard<std::mutex> lock(s.dbMutex);
  if (job.empty()) {
    // "S" and 7 digits that no job of the queue has.
    static std::mt19937 random{std::random_device{}()};
    for (int tries = 0; job.empty() && tries < 50; ++tries) {
      char id[16];
      std::snprintf(id, sizeof id, "S%07u", static_cast<unsigned>(random() % 10000000u));
      if (s.Rows("SELECT JOBID FROM " + s.queue + " WHERE JOBID=:JOBID", {{"JOBID", std::string(id)}}).empty()) job = id;
    }
    if (job.empty()) throw JobError(503, "unavailable", "no free job id was found");
  }
  request[0] = job;
  Variant params;
  std::string reportFile;
  try {
    params = ParseRequest(request.dump());
    ToJobServerRunKind(params);
    reportFile = ReportFileOf(params);
  } catch (const std::exception& e) {
    throw JobError(400, "invalid-request", e.what(), "request");
  }
  request[7] = params[7].AsText();
  const std::string submitted = Now();
  try {
    s.InTransaction([&] {
      auto rows = s.Rows("SELECT STATUS, USERID FROM " + s.queue + " WHERE JOBID=:JOBID AND SUBID=:SUBID",
                         {{"JOBID", job}, {"SUBID", sub}});
      if (!rows.empty()) {
        const std::string& status = rows[0][0];
        if (status == kQueued || status == kRunning || status == kCancelling)
          throw JobError(409, "conflict", "job " + job + "/" + sub + " is " + (status == kQueued ? "queued" : "running"), "job");
        if (rows[0][1] != user) throw JobError(409, "conflict", "job " + job + "/" + sub + " is another user's", "job");
      }
      // Job ids that differ only in case name one report file: it stays with the user whose
      // job wrote it.
      if (!s.Rows("SELECT USERID FROM " + s.queue + " WHERE REPORTFILE=:REPORT AND USERID<>:USERID",
                  {{"REPORT", reportFile}, {"USERID", user}})
               .empty())
        throw JobError(409, "conflict", "the report file " + reportFile + " is another user's", "job");
      auto queued = s.Rows("SELECT COUNT(*) FROM " + s.queue + " WHERE USERID=:USERID AND STATUS='queued'", {{"USERID", user}});
      if (!queued.empty() && std::atoll(queued[0][0].c_str()) >= s.config.queuedPerUser)
        throw JobError(429, "too-many-queued", user + " has " + std::to_string(s.config.queuedPerUser) + " jobs queued");
      s.Exec("DELETE FROM " + s.queue + " WHERE JOBID=:JOBID AND SUBID=:SUBID", {{"JOBID", job}, {"SUBID", sub}});
      s.Exec("INSERT INTO " + s.queue +
                 " (JOBID, SUBID, USERID, REQUEST, STATUS, SUBMITTED, STARTED, ENDED, WORKER, LEASE_UNTIL, RESULTCODE,"
                 " MESSAGE, LINES, REPORTFILE, ATTEMPTS) VALUES (:JOBID, :SUBID, :USERID, :REQUEST, 'queued', :T, '', '',"
                 " '', 0, '', '', -1, :REPORT, 0)",
             {{"JOBID", job}, {"SUBID", sub}, {"USERID", user}, {"REQUEST", request.dump()}, {"T", submitted}, {"REPORT", reportFile}});
    });
  } catch (const JobError&) {
    throw;
  } catch (const std::exception& e) {
    // Another service queued the same job meanwhile (its key is taken), or the queue is out
    // of reach.
    if (!s.Rows("SELECT STATUS FROM " + s.queue + " WHERE JOBID=:JOBID AND SUBID=:SUBID AND STATUS IN ('queued', 'running')",
                {{"JOBID", job}, {"SUBID", sub}})
             .empty())
      throw JobError(409, "conflict", "job " + job + "/" + sub + " is queued or running", "job");
    throw JobError(503, "unavailable", "the job cannot be queued: " + base::MaskPasswords(e.what()));
  }
  s.lookAgain = true;
  s.Wake();
  JobRecord r;
  r.job = job;
  r.sub = sub;
  r.user = user;
  r.status = kQueued;
  r.submitted = submitted;
  r.report = reportFile;
  r.reportDatabase = s.shownDatabase;
  return r;
}

std::optional<JobRecord> JobService::Get(const std::string& job, const std::string& sub) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.dbMutex);
  auto rows = s.Rows(std::string("SELECT ") + Impl::kColumns + " FROM " + s.queue + " WHERE JOBID=:JOBID AND SUBID=:SUBID",
                     {{"JOBID", job}, {"SUBID", sub}});
  if (rows.empty()) return std::nullopt;
  return s.Record(rows[0]);
}

std::vector<JobRecord> JobService::List(const JobFilter& filter) {
  Impl& s = *impl_;
  std::string where = " WHERE 1=1";
  if (filter.status == kRunning) where += " AND STATUS IN ('running', 'cancelling')";
  else if (!filter.status.empty()) where += " AND STATUS=:STATUS";
  if (!filter.user.empty()) where += " AND USERID=:USERID";
  const std::string sql = std::string("SELECT ") + Impl::kColumns + " FROM " + s.queue + where +
                          " ORDER BY SUBMITTED DESC, JOBID DESC, SUBID DESC LIMIT " +
                          std::to_string(std::max(0, filter.limit)) + " OFFSET " + std::to_string(std::max(0, filter.offset));
  std::lock_guard<std::mutex> lock(s.dbMutex);
  std::vector<std::vector<std::string>> rows;
  if (!filter.status.empty() && filter.status != kRunning && !filter.user.empty())
    rows = s.Rows(sql, {{"STATUS", filter.status}, {"USERID", filter.user}});
  else if (!filter.status.empty() && filter.status != kRunning)
    rows = s.Rows(sql, {{"STATUS", filter.status}});
  else if (!filter.user.empty())
    rows = s.Rows(sql, {{"USERID", filter.user}});
  else
    rows = s.Rows(sql);
  std::vector<JobRecord> out;
  for (const auto& r : rows) out.push_back(s.Record(r));
  return out;
}

bool JobService::Cancel(const std::string& job, const std::string& sub) {
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lock(s.dbMutex);
  const Values key = {{"JOBID", job}, {"SUBID", sub}};
  auto rows = s.Rows("SELECT STATUS FROM " + s.queue + " WHERE JOBID=:JOBID AND SUBID=:SUBID", key);
  if (rows.empty()) throw JobError(404, "not-found", "there is no job " + job + "/" + sub);
  if (rows[0][0] == kQueued &&
      s.Exec("UPDATE " + s.queue + " SET STATUS='cancelled', ENDED=:T, MESSAGE=:M WHERE JOBID=:JOBID AND SUBID=:SUBID AND STATUS='queued'",
             {{"T", Now()}, {"M", "cancelled before it ran"}, {"JOBID", job}, {"SUBID", sub}}) == 1)
    return true;
  // Running (or claimed just now): the state says so for the service that runs it, which
  // sets BREAKOFF again until its worker has made the row; BREAKOFF is set here at once too.
  const long long asked = s.Exec("UPDATE " + s.queue + " SET STATUS='cancelling' WHERE JOBID=:JOBID AND SUBID=:SUBID AND STATUS IN ('running', 'cancelling')", key);
  lock.unlock();
  if (asked == 0) return false;
  s.BreakOff(job, sub);
  return true;
}

bool JobService::WroteReport(const std::string& user, const std::string& table) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.dbMutex);
  // The job that ran last under that report file's name wrote what it holds.
  auto rows = s.Rows("SELECT USERID FROM " + s.queue + " WHERE REPORTFILE=:REPORT AND STARTED<>'' ORDER BY STARTED DESC LIMIT 1",
                     {{"REPORT", base::LowerCase(table)}});
  return !rows.empty() && rows[0][0] == user;
}

bool JobService::Ready(std::string& why) {
  Impl& s = *impl_;
  try {
    std::lock_guard<std::mutex> lock(s.dbMutex);
    s.Rows("SELECT COUNT(*) FROM " + s.queue + " WHERE 1=0");
  } catch (const std::exception& e) {
    why = "the job database cannot be reached: " + base::MaskPasswords(e.what());
    return false;
  }
  if (s.workersUp <= 0) {
    why = "no worker is up";
    return false;
  }
  why.clear();
  return true;
}

JobMetrics JobService::Metrics() {
  Impl& s = *impl_;
  JobMetrics m;
  {
    std::lock_guard<std::mutex> lock(s.dbMutex);
    for (const auto& r : s.Rows("SELECT STATUS, COUNT(*) FROM " + s.queue + " GROUP BY STATUS"))
      m.jobsByStatus[r[0] == kCancelling ? kRunning : r[0]] += std::atoll(r[1].c_str());
  }
  std::lock_guard<std::mutex> lock(s.counts);
  m.runsByOutcome = s.runsByOutcome;
  m.runSeconds = s.runSeconds;
  m.linesWritten = s.linesWritten;
  m.workerRestarts = s.workerRestarts;
  m.workersUp = s.workersUp;
  return m;
}

std::string JobService::ReportConnectionString() const { return impl_->jobDb.connectionString; }

}  // namespace qbrl::host::service
