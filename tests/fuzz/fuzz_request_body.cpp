// Bodies of the report service's POST /api/v1/reports: any text either becomes a request of
// twelve parameters or is refused naming a field, never anything else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "host/service/request_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  nlohmann::json request;
  std::string user;
  qbrl::host::service::BodyRefusal refusal;
  if (qbrl::host::service::RequestFromBody(body, request, user, refusal)) {
    if (!request.is_array() || request.size() < 12) std::abort();
    (void)request.dump();
  } else if (refusal.field.empty() || refusal.message.empty()) {
    std::abort();
  }
  return 0;
}
