// The BOM list request from options by name (request_builder.h).
#include "host/request_builder.h"

#include <map>
#include <set>

#include "base/text.h"

namespace qbrl::host {

using base::IsPlainIdentifier;
using base::UpperCase;

namespace {

using nlohmann::json;


// Does not return, so callers go on with a value known to be good and OneOf can end in this call.
// A wrong source reads: --source "4": one of 1, 2, 3.
[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& takes) {
  throw RequestOptionError(option, "--" + option + " \"" + value + "\": " + takes);
}

// Refuses signs, blanks and the empty text, so that std::stoi behind this test always finds a
// number.
bool Digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// A whole number from `low` to `high`.
int Whole(const std::string& option, const std::string& value, int low, int high, const std::string& takes) {
  // The order matters: digits first, then at most nine of them, which fit an int, and only then
  // std::stoi. Leading zeros are accepted and vanish in the number: "007" is 7.
  if (!Digits(value) || value.size() > 9 || std::stoi(value) < low || std::stoi(value) > high) Bad(option, value, takes);
  return std::stoi(value);
}

// A real calendar date written YYYYMMDD.
bool CalendarDate(const std::string& s) {
  if (s.size() != 8 || !Digits(s)) return false;
  const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be in range before it indexes days. 20240229 passes as 28 + 1, while 20260229
  // is refused.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string Date(const std::string& option, const std::string& value) {
  if (!CalendarDate(value)) Bad(option, value, "a calendar date YYYYMMDD, for example 20261201");
  return value;
}

// "A" -> that one value (range A:A), "A:" -> from A on, ":B" -> up to B, "A:B" -> range.
json Selection(const std::string& option, const std::string& text) {
  // "A" gives {"range": ["A", "A"]}, "A:" gives ["A", ""] and ":B" gives ["", "B"]: an empty
  // string stands for an open side. A value that contains a colon itself can be given only through
  // the list options.
  size_t colon = text.find(':');
  if (colon == std::string::npos) {
    if (text.empty()) Bad(option, text, "a value, FROM:, :TO or FROM:TO");
    return json{{"range", {text, text}}};
  }
  if (text.find(':', colon + 1) != std::string::npos) Bad(option, text, "a value, FROM:, :TO or FROM:TO (one colon)");
  return json{{"range", {text.substr(0, colon), text.substr(colon + 1)}}};
}

// "FROM:TO" of dates, either side empty.
json DateRange(const std::string& option, const std::string& text) {
  // Unlike Selection, this needs the colon: a single day is written 20260101:20260101.
  const size_t colon = text.find(':');
  const std::string takes = "a date range FROM:TO of dates YYYYMMDD (either side may be empty, e.g. 20260101:)";
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) Bad(option, text, takes);
  const std::string from = text.substr(0, colon), to = text.substr(colon + 1);
  if ((!from.empty() && !CalendarDate(from)) || (!to.empty() && !CalendarDate(to))) Bad(option, text, takes);
  return json{{"range", {from, to}}};
}

// Splits at each comma and keeps empty items: "A,,B" gives three. The <= in the loop lets "A,"
// yield its empty last item, and an empty text yields one empty item.
json List(const std::string& text) {
  json items = json::array();
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return json{{"list", items}};
}

// Gives six entries: an empty string, the flag as a boolean and four texts, with missing texts
// filled in as empty. "Y,a,b" becomes ["", true, "a", "b", "", ""]. Commas separate the texts, so
// none can contain one.
json FootGroup(const std::string& option, const std::string& text) {
  json parts = List(text)["list"];
  if (parts.size() > 5) Bad(option, text, "a flag Y or N and at most four texts, separated by commas");
  const std::string flag = parts[0];
  if (flag != "Y" && flag != "N" && flag != "y" && flag != "n")
    Bad(option, text, "a flag Y or N first, then up to four texts (F,T1,T2,T3,T4)");
  json g = json::array({""});
  g.push_back(flag == "Y" || flag == "y");
  for (size_t i = 1; i <= 4; ++i) g.push_back(i < parts.size() ? parts[i] : json(""));
  return g;
}

// `value` (compared in upper case when `anyCase`) when it is one of `choices`.
std::string OneOf(const std::string& option, const std::string& value, std::initializer_list<const char*> choices,
                  bool anyCase = false) {
  // The compared form is returned, not the text as typed: with anyCase "wr" comes back as "WR".
  // The list of choices for the message grows as the comparisons fail.
  const std::string compared = anyCase ? UpperCase(value) : value;
  std::string takes;
  for (const char* c : choices) {
    if (compared == c) return compared;
    takes += std::string(takes.empty() ? "one of " : ", ") + c;
  }
  Bad(option, value, takes);
}

// The options that take no value on the command line.
bool IsFlag(const std::string& name) { return name == "flagged" || name == "substitutes"; }


// Every option and its default.
const std::map<std::string, std::string>& Defaults() {
  static const std::map<std::string, std::string> d = {
      {"job-id", "J0001"}, {"company", "C01"},   {"user", "ADMIN"},        {"company-db", "COMP01"},
      {"output-flags", "0"}, {"run-mode", "R"},  {"sub-id", "01"},         {"query-mode", "0"},
      {"language", "950"}, {"category-kind", "0"}, {"suppliers", "N"},    {"status", "0"},
      {"source", "1"},     {"date-style", "0"},   {"edition", "90"}};
  return d;
}

// Options that stay empty in the request unless given. A new option needs an entry here, in
// Defaults or in IsFlag, and also a branch in BuildBomRequest; without the branch its value is
// stored but never reaches the array.
const std::set<std::string> kWithoutDefault = {"category", "category-list", "parent", "parent-list", "created",
                                               "modified", "effective-date", "foot1", "foot2", "report-date"};

}  // namespace

// Used by the command before it takes a value and again by BuildBomRequest, which therefore does
// not rely on its caller's check.
bool IsRequestOption(const std::string& name) {
  return Defaults().count(name) > 0 || kWithoutDefault.count(name) > 0 || IsFlag(name);
}

// Applies the options in order over the defaults, then lays everything out by position. The places
// in both arrays carry the meaning, so an entry may not be left out or moved.
json BuildBomRequest(const std::vector<std::pair<std::string, std::string>>& options) {
  std::map<std::string, std::string> o = Defaults();
  // The defaults already hold a status and a source, so only this set tells whether the caller
  // gave them.
  std::set<std::string> given;
  // Entry 0 stays empty so that a condition's number is its index. The entries are set to ""
  // because a fresh json value is null and would be printed as null.
  json cond[12];
  for (auto& c : cond) c = "";
  bool flagged = false, substitutes = false;
  json foot1 = FootGroup("foot1", "N"), foot2 = FootGroup("foot2", "N");
  std::string reportDate;
  for (const auto& [name, value] : options) {
    if (!IsRequestOption(name)) throw RequestOptionError(name, "unknown option --" + name);
    given.insert(name);
    if (name == "flagged") flagged = OneOf(name, value, {"Y", "N"}, true) == "Y";
    else if (name == "substitutes") substitutes = OneOf(name, value, {"Y", "N"}, true) == "Y";
    else if (name == "category") cond[2] = Selection(name, value);
    else if (name == "category-list") cond[2] = List(value);
    else if (name == "parent") cond[3] = Selection(name, value);
    else if (name == "parent-list") cond[3] = List(value);
    else if (name == "created") cond[4] = DateRange(name, value);
    else if (name == "modified") cond[5] = DateRange(name, value);
    else if (name == "effective-date") cond[6] = Date(name, value);
    else if (name == "foot1") foot1 = FootGroup(name, value);
    else if (name == "foot2") foot2 = FootGroup(name, value);
    else if (name == "report-date") reportDate = Date(name, value);
    else if (name == "suppliers") o[name] = OneOf(name, value, {"Y", "N"}, true);
    else if (name == "date-style")
      o[name] = std::to_string(Whole(name, value, 0, 5, "a date format kind 1 to 5, or 0 for the company's setting"));
    else if (name == "output-flags")
      o[name] = std::to_string(Whole(name, value, 0, 999999, "a whole number (2 asks for the HTML page)"));
    else if (name == "query-mode") o[name] = OneOf(name, value, {"0", "1", "2", "3"});
    else if (name == "language") o[name] = OneOf(name, value, {"437", "936", "950"});
    else if (name == "run-mode") o[name] = OneOf(name, value, {"R", "C", "F", "WR", "CR"}, true);
    else if (name == "category-kind") o[name] = OneOf(name, value, {"0", "1", "2", "3", "4"});
    else if (name == "status") o[name] = OneOf(name, value, {"0", "1", "2", "3"});
    else if (name == "source") o[name] = OneOf(name, value, {"1", "2", "3"});
    else if (name == "edition") o[name] = OneOf(name, value, {"90", "70"});
    else if (name == "company-db") {
      if (!IsPlainIdentifier(value)) Bad(name, value, "a plain database name (letters, digits, _)");
      o[name] = value;
    } else {
      // Reached by the job id, company, user and sub id, which are free text with no choices to
      // check.
      if (value.empty()) Bad(name, value, "a value that is not empty");
      o[name] = value;
    }
  }
  // Checked after the loop because --edition may follow --status or --source on the command line.
  if (o["edition"] == "70")
    for (const char* only90 : {"status", "source"})
      if (given.count(only90))
        throw RequestOptionError(only90, std::string("--") + only90 +
                                             " is a condition of edition 9.0 only; an edition 7.0 request (--edition 70) "
                                             "has no condition " +
                                             (std::string(only90) == "status" ? "10" : "11"));
  cond[1] = o["category-kind"];
  cond[7] = flagged ? "Y" : "N";
  cond[8] = substitutes ? "Y" : "N";
  cond[9] = o["suppliers"];
  cond[10] = o["status"];
  cond[11] = o["source"];
  // Edition 7.0 ends after entry 9, so the five option entries below sit at 10 to 14; for edition
  // 9.0 they sit at 12 to 16.
  const int last = o["edition"] == "70" ? 9 : 11;
  json conditions = json::array();
  for (int i = 0; i <= last; ++i) conditions.push_back(cond[i]);
  conditions.push_back(json::array({0}));  // text-output value
  // The second foot group goes in before the first: entries 13 and 14 in edition 9.0.
  conditions.push_back(foot2);
  conditions.push_back(foot1);
  conditions.push_back(std::stoi(o["date-style"]));
  conditions.push_back(reportDate);
  // The conditions are entry 5. Output flags and query mode go out as numbers, while the language
  // stays text; std::stoi cannot fail here, since both values are defaults or were checked in the
  // loop.
  return json::array({o["job-id"], "", o["company"], o["user"], o["company-db"], conditions,
                      std::stoi(o["output-flags"]), o["run-mode"], o["sub-id"], 3, std::stoi(o["query-mode"]),
                      o["language"]});
}

}  // namespace qbrl::host
