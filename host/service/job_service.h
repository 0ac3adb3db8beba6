// The job side of the report service: a queue table in the job database beside JOBCACHE,
// worker processes that run one request at a time through the module's controller, and the
// JOBCACHE rows made and ended as a job server does.
//
// The queue is the table QBRL07QUEUE of the job database (WebReportConfig's DbName, reached
// as `qbrl07 job` reaches JOBCACHE). On PostgreSQL several services on several machines share
// it: a job is claimed with SELECT ... FOR UPDATE SKIP LOCKED and carries a lease that its
// service renews while the job runs; a job whose lease ran out (its service died) is claimed
// again and run from the start. On SQLite one service owns the queue.
//
// Workers are child processes (`qbrl07 worker`, not listed in the usage), each loading the
// module once and reading one JSON line per job from its standard input, writing one JSON
// line with the result on its standard output. A crash, the run time limit or the memory
// limit ends only that worker: its job ends as failed with the cause, a new worker starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/service/service_config.h"

namespace qbrl::host::service {

// A job as the API shows it.
struct JobRecord {
  std::string job, sub;
  std::string user;
  // queued, running, done, no-data, failed, cancelled
  std::string status;
  int progress = -1;         // running: PROGRESS of the JOBCACHE row; -1 otherwise
  std::string submitted;     // "YYYY-MM-DD HH:MM:SS", local time; "" when not yet
  std::string started, ended;
  std::string resultCode;    // the run's result code and message (failed, done, no-data)
  std::string message;
  long long lines = -1;      // lines of the report file the run wrote; -1 unknown
  std::string report;        // the report file's table name
  std::string reportDatabase;  // where it is (the report database, without any password)
  std::string worker;        // "HOST:PID" of the service that runs or ran it
};

struct JobFilter {
  std::string status;  // empty: any
  std::string user;    // empty: any
  int offset = 0;
  int limit = 50;
};

// Refusals of the job service, each with the status the API answers.
struct JobError : std::runtime_error {
  JobError(int httpStatus, std::string errorCode, const std::string& message, std::string errorField = "")
      : std::runtime_error(message), status(httpStatus), code(std::move(errorCode)), field(std::move(errorField)) {}
  int status;          // 400, 404, 409, 429, 503
  std::string code;    // "conflict", "too-many-queued", "not-found", "unavailable", ...
  std::string field;
};

// Counts for /metrics.
struct JobMetrics {
  std::map<std::string, long long> jobsByStatus;   // in the queue now
  std::map<std::string, long long> runsByOutcome;  // since start: done, no-data, failed, cancelled
  std::vector<double> runSeconds;                  // durations of the runs since start
  long long linesWritten = 0;
  long long workerRestarts = 0;
  int workersUp = 0;
};

class JobService {
 public:
  // Connects to the job database of the installation (QZN_REGISTRY's server configuration
  // and its WebReportConfig row) and makes the queue table when it is missing. Throws
  // std::runtime_error (without any password) when it cannot.
  explicit JobService(const ServiceConfig& config);
  ~JobService();
  JobService(const JobService&) = delete;
  JobService& operator=(const JobService&) = delete;

  // Starts the workers and the dispatcher that hands them queued jobs.
  void Start();
  // Stops taking jobs; running ones may end within the grace period, then get BREAKOFF "Y"
  // and are waited for; the workers end. Queued jobs stay queued.
  void Stop();

  // Queues a request (the parameter array, JSON as `qbrl07 request` prints it) for `user`.
  // Parameter 3 (user id) is set to `user`; job id (parameter 0) and sub id (parameter 8)
  // are kept when not empty, else assigned (job "S" + 7 digits, sub "01"); the run kind
  // becomes the job-server kind. JobError 409 when that job is queued or running, 429 when
  // the user has QueuedPerUser jobs queued.
  JobRecord Submit(const std::string& user, nlohmann::json request);
  std::optional<JobRecord> Get(const std::string& job, const std::string& sub);
  // Newest first.
  std::vector<JobRecord> List(const JobFilter& filter);
  // A queued job leaves the queue (cancelled); a running one gets BREAKOFF "Y". False when
  // the job has ended already; JobError 404 when there is no such job.
  bool Cancel(const std::string& job, const std::string& sub);
  // Whether `user`'s jobs wrote report file `table` (lower case).
  bool WroteReport(const std::string& user, const std::string& table);
  // The job database is reachable and at least one worker is up; else false with why.
  bool Ready(std::string& why);
  JobMetrics Metrics();
  // The report database's connection string (for reading report files), with its password.
  std::string ReportConnectionString() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qbrl::host::service
