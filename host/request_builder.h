// The BOM list request (the parameter array) from options by name: what `qbrl07 request`
// prints, and what the report service takes as {"parent": "FAN-100:FAN-300", ...}. Names are
// those of `qbrl07 request`'s options without "--"; the flags flagged and substitutes take
// Y or N. Every value is checked as `qbrl07 request` checks it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qbrl::host {

// A wrong option or value: the message names the option and what it takes.
struct RequestOptionError : std::runtime_error {
  RequestOptionError(std::string name, const std::string& message) : std::runtime_error(message), option(std::move(name)) {}
  std::string option;  // without "--"
};

bool IsRequestOption(const std::string& name);

// The request as JSON (a later option overrides an earlier one of the same name). Throws
// RequestOptionError.
nlohmann::json BuildBomRequest(const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace qbrl::host
