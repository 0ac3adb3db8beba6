// The body of POST /api/v1/reports: a request as `qbrl07 request` prints it (the parameter
// array), or the same options by name ({"parent": "FAN-100:FAN-300", "suppliers": "Y", ...};
// texts, whole numbers, and true/false for the flags). Checked as `qbrl07 request` checks it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qbrl::host::service {

// Why a body is refused: always a 400, naming the field at fault ("body", "request", or the
// option).
struct BodyRefusal {
  std::string message, field;
};

// The request a body asks for, and the user id it names ("" when none). False, with why in
// `refusal`, when the body is no request.
bool RequestFromBody(const std::string& body, nlohmann::json& request, std::string& namedUser, BodyRefusal& refusal);

}  // namespace qbrl::host::service
