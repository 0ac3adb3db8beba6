// Request files: JSON whose top level is the request parameter array.
//
//   string -> text, integer -> integer, number with a fraction -> floating point,
//   true/false -> Boolean, null -> null, array -> variant array with low bound 0,
//   {"range": [low, high]}  -> range entry (tag text with code 4, low, high),
//   {"list": [v1, v2, ...]} -> list entry (tag text with code 5, v1, v2, ...),
//   {"empty": true}         -> empty value,
//   {"date": "YYYY-MM-DD"}  -> date.
#pragma once

#include <string>

#include "qbrl07/variant.h"

namespace qbrl::host {

// Arrays and objects may nest this many levels deep (the top-level array is level 1); a
// BOM list request needs four.
inline constexpr int kMaxRequestDepth = 32;

// Throws std::runtime_error with the reason when the text is not a valid request, also when
// it nests deeper than kMaxRequestDepth.
Variant ParseRequest(const std::string& jsonText);
Variant ReadRequestFile(const std::string& path);

}  // namespace qbrl::host
