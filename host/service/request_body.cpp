/*
 * Turns a POST body into a request array by one of two routes. An array is checked and taken over
 * as it stands, while an object is flattened into name and text pairs that BuildBomRequest
 * assembles. Either route also picks out the user id, and a refusal carries a message and a field
 * for the answer.
 */
#include "host/service/request_body.h"

#include <exception>
#include <utility>
#include <vector>

#include "host/request_builder.h"
#include "host/request_json.h"

namespace qbrl::host::service {

using nlohmann::json;

bool RequestFromBody(const std::string& body, json& request, std::string& namedUser, BodyRefusal& refusal) {
  namedUser.clear();
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
    refusal = {"the body is not JSON", "body"};
    return false;
  }
  if (parsed.is_array()) {
    // The array's own reader checks it as it checks a request file (depth, entries).
    try {
      // Called for its checks alone: its result is dropped, and the value parsed above becomes the
      // request.
      ParseRequest(body);
    } catch (const std::exception& e) {
      refusal = {e.what(), "request"};
      return false;
    }
    if (parsed.size() < 12) {
      refusal = {"a request array has the 12 parameters qbrl07 request prints", "request"};
      return false;
    }
    // The size check above makes index 3 valid; an entry that is not a string leaves namedUser
    // empty.
    if (parsed[3].is_string()) namedUser = parsed[3].get<std::string>();
    request = std::move(parsed);
    return true;
  }
  if (!parsed.is_object()) {
    refusal = {"the body is a request array or an object of options", "body"};
    return false;
  }
  std::vector<std::pair<std::string, std::string>> options;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    if (it.key().empty()) {
      refusal = {"an option has no name", "body"};
      return false;
    }
    const json& v = it.value();
    std::string text;
    // The builder takes texts, so true becomes "Y" and 12 becomes "12"; 1.5, null and nested
    // values are refused under their own key.
    if (v.is_string()) text = v.get<std::string>();
    else if (v.is_boolean()) text = v.get<bool>() ? "Y" : "N";
    else if (v.is_number_integer()) text = std::to_string(v.get<long long>());
    else {
      refusal = {it.key() + " takes a text, a whole number or true/false", it.key()};
      return false;
    }
    if (it.key() == "user") namedUser = text;
    options.emplace_back(it.key(), text);
  }
  try {
    request = BuildBomRequest(options);
  } catch (const RequestOptionError& e) {
    refusal = {e.what(), e.option};
    return false;
  }
  // Without a job id of its own the service assigns one (the command's default would make
  // every such request the same job).
  if (!parsed.contains("job-id")) request[0] = "";
  return true;
}

}  // namespace qbrl::host::service
