// qbrl07 request checks every value against the choices its help names.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include <nlohmann/json.hpp>

#include "host/host_run.h"

namespace qbrl::test::host {
namespace {

// One rejected command line. The expected text is the option alone, or the option with the refused
// value in quotes where the message must repeat the value too.
struct Refused {
  std::vector<std::string> args;
  const char* names;  // the option the message names
};

// The case as its options, in test names and failure output.
void PrintTo(const Refused& c, std::ostream* os) {
  // Comparing addresses finds the first element, which gets no space before it: {"--status", "4"}
  // prints as --status 4. GoogleTest finds PrintTo through its argument's namespace, so it has to
  // stay beside Refused.
  for (const std::string& a : c.args) *os << (&a == &c.args.front() ? "" : " ") << a;
}

class RequestRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(RequestRefuses, AValueTheModuleCannotUse) {
  std::vector<std::string> args = {"request"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const HostResult r = RunHost(args);
  EXPECT_EQ(r.status, 2) << r.out;
  // Standard output stays empty, so a caller that redirects it to a file gets no partial request.
  EXPECT_EQ(r.out, "");
  // rfind from position 0 can match only at the very start, so this checks the prefix.
  EXPECT_EQ(r.err.rfind("qbrl07 request: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(GetParam().names), std::string::npos) << r.err;
}

// Some cases turn on details. 20270229 fails because 2027 is no leap year, while the same day in
// 2024 is accepted further down. In 20260101:2026013 only the second date is a digit short. The
// fifth text of --foot2 is one more than a group holds. --source appears before and after
// --edition 70, because the order of the options must not matter.
INSTANTIATE_TEST_SUITE_P(
    Values, RequestRefuses,
    ::testing::Values(Refused{{"--suppliers", "yes"}, "--suppliers \"yes\""}, Refused{{"--suppliers", "n1"}, "--suppliers"},
                      Refused{{"--date-style", "9"}, "--date-style \"9\""}, Refused{{"--date-style", "x"}, "--date-style"},
                      Refused{{"--report-date", "20269999"}, "--report-date \"20269999\""},
                      Refused{{"--report-date", "20270229"}, "--report-date"},
                      Refused{{"--effective-date", "banana"}, "--effective-date \"banana\""},
                      Refused{{"--created", "2026"}, "--created \"2026\""},
                      Refused{{"--modified", "20260101:2026013"}, "--modified"},
                      Refused{{"--output-flags", "x"}, "--output-flags \"x\""},
                      Refused{{"--output-flags", "-1"}, "--output-flags"}, Refused{{"--query-mode", "7"}, "--query-mode"},
                      Refused{{"--language", "1252"}, "--language"}, Refused{{"--run-mode", "X"}, "--run-mode"},
                      Refused{{"--category-kind", "5"}, "--category-kind"}, Refused{{"--status", "4"}, "--status"},
                      Refused{{"--source", "4"}, "--source"}, Refused{{"--edition", "80"}, "--edition"},
                      Refused{{"--edition", "70", "--source", "2"}, "--source is a condition of edition 9.0 only"},
                      Refused{{"--source", "3", "--edition", "70"}, "--source is a condition of edition 9.0 only"},
                      Refused{{"--status", "1", "--edition", "70"}, "--status is a condition of edition 9.0 only"},
                      Refused{{"--foot1", "maybe,a,b"}, "--foot1"}, Refused{{"--foot2", "Y,1,2,3,4,5"}, "--foot2"},
                      Refused{{"--parent", "A:B:C"}, "--parent"}, Refused{{"--company-db", "COMP01;drop"}, "--company-db"},
                      Refused{{"--job-id", ""}, "--job-id"}, Refused{{"--user"}, "--user needs a value"},
                      Refused{{"--frobnicate", "1"}, "unknown option --frobnicate"}),
    // Named by the first option (without its dashes) and the case's place in the list.
    [](const ::testing::TestParamInfo<Refused>& i) {
      // Test names may hold only letters, digits and underscores, so dashes are left out. The
      // index keeps cases of the same option apart: --suppliers yes becomes suppliers_0 and
      // --date-style 9 becomes datestyle_2.
      std::string name;
      for (char ch : i.param.args.at(0))
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      return name + "_" + std::to_string(i.index);
    });

// Builds a request that must be accepted and returns it parsed. The tests read the conditions at
// index 5, the output flags at 6 and the run mode at 7. Output that is not JSON makes parse throw,
// which fails the test.
nlohmann::json Request(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"request"};
  args.insert(args.end(), options.begin(), options.end());
  const HostResult r = RunHost(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

TEST(RequestSelections, AParentAloneIsThatOneItemAndAColonOpensASide) {
  const struct {
    const char* value;
    nlohmann::json range;
  } cases[] = {{"FAN-100", {"FAN-100", "FAN-100"}}, {"FAN-100:", {"FAN-100", ""}}, {":FAN-300", {"", "FAN-300"}},
               {"FAN-100:FAN-300", {"FAN-100", "FAN-300"}}};
  for (const auto& c : cases) {
    // The double braces make an object with the key range; single braces would make an array of
    // two elements. An open side is an empty string, so FAN-100: gives FAN-100 and "".
    EXPECT_EQ(Request({"--parent", c.value})[5][3], (nlohmann::json{{"range", c.range}})) << c.value;
    EXPECT_EQ(Request({"--category", c.value})[5][2], (nlohmann::json{{"range", c.range}})) << c.value;
  }
}

TEST(RequestSelections, AcceptedValuesLandWhereTheModuleReadsThem) {
  // y and wr are given in lower case on purpose: the request has to hold Y and WR.
  const nlohmann::json r = Request({"--suppliers", "y", "--created", "20260101:", "--modified", ":20261231", "--effective-date",
                                    "20240229", "--date-style", "5", "--report-date", "20261218", "--output-flags", "2",
                                    "--foot1", "Y,hidden,shown", "--run-mode", "wr", "--source", "3"});
  const nlohmann::json& c = r[5];
  EXPECT_EQ(c[9], "Y");
  EXPECT_EQ(c[4], (nlohmann::json{{"range", {"20260101", ""}}}));
  EXPECT_EQ(c[5], (nlohmann::json{{"range", {"", "20261231"}}}));
  EXPECT_EQ(c[6], "20240229");
  EXPECT_EQ(c[11], "3");
  // Y becomes true, the two texts follow in their order, and the two not given are filled with
  // empty strings.
  EXPECT_EQ(c[14], (nlohmann::json{"", true, "hidden", "shown", "", ""}));
  EXPECT_EQ(c[15], 5);
  EXPECT_EQ(c[16], "20261218");
  EXPECT_EQ(r[6], 2);
  EXPECT_EQ(r[7], "WR");
  // Edition 7.0: conditions 1 to 9, then the four option entries.
  const nlohmann::json seven = Request({"--edition", "70", "--suppliers", "N"});
  EXPECT_EQ(seven[5].size(), 15u);
  // Suppliers sits at index 9 in both editions.
  EXPECT_EQ(seven[5][9], "N");
}

TEST(RequestHelp, SaysWhatTextOneOfAFootGroupDoes) {
  const HostResult r = RunHost({"request", "--help"});
  // The searched text includes the help's line break and indentation, so wrapping the help
  // differently fails this test even with the same words.
  EXPECT_NE(r.out.find("Text 1 is never\n                        printed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--parent ITEM         3: that one parent item; ITEM: from it on, :ITEM up to it"), std::string::npos);
}

}  // namespace
}  // namespace qbrl::test::host
