/*
 * Turns the JSON text of a request into the variant array that is passed to a controller.
 * ReadRequestFile loads the whole file and hands its text to ParseRequest, which parses it under a
 * depth limit, insists on an array at the top and then lets FromJson convert it value by value.
 * Problems found on the way are thrown as std::runtime_error with the reason, and no partial
 * result is returned.
 */
#include "host/request_json.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace qbrl::host {

namespace {

using nlohmann::json;

// Calls itself for each element of an array, range or list, so the stack it needs grows with the
// nesting; ParseRequest must have limited the depth before calling it.
Variant FromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return Variant::Null();
    case json::value_t::boolean: return Variant(j.get<bool>());
    case json::value_t::number_integer: return Variant(j.get<long long>());
    case json::value_t::number_unsigned: return Variant(static_cast<long long>(j.get<unsigned long long>()));
    case json::value_t::number_float: return Variant(j.get<double>());
    case json::value_t::string: return Variant(j.get<std::string>());
    case json::value_t::array: {
      Variant a = Variant::Array(0, static_cast<int>(j.size()) - 1);
      for (size_t i = 0; i < j.size(); ++i) a[static_cast<int>(i)] = FromJson(j[i]);
      return a;
    }
    case json::value_t::object: {
      // Special objects must have exactly one key. One with a second key beside "range" matches
      // none of the forms and ends at the unknown-object error.
      if (j.size() == 1 && j.contains("range")) {
        const json& r = j["range"];
        if (!r.is_array() || r.size() != 2) throw std::runtime_error("\"range\" needs [low, high]");
        return Variant::List({Variant("\x04"), FromJson(r[0]), FromJson(r[1])});
      }
      if (j.size() == 1 && j.contains("list")) {
        const json& l = j["list"];
        if (!l.is_array()) throw std::runtime_error("\"list\" needs an array");
        // The upper bound is the item count, not one less, because slot 0 holds the tag: two
        // values give bounds 0 to 2.
        Variant a = Variant::Array(0, static_cast<int>(l.size()));
        a[0] = Variant("\x05");
        for (size_t i = 0; i < l.size(); ++i) a[static_cast<int>(i) + 1] = FromJson(l[i]);
        return a;
      }
      if (j.size() == 1 && j.contains("empty")) return Variant();
      if (j.size() == 1 && j.contains("date") && j["date"].is_string()) {
        std::string t = j["date"].get<std::string>();
        int y, m, d;
        char s1, s2;
        if (std::sscanf(t.c_str(), "%4d%c%2d%c%2d", &y, &s1, &m, &s2, &d) != 5 || s1 != '-' || s2 != '-')
          throw std::runtime_error("\"date\" needs \"YYYY-MM-DD\": " + t);
        DateValue dv;
        if (!TryEncodeDate(y, m, d, dv)) throw std::runtime_error("no such date: " + t);
        return Variant(dv);
      }
      throw std::runtime_error("unknown object in request: " + j.dump());
    }
    default: throw std::runtime_error("unsupported JSON value: " + j.dump());
  }
}

}  // namespace

Variant ParseRequest(const std::string& jsonText) {
  json j;
  // The parser walks any depth on the heap, but turning the document into variants (and
  // destroying them) recurses once per level; deeper arrays and objects are refused while
  // parsing and never built.
  bool tooDeep = false;
  // The parser reports the top-level array at depth 0, so level 32 arrives as depth 31 and passes,
  // and level 33 as depth 32 and is refused. Once the flag is set, everything that follows is
  // discarded too.
  const json::parser_callback_t depthLimit = [&](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::array_start || event == json::parse_event_t::object_start) &&
        depth >= kMaxRequestDepth)
      tooDeep = true;
    return !tooDeep;
  };
  const std::string deep =
      "request nests arrays and objects more than " + std::to_string(kMaxRequestDepth) + " levels deep";
  try {
    j = json::parse(jsonText, depthLimit);
  } catch (const json::parse_error& e) {
    // Excess depth takes precedence over a syntax error found later in the same text.
    if (tooDeep) throw std::runtime_error(deep);
    throw std::runtime_error(std::string("request is not valid JSON: ") + e.what());
  }
  // Discarding values does not make the parser throw, so the flag has to be tested here as well,
  // and before the array test, which could otherwise report the wrong reason.
  if (tooDeep) throw std::runtime_error(deep);
  if (!j.is_array()) throw std::runtime_error("the request's top level must be the parameter array");
  return FromJson(j);
}

Variant ReadRequestFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read request file " + path);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ParseRequest(ss.str());
}

}  // namespace qbrl::host
