// qbrl07 serve under load and with failures, over real HTTP on the loopback: many callers
// submitting the same job ids at once while workers are killed, on SQLite; and two services
// sharing one PostgreSQL job database, one of them killed in the middle of its runs. No job
// is lost, none runs twice at once, and a done job's report file is what `qbrl07 run` writes.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_run.h"
#include "service/serve_process.h"
#include "support/e2e.h"
#include "support/engines.h"
#include "support/test_support.h"

namespace qbrl::test::service {
namespace {

using host::HostResult;
using host::RunHost;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::set<std::string> kEnded = {"done", "no-data", "failed", "cancelled"};

// The options of load job `i` (job id L00 to L49): one of five parents, with or without
// suppliers and substitutes, so that the jobs write files of other columns and lines.
std::vector<std::pair<std::string, std::string>> LoadOptions(int i) {
  static const char* const parents[] = {"FAN-100", "FAN-200", "FAN-300", "MOT-16", "MOT-12"};
  char job[8];
  std::snprintf(job, sizeof job, "L%02d", i);
  const std::string parent = parents[i % 5];
  std::vector<std::pair<std::string, std::string>> o = {
      {"job-id", job}, {"parent", parent + ":" + parent}, {"report-date", "20261218"}, {"suppliers", i % 2 ? "Y" : "N"}};
  if (i % 3 == 0) o.emplace_back("substitutes", "Y");
  return o;
}

json Body(const std::vector<std::pair<std::string, std::string>>& options) {
  json body = json::object();
  for (const auto& [name, value] : options) body[name] = value;
  return body;
}

// The value of a metric line "NAME VALUE" of /metrics, -1 when absent.
long long Metric(const std::string& text, const std::string& name) {
  const std::size_t at = text.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + name.size() + 2);
}

// A sample installation served by `qbrl07 serve` with a token for ADMIN, whose data the
// sample holds, and BOSS, an administrator.
class ServeLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Edition() == 70) GTEST_SKIP() << "the service runs job-server runs, which edition 7.0 has not";
    dir_ = MakeTempDir("serveload");
  }
  void TearDown() override {
    for (auto& s : services_) s.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // A configuration file of the service; the tokens file is shared by every configuration.
  std::string Config(const std::string& name, const std::string& settings) {
    const std::string path = dir_ + "/" + name + ".ini";
    std::ofstream(path) << "[Service]\nListen=127.0.0.1:0\nAdmins=BOSS\nRequestsPerMinute=1000000\nQueuedPerUser=1000\n"
                           "GraceSeconds=1\nTokens=" << dir_ << "/tokens\n" << settings;
    return path;
  }
  void MakeTokens(const std::string& config) {
    for (const char* user : {"ADMIN", "BOSS"}) {
      tokens_[user] = NewToken(user, config);
      ASSERT_FALSE(tokens_[user].empty());
    }
  }
  ServeProcess& Serve(const std::string& config, const std::vector<std::string>& env = {}) {
    services_.push_back(std::make_unique<ServeProcess>());
    EXPECT_TRUE(services_.back()->Start(config, env)) << services_.back()->Log();
    return *services_.back();
  }
  // The job as `service` shows it to BOSS.
  json Job(ServeProcess& service, const std::string& job) {
    auto r = service.Call("GET", "/api/v1/jobs/" + job + "/01", tokens_["BOSS"]);
    return r && r->status == 200 ? json::parse(r->body) : json{{"status", "unreadable"}};
  }
  json AwaitEnd(ServeProcess& service, const std::string& job, std::chrono::seconds within = std::chrono::seconds(90)) {
    const auto until = Clock::now() + within;
    json j;
    do {
      j = Job(service, job);
      if (kEnded.count(j.value("status", ""))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return j;
  }

  std::string dir_;
  std::map<std::string, std::string> tokens_;
  std::vector<std::unique_ptr<ServeProcess>> services_;
};

// 200 submissions of 50 job ids from 20 callers at once against 4 workers, two of which are
// killed on the way. A job id queued or running is refused with 409; one that ended runs
// again. Every accepted submission ends, and ends once; a failure names the worker's end; no
// job's run replaces a run of the same job that is still going (a trigger on JOBCACHE logs
// every run's row and every row replaced while its run had not ended); done jobs' report
// files are those of `qbrl07 run` of the same requests.
TEST_F(ServeLoad, ManyCallersAndKilledWorkersLoseNoJobAndRunNoneTwice) {
  Installation inst(Engine::Sqlite);
  inst.Exec("jobdb",
            "CREATE TABLE RUNLOG (N INTEGER PRIMARY KEY AUTOINCREMENT, JOBID varchar(40), EVENT varchar(10));"
            "CREATE TRIGGER RUNLOG_START AFTER INSERT ON JOBCACHE BEGIN"
            " INSERT INTO RUNLOG (JOBID, EVENT) VALUES (NEW.JOBID, 'start'); END;"
            "CREATE TRIGGER RUNLOG_OVERLAP BEFORE DELETE ON JOBCACHE WHEN OLD.STATUS='R' BEGIN"
            " INSERT INTO RUNLOG (JOBID, EVENT) VALUES (OLD.JOBID, 'overlap'); END;");
  const std::string config = Config("load", "Workers=4\n");
  MakeTokens(config);
  ServeProcess& service = Serve(config);
  ASSERT_GT(service.Port(), 0);

  constexpr int kCallers = 20, kEach = 10, kJobs = 50;
  std::mutex mutex;
  std::map<std::string, int> accepted;  // job id: submissions answered 202
  std::vector<std::string> trouble;     // answers and ends that are not as they should be
  int conflicts = 0;
  std::atomic<int> acceptedCount{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      // Callers t, t+5, t+10 and t+15 submit the same ten job ids, each from a place of its own.
      httplib::Client c("127.0.0.1", service.Port());
      c.set_read_timeout(60, 0);
      const httplib::Headers auth = {{"Authorization", "Bearer " + tokens_["ADMIN"]}};
      for (int k = 0; k < kEach; ++k) {
        const int i = (t % 5) * 10 + (k + 3 * (t / 5)) % 10;
        const json body = Body(LoadOptions(i));
        const std::string job = body["job-id"];
        auto r = c.Post("/api/v1/reports", auth, body.dump(), "application/json");
        std::unique_lock<std::mutex> hold(mutex);
        if (!r || (r->status != 202 && r->status != 409)) {
          trouble.push_back("submit " + job + ": " + (r ? std::to_string(r->status) + " " + r->body : "no answer: " + httplib::to_string(r.error())));
          continue;
        }
        if (r->status == 409) {
          ++conflicts;
          continue;
        }
        ++accepted[job];
        ++acceptedCount;
        hold.unlock();
        // Its end (or the end of a later submission of the same job id, which follows it).
        json j;
        const auto until = Clock::now() + std::chrono::seconds(90);
        do {
          auto got = c.Get("/api/v1/jobs/" + job + "/01", auth);
          j = got && got->status == 200 ? json::parse(got->body) : json{{"status", "unreadable"}};
          if (kEnded.count(j.value("status", ""))) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (Clock::now() < until);
        const std::string status = j.value("status", "");
        hold.lock();
        if (!kEnded.count(status) || (status == "failed" && j.value("message", "").find("the worker ended") == std::string::npos))
          trouble.push_back("job " + job + " ended as " + j.dump());
      }
    });
  }
  // Two workers killed once the queue is busy: every worker has a job then.
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (acceptedCount < 30 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int tries = 0; tries < 200; ++tries) {
    auto r = service.Call("GET", "/api/v1/jobs?status=running", tokens_["BOSS"]);
    if (r && r->status == 200 && json::parse(r->body)["jobs"].size() >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<pid_t> workers = service.Workers();
  ASSERT_EQ(workers.size(), 4u);
  for (int w = 0; w < 2; ++w) EXPECT_EQ(::kill(workers[w], SIGKILL), 0);
  for (std::thread& c : callers) c.join();

  for (const std::string& t : trouble) ADD_FAILURE() << t;
  int total = 0;
  for (const auto& [job, n] : accepted) total += n;
  EXPECT_EQ(total + conflicts, kCallers * kEach);
  EXPECT_EQ(accepted.size(), static_cast<std::size_t>(kJobs)) << "the first submission of each job id is taken";
  std::printf("%d submissions: %d accepted (%d of them again after their job id's end), %d refused as queued or running\n",
              kCallers * kEach, total, total - kJobs, conflicts);

  // Nothing left in the queue; every accepted submission ran once and ended once.
  for (const char* state : {"queued", "running"}) {
    auto r = service.Call("GET", std::string("/api/v1/jobs?limit=500&status=") + state, tokens_["BOSS"]);
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["jobs"].size(), 0u) << state << ": " << r->body;
  }
  std::map<std::string, int> starts, ends;
  int failed = 0;
  for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
    starts.clear();
    ends.clear();
    failed = 0;
    for (const std::string& line : service.Events("job-start")) ++starts[json::parse(line)["job"].get<std::string>()];
    for (const std::string& line : service.Events("job-end")) {
      const json e = json::parse(line);
      ++ends[e["job"].get<std::string>()];
      failed += e["status"] == "failed";
    }
    if (ends == accepted) break;  // the log is read on by a thread of its own
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(starts, accepted);
  EXPECT_EQ(ends, accepted);
  EXPECT_LE(failed, 2) << "only the two killed workers' jobs fail";
  EXPECT_TRUE(inst.Query("jobdb", "SELECT JOBID FROM RUNLOG WHERE EVENT='overlap'").empty());
  EXPECT_LE(std::stoi(inst.Query("jobdb", "SELECT COUNT(*) FROM RUNLOG WHERE EVENT='start'").at(0).at(0)), total);
  EXPECT_TRUE(inst.Query("jobdb", "SELECT JOBID FROM QBRL07QUEUE WHERE JOBID LIKE 'L%' AND ATTEMPTS<>1").empty());
  auto metrics = service.Call("GET", "/metrics", tokens_["BOSS"]);
  ASSERT_TRUE(metrics);
  EXPECT_GE(Metric(metrics->body, "qbrl07_worker_restarts_total"), 2) << metrics->body;
  long long runs = 0;
  for (const char* o : {"done", "no-data", "failed", "cancelled"})
    runs += Metric(metrics->body, std::string("qbrl07_runs_total{outcome=\"") + o + "\"}");
  EXPECT_EQ(runs, total) << metrics->body;

  // Three done jobs of other requests (parents, columns) against plain runs of theirs.
  int compared = 0;
  for (int i : {0, 7, 11, 14, 21, 28}) {
    if (compared == 3) break;
    const auto options = LoadOptions(i);
    const json job = Job(service, options[0].second);
    if (job.value("status", "") != "done") continue;
    const std::string table = job["report"];
    const HostResult served = RunHost({"show", "--format", "csv", "--raw", "--job", table});
    ASSERT_EQ(served.status, 0) << served.err;
    std::vector<std::string> args = {"request"};
    for (const auto& [name, value] : options) args.insert(args.end(), {"--" + name, value});
    if (options.size() == 5) args.pop_back();  // --substitutes is a flag on the command line
    const HostResult request = RunHost(args);
    ASSERT_EQ(request.status, 0) << request.err;
    WriteText(dir_ + "/plain.json", request.out);
    const HostResult run = RunHost({"run", dir_ + "/plain.json"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const HostResult plain = RunHost({"show", "--format", "csv", "--raw", table});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_GT(std::count(plain.out.begin(), plain.out.end(), '\n'), 5) << table;
    EXPECT_EQ(served.out, plain.out) << table;
    ++compared;
  }
  EXPECT_EQ(compared, 3);
}

// Two services on one PostgreSQL job database, each with two workers and a short lease, take
// jobs from the shared queue; one is killed (SIGKILL) while its jobs run, its workers end with
// it, and the other runs them again from the start once their leases ran out (ATTEMPTS 2).
// Every JOBCACHE write is logged with the service it came from (the application name of its
// workers' connections): each job's rows were written by one service after the other, never by
// both at once.
TEST_F(ServeLoad, TheJobsOfAKilledServiceAreRunByTheOtherAfterTheirLease) {
  if (const std::string why = EngineUnavailable(Engine::Postgres); !why.empty()) GTEST_SKIP() << why;
  Installation inst(Engine::Postgres);
  inst.Exec("comp01", BigBomSql(3000));
  inst.Exec("qznsys", "UPDATE WebReportConfig SET ServerName='postgresql:" + inst.PostgresConnInfo() +
                          "', UserName='postgres', PassWord='Load-Pw-7', DbName='JOBDB', TempDbName='REPORTDB'");
  // Each PROGRESS write takes 0.3 s more: the long jobs run some seconds on any machine.
  inst.Exec("jobdb",
            "CREATE TABLE runlog (n serial PRIMARY KEY, jobid varchar(40), op text, app text, at timestamptz);\n"
            "CREATE FUNCTION runlog_f() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
            " INSERT INTO jobdb.runlog (jobid, op, app, at) VALUES (NEW.jobid, TG_OP, current_setting('application_name'),"
            " clock_timestamp()); RETURN NEW; END $f$;\n"
            "CREATE TRIGGER runlog_t AFTER INSERT OR UPDATE ON jobcache FOR EACH ROW EXECUTE FUNCTION runlog_f();\n"
            "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN PERFORM pg_sleep(0.3); RETURN NEW; END $f$;\n"
            "CREATE TRIGGER slow BEFORE UPDATE OF progress ON jobcache FOR EACH ROW WHEN (NEW.progress < 100)"
            " EXECUTE FUNCTION slow();");
  const std::string config = Config("shared", "Workers=2\nLeaseSeconds=3\n");
  MakeTokens(config);
  ServeProcess& a = Serve(config, {"PGAPPNAME=qbrl07-a"});
  ServeProcess& b = Serve(config, {"PGAPPNAME=qbrl07-b"});
  ASSERT_GT(a.Port(), 0);
  ASSERT_GT(b.Port(), 0);
  // The service that runs a job is the queue's WORKER, HOST:PID (not shown by the API).
  const std::string ofA = ":" + std::to_string(a.Pid()), ofB = ":" + std::to_string(b.Pid());
  auto runBy = [](const std::string& worker, const std::string& of) {
    return worker.size() > of.size() && worker.compare(worker.size() - of.size(), of.size(), of) == 0;
  };

  // Four long jobs for four workers, then six short ones, handed to both services in turn.
  std::vector<std::string> jobs;
  for (int i = 0; i < 10; ++i) {
    const std::string job = "P" + std::to_string(i);
    const std::string parent = i < 4 ? "BIG-1000" : "FAN-100";
    const json body = {{"job-id", job}, {"parent", parent + ":" + parent}, {"report-date", "20261218"}};
    auto r = (i % 2 ? b : a).Call("POST", "/api/v1/reports", tokens_["ADMIN"], body.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
    jobs.push_back(job);
  }
  // Both services run jobs, each of A's on its way.
  std::set<std::string> ofKilled;
  bool bRuns = false;
  for (const auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
    ofKilled.clear();
    bRuns = false;
    bool allOnTheirWay = true;
    for (const auto& row : inst.Query("jobdb", "SELECT q.jobid, q.worker, c.progress FROM qbrl07queue q LEFT JOIN jobcache c"
                                               " ON c.jobid=q.jobid AND c.subid=q.subid WHERE q.status='running'")) {
      if (runBy(row[1], ofA)) {
        ofKilled.insert(row[0]);
        allOnTheirWay = allOnTheirWay && !row[2].empty() && std::stoi(row[2]) > 0;
      }
      bRuns = bRuns || runBy(row[1], ofB);
    }
    if (!ofKilled.empty() && allOnTheirWay && bRuns) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(ofKilled.empty()) << a.Log();
  ASSERT_TRUE(bRuns) << b.Log();
  const std::vector<pid_t> workersOfA = a.Workers();
  ASSERT_EQ(workersOfA.size(), 2u);
  a.Stop(SIGKILL);
  const auto killed = Clock::now();
  for (pid_t w : workersOfA) {
    while (Alive(w) && Clock::now() - killed < std::chrono::seconds(10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Alive(w)) << "a worker outlives its service";
  }

  for (const std::string& job : jobs) {
    const json j = AwaitEnd(b, job, std::chrono::seconds(120));
    EXPECT_EQ(j.value("status", ""), "done") << j.dump();
  }
  const auto attempts = inst.Query("jobdb", "SELECT jobid, attempts, worker FROM qbrl07queue ORDER BY jobid");
  ASSERT_EQ(attempts.size(), jobs.size());
  for (const auto& row : attempts) {
    EXPECT_EQ(row[1], ofKilled.count(row[0]) ? "2" : "1") << row[0];
    EXPECT_TRUE(runBy(row[2], ofB)) << row[0] << " ended by " << row[2];
  }
  // Each run made its job's row once; the killed service's runs wrote all they wrote before
  // the other service's run of the same job wrote anything.
  const auto made = inst.Query("jobdb", "SELECT jobid, app, COUNT(*) FROM runlog WHERE op='INSERT' GROUP BY jobid, app");
  std::map<std::string, std::set<std::string>> makers;
  for (const auto& row : made) {
    EXPECT_EQ(row[2], "1") << row[0] << " made " << row[2] << " times by " << row[1];
    makers[row[0]].insert(row[1]);
  }
  const std::set<std::string> both = {"qbrl07-a", "qbrl07-b"}, other = {"qbrl07-b"};
  for (const std::string& job : jobs) EXPECT_EQ(makers[job], ofKilled.count(job) ? both : other) << job;
  EXPECT_TRUE(inst.Query("jobdb", "SELECT x.jobid FROM (SELECT jobid, MAX(at) AS last FROM runlog WHERE app='qbrl07-a'"
                                  " GROUP BY jobid) x JOIN (SELECT jobid, MIN(at) AS first FROM runlog WHERE app='qbrl07-b'"
                                  " GROUP BY jobid) y ON x.jobid=y.jobid WHERE x.last >= y.first")
                  .empty());
  std::printf("jobs of the killed service run again by the other: %zu of %zu\n", ofKilled.size(), jobs.size());
}

}  // namespace
}  // namespace qbrl::test::service
