// Report service benchmark: `qbrl07 serve` against the same work done without it, on a sample
// installation with a generated company database (bom_install.h) on SQLite, each figure
// measured beside its yardstick in the same run of this program.
//
//   bench/serve [--lines N] [--runs R] [--jobs N] [--job-lines N] [--workers N] [--timeout S]
//               [--work DIR] [--keep]
//
// It prints two tables, each with a PASS or FAIL per row:
//  1. One request with suppliers and substitutes over --lines BOM lines (default 100,000):
//     submitted to a service of one worker and waited for until the API shows it done
//     (POST /api/v1/reports, then GET of the job every 10 ms), against `qbrl07 run` of the
//     same request; the two alternated, best of R each (default 3), after one untimed run of
//     each (so that every timed run replaces a report file). Goal: service / plain ≤ 1.1.
//  2. --jobs small jobs (default 64; job ids of their own, each over about --job-lines BOM
//     lines, default 2,000, of the same installation) submitted at once to a service of 1
//     worker, then to one of --workers workers (default 8), each round after an untimed one
//     of the same jobs on that service: the time from the first submission until every job
//     has ended, and the throughputs. Goal: every job done, throughput(--workers) /
//     throughput(1) ≥ 5.
//
// Every command has a time limit (--timeout, default 1800 s); everything made is below --work
// (default /tmp/qbrl07_serve_bench), removed at the end unless --keep. Exit status: 0 every
// goal held, 1 a goal failed or a measure could not be made, 2 usage error.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bom_data.h"
#include "bom_install.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qbrl::bench;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

const char* const kReportDate = "20261218";

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

std::string Fixed(double v, int decimals = 2) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Thousands(long n) {
  const std::string digits = std::to_string(n);
  std::string s;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return line.size() > 200 ? line.substr(0, 200) + "..." : line;
}

int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

std::string Load() {
  const std::string text = ReadFile("/proc/loadavg");
  return text.substr(0, text.find(' '));
}

// ---- child processes -------------------------------------------------------------------------

// A command with standard output and error in files of its own; its end seen through a process
// file descriptor, so that the wall time is the run's to the millisecond.
struct Child {
  pid_t pid = -1;
  int pidfd = -1;
  Clock::time_point start, end;
  int status = 0;
  bool ended = false;
  std::string out, err;

  bool Ok() const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  double Wall() const { return Seconds(start, end); }
  std::string Describe() const {
    std::string how = !ended ? "still running" : WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                                   : "signal " + std::to_string(WTERMSIG(status));
    const std::string said = FirstLine(ReadFile(err));
    return said.empty() ? how : how + ": " + said;
  }
};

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

void Start(Child& c, std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& outBase) {
  c.out = outBase + ".out";
  c.err = outBase + ".err";
  std::vector<std::string> envp = Environment(env);
  std::vector<char*> args, vars;
  for (std::string& a : argv) args.push_back(a.data());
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
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  c.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0));  // glibc 2.36 declares pidfd_open for C only
  if (c.pidfd < 0) {
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
    throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
  }
}

// Waits up to `limit` seconds from its start; past that it is killed. True when it ended by
// itself.
bool Wait(Child& c, double limit) {
  const auto deadline = c.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
  bool timedOut = false;
  for (;;) {
    pollfd p{c.pidfd, POLLIN, 0};
    const double left = Seconds(Clock::now(), deadline);
    if (left <= 0) {
      ::kill(c.pid, SIGKILL);
      timedOut = true;
    } else if (::poll(&p, 1, std::max(1, static_cast<int>(std::min(left, 1.0) * 1000))) <= 0) {
      continue;
    }
    ::waitpid(c.pid, &c.status, 0);
    c.end = Clock::now();
    c.ended = true;
    ::close(c.pidfd);
    c.pidfd = -1;
    return !timedOut;
  }
}

Child Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outBase, double limit) {
  Child c;
  Start(c, argv, env, outBase);
  if (!Wait(c, limit)) throw std::runtime_error(argv[0] + " " + argv[1] + ": still running after " + Fixed(limit, 0) + " s");
  return c;
}

Child RunChecked(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outBase,
                 double limit) {
  Child c = Run(argv, env, outBase, limit);
  if (!c.Ok()) throw std::runtime_error("qbrl07 " + argv[1] + ": " + c.Describe());
  return c;
}

// "Lines written: N" of a run's output, -1 when absent.
long LinesWritten(const std::string& output) {
  const size_t at = output.find("Lines written: ");
  return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 15);
}

// ---- the service -----------------------------------------------------------------------------

// `qbrl07 serve` on a free port of the loopback, its log in a file; SIGTERM at the end.
class Service {
 public:
  Service(const std::string& program, const std::string& config, int workers, const std::vector<std::string>& env,
          const std::string& outBase, const std::string& token)
      : token_(token) {
    Start(child_, {program, "serve", "--config", config, "--workers", std::to_string(workers)}, env, outBase);
    // The port from the log line that says it listens; then ready once its workers are up.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (port_ == 0) {
      for (const std::string& line : Lines(ReadFile(child_.err))) {
        const json j = json::parse(line, nullptr, false);
        if (j.is_object() && j.value("event", "") == "listening") port_ = j["port"].get<int>();
      }
      if (port_ > 0) break;
      if (Clock::now() > until || ::waitpid(child_.pid, nullptr, WNOHANG) != 0)
        throw std::runtime_error("qbrl07 serve does not listen: " + FirstLine(ReadFile(child_.err)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (true) {
      auto r = Client().Get("/readyz");
      if (r && r->status == 200) break;
      if (Clock::now() > until) throw std::runtime_error("qbrl07 serve is not ready");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Service() {
    if (child_.pid > 0 && !child_.ended) {
      ::kill(child_.pid, SIGTERM);
      if (!Wait(child_, 60)) std::fprintf(stderr, "serve_bench: qbrl07 serve did not end on SIGTERM; killed\n");
    }
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(120, 0);
    return c;
  }
  httplib::Headers Auth() const { return {{"Authorization", "Bearer " + token_}}; }

  // Queues a request (its JSON text); throws unless the service took it.
  void Submit(httplib::Client& c, const std::string& request) {
    auto r = c.Post("/api/v1/reports", Auth(), request, "application/json");
    if (!r) throw std::runtime_error("POST /api/v1/reports: no answer: " + httplib::to_string(r.error()));
    if (r->status != 202) throw std::runtime_error("POST /api/v1/reports: " + std::to_string(r->status) + " " + FirstLine(r->body));
  }
  json Job(httplib::Client& c, const std::string& job) {
    auto r = c.Get("/api/v1/jobs/" + job + "/01", Auth());
    if (!r || r->status != 200) throw std::runtime_error("GET of job " + job + ": " + (r ? FirstLine(r->body) : "no answer"));
    return json::parse(r->body);
  }
  // The jobs of the queue by job id (the newest 500).
  std::map<std::string, json> Jobs(httplib::Client& c) {
    auto r = c.Get("/api/v1/jobs?limit=500", Auth());
    if (!r || r->status != 200) throw std::runtime_error("GET /api/v1/jobs: " + (r ? FirstLine(r->body) : "no answer"));
    const json list = json::parse(r->body);
    std::map<std::string, json> jobs;
    for (const json& j : list["jobs"]) jobs[j["job"].get<std::string>()] = j;
    return jobs;
  }

 private:
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) break;  // a line still being written
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }
  Child child_;
  int port_ = 0;
  std::string token_;
};

bool Ended(const json& job) {
  const std::string s = job.value("status", "");
  return s != "queued" && s != "running";
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }
double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

struct Options {
  long lines = 100000;
  int runs = 3;
  int jobs = 64;
  long jobLines = 2000;
  int workers = 8;
  double timeout = 1800;
};

class Bench {
 public:
  Bench(std::string build, std::string work, const Options& o) : build_(std::move(build)), work_(std::move(work)), o_(o) {
    fs::create_directories(work_ + "/out");
  }
  ~Bench() {
    if (keep_ || setup_.folder.empty()) return;
    try {
      Remove(setup_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "serve_bench: %s\n", e.what());
    }
    std::error_code ignored;
    fs::remove_all(work_ + "/out", ignored);
    fs::remove_all(work_ + "/service", ignored);
    fs::remove(work_, ignored);  // only when nothing else is in it
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
  bool keep_ = false;

  std::string Program() const { return build_ + "/qbrl07"; }
  std::string Out(const std::string& name) const { return work_ + "/out/" + name; }

  // The installation (SQLite, --lines BOM lines), the job-server runs' report database its
  // own report database (as the plain runs'), and a token for ADMIN, whose data it holds.
  void Prepare() {
    std::fprintf(stderr, "serve_bench: %s lines: installing\n", Thousands(o_.lines).c_str());
    setup_ = Install(build_, "sqlite", work_ + "/inst", "", [this](const std::vector<std::string>& argv,
                                                                    const std::vector<std::string>& env,
                                                                    const std::string& outFile) {
      Child c = RunChecked(argv, env, Out("setup"), 600);
      fs::copy_file(c.out, outFile, fs::copy_options::overwrite_existing);
    });
    shape_ = Generate(setup_, o_.lines);
    SqliteExecFile(setup_.DataFolder() + "/qznsys.db",
                   "UPDATE WebReportConfig SET UserName='sa', PassWord='', DbName='JOBDB', TempDbName='REPORT',"
                   " ServerName='sqlite:" + setup_.DataFolder() + "'");
    fs::create_directories(work_ + "/service");
    config_ = work_ + "/service/service.ini";
    WriteFile(config_, "[Service]\nListen=127.0.0.1:0\nTokens=" + work_ + "/service/tokens\nRequestsPerMinute=1000000\n"
                       "QueuedPerUser=1000000\nGraceSeconds=1\nMemoryLimitMb=16384\n");
    // The token's line of output is read here and never printed.
    Child t = RunChecked({Program(), "token", "add", "ADMIN", "--config", config_}, setup_.env, Out("token"), 60);
    std::string out = ReadFile(t.out);
    out = out.substr(0, out.find_last_not_of('\n') + 1);
    token_ = out.substr(out.rfind('\n') + 1);
    fs::remove(t.out);
  }

  // The request of a job id (`qbrl07 request`), over the parents `from` to `to` (0: every one).
  std::string Request(const std::string& job, long from, long to, bool full) {
    std::vector<std::string> argv = {Program(),        "request",      "--job-id", job, "--user", "ADMIN", "--effective-date",
                                     kEffectiveDate, "--report-date", kReportDate, "--suppliers", "Y"};
    if (full) argv.push_back("--substitutes");
    if (from > 0) {
      char range[64];
      std::snprintf(range, sizeof range, "P%06ld:P%06ld", from, to);
      argv.insert(argv.end(), {"--parent", range});
    }
    Child c = RunChecked(argv, {}, Out("request"), 60);
    const std::string file = setup_.folder + "/" + job + ".json";
    fs::copy_file(c.out, file, fs::copy_options::overwrite_existing);
    return file;
  }

  // ---- 1. one job through the service against qbrl07 run -------------------------------------

  bool OneJob() {
    const std::string job = "B0001";
    const std::string file = Request(job, 0, 0, true);
    const std::string request = ReadFile(file);
    Service service(Program(), config_, 1, setup_.env, Out("serve-one-job"), token_);
    httplib::Client c = service.Client();
    std::vector<double> plain, served;
    long plainLines = -1, servedLines = -1;
    std::string trouble;
    auto runPlain = [&] {
      Child p = RunChecked({Program(), "run", file}, setup_.env, Out("plain"), o_.timeout);
      plainLines = LinesWritten(ReadFile(p.out));
      return p.Wall();
    };
    auto runServed = [&] {
      const auto start = Clock::now();
      service.Submit(c, request);
      json j;
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        j = service.Job(c, job);
        if (Seconds(start, Clock::now()) > o_.timeout) throw std::runtime_error("job " + job + " still running");
      } while (!Ended(j));
      const double wall = Seconds(start, Clock::now());
      if (j["status"] != "done") trouble = "the job ended " + j.value("status", "") + ": " + j.value("message", "");
      servedLines = j.value("lines", -1L);
      return wall;
    };
    // One untimed run of each: every timed run replaces the report file.
    runPlain();
    runServed();
    for (int r = 0; r < o_.runs && trouble.empty(); ++r) {
      plain.push_back(runPlain());
      served.push_back(runServed());
    }
    if (trouble.empty() && servedLines != plainLines)
      trouble = "the job wrote " + std::to_string(servedLines) + " lines, the plain run " + std::to_string(plainLines);
    const double ratio = Best(served) / Best(plain);
    const bool pass = trouble.empty() && ratio <= 1.1;
    std::printf("| %s | %d | %.2f s | %.2f s | %.2f× | %s / %s | %s |\n", Thousands(shape_.Lines()).c_str(), o_.runs,
                Best(plain), Best(served), ratio, Thousands(plainLines).c_str(), Thousands(servedLines).c_str(),
                Verdict(pass));
    if (!trouble.empty()) std::printf("  (%s)\n", trouble.c_str());
    return pass;
  }

  // ---- 2. small jobs with 1 worker and with --workers ----------------------------------------

  // The small jobs' requests (made once): job ids S0001..., each over parents of its own range.
  const std::vector<std::string>& SmallJobs() {
    if (!small_.empty()) return small_;
    const long per = std::max(1L, std::min(shape_.parents, o_.jobLines / std::max(1L, shape_.components)));
    for (int i = 0; i < o_.jobs; ++i) {
      char job[16];
      std::snprintf(job, sizeof job, "S%04d", i + 1);
      const long from = 1 + (static_cast<long>(i) * per) % std::max(1L, shape_.parents - per + 1);
      small_.push_back(ReadFile(Request(job, from, from + per - 1, false)));
      smallIds_.push_back(job);
    }
    smallLines_ = per * shape_.components;
    return small_;
  }

  struct Round {
    double wall = 0;
    int done = 0;
    std::string trouble;
  };
  // The small jobs submitted at once to `service`; the time until every one has ended.
  Round SmallRound(Service& service) {
    httplib::Client c = service.Client();
    Round r;
    const auto start = Clock::now();
    for (const std::string& request : SmallJobs()) service.Submit(c, request);
    for (;;) {
      std::map<std::string, json> jobs = service.Jobs(c);
      bool all = true;
      for (const std::string& id : smallIds_) all = all && jobs.count(id) && Ended(jobs[id]);
      if (all) {
        r.wall = Seconds(start, Clock::now());
        for (const std::string& id : smallIds_) {
          if (jobs[id]["status"] == "done") ++r.done;
          else if (r.trouble.empty()) r.trouble = "job " + id + " ended " + jobs[id].value("status", "") + ": " + jobs[id].value("message", "");
        }
        return r;
      }
      if (Seconds(start, Clock::now()) > o_.timeout) throw std::runtime_error("the small jobs still run after the time limit");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool SmallJobsThroughput() {
    SmallJobs();
    Round rounds[2];
    const int counts[2] = {1, o_.workers};
    for (int k = 0; k < 2; ++k) {
      Service service(Program(), config_, counts[k], setup_.env, Out("serve" + std::to_string(counts[k])), token_);
      SmallRound(service);  // untimed: every worker has run, every timed run replaces a file
      rounds[k] = SmallRound(service);
    }
    const double one = o_.jobs / rounds[0].wall, many = o_.jobs / rounds[1].wall;
    const double ratio = many / one;
    const bool allDone = rounds[0].done == o_.jobs && rounds[1].done == o_.jobs;
    const bool pass = allDone && ratio >= 5;
    std::printf("| %d | %s | %d | %d | %.2f s | %.2f s | %.1f | %.1f | %.2f× | %d / %d | %s |\n", o_.jobs,
                Thousands(smallLines_).c_str(), Cores(), o_.workers, rounds[0].wall, rounds[1].wall, one, many, ratio,
                rounds[0].done, rounds[1].done, Verdict(pass));
    for (const Round& r : rounds)
      if (!r.trouble.empty()) std::printf("  (%s)\n", r.trouble.c_str());
    return pass;
  }

 private:
  std::string build_, work_;
  Options o_;
  Setup setup_;
  BomShape shape_;
  std::string config_, token_;
  std::vector<std::string> small_, smallIds_;
  long smallLines_ = 0;
};

int Usage(const std::string& why) {
  std::fprintf(stderr,
               "serve_bench: %s\nusage: serve_bench [--lines N] [--runs R] [--jobs N] [--job-lines N] [--workers N]\n"
               "  [--timeout S] [--work DIR] [--keep]\n",
               why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string work = "/tmp/qbrl07_serve_bench";
  bool keep = false;
  try {
    for (CommandLine a(argc, argv); a.Next();) {
      if (a.Is("--lines")) o.lines = Number(a.Value());
      else if (a.Is("--runs")) o.runs = static_cast<int>(Number(a.Value()));
      else if (a.Is("--jobs")) o.jobs = static_cast<int>(Number(a.Value()));
      else if (a.Is("--job-lines")) o.jobLines = Number(a.Value());
      else if (a.Is("--workers")) o.workers = static_cast<int>(Number(a.Value()));
      else if (a.Is("--timeout")) o.timeout = static_cast<double>(Number(a.Value()));
      else if (a.Is("--work")) work = a.Value();
      else if (a.Is("--keep")) keep = true;
      else throw std::invalid_argument(std::string("unknown option ") + a.Word());
    }
  } catch (const std::exception& e) {
    return Usage(e.what());
  }
  if (o.lines < 1 || o.runs < 1 || o.jobs < 1 || o.jobLines < 1 || o.workers < 2 || o.jobs > 400)
    return Usage("--lines, --runs, --jobs (at most 400) and --job-lines take at least 1, --workers at least 2");
  ::signal(SIGPIPE, SIG_IGN);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string build = fs::path(self).parent_path().parent_path().string();
  int failures = 0;
  try {
    Bench bench(build, work, o);
    bench.keep_ = keep;
    bench.Prepare();
    auto measure = [&](const std::string& what, bool (Bench::*f)()) {
      try {
        if (!(bench.*f)()) ++failures;
      } catch (const std::exception& e) {
        std::printf("| %s: not measured: %s | FAIL |\n", what.c_str(), e.what());
        ++failures;
      }
      std::fflush(stdout);
    };
    std::printf("machine: %d cores (nproc), load average %s at the start; SQLite\n\n", Cores(), Load().c_str());
    std::printf("### 1. A job through the service (submit → done in the API) against `qbrl07 run` of the same request, "
                "alternated, best of R; goal: service / plain ≤ 1.1\n\n"
                "| BOM lines | R | plain run | through the service | service / plain | lines (plain / service) | result |\n"
                "|---|---|---|---|---|---|---|\n");
    measure("one job", &Bench::OneJob);
    std::printf("\n### 2. %d small jobs submitted at once, a service of 1 worker against one of %d; goal: every job done, "
                "throughput(%d) / throughput(1) ≥ 5\n\n"
                "| jobs | BOM lines each | cores | workers | 1 worker | %d workers | jobs/s (1) | jobs/s (%d) | ratio | done "
                "(1 / %d) | result |\n|---|---|---|---|---|---|---|---|---|---|---|\n",
                o.jobs, o.workers, o.workers, o.workers, o.workers, o.workers);
    measure("small jobs", &Bench::SmallJobsThroughput);
    std::printf("\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "serve_bench: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", failures ? "some goals FAILED" : "every goal PASSED");
  return failures ? 1 : 0;
}
