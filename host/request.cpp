// qbrl07 request [options]: prints a request file for the BOM list, so that nobody has to
// write the condition array by hand. See `qbrl07 request --help`.
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/commands.h"

namespace qbrl::host {

namespace {

using nlohmann::json;

const char* kHelp =
    "usage: qbrl07 request [options] > request.json\n"
    "Prints a BOM list request (the parameter array) as JSON for `qbrl07 run`.\n"
    "\n"
    "request parameters:\n"
    "  --job-id ID           parameter 0, job id (default J0001)\n"
    "  --company CODE        parameter 2, company (default C01)\n"
    "  --user ID             parameter 3, user id (default ADMIN)\n"
    "  --company-db NAME     parameter 4, company database (default COMP01)\n"
    "  --output-flags N      parameter 6 (2 asks for the HTML page; default 0)\n"
    "  --run-mode KIND       parameter 7: R, C, F, or the job-server kinds WR, CR (default R)\n"
    "  --sub-id ID           parameter 8, sub id (default 01)\n"
    "  --query-mode N        parameter 10: 0 report file, 1 viewer library, 2 report's own viewer\n"
    "  --language CP         parameter 11: 437 gives an English run (default 950)\n"
    "\n"
    "conditions (the number is the condition's position in the condition array):\n"
    "  --category-kind K     1: which category code to test, 1 to 4 (0: none; default 0)\n"
    "  --category A[:B]      2: category code, or range A:B\n"
    "  --category-list A,B   2: category codes as a list\n"
    "  --parent A[:B]        3: parent item from A (to B)\n"
    "  --parent-list A,B     3: parent items as a list\n"
    "  --created A:B         4: creation date range, YYYYMMDD (either side may be empty)\n"
    "  --modified A:B        5: modification date range, YYYYMMDD\n"
    "  --effective-date D    6: validity date YYYYMMDD (default: none)\n"
    "  --flagged             7: only BOM lines flagged Y\n"
    "  --substitutes         8: print substitutes\n"
    "  --suppliers Y|N       9: print suppliers (default N)\n"
    "  --status C            10: header flag filter 1 (Y), 2 (y), 3 (N), 0 none (default 0)\n"
    "  --source C            11: 1 BOMs, 2 change orders, 3 both (default 1)\n"
    "  --edition 70          edition 7.0 request: conditions 1 to 9 only\n"
    "\n"
    "report options (the four entries after the conditions):\n"
    "  --foot1 F,T1,T2,T3,T4 first report-foot group: flag (Y/N) and four texts\n"
    "  --foot2 F,T1,T2,T3,T4 second report-foot group\n"
    "  --date-style N        date format kind 1 to 5 (0: the company's setting; default 0)\n"
    "  --report-date D       report date YYYYMMDD (default: today)\n";

// "A:B" -> range entry, "A" -> plain value.
json RangeOrValue(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return text;
  return json{{"range", {text.substr(0, colon), text.substr(colon + 1)}}};
}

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

json FootGroup(const std::string& text) {
  json g = json::array({""});
  json parts = List(text)["list"];
  g.push_back(!parts.empty() && (parts[0] == "Y" || parts[0] == "y" || parts[0] == "1"));
  for (size_t i = 1; i <= 4; ++i) g.push_back(i < parts.size() ? parts[i] : json(""));
  return g;
}

int Request(int argc, char** argv) {
  std::map<std::string, std::string> o = {
      {"job-id", "J0001"}, {"company", "C01"},   {"user", "ADMIN"},        {"company-db", "COMP01"},
      {"output-flags", "0"}, {"run-mode", "R"},  {"sub-id", "01"},         {"query-mode", "0"},
      {"language", "950"}, {"category-kind", "0"}, {"suppliers", "N"},    {"status", "0"},
      {"source", "1"},     {"date-style", "0"},   {"edition", "90"}};
  json cond[12];
  for (auto& c : cond) c = "";
  bool flagged = false, substitutes = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a == "--flagged") { flagged = true; continue; }
    if (a == "--substitutes") { substitutes = true; continue; }
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::fprintf(stderr, "qbrl07 request: bad option %s (see --help)\n", a.c_str());
      return 2;
    }
    std::string name = a.substr(2), value = argv[++i];
    if (name == "category") cond[2] = RangeOrValue(value);
    else if (name == "category-list") cond[2] = List(value);
    else if (name == "parent") cond[3] = RangeOrValue(value);
    else if (name == "parent-list") cond[3] = List(value);
    else if (name == "created") cond[4] = RangeOrValue(value);
    else if (name == "modified") cond[5] = RangeOrValue(value);
    else if (name == "effective-date") cond[6] = value;
    else if (name == "foot1" || name == "foot2" || name == "report-date" || o.count(name)) o[name] = value;
    else {
      std::fprintf(stderr, "qbrl07 request: unknown option --%s (see --help)\n", name.c_str());
      return 2;
    }
  }
  cond[1] = o["category-kind"];
  cond[7] = flagged ? "Y" : "N";
  cond[8] = substitutes ? "Y" : "N";
  cond[9] = o["suppliers"];
  cond[10] = o["status"];
  cond[11] = o["source"];
  const int last = o["edition"] == "70" ? 9 : 11;
  json conditions = json::array();
  for (int i = 0; i <= last; ++i) conditions.push_back(cond[i]);
  conditions.push_back(json::array({0}));  // text-output value
  conditions.push_back(FootGroup(o.count("foot2") ? o["foot2"] : "N"));
  conditions.push_back(FootGroup(o.count("foot1") ? o["foot1"] : "N"));
  conditions.push_back(std::stoi(o["date-style"]));
  conditions.push_back(o.count("report-date") ? o["report-date"] : "");
  json request = json::array({o["job-id"], "", o["company"], o["user"], o["company-db"], conditions,
                              std::stoi(o["output-flags"]), o["run-mode"], o["sub-id"], 3,
                              std::stoi(o["query-mode"]), o["language"]});
  std::printf("%s\n", request.dump(2).c_str());
  return 0;
}

CommandRegistrar reg("request", Request);

}  // namespace

}  // namespace qbrl::host
