// qbrl07 request [options]: prints a request file for the BOM list, so that nobody has to
// write the condition array by hand. See `qbrl07 request --help`.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/request_builder.h"

namespace qbrl::host {

namespace {

using nlohmann::json;

// The defaults and choices in this text are written by hand. They must agree with Defaults() and
// the checks of BuildBomRequest in request_builder.cpp, which decide what is really accepted.
const char kUsage[] =
    "usage: qbrl07 request [options] > request.json\n"
    "Prints a BOM list request (the parameter array) as JSON for qbrl07 run and qbrl07 job.\n"
    "Every value is checked against the choices named here; a wrong one names its option.\n"
    "\n"
    "request parameters:\n"
    "  --job-id ID           parameter 0, job id (default J0001)\n"
    "  --company CODE        parameter 2, company (default C01)\n"
    "  --user ID             parameter 3, user id (default ADMIN)\n"
    "  --company-db NAME     parameter 4, company database, a plain name (default COMP01)\n"
    "  --output-flags N      parameter 6, a whole number: 2 (or 3, 6, 7) asks for the HTML page,\n"
    "                        10 and more never do (default 0)\n"
    "  --run-mode KIND       parameter 7: R, C, F, or the job-server kinds WR, CR (default R)\n"
    "  --sub-id ID           parameter 8, sub id (default 01)\n"
    "  --query-mode N        parameter 10: 0 report file, 1 viewer library, 2 report's own viewer,\n"
    "                        3 viewer path without opening it (default 0)\n"
    "  --language CP         parameter 11: 437 English, 936 or 950 Chinese (default 950)\n"
    "\n"
    "conditions (the number is the condition's position in the condition array):\n"
    "  --category-kind K     1: which category code to test, 1 to 4 (0: none; default 0)\n"
    "  --category A          2: that one category code; A: from A on, :B up to B, A:B from A to B\n"
    "  --category-list A,B   2: category codes as a list\n"
    "  --parent ITEM         3: that one parent item; ITEM: from it on, :ITEM up to it, A:B from A to B\n"
    "  --parent-list A,B     3: parent items as a list\n"
    "  --created FROM:TO     4: creation date range, dates YYYYMMDD (either side may be empty)\n"
    "  --modified FROM:TO    5: modification date range, dates YYYYMMDD (either side may be empty)\n"
    "  --effective-date D    6: validity date YYYYMMDD (default: none, every line)\n"
    "  --flagged             7: only BOM lines flagged Y\n"
    "  --substitutes         8: print substitutes\n"
    "  --suppliers Y|N       9: print suppliers (default N)\n"
    "  --status C            10: header flag filter 1 (Y), 2 (y), 3 (N), 0 none (default 0; 9.0 only)\n"
    "  --source C            11: 1 BOMs, 2 change orders, 3 both (default 1; 9.0 only)\n"
    "  --edition 90|70       the module's edition: 70 writes conditions 1 to 9 only (default 90)\n"
    "\n"
    "report options (the four entries after the conditions):\n"
    "  --foot1 F,T1,T2,T3,T4 first report-foot group: flag Y or N and four texts. Text 1 is never\n"
    "                        printed; texts 2 to 4, when not empty, become foot lines of the report\n"
    "                        head (kind PF when the flag is Y, FT when it is N)\n"
    "  --foot2 F,T1,T2,T3,T4 second report-foot group, the same way (its lines follow the first's)\n"
    "  --date-style N        date format kind 1 to 5 (0: the company's setting; default 0)\n"
    "  --report-date D       report date YYYYMMDD (default: today)\n"
    "exit status: 0 printed; 2 a wrong option or value (named on standard error)\n";

// Turns the command line into pairs of name and value and leaves judging the values to
// BuildBomRequest. The JSON is built in full before it is printed, so a refused option leaves
// nothing on standard output, which is usually redirected to a file.
int Request(int argc, char** argv) {
  // A list, not a map: it keeps the order and the repeats of the command line. BuildBomRequest
  // applies the pairs in turn, so the later of two equal options wins, as does the later of
  // --category and --category-list.
  std::vector<std::pair<std::string, std::string>> options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Looks at the start of the argument only. A bare "--" passes here with an empty name and is
    // refused below as an unknown option.
    if (a.rfind("--", 0) != 0) {
      std::fprintf(stderr, "qbrl07 request: unexpected argument %s (see --help)\n", a.c_str());
      return kExitError;
    }
    std::string name = a.substr(2);
    // These two take no argument, so a "Y" is put in for the builder, which expects a value with
    // each name. The names must match IsFlag in request_builder.cpp; a flag missing here would
    // swallow the next argument.
    if (name == "flagged" || name == "substitutes") {
      options.emplace_back(name, "Y");
      continue;
    }
    // The name is checked before the value, so a misspelt last option is called unknown and not
    // short of a value.
    if (!IsRequestOption(name)) {
      std::fprintf(stderr, "qbrl07 request: unknown option --%s (see --help)\n", name.c_str());
      return kExitError;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "qbrl07 request: --%s needs a value (see --help)\n", name.c_str());
      return kExitError;
    }
    // The next argument is the value whatever it looks like, so a text that begins with dashes can
    // be given.
    options.emplace_back(name, argv[++i]);
  }
  try {
    std::printf("%s\n", BuildBomRequest(options).dump(2).c_str());
  } catch (const RequestOptionError& e) {
    // The text of the exception already names the option, and for a bad value also what it takes.
    std::fprintf(stderr, "qbrl07 request: %s\n", e.what());
    return kExitError;
  }
  return 0;
}

CommandRegistrar reg("request", Request, kUsage);

}  // namespace

}  // namespace qbrl::host
