// Progress and cancellation of a job-server run, beside the walk: a thread of its own writes
// each progress value the walk reaches to the job's JOBCACHE row, once and in order, and
// reads the row's cancel flag after each write and every 100 ms (and once at the start). The
// walk only hands over values and asks whether cancelling was asked for, at its progress
// points: no statement of the job table runs on the walk's thread, and the job table's
// connection is used by that thread alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"

namespace qbrl::framework {

class JobProgress {
 public:
  JobProgress() = default;
  ~JobProgress() { Stop(); }
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // Starts the thread for JOBCACHE of database `jobCacheDb` (a plain identifier), row
  // `jobId`/`subId`, with `query` (bound to the job table's own connection); `failed` is told
  // of the first failure to reach the job table, once.
  void Start(db::Query& query, const std::string& jobCacheDb, const std::string& jobId, const std::string& subId,
             std::function<void(const std::string&)> failed);
  // A progress value the walk reached; a value handed over before is not written again.
  void Reached(int percent);
  // Whether the job's cancel flag was found set.
  bool CancelAsked() const { return cancel_.load(std::memory_order_acquire); }
  // Writes what is still to be written and ends the thread.
  void Stop();

 private:
  void Loop();
  void WriteProgress(int percent);
  void ReadCancelFlag();
  void Failed(const std::exception& e);

  db::Query* query_ = nullptr;
  std::string jobCacheDb_, jobId_, subId_;
  std::function<void(const std::string&)> failed_;
  bool failureTold_ = false;
  int lastHanded_ = 0;  // of the walk's thread
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> pending_;  // guarded by mutex_
  bool stop_ = false;         // guarded by mutex_
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

}  // namespace qbrl::framework
