// qbrl07 serve [--config FILE] [--listen ADDR:PORT] [--workers N]
// The report service: the job server and the application host in one program. The HTTP API
// takes report requests from many callers at once, queues them in the job database, worker
// processes run them through the module's controller as job-server runs, and the API hands
// back the jobs, the report files and the views. SIGTERM (or Ctrl-C) stops taking jobs, lets
// the running ones end within the grace period, then cancels them and ends with status 0;
// SIGHUP reads the tokens again. One JSON line per request and per job on standard error.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/password_mask.h"
#include "host/commands.h"
#include "host/service/http_api.h"
#include "host/service/job_service.h"
#include "host/service/log_line.h"
#include "host/service/service_config.h"
#include "host/service/tokens.h"

namespace qbrl::host {

namespace {

using nlohmann::json;

const char kUsage[] =
    "usage: qbrl07 serve [--config FILE] [--listen ADDR:PORT] [--workers N]\n"
    "Runs the report service: an HTTP API (under /api/v1) for report requests, worker processes\n"
    "that run them as job-server runs, and a job queue in the job database.\n"
    "\n"
    "  --config FILE       the service's settings, section [Service] (default qbrl07-service.ini in\n"
    "                      the installation's server folder; without it every default)\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8707; port 0: any free port)\n"
    "  --workers N         worker processes (default half the cores, at least 1)\n"
    "Every call but /healthz and /readyz needs \"Authorization: Bearer TOKEN\" (qbrl07 token add USER).\n"
    "SIGTERM or Ctrl-C ends the service (running jobs end within the grace period, then are\n"
    "cancelled); SIGHUP reads the tokens again.\n"
    "exit status: 0 ended by a signal; 2 a usage error, or the service cannot start (named on\n"
    "standard error)\n";

int Serve(int argc, char** argv) {
  std::string configPath, listen, workers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return UsageError("serve");
    if (a == "--config") configPath = argv[++i];
    else if (a == "--listen") listen = argv[++i];
    else if (a == "--workers") workers = argv[++i];
    else return UsageError("serve");
  }
  // The stop signals and SIGHUP are taken by one thread with sigwait: every other thread,
  // and so every library thread, starts with them blocked. Workers start with them unblocked.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a caller that went away fails its write, not the service

  service::ServiceConfig config;
  try {
    config = service::LoadServiceConfig(configPath);
    if (!listen.empty() && !service::ParseListen(listen, config.listenAddress, config.listenPort)) {
      std::fprintf(stderr, "qbrl07 serve: --listen \"%s\": takes %s\n", listen.c_str(), service::kListenTakes);
      return kExitError;
    }
    if (!workers.empty()) {
      if (workers.size() > 3 || workers.find_first_not_of("0123456789") != std::string::npos || std::stoi(workers) < 1) {
        std::fprintf(stderr, "qbrl07 serve: --workers takes a whole number from 1, not \"%s\"\n", workers.c_str());
        return kExitError;
      }
      config.workers = std::stoi(workers);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qbrl07 serve: %s\n", base::MaskPasswords(e.what()).c_str());
    return kExitError;
  }
  if (config.workers == 0) config.workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 2));
  try {
    service::TokenStore tokens(config.tokensFile);
    service::JobService jobs(config);
    service::ApiServer api(config, tokens, jobs);
    std::string why;
    if (!api.Bind(why)) {
      std::fprintf(stderr, "qbrl07 serve: %s\n", why.c_str());
      return kExitError;
    }
    jobs.Start();
    std::thread signalWatch([&] {
      for (;;) {
        int s = 0;
        if (sigwait(&signals, &s) != 0) continue;
        if (s == SIGHUP) {
          try {
            tokens.Reload();
            service::LogLine({{"event", "tokens-reloaded"}});
          } catch (const std::exception& e) {
            service::LogLine({{"event", "tokens-not-reloaded"}, {"error", e.what()}});
          }
          continue;
        }
        service::LogLine({{"event", "stopping"}, {"signal", s == SIGTERM ? "SIGTERM" : "SIGINT"}});
        api.Stop();
        return;
      }
    });
    service::LogLine({{"event", "listening"}, {"address", config.listenAddress}, {"port", api.Port()}, {"workers", config.workers}});
    api.Serve();
    jobs.Stop();
    // Served to its end without a signal (the listener failed): the watch ends too.
    ::kill(::getpid(), SIGTERM);
    signalWatch.join();
    service::LogLine({{"event", "stopped"}});
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qbrl07 serve: %s\n", base::MaskPasswords(e.what()).c_str());
    return kExitError;
  }
}

CommandRegistrar reg("serve", Serve, kUsage);

}  // namespace

}  // namespace qbrl::host
