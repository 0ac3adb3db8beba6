// qbrl07 job [--module PATH] [--interval MS] REQUEST.json
// The job-server stand-in: runs one request as the job server does and shows its progress.
//
//  1. Reaches the job table the way the module does in a job-server run: the server
//     configuration gives the main database, whose first WebReportConfig row gives the report
//     database login (UserName, PassWord, TempDbName, ServerName, time-outs) and the job-cache
//     database (DbName); JOBCACHE is DbName.dbo.JOBCACHE on that report connection.
//  2. Replaces the request's JOBCACHE row (JOBID = parameter 0, SUBID = parameter 8) with a
//     fresh one in one transaction, so that a reader always finds the row: STATUS "R",
//     PROGRESS 0, BREAKOFF "N".
//  3. Runs the module on a worker thread with a job-server run kind (parameter 7: "R" becomes
//     "WR", "C" becomes "CR"; "WR", "CR", "RGRWR", "RGRCR" stay), and meanwhile reads
//     PROGRESS from its own connection and draws a progress bar (plain "progress N%" lines when
//     standard output is not a terminal).
//  4. A stop signal (Ctrl-C's SIGINT, SIGTERM, SIGHUP) sets BREAKOFF to "Y": the run stops at
//     its next progress point and ends normally. A second one closes the JOBCACHE row (STATUS
//     "C", END_TIME) and ends the program without waiting for the run; a third ends it at
//     once. The handlers are in place before anything that takes time; a stop signal before
//     the run started closes the row as stopped and the run is not started.
//  5. Prints the result, the number of lines in the report file, and writes STATUS ("D" done,
//     "C" stopped by BREAKOFF, "E" error: an exception from the module, or the run could not be
//     started), END_TIME and MESSAGE into the JOBCACHE row. A job table that cannot be read or
//     written once the row exists is reported on standard error and leaves the exit status
//     the run's.
// Exit status: 0 when the result code is empty, 1 when not, 2 when the job could not be run
// (also: an edition 7.0 module, which has no job-server runs), 3 when the run found no data,
// 4 when it was stopped by a stop signal.
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "base/password_mask.h"
#include "host/commands.h"
#include "host/job_table.h"
#include "host/module_loader.h"
#include "host/outcome.h"
#include "host/request_json.h"
#include "host/run_output.h"

namespace qbrl::host {

namespace {

// Stop signals so far; the third ends the program from the handler, by the signal's own
// default action.
std::atomic<int> g_stops{0};
std::atomic<int> g_lastStop{0};

void OnStop(int signal) {
  g_lastStop = signal;
  if (g_stops.fetch_add(1) >= 2) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How the messages name the stop signal that came last.
std::string StopName() {
  switch (g_lastStop.load()) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "Ctrl-C";
  }
}

// The stop signals' handlers while the job is in hand. A signal ignored when the program
// started (nohup, a background job of a shell without job control) stays ignored. SIGPIPE is
// ignored meanwhile: output whose reader went away (a pipe to a closed terminal) must not end
// the program before the job row is closed. Restore puts the handlers of before back.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action{};
    action.sa_handler = OnStop;
    action.sa_flags = SA_RESTART;  // the database clients' calls on this thread go on
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      ::sigaction(kStopSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kStopSignals[i], &action, nullptr);
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipe_);
  }
  ~StopSignals() { Restore(); }
  void Restore() {
    if (restored_) return;
    restored_ = true;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    ::sigaction(SIGPIPE, &previousPipe_, nullptr);
  }
  // While it lives the calling thread takes none of the stop signals: they reach the other
  // threads of the process (the watcher), and never interrupt a call of the module.
  class Kept {
   public:
    Kept() {
      sigset_t block;
      sigemptyset(&block);
      for (int s : kStopSignals) sigaddset(&block, s);
      ::pthread_sigmask(SIG_BLOCK, &block, &old_);
    }
    ~Kept() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

   private:
    sigset_t old_;
  };

 private:
  struct sigaction previous_[std::size(kStopSignals)]{}, previousPipe_{};
  bool restored_ = false;
};

bool StopAsked() { return g_stops.load() > 0; }

class ProgressView {
 public:
  ProgressView() : tty_(::isatty(STDOUT_FILENO) == 1) {
    winsize ws{};
    if (tty_ && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) columns_ = ws.ws_col;
  }
  void Show(int percent, const std::string& label) {
    if (percent < 0 || (percent == shown_ && !tty_)) return;
    if (!tty_) {
      std::printf("progress %d%%\n", percent);
      std::fflush(stdout);
      shown_ = percent;
      return;
    }
    const int width = std::max(10, std::min(50, columns_ - 20 - static_cast<int>(label.size())));
    const int filled = std::min(width, percent * width / 100);
    std::string bar = "\r" + label + " [" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
    std::printf("%s%3d%%", bar.c_str(), percent);
    std::fflush(stdout);
    shown_ = percent;
    drawn_ = true;
  }
  void Note(const std::string& text) {
    if (tty_ && drawn_) std::printf("\n");
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    drawn_ = false;
  }
  void End() {
    if (tty_ && drawn_) std::printf("\n");
    std::fflush(stdout);
    drawn_ = false;
  }
  // A problem of the job, not of the run (the job table cannot be read or written): said on
  // standard error, below the bar.
  void Warn(const std::string& text) {
    End();
    std::fprintf(stderr, "qbrl07 job: %s\n", base::MaskPasswords(text).c_str());
    std::fflush(stderr);
  }

 private:
  bool tty_;
  int columns_ = 80, shown_ = -1;
  bool drawn_ = false;
};

const char kUsage[] =
    "usage: qbrl07 job [--module PATH] [--interval MS] REQUEST.json\n"
    "Runs a request as the job server does (JOBCACHE row, job-server run kind) and shows its progress.\n"
    "\n"
    "  --module PATH   the module to load (default: libqbrl07s.so beside this program); an\n"
    "                  edition 7.0 module is refused: that edition has no job-server runs\n"
    "  --interval MS   how often PROGRESS is read, in milliseconds (default 100, at least 10)\n"
    "  REQUEST.json    the request parameter array (see qbrl07 request); run kind R becomes WR, C becomes CR\n"
    "Ctrl-C, SIGTERM or SIGHUP sets BREAKOFF to Y (the run stops at its next progress point); a\n"
    "second one closes the JOBCACHE row (STATUS C) and ends the program at once; one before the run\n"
    "started closes the row and starts no run. At the end it prints the result and where the\n"
    "output went, as qbrl07 run does (the report database is the one of WebReportConfig).\n"
    "exit status: 0 the result code is empty; 1 the run recorded a failure; 2 the job could not be\n"
    "run, or a usage error; 3 the run found no data; 4 the job was stopped (Ctrl-C, SIGTERM, SIGHUP)\n";

int Usage() { return UsageError("job"); }

// Writes the row's end; a failure is said and changes nothing else. False when it failed.
bool CloseRow(JobTable& table, ProgressView& view, const std::string& status, const std::string& message) {
  try {
    table.Finish(status, message);
    return true;
  } catch (const std::exception& e) {
    view.Warn(table.Row() + " cannot be closed with STATUS " + status + ": " + e.what());
    return false;
  }
}

// A stop signal came before the run started: the row is closed as stopped, no run starts.
int StoppedBeforeRun(JobTable& table, ProgressView& view) {
  const std::string name = StopName();
  if (CloseRow(table, view, "C", "Stopped by " + name + " before the run started"))
    std::printf("%s before the run started: JOBCACHE row closed (STATUS C); no run was started.\n", name.c_str());
  else
    std::printf("%s before the run started: no run was started.\n", name.c_str());
  std::fflush(stdout);
  return kExitCancelled;
}

int Job(int argc, char** argv) {
  // Before anything that takes time: from here on a stop signal ends the job cleanly.
  StopSignals signals;
  std::string module = DefaultModulePath(), request;
  int interval = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) module = argv[++i];
    else if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 6) {
        std::fprintf(stderr, "qbrl07 job: --interval takes milliseconds (a whole number), not \"%s\"\n", v.c_str());
        return kExitError;
      }
      interval = std::max(10, std::atoi(v.c_str()));
    } else if (argv[i][0] == '-' && argv[i][1] != 0) return Usage();
    else if (request.empty()) request = argv[i];
    else return Usage();
  }
  if (request.empty()) return Usage();
  if (ModuleEdition(module) == 70) {
    std::fprintf(stderr, "qbrl07 job: %s is an edition 7.0 module; that edition has no job-server runs (use qbrl07 run)\n",
                 module.c_str());
    return kExitError;
  }
  Variant params = ReadRequestFile(request);
  ToJobServerRunKind(params);
  const std::string kind = params[7].AsText();
  const std::string jobId = params[0].AsText(), subId = params[8].AsText(), reportFile = ReportFileOf(params);

  JobTable table(jobId, subId);
  table.Create(params[3].AsText(), params[2].AsText(), reportFile);
  // From here on the row is closed whatever becomes of the job.
  ProgressView view;
  if (StopAsked()) return StoppedBeforeRun(table, view);

  struct Outcome {
    std::string code, message, failure;
  } outcome;
  std::atomic<bool> done{false};
  std::optional<LoadedModule> lib;
  const std::time_t started = std::time(nullptr);
  try {
    lib.emplace(module);
  } catch (const std::exception& e) {
    CloseRow(table, view, "E", std::string("the job could not be run: ") + e.what());
    throw;
  }
  if (StopAsked()) return StoppedBeforeRun(table, view);

  // PROGRESS, or -1 when it cannot be read: a failure is said once, until a read works again.
  std::string readFailure;
  auto progress = [&] {
    try {
      const int percent = table.Progress();
      readFailure.clear();
      return percent;
    } catch (const std::exception& e) {
      if (readFailure != e.what()) {
        readFailure = e.what();
        view.Warn("PROGRESS cannot be read from " + table.Row() + ": " + readFailure + "; the run goes on");
      }
      return -1;
    }
  };
  const std::string label = "Qbrl07 " + jobId + "/" + subId;
  view.Note("Job " + jobId + "/" + subId + " (" + kind + ") running; Ctrl-C asks it to stop.");
  bool stopAsked = false;
  // The progress bar and the stop signals are watched on a thread of their own, while the
  // run goes on this one (as `qbrl07 run` runs it: a module's walk on the first thread of the
  // process is measurably faster than on another), with the stop signals kept from it so that
  // they never interrupt a call of the module.
  auto watch = [&] {
    while (!done) {
      for (int waited = 0; waited < interval && !done && !(StopAsked() && !stopAsked) && g_stops < 2; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::string name = StopName();
      if (g_stops >= 2 && !done) {
        // The second stop signal: the row tells the job server the job was stopped, then the
        // program ends without waiting for the run's next progress point.
        view.End();
        if (CloseRow(table, view, "C", "Stopped by a second " + name + " before the run ended"))
          std::printf("%s again: JOBCACHE row closed (STATUS C); the program ends without waiting for the run.\n", name.c_str());
        else
          std::printf("%s again: the program ends without waiting for the run.\n", name.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(kExitCancelled);
      }
      if (StopAsked() && !stopAsked) {
        stopAsked = true;
        try {
          table.BreakOff();
          view.Note(name + ": BREAKOFF set to Y, the run stops at its next progress point (" + name +
                    " again closes the job row and ends at once).");
        } catch (const std::exception& e) {
          view.Warn("BREAKOFF cannot be set in " + table.Row() + ": " + e.what() + " (" + name +
                    " again closes the job row and ends at once)");
        }
      }
      view.Show(progress(), label);
    }
  };
  std::thread watcher;
  try {
    watcher = std::thread(watch);
  } catch (const std::exception& e) {
    CloseRow(table, view, "E", std::string("the job could not be run: ") + e.what());
    throw;
  }
  {
    const StopSignals::Kept kept;
    std::unique_ptr<TDLLBaseSvrController> controller;
    try {
      controller = lib->NewController();
      if (!controller) throw std::runtime_error("GetSvrController gave no controller");
      controller->Execute(params);
      outcome.code = Utf16ToUtf8(controller->GetResultCode());
      outcome.message = Utf16ToUtf8(controller->GetResultMessage());
      controller->FreeReport();
    } catch (const std::exception& e) {
      outcome.failure = e.what();
    } catch (...) {
      outcome.failure = "unknown exception";
    }
    // After an exception the controller still holds what the run recorded before it.
    if (!outcome.failure.empty()) {
      outcome.code = ResultCodeOf(controller.get());
      outcome.message = ResultMessageOf(controller.get());
    }
  }
  done = true;
  watcher.join();
  view.Show(progress(), label);
  view.End();

  const bool failed = !outcome.failure.empty() || !outcome.code.empty();
  CloseRow(table, view, failed ? "E" : stopAsked ? "C" : "D",
           outcome.failure.empty() ? outcome.message : "exception from the module: " + outcome.failure);
  // The job is over: a stop signal now acts as it would without the job.
  signals.Restore();
  if (!outcome.failure.empty()) return ReportModuleException(outcome.failure, outcome.code, outcome.message);
  PrintResult(outcome.code, outcome.message);
  if (stopAsked) std::printf("Stopped: BREAKOFF was set to Y during the run\n");
  PrintRunOutput(params, table.ReportConnectionString(), started,
                 RunExitStatus(outcome.code, outcome.message) == kExitFailed);
  if (stopAsked) return kExitCancelled;
  return RunExitStatus(outcome.code, outcome.message);
}

CommandRegistrar reg("job", Job, kUsage);

}  // namespace

}  // namespace qbrl::host
