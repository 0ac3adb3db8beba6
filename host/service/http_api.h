// The HTTP side of the report service: the API under /api/v1 (JSON in and out, errors as
// {"error": {"code", "message", "field"}}), the health and readiness checks and the metrics,
// over cpp-httplib. Every call but /healthz and /readyz carries "Authorization: Bearer TOKEN";
// the caller's user is the user of every request it makes, and a caller sees only its own
// jobs and the report files they wrote, unless it is an administrator.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "host/service/job_service.h"
#include "host/service/service_config.h"
#include "host/service/tokens.h"

namespace qbrl::host::service {

class ApiServer {
 public:
  ApiServer(const ServiceConfig& config, TokenStore& tokens, JobService& jobs);
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  // Binds the configured address; false (with why) when it cannot. The port actually bound
  // (the configured one, or the one the system chose for port 0).
  bool Bind(std::string& why);
  int Port() const;
  // Serves until Stop; returns when the server has stopped.
  void Serve();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qbrl::host::service
