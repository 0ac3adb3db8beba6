// BOM list concurrency benchmark: job-server runs, runs side by side, readers during runs and
// killed runs, on the module as the host runs it (`qbrl07 run`, `qbrl07 job`), each measured
// against the same work done alone in the same run of this program.
//
//   bench/bom_concurrency [--engines sqlite,postgres] [--lines N,...] [--million] [--runs R]
//                         [--small N] [--rounds N] [--readers N] [--kills N] [--items 1,2,3,4]
//                         [--seed S] [--timeout S] [--work DIR] [--keep]
//
// On each engine it creates sample installations with generated company databases
// (bom_install.h) and prints four tables, each with a PASS or FAIL per row:
//  1. `qbrl07 job` against `qbrl07 run` of one request with suppliers and substitutes, best
//     of R runs each (default 3, 1 at a million lines), for each --lines size (default
//     100,000; --million adds 1,000,000): the ratio job / plain (goal at most 1.1), and the
//     PROGRESS updates the job's JOBCACHE row received, logged by a trigger (goal: each value
//     once, rising). A job run still going after 20 times the plain run (at least 10 s) is
//     killed and reported as a hang.
//  2. 8 `qbrl07 run` of 8 job ids (8 report files) started at once against one run alone,
//     best of R rounds, for each --lines size: the wall time until the last one ends over the
//     run alone (goal at most 2), each run's end, the cores and the CPU time the runs used.
//  3. 16 runs of 16 report files started at once, --rounds rounds (default 10; the requests of
//     consecutive rounds differ: suppliers and substitutes, or suppliers only), while --readers
//     processes (default 4) loop over `qbrl07 show --format csv --raw` of the 16 files and
//     `qbrl07 list`, on installations of --small lines (default 10,000). Every run must
//     succeed, every read must succeed and print one of the two whole files as a clean run
//     writes it, and no read may take more than 100 ms longer than the best of three reads
//     of the same file with nothing else running. The runs go at the lowest priority (nice
//     19), so that what a read takes beyond its quiet time is its waiting for them, not their
//     share of the processors; on PostgreSQL, whose server processes for the runs keep their
//     priority, a read's waiting is what the server logs (log_lock_waits with a 100 ms
//     deadlock_timeout, set for the rounds): no lock wait may pass 100 ms.
//  4. --kills times (default 30) a run of one report file killed (SIGKILL) at a moment drawn
//     uniformly within the run's own time alone, the next run of the same request let end,
//     on its own installation of --small lines: after each kill the file must be whole (the
//     one before, or the new one when the run had committed it), the next run must succeed,
//     and after it nothing may be left behind: scratch folders in the runs' temporary folder
//     (TMPDIR, a folder of the installation), tables in the report database other than the
//     report file and its companions (_origin, _run), files in the data folder other than
//     the databases (*.db, with the log and index of a database in write-ahead logging).
//
// Every command runs with a time limit (--timeout, default 1800 s, for a single run; the
// others are derived from the run alone) and is killed past it. Everything made is below
// --work (default /tmp/qbrl07_bom_concurrency), removed at the end with the PostgreSQL
// databases unless --keep. PostgreSQL is measured on the server QBRL07_TEST_PG names. Exit
// status: 0 every goal held, 1 a goal failed or a measure could not be made, 2 usage error.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bom_data.h"
#include "bom_install.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qbrl::bench;
using Clock = std::chrono::steady_clock;

const char* const kReportDate = "20261218";
const double kSetupLimit = 600;  // seconds for a set-up command (sample, request)
const double kReadLimit = 60;    // seconds for a read (show, list)

std::atomic<bool> g_interrupted{false};

void OnSignal(int) { g_interrupted = true; }

struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

std::string Thousands(long n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string s = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

std::string Fixed(double v, int decimals = 2) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Ms(double seconds) { return Fixed(seconds * 1000, 0) + " ms"; }

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() > 160) line = line.substr(0, 160) + "...";
  return line;
}

// ---- child processes -------------------------------------------------------------------------

// A command run with standard output and error in files of its own and a time limit; its end
// is seen through a process file descriptor, so a wait for many ends as each one does.
struct Child {
  std::vector<std::string> argv;
  std::string out, err;
  double limit = kSetupLimit;  // seconds from the start, then it is killed
  int nice = 0;                // the scheduling priority it runs at (19: the lowest)
  pid_t pid = -1;
  int pidfd = -1;
  Clock::time_point start, end;
  int status = 0;
  bool ended = false, timedOut = false, killed = false;
  struct rusage usage {};

  double Wall() const { return Seconds(start, end); }
  double Cpu() const {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  bool Ok() const { return ended && !timedOut && !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  std::string Output() const { return ReadFile(out); }
  // How it ended, with the first line of what it printed on standard error (or output).
  std::string Describe() const {
    std::string how;
    if (timedOut) how = "still running after " + Fixed(limit, 1) + " s, killed";
    else if (killed) how = "killed";
    else if (WIFEXITED(status)) how = "exit status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) how = "signal " + std::to_string(WTERMSIG(status));
    std::string said = FirstLine(ReadFile(err));
    if (said.empty()) {
      const std::string o = ReadFile(out);
      const size_t at = o.find("ResultMessage: ");
      said = FirstLine(at == std::string::npos ? o : o.substr(at));
    }
    return said.empty() ? how : how + ": " + said;
  }
};

// The environment of this program with `extra` ("NAME=value") set over it.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

void Start(Child& c, const std::vector<std::string>& env) {
  std::vector<std::string> envp = Environment(env);
  std::vector<char*> args, vars;
  for (std::string& a : c.argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& v : envp) vars.push_back(v.data());
  vars.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  c.start = Clock::now();
  const int rc = ::posix_spawn(&c.pid, args[0], &files, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) throw std::runtime_error("cannot start " + c.argv[0] + ": " + std::strerror(rc));
  if (c.nice != 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(c.pid), c.nice);
  c.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0));  // glibc 2.36 declares pidfd_open for C only
  if (c.pidfd < 0) {
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
    throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
  }
}

// Reaps a child that has ended (or been killed): its status and resource use.
void Reap(Child& c) {
  ::wait4(c.pid, &c.status, 0, &c.usage);
  c.end = Clock::now();
  c.ended = true;
  ::close(c.pidfd);
  c.pidfd = -1;
}

void Kill(Child& c) {
  if (c.pid <= 0 || c.ended) return;  // never started, or reaped already
  ::kill(c.pid, SIGKILL);
  c.killed = true;
  Reap(c);
}

// Waits for the children until each has ended or passed its limit (then it is killed), or
// until `until` when given (those still running are left running). On an interrupt every
// child still running is killed.
void Wait(const std::vector<Child*>& children, std::optional<Clock::time_point> until = std::nullopt) {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Child*> running;
    Clock::time_point next = until.value_or(Clock::time_point::max());
    const Clock::time_point now = Clock::now();
    for (Child* c : children) {
      if (c->ended) continue;
      const auto deadline = c->start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c->limit));
      if (now >= deadline) {
        ::kill(c->pid, SIGKILL);
        c->timedOut = true;
        Reap(*c);
        continue;
      }
      next = std::min(next, deadline);
      fds.push_back({c->pidfd, POLLIN, 0});
      running.push_back(c);
    }
    if (g_interrupted) {
      for (Child* c : running) Kill(*c);
      throw Interrupted();
    }
    if (running.empty() || (until && now >= *until)) return;
    const double wait = std::min(Seconds(now, next), 0.2);  // an interrupt is seen within 0.2 s
    const int ms = std::max(1, static_cast<int>(std::ceil(wait * 1000)));
    if (::poll(fds.data(), fds.size(), ms) > 0) {
      for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP)) Reap(*running[i]);
    }
  }
}

// One command run to its end (or its limit).
Child Run(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& outBase,
          double limit) {
  Child c;
  c.argv = std::move(argv);
  c.out = outBase + ".out";
  c.err = outBase + ".err";
  c.limit = limit;
  Start(c, env);
  Wait({&c});
  return c;
}

// The same, throwing when it does not end with status 0.
Child RunChecked(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& outBase,
                 double limit = kSetupLimit) {
  const std::string name = argv.size() > 1 ? argv[1] : argv[0];
  Child c = Run(std::move(argv), env, outBase, limit);
  if (!c.Ok()) throw std::runtime_error("qbrl07 " + name + ": " + c.Describe());
  return c;
}

// The report file a run names in its output ("Lines written: N (report file TABLE)").
std::string ReportFileOf(const Child& run) {
  static const std::regex file(R"(\(report file ([A-Za-z0-9_]+)\))");
  const std::string output = run.Output();
  std::smatch m;
  if (!std::regex_search(output, m, file)) throw std::runtime_error("the run names no report file: " + FirstLine(output));
  return m[1];
}

// "Lines written: N" of a run's output, -1 when absent.
long LinesWritten(const std::string& output) {
  static const std::regex lines(R"(Lines written: ([0-9]+))");
  std::smatch m;
  return std::regex_search(output, m, lines) ? std::stol(m[1]) : -1;
}

// Where a read departs from the whole file it is closest to: "line N of M (whole: K)".
std::string Departure(const std::string& text, const std::string& a, const std::string& b) {
  auto common = [&](const std::string& whole) {
    size_t n = 0;
    while (n < text.size() && n < whole.size() && text[n] == whole[n]) ++n;
    return n;
  };
  const size_t ca = common(a), cb = common(b);
  const std::string& near = ca >= cb ? a : b;
  auto lines = [](const std::string& t, size_t upTo) {
    return 1 + std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(std::min(upTo, t.size())), '\n');
  };
  return "differs from the nearer whole file at line " + std::to_string(lines(text, std::max(ca, cb))) + " of " +
         std::to_string(lines(text, text.size()) - 1) + " (whole: " + std::to_string(lines(near, near.size()) - 1) + ")";
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::min(v.size(), std::max<size_t>(at, 1)) - 1];
}

// Distinct messages with how often each came, the first few kept.
class Messages {
 public:
  void Add(const std::string& m) {
    std::lock_guard<std::mutex> hold(mutex_);
    ++total_;
    for (auto& [text, count] : seen_)
      if (text == m) {
        ++count;
        return;
      }
    if (seen_.size() < 6) seen_.push_back({m, 1});
  }
  int Total() const { return total_; }
  void Print(const std::string& heading) const {
    for (const auto& [text, count] : seen_) std::printf("- %s: %s (%d×)\n", heading.c_str(), text.c_str(), count);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, int>> seen_;
  int total_ = 0;
};

// ---- installations ---------------------------------------------------------------------------

struct Inst {
  Setup setup;
  long lines = 0;
  std::string tmp;                // the runs' temporary folder (TMPDIR)
  std::vector<std::string> env;   // of every command on this installation
  bool jobServer = false;
};

// A request's variant: suppliers and substitutes, or suppliers only. Both write the same
// report file (its name follows the job id and the column set), with other lines, so two
// consecutive runs of one job id in different variants write different files.
enum class Variant { Full, Plain };

class Bench {
 public:
  Bench(std::string build, std::string work) : build_(std::move(build)), work_(std::move(work)) {
    fs::create_directories(work_ + "/out");
  }
  ~Bench() {
    if (keep_) return;
    for (auto& [key, inst] : insts_) {
      if (!inst) continue;  // its set-up failed before the installation was made
      try {
        Remove(inst->setup);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "bom_concurrency: %s\n", e.what());
      }
    }
    std::error_code ignored;
    fs::remove_all(work_ + "/out", ignored);
    fs::remove(work_, ignored);  // only when nothing else is in it
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  bool keep_ = false;
  std::string Program() const { return build_ + "/qbrl07"; }
  std::string Out(const std::string& name) const { return work_ + "/out/" + name; }

  // The installation of an engine with `lines` BOM lines, made on first use; `use` parts
  // installations of one size measured apart.
  Inst& Get(const std::string& engine, long lines, const std::string& use) {
    const std::string key = engine + "-" + std::to_string(lines) + "-" + use;
    std::unique_ptr<Inst>& slot = insts_[key];
    if (slot) return *slot;
    std::fprintf(stderr, "bom_concurrency: %s, %s lines (%s): installing\n", engine.c_str(), Thousands(lines).c_str(),
                 use.c_str());
    auto inst = std::make_unique<Inst>();
    inst->lines = lines;
    const std::string folder = work_ + "/" + key;
    inst->setup = Install(build_, engine, folder, "qbrl_bom_concurrency_" + engine + "_" + std::to_string(lines) + "_" + use,
                          [this](const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 const std::string& outFile) {
                            Child c = RunChecked(argv, env, Out("setup"));
                            fs::copy_file(c.out, outFile, fs::copy_options::overwrite_existing);
                          });
    slot = std::move(inst);  // removed at the end from here on
    slot->tmp = folder + "/tmp";
    fs::create_directories(slot->tmp);
    slot->env = slot->setup.env;
    slot->env.push_back("TMPDIR=" + slot->tmp);
    Generate(slot->setup, lines);
    return *slot;
  }

  // The request file of a job id and variant (made on first use).
  std::string Request(Inst& inst, const std::string& jobId, Variant v) {
    const std::string file = inst.setup.folder + "/" + jobId + (v == Variant::Full ? "-full" : "-plain") + ".json";
    if (fs::exists(file)) return file;
    std::vector<std::string> argv = {Program(), "request", "--job-id", jobId, "--user", "ADMIN", "--effective-date",
                                     kEffectiveDate, "--report-date", kReportDate};
    argv.insert(argv.end(), {"--suppliers", "Y"});
    if (v == Variant::Full) argv.push_back("--substitutes");
    Child c = RunChecked(argv, {}, Out("request"));
    fs::copy_file(c.out, file, fs::copy_options::overwrite_existing);
    return file;
  }

  Child RunReport(Inst& inst, const std::string& request, const std::string& outName, double limit) {
    return Run({Program(), "run", request}, inst.env, Out(outName), limit);
  }
  // A run of each request, all started at once, each with the time limit; returns once all
  // have ended.
  std::vector<Child> RunAtOnce(Inst& inst, const std::vector<std::string>& requests, const std::string& outName,
                               double limit, int nice = 0) {
    std::vector<Child> runs(requests.size());
    std::vector<Child*> all;
    for (size_t i = 0; i < runs.size(); ++i) {
      runs[i].argv = {Program(), "run", requests[i]};
      runs[i].out = Out(outName + std::to_string(i) + ".out");
      runs[i].err = Out(outName + std::to_string(i) + ".err");
      runs[i].limit = limit;
      runs[i].nice = nice;
      all.push_back(&runs[i]);
    }
    try {
      for (Child& c : runs) Start(c, inst.env);
    } catch (...) {
      for (Child& c : runs) Kill(c);
      throw;
    }
    Wait(all);
    return runs;
  }
  Child Show(Inst& inst, const std::string& table, const std::string& outName) {
    return Run({Program(), "show", "--format", "csv", "--raw", table}, inst.env, Out(outName), kReadLimit);
  }
  // The report file as `qbrl07 show --format csv --raw` prints it; throws when it cannot.
  std::string ShowChecked(Inst& inst, const std::string& table) {
    Child c = Show(inst, table, "show");
    if (!c.Ok()) throw std::runtime_error("qbrl07 show " + table + ": " + c.Describe());
    return c.Output();
  }

  // The installation's WebReportConfig pointed at its report database, JOBCACHE in JOBDB, and
  // a trigger logging every update of a JOBCACHE row's PROGRESS into JOBLOG.
  void ConfigureJobServer(Inst& inst) {
    if (inst.jobServer) return;
    const Setup& s = inst.setup;
    if (s.engine == "sqlite") {
      SqliteExecFile(s.DataFolder() + "/qznsys.db",
                     "UPDATE WebReportConfig SET UserName='sa', PassWord='', DbName='JOBDB', TempDbName='REPORT', ServerName=" +
                         Quoted("sqlite:" + s.DataFolder()));
      SqliteExecFile(s.DataFolder() + "/jobdb.db",
                     "CREATE TABLE JOBLOG (N INTEGER PRIMARY KEY AUTOINCREMENT, JOB varchar(70), PROGRESS integer);"
                     "CREATE TRIGGER JOBLOG_T AFTER UPDATE OF PROGRESS ON JOBCACHE BEGIN INSERT INTO JOBLOG (JOB, PROGRESS)"
                     " VALUES (NEW.JOBID || '/' || NEW.SUBID, NEW.PROGRESS); END;");
    } else {
      PgExec(s.conninfo, "UPDATE qznsys.WebReportConfig SET UserName='sa', PassWord='', DbName='JOBDB', TempDbName='public',"
                         " ServerName=" + Quoted("postgresql:" + s.conninfo));
      PgExec(s.conninfo,
             "CREATE TABLE jobdb.joblog (n serial PRIMARY KEY, job varchar(70), progress integer);"
             "CREATE FUNCTION jobdb.joblog_f() RETURNS trigger AS $f$ BEGIN INSERT INTO jobdb.joblog (job, progress) VALUES"
             " (NEW.jobid || '/' || NEW.subid, NEW.progress); RETURN NEW; END $f$ LANGUAGE plpgsql;"
             "CREATE TRIGGER joblog_t AFTER UPDATE OF progress ON jobdb.jobcache FOR EACH ROW EXECUTE FUNCTION jobdb.joblog_f();");
    }
    inst.jobServer = true;
  }
  void ClearJobLog(Inst& inst) {
    if (inst.setup.engine == "sqlite") SqliteExecFile(inst.setup.DataFolder() + "/jobdb.db", "DELETE FROM JOBLOG");
    else PgExec(inst.setup.conninfo, "DELETE FROM jobdb.joblog");
  }
  // The PROGRESS values written to the job's row, in the order written.
  std::vector<std::string> JobLog(Inst& inst, const std::string& job) {
    if (inst.setup.engine == "sqlite")
      return SqliteColumn(inst.setup.DataFolder() + "/jobdb.db",
                          "SELECT COALESCE(PROGRESS, 'null') FROM JOBLOG WHERE JOB=" + Quoted(job) + " ORDER BY N");
    return PgColumn(inst.setup.conninfo,
                    "SELECT COALESCE(progress::text, 'null') FROM jobdb.joblog WHERE job=" + Quoted(job) + " ORDER BY n");
  }

  // The tables of the installation's report database.
  std::vector<std::string> ReportTables(Inst& inst) {
    if (inst.setup.engine == "sqlite") {
      const std::string file = inst.setup.DataFolder() + "/report.db";
      if (!fs::exists(file)) return {};
      return SqliteColumn(file, "SELECT name FROM sqlite_master WHERE type='table'");
    }
    return PgColumn(inst.setup.conninfo, "SELECT tablename FROM pg_tables WHERE schemaname='public'");
  }

 private:
  std::string build_, work_;
  std::map<std::string, std::unique_ptr<Inst>> insts_;
};

std::string EngineName(const std::string& engine) { return engine == "sqlite" ? "SQLite" : "PostgreSQL"; }

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

struct Options {
  std::vector<std::string> engines;
  std::vector<long> sizes = {100000};
  int runs = 0;  // 0: 3, 1 at a million lines
  long small = 10000;
  int rounds = 10, readers = 4, kills = 30;
  std::set<int> items = {1, 2, 3, 4};
  unsigned seed = 1;
  double timeout = 1800;
  int Runs(long lines) const { return runs > 0 ? runs : lines >= 1000000 ? 1 : 3; }
};

// ---- 1. job-server run against plain run ----------------------------------------------------

bool JobAgainstPlain(Bench& bench, const Options& o, const std::string& engine, long lines) {
  Inst& inst = bench.Get(engine, lines, "runs");
  bench.ConfigureJobServer(inst);
  const std::string job = "B0001";
  const std::string request = bench.Request(inst, job, Variant::Full);
  std::vector<double> plain, jobs;
  std::string jobTrouble, linesNote;
  long plainLines = -1, jobLines = -1;
  std::vector<std::string> progress;
  bool onceRising = true;
  int writes = -1;
  // A first run that is not timed: every timed run replaces a report file as the job run
  // does (the first run of a file has none to drop).
  if (Child first = bench.RunReport(inst, request, "plain", o.timeout); !first.Ok())
    throw std::runtime_error("qbrl07 run: " + first.Describe());
  for (int r = 0; r < o.Runs(lines); ++r) {
    Child p = bench.RunReport(inst, request, "plain", o.timeout);
    if (!p.Ok()) throw std::runtime_error("qbrl07 run: " + p.Describe());
    plain.push_back(p.Wall());
    plainLines = LinesWritten(p.Output());
    bench.ClearJobLog(inst);
    const double limit = std::max(10.0, 20 * Best(plain));
    Child j = Run({bench.Program(), "job", request}, inst.env, bench.Out("job"), limit);
    progress = bench.JobLog(inst, job + "/01");
    for (size_t i = 1; i < progress.size(); ++i)
      onceRising = onceRising && std::atol(progress[i].c_str()) > std::atol(progress[i - 1].c_str());
    writes = static_cast<int>(progress.size());
    if (!j.Ok()) {
      jobTrouble = j.timedOut ? "hang: killed after " + Fixed(limit, 1) + " s" : j.Describe();
      break;  // another run would only hang or fail again
    }
    jobs.push_back(j.Wall());
    jobLines = LinesWritten(j.Output());
  }
  const bool sameLines = jobTrouble.empty() && jobLines == plainLines;
  if (jobTrouble.empty() && !sameLines)
    jobTrouble = "wrote " + std::to_string(jobLines) + " lines, the plain run " + std::to_string(plainLines);
  const double ratio = jobs.empty() ? 0 : Best(jobs) / Best(plain);
  // The values in order, a value written several times in a row as "value ×times".
  std::string values;
  int shown = 0;
  for (size_t i = 0; i < progress.size();) {
    size_t j = i;
    while (j < progress.size() && progress[j] == progress[i]) ++j;
    if (++shown > 16) {
      values += ", ...";
      break;
    }
    values += (i ? ", " : "") + progress[i] + (j - i > 1 ? " ×" + std::to_string(j - i) : "");
    i = j;
  }
  const bool pass = jobTrouble.empty() && ratio <= 1.1 && onceRising && writes > 0;
  std::printf("| %9s | %-10s | %8.2f s | %s | %s | %d | %s | %s | %s |\n", Thousands(lines).c_str(),
              EngineName(engine).c_str(), Best(plain), jobs.empty() ? jobTrouble.c_str() : (Fixed(Best(jobs)) + " s").c_str(),
              jobs.empty() ? "-" : (Fixed(ratio) + "×").c_str(), writes, values.empty() ? "none" : values.c_str(),
              writes > 0 && onceRising ? "yes" : "no", Verdict(pass));
  if (!jobs.empty() && !jobTrouble.empty()) std::printf("  (%s)\n", jobTrouble.c_str());
  return pass;
}

// ---- 2. 8 runs at once against one alone ----------------------------------------------------

// The 1-minute load average of the machine (other work on it slows runs side by side).
std::string Load() {
  const std::string text = ReadFile("/proc/loadavg");
  return text.substr(0, text.find(' '));
}

int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

bool EightAtOnce(Bench& bench, const Options& o, const std::string& engine, long lines) {
  Inst& inst = bench.Get(engine, lines, "runs");
  const int n = 8;
  std::vector<std::string> requests;
  for (int i = 1; i <= n; ++i) {
    char job[16];
    std::snprintf(job, sizeof job, "C%04d", i);
    requests.push_back(bench.Request(inst, job, Variant::Full));
  }
  double alone = 1e30, aloneCpu = 0;
  for (int r = 0; r < o.Runs(lines); ++r) {
    Child c = bench.RunReport(inst, requests[0], "alone", o.timeout);
    if (!c.Ok()) throw std::runtime_error("qbrl07 run: " + c.Describe());
    if (c.Wall() < alone) {
      alone = c.Wall();
      aloneCpu = c.Cpu();
    }
  }
  const double limit = std::max(60.0, 40 * alone);
  double best = 1e30, bestCpu = 0;
  std::vector<double> bestEnds;
  const std::string load = Load();
  Messages failures;
  for (int r = 0; r < o.Runs(lines); ++r) {
    std::vector<Child> runs = bench.RunAtOnce(inst, requests, "eight", limit);
    const Clock::time_point first = runs[0].start;
    Clock::time_point last = first;
    double cpu = 0;
    std::vector<double> ends;
    for (Child& c : runs) {
      if (!c.Ok()) failures.Add(c.Describe());
      last = std::max(last, c.end);
      cpu += c.Cpu();
      ends.push_back(Seconds(first, c.end));
    }
    const double wall = Seconds(first, last);
    if (wall < best) {
      best = wall;
      bestCpu = cpu;
      bestEnds = ends;
    }
  }
  std::string ends;
  for (double e : bestEnds) ends += (ends.empty() ? "" : ", ") + Fixed(e);
  const double ratio = best / alone;
  const bool pass = failures.Total() == 0 && ratio <= 2;
  std::printf("| %9s | %-10s | %d | %s | %8.2f s | %8.2f s | %5.2f× | %s | %6.2f s | %6.2f s | %s | %s |\n",
              Thousands(lines).c_str(), EngineName(engine).c_str(), Cores(), load.c_str(), alone, best, ratio, ends.c_str(), aloneCpu,
              bestCpu, failures.Total() ? (std::to_string(failures.Total()) + " failed").c_str() : "all 0",
              Verdict(pass));
  failures.Print("a run failed");
  return pass;
}

// ---- 3. readers while 16 runs replace their files --------------------------------------------

struct ReadStats {
  std::mutex mutex;
  std::vector<double> excess, times;
  std::vector<std::pair<double, std::string>> slowest;  // the reads furthest over their quiet time
  long shows = 0, lists = 0;
  Messages failed, notWhole;
};

bool ReadersDuringRuns(Bench& bench, const Options& o, const std::string& engine, long lines) {
  Inst& inst = bench.Get(engine, lines, "read");
  const int n = 16;
  std::vector<std::string> jobs, tables;
  std::vector<std::string> full(n), plain(n), fullGold(n), plainGold(n);
  std::vector<double> fullQuiet(n, 1e30), plainQuiet(n, 1e30);
  double alone = 0;
  // Golden rows: the file of each job and variant after a clean run, and the best of three
  // reads of it with nothing else running. Every file then holds its plain variant.
  for (int i = 0; i < n; ++i) {
    char job[16];
    std::snprintf(job, sizeof job, "D%04d", i + 1);
    jobs.push_back(job);
    full[i] = bench.Request(inst, job, Variant::Full);
    plain[i] = bench.Request(inst, job, Variant::Plain);
    for (Variant v : {Variant::Full, Variant::Plain}) {
      Child c = bench.RunReport(inst, v == Variant::Full ? full[i] : plain[i], "golden", o.timeout);
      if (!c.Ok()) throw std::runtime_error("qbrl07 run " + std::string(job) + ": " + c.Describe());
      alone = std::max(alone, c.Wall());
      if (v == Variant::Full) tables.push_back(ReportFileOf(c));
      else if (ReportFileOf(c) != tables.back()) throw std::runtime_error("the two requests of " + jobs.back() + " write two files");
      std::string& gold = v == Variant::Full ? fullGold[i] : plainGold[i];
      double& quiet = v == Variant::Full ? fullQuiet[i] : plainQuiet[i];
      for (int k = 0; k < 3; ++k) {
        Child r = bench.Show(inst, tables[i], "quiet");
        if (!r.Ok()) throw std::runtime_error("qbrl07 show " + tables[i] + ": " + r.Describe());
        const std::string text = r.Output();
        if (k > 0 && text != gold) throw std::runtime_error("qbrl07 show " + tables[i] + " printed two different files in a row");
        gold = text;
        quiet = std::min(quiet, r.Wall());
      }
    }
    if (fullGold[i] == plainGold[i]) throw std::runtime_error("the two requests of " + std::string(job) + " write the same file");
  }
  double listQuiet = 1e30;
  for (int k = 0; k < 3; ++k) {
    Child r = Run({bench.Program(), "list"}, inst.env, bench.Out("quiet-list"), kReadLimit);
    if (!r.Ok()) throw std::runtime_error("qbrl07 list: " + r.Describe());
    listQuiet = std::min(listQuiet, r.Wall());
  }

  // On PostgreSQL the server says which sessions waited for a lock longer than 100 ms: the
  // readers' waiting, apart from their share of the processors (the runs' server processes
  // cannot be put at a low priority). The log is the test server's (server.log beside its
  // data folder).
  std::string serverLog;
  std::uintmax_t logFrom = 0;
  if (engine != "sqlite") {
    const std::vector<std::string> data = PgColumn(inst.setup.conninfo, "SHOW data_directory");
    if (!data.empty()) serverLog = fs::path(data[0]).parent_path().string() + "/server.log";
    std::error_code ec;
    if (!serverLog.empty() && fs::exists(serverLog, ec)) logFrom = fs::file_size(serverLog, ec);
    else serverLog.clear();
    for (const char* sql : {"ALTER SYSTEM SET log_lock_waits = on", "ALTER SYSTEM SET deadlock_timeout = '100ms'",
                            "SELECT pg_reload_conf()"})
      PgExec(inst.setup.conninfo, sql);
  }
  struct ResetLockLog {
    const std::string& engine;
    const std::string& conninfo;
    ~ResetLockLog() {
      if (engine == "sqlite") return;
      try {
        for (const char* sql : {"ALTER SYSTEM RESET log_lock_waits", "ALTER SYSTEM RESET deadlock_timeout",
                                "SELECT pg_reload_conf()"})
          PgExec(conninfo, sql);
      } catch (const std::exception&) {
      }
    }
  } resetLockLog{engine, inst.setup.conninfo};

  ReadStats stats;
  std::atomic<bool> stop{false};
  auto reader = [&](int id) {
    const std::string base = bench.Out("reader" + std::to_string(id));
    // Every fifth read lists the report files; the shows go round the files, each reader
    // starting at another one.
    for (int k = 0, shows = 0; !stop && !g_interrupted; ++k) {
      const int file = k % 5 == 4 ? n : (id * 4 + shows++) % n;
      Child c;
      if (file == n) {
        c = Run({bench.Program(), "list"}, inst.env, base, kReadLimit);
      } else {
        c = bench.Show(inst, tables[static_cast<size_t>(file)], "reader" + std::to_string(id));
      }
      const std::string text = c.Ok() ? c.Output() : std::string();
      std::lock_guard<std::mutex> hold(stats.mutex);
      ++(file == n ? stats.lists : stats.shows);
      stats.times.push_back(c.Wall());
      if (!c.Ok()) {
        stats.failed.Add((file == n ? "list: " : "show: ") + c.Describe());
        continue;
      }
      double quiet = listQuiet;
      if (file == n) {
        for (const std::string& t : tables)
          if (text.find(t) == std::string::npos) {
            stats.notWhole.Add("list: " + t + " missing");
            break;
          }
      } else if (text == fullGold[static_cast<size_t>(file)]) {
        quiet = fullQuiet[static_cast<size_t>(file)];
      } else if (text == plainGold[static_cast<size_t>(file)]) {
        quiet = plainQuiet[static_cast<size_t>(file)];
      } else {
        quiet = std::max(fullQuiet[static_cast<size_t>(file)], plainQuiet[static_cast<size_t>(file)]);
        stats.notWhole.Add("show: " + Departure(text, fullGold[static_cast<size_t>(file)], plainGold[static_cast<size_t>(file)]));
        if (stats.notWhole.Total() == 1) WriteFile(bench.Out("not-whole-" + engine + "-" + tables[static_cast<size_t>(file)] + ".csv"), text);
      }
      stats.excess.push_back(c.Wall() - quiet);
      stats.slowest.emplace_back(c.Wall() - quiet, (file == n ? std::string("list") : "show " + tables[static_cast<size_t>(file)]) +
                                                      " " + Ms(c.Wall()) + " (quiet " + Ms(quiet) + ")");
      std::sort(stats.slowest.rbegin(), stats.slowest.rend());
      if (stats.slowest.size() > 3) stats.slowest.resize(3);
    }
  };

  const double limit = std::max(120.0, 40 * alone);
  Messages runFailures;
  int runsOk = 0, runsAll = 0;
  std::vector<std::thread> readers;
  for (int id = 0; id < o.readers; ++id) readers.emplace_back(reader, id);
  try {
    for (int round = 0; round < o.rounds; ++round) {
      // The runs at the lowest priority: what a read takes beyond its quiet time is then its
      // waiting for them, not their share of the processors (16 runs of two or three busy
      // threads each fill every core).
      std::vector<Child> runs = bench.RunAtOnce(inst, round % 2 == 0 ? full : plain, "round", limit, 19);
      for (Child& c : runs) {
        ++runsAll;
        if (c.Ok()) ++runsOk;
        else runFailures.Add(c.Describe());
      }
    }
  } catch (...) {
    stop = true;
    for (std::thread& t : readers) t.join();
    throw;
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  // After the last round each file is that round's whole file, read alone.
  const bool lastFull = (o.rounds - 1) % 2 == 0;
  int lastWrong = 0;
  for (int i = 0; i < n; ++i) {
    Child r = bench.Show(inst, tables[static_cast<size_t>(i)], "last");
    if (!r.Ok() || r.Output() != (lastFull ? fullGold : plainGold)[static_cast<size_t>(i)]) ++lastWrong;
  }

  // Lock waits of over 100 ms the server logged meanwhile ("... still waiting for ...").
  long lockWaits = -1;
  std::string firstWait;
  if (!serverLog.empty()) {
    lockWaits = 0;
    std::ifstream log(serverLog);
    log.seekg(static_cast<std::streamoff>(logFrom));
    for (std::string line; std::getline(log, line);)
      if (line.find("still waiting for") != std::string::npos) {
        if (lockWaits++ == 0) firstWait = line;
      }
  }
  const double maxExcess = stats.excess.empty() ? 0 : *std::max_element(stats.excess.begin(), stats.excess.end());
  const double p99Excess = Percentile(stats.excess, 0.99);
  const double maxTime = stats.times.empty() ? 0 : *std::max_element(stats.times.begin(), stats.times.end());
  const double quietMax = *std::max_element(fullQuiet.begin(), fullQuiet.end());
  // A read's waiting: on SQLite its time over the quiet read (the runs at the lowest
  // priority), on PostgreSQL the lock waits the server logged.
  const bool waitedNot = engine == "sqlite" ? maxExcess <= 0.1 : lockWaits == 0;
  const bool pass = runsOk == runsAll && stats.failed.Total() == 0 && stats.notWhole.Total() == 0 && lastWrong == 0 &&
                    waitedNot;
  std::printf("| %9s | %-10s | %d of %d | %ld / %ld | %d | %d | %s | %s / %s | %s | %s | %s | %s |\n",
              Thousands(inst.lines).c_str(), EngineName(engine).c_str(), runsOk, runsAll, stats.shows, stats.lists,
              stats.failed.Total(), stats.notWhole.Total() + lastWrong, Ms(quietMax).c_str(), Ms(maxTime).c_str(),
              Ms(Percentile(stats.times, 0.99)).c_str(), Ms(maxExcess).c_str(), Ms(p99Excess).c_str(),
              Ms(listQuiet).c_str(), Verdict(pass));
  runFailures.Print("a run failed");
  for (const auto& [excess, what] : stats.slowest) std::printf("- slow read: %s\n", what.c_str());
  if (lockWaits >= 0) std::printf("- lock waits over 100 ms the server logged: %ld%s%s\n", lockWaits, firstWait.empty() ? "" : ", the first: ", firstWait.c_str());
  stats.failed.Print("a read failed");
  stats.notWhole.Print("a read was not whole");
  if (lastWrong) std::printf("- after the last round %d files were not that round's whole file\n", lastWrong);
  return pass;
}

// ---- 4. killed runs --------------------------------------------------------------------------

bool IsScratchName(const std::string& name) {
  const size_t point = name.find('.');
  if (point == 0 || point == std::string::npos || name.size() - point - 1 != 8) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != point && !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

struct Leftovers {
  std::vector<std::string> scratch, owners, tables, files;
  size_t Count() const { return scratch.size() + owners.size() + tables.size() + files.size(); }
};

// What the runs' temporary folder holds: scratch folders, their owner files, anything else.
Leftovers InTemporaryFolder(const Inst& inst) {
  Leftovers l;
  for (const auto& e : fs::directory_iterator(inst.tmp)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".qbrl07") == 0) l.owners.push_back(name);
    else if (IsScratchName(name)) l.scratch.push_back(name);
    else l.files.push_back("TMPDIR/" + name);
  }
  return l;
}

// Everything of the installation that is neither the report file `table` with its
// companions nor a database.
Leftovers LeftBehind(Bench& bench, Inst& inst, const std::string& table) {
  Leftovers l = InTemporaryFolder(inst);
  try {
    for (const std::string& t : bench.ReportTables(inst))
      if (t != table && t != table + "_origin" && t != table + "_run") l.tables.push_back(t);
  } catch (const std::exception& e) {
    l.tables.push_back(std::string("(the report database cannot be read: ") + e.what() + ")");
  }
  // A database in write-ahead logging keeps its log and shared-memory index beside it (empty
  // once checkpointed, and removed by the last read-write connection to close): they are the
  // database's own.
  const auto isDatabase = [](const std::string& name) {
    for (const char* own : {".db", ".db-wal", ".db-shm"}) {
      const std::string end = own;
      if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) return true;
    }
    return false;
  };
  for (const auto& e : fs::directory_iterator(inst.setup.DataFolder())) {
    const std::string name = e.path().filename().string();
    if (!(e.is_regular_file() && isDatabase(name))) l.files.push_back(name);
  }
  return l;
}

std::string Names(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size() && i < 8; ++i) s += (i ? ", " : "") + names[i];
  if (names.size() > 8) s += ", ... (" + std::to_string(names.size()) + ")";
  return s;
}

bool KillLoop(Bench& bench, const Options& o, const std::string& engine, long lines) {
  Inst& inst = bench.Get(engine, lines, "kill");
  const std::string job = "K0001";
  const std::string full = bench.Request(inst, job, Variant::Full), plain = bench.Request(inst, job, Variant::Plain);
  // The golden rows of both requests, and the run's time alone (best of three).
  Child p = bench.RunReport(inst, plain, "kill-golden", o.timeout);
  if (!p.Ok()) throw std::runtime_error("qbrl07 run: " + p.Describe());
  const std::string table = ReportFileOf(p);
  const std::string plainGold = bench.ShowChecked(inst, table);
  double alone = 1e30;
  for (int r = 0; r < 3; ++r) {
    Child c = bench.RunReport(inst, full, "kill-golden", o.timeout);
    if (!c.Ok()) throw std::runtime_error("qbrl07 run: " + c.Describe());
    alone = std::min(alone, c.Wall());
  }
  const std::string fullGold = bench.ShowChecked(inst, table);
  if (fullGold == plainGold) throw std::runtime_error("the two requests write the same file");

  std::mt19937 random(o.seed);
  std::uniform_real_distribution<double> moment(0, alone);
  int killed = 0, endedFirst = 0, scratchAfterKill = 0, previousWhole = 0, newWhole = 0, nextOk = 0, nextWhole = 0, withLeftovers = 0;
  Messages broken, nextFailed;
  bool holdsFull = true;
  Leftovers last;
  std::set<std::string> seenLeft;
  for (int i = 0; i < o.kills; ++i) {
    const std::string& request = holdsFull ? plain : full;
    const std::string& before = holdsFull ? fullGold : plainGold;
    const std::string& after = holdsFull ? plainGold : fullGold;
    Child c;
    c.argv = {bench.Program(), "run", request};
    c.out = bench.Out("killed.out");
    c.err = bench.Out("killed.err");
    c.limit = o.timeout;
    const double at = moment(random);
    Start(c, inst.env);
    Wait({&c}, c.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
    const bool ranOut = c.ended;
    if (ranOut) ++endedFirst;
    else {
      Kill(c);
      ++killed;
    }
    if (!ranOut) {
      const Leftovers now = InTemporaryFolder(inst);
      if (!now.scratch.empty() || !now.owners.empty()) ++scratchAfterKill;
    }
    Child r = bench.Show(inst, table, "after-kill");
    const std::string text = r.Ok() ? r.Output() : std::string();
    if (r.Ok() && text == before) ++previousWhole;
    else if (r.Ok() && text == after) ++newWhole;
    else broken.Add(r.Ok() ? Departure(text, before, after) : "show: " + r.Describe());
    Child next = bench.RunReport(inst, request, "next", o.timeout);
    if (next.Ok()) ++nextOk;
    else nextFailed.Add(next.Describe());
    Child s = bench.Show(inst, table, "after-next");
    const std::string now = s.Ok() ? s.Output() : std::string();
    if (now == after) ++nextWhole;
    if (now == fullGold || now == plainGold) holdsFull = now == fullGold;
    last = LeftBehind(bench, inst, table);
    if (last.Count() > 0) ++withLeftovers;
    for (auto* names : {&last.tables, &last.files}) seenLeft.insert(names->begin(), names->end());
  }
  const bool pass = broken.Total() == 0 && nextOk == o.kills && nextWhole == o.kills && withLeftovers == 0;
  std::printf("| %9s | %-10s | %s | %d | %d | %d | %d / %d | %d | %d of %d | %d | %d of %d | %zu | %zu | %zu | %s |\n",
              Thousands(inst.lines).c_str(), EngineName(engine).c_str(), Ms(alone).c_str(), killed, endedFirst,
              scratchAfterKill, previousWhole, newWhole, broken.Total(), nextOk, o.kills, nextWhole, withLeftovers, o.kills,
              last.scratch.size() + last.owners.size(), last.tables.size(), last.files.size(), Verdict(pass));
  broken.Print("after a kill the file was not whole");
  nextFailed.Print("the next run failed");
  if (!last.scratch.empty() || !last.owners.empty())
    std::printf("- %s, at the end in TMPDIR: %s\n", EngineName(engine).c_str(),
                Names([&] {
                  std::vector<std::string> all = last.scratch;
                  all.insert(all.end(), last.owners.begin(), last.owners.end());
                  return all;
                }()).c_str());
  if (!seenLeft.empty())
    std::printf("- %s, tables and files left behind after a next run: %s\n", EngineName(engine).c_str(),
                Names(std::vector<std::string>(seenLeft.begin(), seenLeft.end())).c_str());
  return pass;
}

// The four measures: a table each, a row per engine (and per --lines size where it applies).
struct Item {
  int number;
  std::string heading;
  std::vector<const char*> columns;
  bool bySize;  // measured at each --lines size, else at --small
  std::function<bool(Bench&, const Options&, const std::string& engine, long lines)> measure;
};

std::vector<Item> Items(const Options& o) {
  return {
      {1, "Job-server run (`qbrl07 job`) against plain run (`qbrl07 run`), best of R; goal: job / plain ≤ 1.1, each "
          "PROGRESS value written once, rising",
       {"BOM lines", "engine", "plain run", "job run", "job / plain", "JOBCACHE writes", "PROGRESS values", "once, rising",
        "result"},
       true, JobAgainstPlain},
      {2, "8 runs of 8 report files started at once against one run alone, best of R; goal: last end / alone ≤ 2",
       {"BOM lines", "engine", "cores", "load", "one alone", "8 at once", "ratio", "each run's end (s)", "CPU alone", "CPU of the 8",
        "exit", "result"},
       true, EightAtOnce},
      {3, std::to_string(o.rounds) + " rounds of 16 runs of 16 report files at once, " + std::to_string(o.readers) +
              " readers (`show --format csv --raw`, `list`) all the while, the runs at nice 19; goal: every run and read "
              "succeeds, every read whole, no read waits over 100 ms (SQLite: no read over 100 ms longer than alone; "
              "PostgreSQL: no lock wait over 100 ms in the server's log)",
       {"BOM lines", "engine", "runs ok", "reads show / list", "reads failed", "reads not whole", "quiet read",
        "read max / p99", "over quiet max", "over quiet p99", "quiet list", "result"},
       false, ReadersDuringRuns},
      {4, std::to_string(o.kills) + " runs killed (SIGKILL) at a random moment within a run's time, each followed by a "
              "normal run; goal: file whole after each kill, next run succeeds, nothing left behind after it",
       {"BOM lines", "engine", "run alone", "killed", "ended before the kill", "kills leaving a scratch folder",
        "previous / new whole", "broken",
        "next run ok", "next run's file whole", "left behind after next run", "scratch at end", "tables at end",
        "files at end", "result"},
       false, KillLoop},
  };
}

int Usage(const std::string& why) {
  std::fprintf(stderr,
               "bom_concurrency: %s\nusage: bom_concurrency [--engines sqlite,postgres] [--lines N,...] [--million] [--runs R]\n"
               "  [--small N] [--rounds N] [--readers N] [--kills N] [--items 1,2,3,4] [--seed S] [--timeout S]\n"
               "  [--work DIR] [--keep]\n",
               why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string work = "/tmp/qbrl07_bom_concurrency";
  bool keep = false;
  try {
    for (CommandLine a(argc, argv); a.Next();) {
      if (a.Is("--million")) o.sizes.push_back(1000000);
      else if (a.Is("--lines")) o.sizes = Numbers(a.Value());
      else if (a.Is("--runs")) o.runs = static_cast<int>(Number(a.Value()));
      else if (a.Is("--engines")) o.engines = Split(a.Value());
      else if (a.Is("--small")) o.small = Number(a.Value());
      else if (a.Is("--rounds")) o.rounds = static_cast<int>(Number(a.Value()));
      else if (a.Is("--readers")) o.readers = static_cast<int>(Number(a.Value()));
      else if (a.Is("--kills")) o.kills = static_cast<int>(Number(a.Value()));
      else if (a.Is("--items")) {
        o.items.clear();
        for (long n : Numbers(a.Value())) o.items.insert(static_cast<int>(n));
      } else if (a.Is("--seed")) o.seed = static_cast<unsigned>(Number(a.Value()));
      else if (a.Is("--timeout")) o.timeout = static_cast<double>(Number(a.Value()));
      else if (a.Is("--work")) work = a.Value();
      else if (a.Is("--keep")) keep = true;
      else throw std::invalid_argument(std::string("unknown option ") + a.Word());
    }
  } catch (const std::exception& e) {
    return Usage(e.what());
  }
  if (o.engines.empty()) {
    o.engines.push_back("sqlite");
    const char* pg = std::getenv("QBRL07_TEST_PG");
    if (pg && *pg) o.engines.push_back("postgres");
  }
  for (const std::string& e : o.engines)
    if (e != "sqlite" && e != "postgres") return Usage("engine " + e + ": sqlite or postgres");
  for (int item : o.items)
    if (item < 1 || item > 4) return Usage("--items takes 1 to 4");
  if (o.rounds < 1 || o.readers < 0 || o.kills < 1 || o.small < 1) return Usage("--rounds, --kills and --small take at least 1");
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);

  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string build = fs::path(self).parent_path().parent_path().string();
  int failures = 0;
  try {
    Bench bench(build, work);
    bench.keep_ = keep;
    // One measure of one engine: a failure to make it is a failed goal, told on its own line.
    auto measure = [&](const std::string& what, const std::function<bool()>& f) {
      try {
        if (!f()) ++failures;
      } catch (const Interrupted&) {
        throw;
      } catch (const std::exception& e) {
        std::printf("| %s: not measured: %s | FAIL |\n", what.c_str(), e.what());
        ++failures;
      }
      std::fflush(stdout);
    };
    std::printf("machine: %d cores (nproc), load average %s at the start, seed %u\n\n", Cores(), Load().c_str(), o.seed);
    for (const Item& item : Items(o)) {
      if (!o.items.count(item.number)) continue;
      std::printf("### %d. %s\n\n|", item.number, item.heading.c_str());
      for (const char* c : item.columns) std::printf(" %s |", c);
      std::printf("\n|");
      for (size_t i = 0; i < item.columns.size(); ++i) std::printf("---|");
      std::printf("\n");
      for (long n : item.bySize ? o.sizes : std::vector<long>{o.small})
        for (const std::string& e : o.engines)
          measure(EngineName(e) + ", " + Thousands(n) + " lines", [&] { return item.measure(bench, o, e, n); });
      std::printf("\n");
    }
  } catch (const Interrupted&) {
    std::fprintf(stderr, "bom_concurrency: interrupted\n");
    return 130;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bom_concurrency: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", failures ? "some goals FAILED" : "every goal PASSED");
  return failures ? 1 : 0;
}
