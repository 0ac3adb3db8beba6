/*
 * Queues percentages from the walk's thread and lets a second thread turn them into UPDATE
 * statements, polling the cancel flag in between. The mutex covers only the queue and the stop
 * flag, so a slow statement does not block Reached. Start must come first, as Reached does nothing
 * without a running thread.
 */
#include "framework/job_progress.h"

#include <chrono>

namespace qbrl::framework {

namespace {

// How often the cancel flag is read while nothing else wakes the thread.
constexpr std::chrono::milliseconds kPollInterval{100};

}  // namespace

void JobProgress::Start(db::Query& query, const std::string& jobCacheDb, const std::string& jobId,
                        const std::string& subId, std::function<void(const std::string&)> failed) {
  // A previous thread must be joined first: the fields below are set without the lock, and
  // assigning over a joinable std::thread terminates the program.
  Stop();
  query_ = &query;
  jobCacheDb_ = jobCacheDb;
  jobId_ = jobId;
  subId_ = subId;
  failed_ = std::move(failed);
  failureTold_ = false;
  lastHanded_ = 0;
  pending_.clear();
  stop_ = false;
  cancel_.store(false, std::memory_order_release);
  // A flag set before the walk begins is known at its first progress point.
  ReadCancelFlag();
  thread_ = std::thread([this] { Loop(); });
}

void JobProgress::Reached(int percent) {
  // With lastHanded_ starting at 0, the values 0, 10, 10, 20 queue only 10 and 20.
  if (!thread_.joinable() || percent == lastHanded_) return;
  lastHanded_ = percent;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(percent);
  }
  wake_.notify_one();
}

void JobProgress::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void JobProgress::Loop() {
  for (;;) {
    std::vector<int> values;
    bool stopping;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kPollInterval, [this] { return stop_ || !pending_.empty(); });
      // The queue and stop_ are taken under one lock, so values queued before Stop are still
      // written before the loop breaks.
      values.swap(pending_);
      stopping = stop_;
    }
    for (int v : values) WriteProgress(v);
    if (stopping) break;
    ReadCancelFlag();
  }
  // An exception leaving the thread function would terminate the program.
  try {
    query_->Close();
  } catch (const std::exception&) {
  }
}

void JobProgress::WriteProgress(int percent) {
  try {
    db::Query& q = *query_;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(" UPDATE " + jobCacheDb_ + ".dbo.JOBCACHE SET PROGRESS=:PROGRESS WHERE JOBID=:JOBID AND SUBID=:SUBID ");
    q.ParamByName("PROGRESS").SetInteger(percent);
    q.ParamByName("JOBID").SetText(jobId_);
    q.ParamByName("SUBID").SetText(subId_);
    q.ExecSQL();
  } catch (const std::exception& e) {
    Failed(e);
  }
}

void JobProgress::ReadCancelFlag() {
  try {
    db::Query& q = *query_;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(" SELECT ISNULL(BREAKOFF, '') AS BREAKOFF FROM " + jobCacheDb_ +
                ".dbo.JOBCACHE WHERE JOBID=:JOBID AND SUBID=:SUBID ");
    q.ParamByName("JOBID").SetText(jobId_);
    q.ParamByName("SUBID").SetText(subId_);
    q.Prepare();
    q.Open();
    if (!q.Eof() && q.FieldByName("BREAKOFF").AsString() == "Y") cancel_.store(true, std::memory_order_release);
    q.Close();
  } catch (const std::exception& e) {
    Failed(e);
  }
}

void JobProgress::Failed(const std::exception& e) {
  // Runs on Start's caller if the first flag read fails, later on the job thread; failed_ must
  // suit both.
  if (failureTold_) return;
  failureTold_ = true;
  if (failed_) failed_(e.what());
}

}  // namespace qbrl::framework
