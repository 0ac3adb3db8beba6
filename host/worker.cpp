// qbrl07 worker [--module PATH]
// A worker of the report service (`qbrl07 serve`), started by it and not listed in the usage.
// It loads the module once, then reads one JSON line per job on standard input,
//   {"job": "S0000001", "sub": "01", "request": [...]}
// makes the job's JOBCACHE row (as `qbrl07 job` does), runs the request through a new
// controller with a job-server run kind (progress and BREAKOFF go through that row, as the
// module does it), ends the row with PROGRESS 100, and writes one JSON line on standard output:
//   {"code": "...", "message": "...", "status": "done|no-data|failed|cancelled", "lines": N,
//    "report": "table"}
// Anything else the program or the module prints goes to standard error: standard output is
// the service's alone. The worker ends at the end of its input.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/password_mask.h"
#include "db/db.h"
#include "host/commands.h"
#include "host/job_table.h"
#include "host/module_loader.h"
#include "host/outcome.h"
#include "host/request_json.h"
#include "host/run_output.h"

namespace qbrl::host {

namespace {

void Warn(const std::string& text) {
  std::fprintf(stderr, "qbrl07 worker %d: %s\n", static_cast<int>(::getpid()), base::MaskPasswords(text).c_str());
  std::fflush(stderr);
}

// Lines of the report file, -1 when it cannot be counted.
long long CountLines(const std::string& connectionString, const std::string& table) {
  try {
    db::Connection c("dbReport");
    c.SetConnectionString(connectionString);
    c.SetCreateMissing(false);
    db::Query q(&c);
    q.SQL().Add("SELECT COUNT(*) AS N FROM " + table);
    q.Open();
    return q.Fields(0).AsInteger();
  } catch (const std::exception&) {
    return -1;
  }
}

// One job: its row made, its run, its row ended. Never throws.
nlohmann::json RunJob(LoadedModule& lib, const JobDatabase& database, const nlohmann::json& job) {
  nlohmann::json result = {{"code", ""}, {"message", ""}, {"status", "failed"}, {"lines", -1}, {"report", ""}};
  std::optional<JobTable> table;
  try {
    Variant params = ParseRequest(job.at("request").dump());
    ToJobServerRunKind(params);
    const std::string reportFile = ReportFileOf(params);
    result["report"] = reportFile;
    table.emplace(database, job.at("job").get<std::string>(), job.at("sub").get<std::string>());
    table->Create(params[3].AsText(), params[2].AsText(), reportFile);

    std::string code, message, failure;
    std::unique_ptr<TDLLBaseSvrController> controller;
    try {
      controller = lib.NewController();
      if (!controller) throw std::runtime_error("GetSvrController gave no controller");
      controller->Execute(params);
      code = Utf16ToUtf8(controller->GetResultCode());
      message = Utf16ToUtf8(controller->GetResultMessage());
      controller->FreeReport();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    // After an exception the controller still holds what the run recorded before it.
    if (!failure.empty()) {
      code = ResultCodeOf(controller.get());
      message = "exception from the module: " + failure;
    }
    controller.reset();
    bool brokenOff = false;
    try {
      brokenOff = table->BrokenOff();
    } catch (const std::exception& e) {
      Warn("BREAKOFF cannot be read from " + table->Row() + ": " + e.what());
    }
    const int exit = failure.empty() ? RunExitStatus(code, message) : kExitError;
    const bool failed = exit == kExitFailed || exit == kExitError;
    std::string status = exit == kExitSuccess ? "done" : exit == kExitNoData ? "no-data" : "failed";
    if (brokenOff && !failed) status = "cancelled";
    result["code"] = base::MaskPasswords(code);
    result["message"] = base::MaskPasswords(message);
    result["status"] = status;
    if (!failed) result["lines"] = CountLines(table->ReportConnectionString(), reportFile);
    try {
      table->Finish(!failure.empty() || !code.empty() ? "E" : brokenOff ? "C" : "D", message, true);
    } catch (const std::exception& e) {
      Warn(table->Row() + " cannot be closed: " + e.what());
    }
  } catch (const std::exception& e) {
    // The job could not be run: a request that does not read, a job table out of reach.
    const std::string why = std::string("the job could not be run: ") + e.what();
    result["message"] = base::MaskPasswords(why);
    result["status"] = "failed";
    if (table) {
      try {
        table->Finish("E", why, true);
      } catch (const std::exception&) {
      }
    }
  }
  return result;
}

int Worker(int argc, char** argv) {
  std::string module = DefaultModulePath();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) module = argv[++i];
    else return UsageError("worker");
  }
  // The results go to the service over the standard output it gave; the program's and the
  // module's own output goes to standard error.
  const int results = ::dup(STDOUT_FILENO);
  if (results < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) throw std::runtime_error("standard output cannot be moved");
  FILE* out = ::fdopen(results, "w");
  if (!out) throw std::runtime_error("the results cannot be written");
  // The service ends a worker by closing its input, or kills it; a terminal's signals are
  // not for it.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  if (ModuleEdition(module) == 70) throw std::runtime_error(module + " is an edition 7.0 module; that edition has no job-server runs");
  LoadedModule lib(module);
  const JobDatabase database = FindJobDatabase();
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    nlohmann::json job;
    nlohmann::json result;
    try {
      job = nlohmann::json::parse(line);
      result = RunJob(lib, database, job);
    } catch (const std::exception& e) {
      result = {{"code", ""}, {"message", std::string("the job could not be read: ") + e.what()}, {"status", "failed"},
                {"lines", -1}, {"report", ""}};
    }
    const std::string text = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) return kExitError;  // the service is gone
  }
  return kExitSuccess;
}

// No usage text: the top-level usage leaves the command out.
CommandRegistrar reg("worker", Worker);

}  // namespace

}  // namespace qbrl::host
