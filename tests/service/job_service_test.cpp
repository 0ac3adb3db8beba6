// The job side of the report service, driven through JobService with the built qbrl07 as its
// workers' program, on a job installation of each engine: a job runs as `qbrl07 run` runs the
// same request, jobs are cancelled queued and running, a worker that dies or passes a limit
// fails only its job, services share a PostgreSQL queue without running a job twice, and the
// job of a service that died is taken over once its lease ran out.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "host/service/job_service.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/engines.h"
#include "support/test_support.h"

namespace qbrl::test::service {
namespace {

using host::service::JobError;
using host::service::JobRecord;
using host::service::JobService;
using host::service::ServiceConfig;

const char kPassword[] = "SvcPw-Secret-58";

class JobServiceOn : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    inst_ = std::make_unique<Installation>(GetParam());
    inst_->Exec("comp01", BigBomSql(1000));
    if (!IsPg())
      inst_->Exec("qznsys", "UPDATE WebReportConfig SET DbName='JOBDB', TempDbName='REPORT'");
    else
      inst_->Exec("qznsys", "UPDATE WebReportConfig SET ServerName='postgresql:" + inst_->PostgresConnInfo() +
                                "', UserName='postgres', PassWord='" + kPassword + "', DbName='JOBDB', TempDbName='REPORTDB'");
  }
  ServiceConfig Config(int workers = 1) const {
    ServiceConfig c;
    c.programPath = BinaryDir() + "/qbrl07";
    c.workers = workers;
    c.graceSeconds = 1;
    return c;
  }
  // A BOM list request of job `job` over BIG-1000, as the API takes it.
  static nlohmann::json Request(const std::string& job, const std::string& last = "BIG-1000") {
    BomRequest r;
    r.jobId = job;
    r.conditions[3] = Range(Variant("BIG-1000"), Variant(last));
    return nlohmann::json::parse(RequestJson(r.Build()));
  }
  // Twelve more BOMs of 9,000 lines: a run long enough to be stopped on its way on a loaded
  // machine too. Answers the request over all of them.
  nlohmann::json LongRequest(const std::string& job) {
    if (!lengthened_) {
      for (int b = 1; b <= 12; ++b) {
        char parent[16];
        std::snprintf(parent, sizeof parent, "BIG-2%03d", b);
        inst_->Exec("comp01", BigBomSql(9000, parent));
      }
      lengthened_ = true;
    }
    return Request(job, "BIG-2999");
  }
  static constexpr long long kLongLines = 1000 + 12 * 9000;
  // Every PROGRESS write of a run takes about `seconds` more (PostgreSQL sleeps, SQLite counts
  // a cross join of a table of its own): the run ends only once they are written.
  void SlowProgress(double seconds) {
    if (!IsPg()) {
      const long rows = std::max(20L, std::lround(200 * std::cbrt(seconds / 0.06)));
      inst_->Exec("jobdb", "CREATE TABLE slow (X integer);"
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(rows) +
                               ") INSERT INTO slow SELECT x FROM c;"
                           "CREATE TRIGGER slow BEFORE UPDATE OF PROGRESS ON JOBCACHE WHEN NEW.PROGRESS < 100"
                           " BEGIN SELECT count(*) FROM slow a, slow b, slow c; END;");
    } else {
      inst_->Exec("jobdb", "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN PERFORM pg_sleep(" +
                               std::to_string(seconds) + "); RETURN NEW; END $f$;\n"
                               "CREATE TRIGGER slow BEFORE UPDATE OF progress ON jobcache FOR EACH ROW WHEN (NEW.progress < 100)"
                               " EXECUTE FUNCTION slow();");
    }
  }
  // The job once it has ended (or after two minutes).
  static JobRecord Ended(JobService& s, const std::string& job, const std::string& sub = "01") {
    return Await(s, job, sub, [](const JobRecord& r) { return r.status != "queued" && r.status != "running"; });
  }
  static JobRecord Await(JobService& s, const std::string& job, const std::string& sub,
                         const std::function<bool(const JobRecord&)>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      std::optional<JobRecord> r = s.Get(job, sub);
      if (!r) ADD_FAILURE() << "no job " << job;
      if (!r || seen(*r) || std::chrono::steady_clock::now() > deadline) return r.value_or(JobRecord{});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  static bool Running(const JobRecord& r) { return r.status == "running" && r.progress >= 8; }
  // STATUS, PROGRESS, BREAKOFF of the job's JOBCACHE row.
  std::vector<std::string> CacheRow(const std::string& job) {
    auto rows = inst_->Query("jobdb", "SELECT STATUS, PROGRESS, BREAKOFF FROM JOBCACHE WHERE JOBID='" + job + "' AND SUBID='01'");
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
  // The worker processes of this test: children that run qbrl07.
  // The resident memory of a worker after a small job (the module loaded, its first run
  // done), in MB.
  long long IdleWorkerMb() {
    JobService probe(Config(1));
    probe.Start();
    probe.Submit("WANG", Request("PROBE"));
    Ended(probe, "PROBE");
    long long kb = 0;
    for (pid_t w : Workers()) {
      std::ifstream status("/proc/" + std::to_string(w) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) kb = std::max(kb, std::atoll(line.c_str() + 6));
    }
    probe.Stop();
    return kb / 1024;
  }
  static std::vector<pid_t> Workers() {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status(e.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0 && std::atoi(line.c_str() + 5) == ::getpid()) out.push_back(std::stoi(name));
    }
    return out;
  }
  std::unique_ptr<Installation> inst_;
  bool lengthened_ = false;
};

// A job's report file holds what `qbrl07 run` writes for the same request; the job ends done
// with its lines counted and its JOBCACHE row at PROGRESS 100; only its user wrote that file.
TEST_P(JobServiceOn, RunsAJobAsQbrl07RunDoes) {
  const std::string file = inst_->Folder() + "/sv1.json";
  platform::Platform::Current().WriteFile(file, Request("SV1").dump());
  ASSERT_EQ(std::system((BinaryDir() + "/qbrl07 run " + file + " >/dev/null").c_str()), 0);
  const auto expected = inst_->ReadReport("qbrl07sv1");
  ASSERT_GT(expected.size(), 1000u);

  JobService s(Config(2));
  s.Start();
  const JobRecord queued = s.Submit("WANG", Request("SV1"));
  EXPECT_EQ(queued.status, "queued");
  EXPECT_EQ(queued.report, "qbrl07sv1");
  const JobRecord r = Ended(s, "SV1");
  EXPECT_EQ(r.status, "done") << r.message;
  EXPECT_EQ(r.resultCode, "");
  EXPECT_EQ(r.user, "WANG");
  EXPECT_EQ(r.lines, static_cast<long long>(expected.size()));
  EXPECT_EQ(r.started.size(), 19u) << r.started;
  EXPECT_EQ(r.ended.size(), 19u) << r.ended;
  EXPECT_EQ(r.reportDatabase.find(kPassword), std::string::npos);
  EXPECT_EQ(ReadReportLines(s.ReportConnectionString(), "qbrl07sv1"), expected);
  EXPECT_EQ(CacheRow("SV1"), (std::vector<std::string>{"D", "100", "N"}));
  EXPECT_TRUE(s.WroteReport("WANG", "QBRL07SV1"));
  EXPECT_FALSE(s.WroteReport("ADMIN", "qbrl07sv1"));

  // An assigned job id; the same job again while it is queued is refused.
  const JobRecord assigned = s.Submit("WANG", Request(""));
  EXPECT_EQ(assigned.job.size(), 8u);
  EXPECT_EQ(assigned.job[0], 'S');
  EXPECT_EQ(Ended(s, assigned.job).status, "done");
  std::string why;
  EXPECT_TRUE(s.Ready(why)) << why;
  const auto m = s.Metrics();
  EXPECT_EQ(m.runsByOutcome.at("done"), 2);
  EXPECT_EQ(m.jobsByStatus.at("done"), 2);
  EXPECT_EQ(m.workersUp, 2);
  EXPECT_EQ(m.workerRestarts, 0);
  EXPECT_EQ(m.linesWritten, 2 * r.lines);
  s.Stop();
  EXPECT_FALSE(s.Ready(why));
  EXPECT_TRUE(Workers().empty());
}

// A queued job is cancelled at once; a running one stops at its next progress point; a job
// still running when the service stops is asked to stop after the grace period.
TEST_P(JobServiceOn, CancelsQueuedAndRunningJobs) {
  ServiceConfig config = Config(1);
  config.graceSeconds = 0;
  JobService s(config);
  s.Start();
  s.Submit("WANG", LongRequest("RUN1"));
  s.Submit("WANG", Request("WAIT1"));
  try {
    s.Submit("WANG", Request("WAIT1"));
    ADD_FAILURE() << "a queued job was queued again";
  } catch (const JobError& e) {
    EXPECT_EQ(e.status, 409);
  }
  EXPECT_TRUE(s.Cancel("WAIT1", "01"));
  EXPECT_EQ(s.Get("WAIT1", "01")->status, "cancelled");
  EXPECT_TRUE(Running(Await(s, "RUN1", "01", Running)));
  EXPECT_TRUE(s.Cancel("RUN1", "01"));
  const JobRecord r = Ended(s, "RUN1");
  EXPECT_EQ(r.status, "cancelled") << r.message;
  EXPECT_GT(r.lines, 0);
  EXPECT_LT(r.lines, kLongLines);
  EXPECT_EQ(CacheRow("RUN1"), (std::vector<std::string>{"C", "100", "Y"}));
  EXPECT_FALSE(s.Cancel("RUN1", "01"));
  try {
    s.Cancel("NONE", "01");
    ADD_FAILURE() << "a job that is not there was cancelled";
  } catch (const JobError& e) {
    EXPECT_EQ(e.status, 404);
  }

  s.Submit("WANG", LongRequest("RUN2"));
  EXPECT_TRUE(Running(Await(s, "RUN2", "01", Running)));
  s.Stop();
  const JobRecord stopped = *s.Get("RUN2", "01");
  EXPECT_EQ(stopped.status, "cancelled") << stopped.message;
  EXPECT_EQ(stopped.message, "stopped: the service was stopping");
  EXPECT_EQ(s.Metrics().runsByOutcome.at("cancelled"), 2);
}

// A worker that is killed, runs too long or grows too large ends only itself: its job fails
// with the cause and its JOBCACHE row ends as an error, a new worker takes the next job.
TEST_P(JobServiceOn, AWorkerThatEndsFailsOnlyItsJob) {
  const struct {
    const char* name;
    std::function<void(ServiceConfig&, JobServiceOn&)> config;
    bool kill;  // killed by this test with SIGKILL
    const char* cause;
  } cases[] = {
      {"killed", [](ServiceConfig&, JobServiceOn&) {}, true, "the worker ended: signal 9"},
      {"run time limit",
       [](ServiceConfig& c, JobServiceOn& t) {
         c.runSeconds = 1;
         t.SlowProgress(0.3);
       },
       false, "the run took longer than 1 s"},
      // A worker holds some 15 MB before its first run (more in a sanitizer build), twice that
      // and more in a long one: the limit is a little above what an idle one holds here.
      {"memory limit", [](ServiceConfig& c, JobServiceOn& t) { c.memoryMb = t.IdleWorkerMb() + 5; }, false,
       "the worker used more than "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceConfig config = Config(1);
    c.config(config, *this);
    JobService s(config);
    s.Start();
    const std::string job = std::string("K") + c.name[0];
    s.Submit("WANG", LongRequest(job));
    if (c.kill) {
      ASSERT_TRUE(Running(Await(s, job, "01", Running)));
      const std::vector<pid_t> workers = Workers();
      ASSERT_EQ(workers.size(), 1u);
      ASSERT_EQ(::kill(workers[0], SIGKILL), 0);
    }
    const JobRecord r = Ended(s, job);
    EXPECT_EQ(r.status, "failed");
    EXPECT_EQ(r.message.rfind(c.cause, 0), 0u) << r.message;
    const std::vector<std::string> row = CacheRow(job);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0], "E");
    if (c.kill) {
      s.Submit("WANG", Request("NEXT"));
      EXPECT_EQ(Ended(s, "NEXT").status, "done");
    }
    EXPECT_GE(s.Metrics().workerRestarts, 1);
    s.Stop();
  }
}

// A running job whose lease ran out (its service died) is claimed again and run from the
// start; one whose service still renews its lease is left alone.
// After RunsPerWorker runs a worker makes way for a fresh one; the jobs go on.
TEST_P(JobServiceOn, AWorkerIsReplacedAfterItsRuns) {
  ServiceConfig config = Config(1);
  config.runsPerWorker = 1;
  JobService s(config);
  s.Start();
  std::vector<pid_t> seen;
  for (const char* job : {"RW1", "RW2"}) {
    s.Submit("WANG", Request(job));
    EXPECT_EQ(Ended(s, job).status, "done");
    // The worker that ran it ends and another takes its place.
    std::vector<pid_t> now;
    for (int tries = 0; tries < 200; ++tries) {
      now = Workers();
      if (now.size() == 1 && std::find(seen.begin(), seen.end(), now[0]) == seen.end() &&
          (seen.empty() || now[0] != seen.back()))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(now.size(), 1u);
    seen.push_back(now[0]);
  }
  EXPECT_NE(seen[0], seen[1]);
  s.Stop();
}

TEST_P(JobServiceOn, TakesOverTheJobOfAServiceWhoseLeaseRanOut) {
  JobService s(Config(2));  // makes the queue
  const long long now = static_cast<long long>(std::time(nullptr));
  for (const auto& [job, lease] : {std::pair<std::string, long long>{"STALE", now - 60}, {"LIVE", now + 3600}})
    inst_->Exec("jobdb", "INSERT INTO QBRL07QUEUE (JOBID, SUBID, USERID, REQUEST, STATUS, SUBMITTED, STARTED, ENDED, WORKER,"
                         " LEASE_UNTIL, RESULTCODE, MESSAGE, LINES, REPORTFILE, ATTEMPTS) VALUES ('" + job + "', '01', 'WANG', '" +
                             Request(job).dump() + "', 'running', '2026-01-01 08:00:00', '2026-01-01 08:00:01', '', 'gone:1', " +
                             std::to_string(lease) + ", '', '', -1, 'qbrl07" + base::LowerCase(job) + "', 1)");
  s.Start();
  const JobRecord r = Ended(s, "STALE");
  EXPECT_EQ(r.status, "done") << r.message;
  EXPECT_NE(r.worker, "gone:1");
  EXPECT_GT(r.lines, 1000);
  EXPECT_EQ(inst_->Query("jobdb", "SELECT ATTEMPTS FROM QBRL07QUEUE WHERE JOBID='STALE'").at(0).at(0), "2");
  const JobRecord live = *s.Get("LIVE", "01");
  EXPECT_EQ(live.status, "running");
  EXPECT_EQ(live.worker, "gone:1");
  s.Stop();
}

INSTANTIATE_TEST_SUITE_P(Engines, JobServiceOn, ::testing::ValuesIn(kNativeEngines), EngineParamName);

// Two services on one PostgreSQL job database both take jobs from it, and no job runs twice:
// every JOBCACHE row is made once.
TEST(JobServices, ShareAQueueWithoutRunningAJobTwice) {
  if (const std::string why = EngineUnavailable(Engine::Postgres); !why.empty()) GTEST_SKIP() << why;
  Installation inst(Engine::Postgres);
  inst.Exec("comp01", BigBomSql(1000));
  inst.Exec("qznsys", "UPDATE WebReportConfig SET ServerName='postgresql:" + inst.PostgresConnInfo() +
                          "', UserName='postgres', PassWord='" + kPassword + "', DbName='JOBDB', TempDbName='REPORTDB'");
  inst.Exec("jobdb", "CREATE TABLE made (jobid varchar(40));\n"
                     "CREATE FUNCTION log_made() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
                     " INSERT INTO jobdb.made VALUES (NEW.jobid); RETURN NEW; END $f$;\n"
                     "CREATE TRIGGER jobcache_made AFTER INSERT ON jobcache FOR EACH ROW EXECUTE FUNCTION log_made();");
  ServiceConfig config;
  config.programPath = BinaryDir() + "/qbrl07";
  config.workers = 2;
  JobService a(config), b(config);
  a.Start();
  b.Start();
  std::vector<std::string> jobs;
  for (int i = 0; i < 12; ++i) {
    BomRequest r;
    r.jobId = "M" + std::to_string(i);
    r.conditions[3] = Range(Variant("BIG-1000"), Variant("BIG-1000"));
    (i % 2 ? a : b).Submit("WANG", nlohmann::json::parse(RequestJson(r.Build())));
    jobs.push_back(r.jobId);
  }
  std::set<std::string> workers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  for (const std::string& job : jobs) {
    JobRecord r;
    do {
      r = *a.Get(job, "01");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while ((r.status == "queued" || r.status == "running") && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(r.status, "done") << job << ": " << r.message;
    workers.insert(r.worker);
  }
  EXPECT_EQ(workers.size(), 2u);
  auto made = inst.Query("jobdb", "SELECT jobid, COUNT(*) FROM made GROUP BY jobid");
  EXPECT_EQ(made.size(), jobs.size());
  for (const auto& row : made) EXPECT_EQ(row[1], "1") << row[0];
  auto attempts = inst.Query("jobdb", "SELECT jobid FROM qbrl07queue WHERE attempts <> 1");
  EXPECT_TRUE(attempts.empty());
  a.Stop();
  b.Stop();
}

}  // namespace
}  // namespace qbrl::test::service
