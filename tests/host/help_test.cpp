// --help of every command: its usage on standard output, exit 0, nothing else done.
#include <cctype>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "host/host_run.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

// args holds the help flag, in some cases after operands (DIR --help), so a flag in a later place
// must still win over running the command. A command may have several cases, each looking for
// another text.
struct HelpCase {
  const char* command;
  std::vector<std::string> args;  // what follows the command
  const char* mentions;           // a text of that command's usage
};

// The case as the command line it runs, in test names and failure output.
void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << c.command;
  for (const std::string& a : c.args) *os << ' ' << a;
}

class CommandHelp : public ::testing::TestWithParam<HelpCase> {};

// Starts the program in a new temporary folder with a line waiting on its standard input, then
// checks status, output and folder for traces of work. The checks are EXPECTs, so after one fails
// the others still report.
TEST_P(CommandHelp, PrintsItsUsageAndDoesNothingElse) {
  const HelpCase& c = GetParam();
  const std::string cwd = MakeTempDir("help");
  std::vector<std::string> args = {c.command};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const HostResult r = RunHost(HostCall{args, cwd, "secret\n", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with start position 0 can match only at the beginning, so the output has to open with
  // this command's own usage; the general line "usage: qbrl07 COMMAND" would not pass.
  EXPECT_EQ(r.out.rfind(std::string("usage: qbrl07 ") + c.command, 0), 0u) << r.out;
  EXPECT_NE(r.out.find(c.mentions), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exit status"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  // Nothing was created (sample made ./--help) and nothing scrambled (password).
  EXPECT_TRUE(FolderEntries(cwd).empty());
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
  std::filesystem::remove_all(cwd);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CommandHelp,
    ::testing::Values(HelpCase{"sample", {"--help"}, "--force"}, HelpCase{"sample", {"DIR", "--help"}, "--no-data"},
                      HelpCase{"password", {"--help"}, "standard input"}, HelpCase{"password", {"-h"}, "stored form"},
                      HelpCase{"run", {"--help"}, "--module PATH"}, HelpCase{"run", {"req.json", "--help"}, "no data"},
                      HelpCase{"job", {"--help"}, "--interval MS"}, HelpCase{"request", {"--help"}, "--report-date"},
                      HelpCase{"show", {"--help"}, "--format"}, HelpCase{"config", {"--help"}, "QZN_REGISTRY"},
                      HelpCase{"list", {"--help"}, "print date"}, HelpCase{"drop", {"--help"}, "--older-than DAYS"},
                      HelpCase{"show", {"--help"}, "--raw"}, HelpCase{"tree", {"T", "I", "--help"}, "--levels N"},
                      HelpCase{"where-used", {"--help"}, "per top item"}, HelpCase{"needs", {"--help"}, "--qty Q"},
                      HelpCase{"diff", {"--help"}, "--whole"}, HelpCase{"token", {"--help"}, "revoke USER"},
                      HelpCase{"token", {"add", "USER", "--help"}, "the only time it is shown"},
                      HelpCase{"serve", {"--help"}, "--workers N"}),
    [](const ::testing::TestParamInfo<HelpCase>& i) {
      // GoogleTest wants unique names of letters, digits and underscores. The index tells cases of
      // one command apart (show_8 and show_12), and the loop replaces other characters: where-used
      // with index 14 becomes where_used_14.
      std::string name = std::string(i.param.command) + "_" + std::to_string(i.index);
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(TopLevelUsage, ListsEveryCommandWithItsOptionsAndTheExitStatuses) {
  for (const char* help : {"--help", "-h", "help"}) {
    const HostResult r = RunHost({help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.err, "") << help;
    // Each entry is searched as literal text, spaces and brackets included, so a changed option in
    // the usage needs the same change here. The last two entries are exit status lines.
    for (const char* synopsis :
         {"run [--module PATH] REQUEST.json", "job [--module PATH] [--interval MS] REQUEST.json", "request [options]",
          "show [--format text|csv|json|html] [--raw] [--output DIR] [--run|--job] TABLE", "list [--run|--job]",
          "tree [--qty Q] [--levels N] [--date YYYYMMDD] [--format text|csv|json|html] [--run|--job] TABLE ITEM",
          "where-used [--format text|csv|json|html] [--run|--job] TABLE ITEM",
          "needs --qty Q [--date YYYYMMDD] [--format text|csv|json|html] [--run|--job] TABLE ITEM",
          "diff [--whole] [--format text|csv|json] [--run|--job] BOM_TABLE CHANGE_TABLE [ITEM]",
          "drop [--run|--job] (TABLE... | --older-than DAYS)", "sample DIR [--postgres CONNINFO] [--no-data] [--source SRC] [--force]",
          "config", "password TEXT|-", "token add USER | revoke USER | list [--config FILE]", "3 the run found no data",
          "4 the job was cancelled"})
      EXPECT_NE(r.out.find(synopsis), std::string::npos) << help << ": " << synopsis << "\n" << r.out;
  }
  // Without a command, or with an unknown one, the usage goes to standard error: exit 2.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"frobnicate"}}) {
    // An empty vector still gives the program its argv[0], so that case is qbrl07 with nothing
    // after its name.
    const HostResult r = RunHost(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: qbrl07 COMMAND"), std::string::npos) << r.err;
  }
}

TEST(Version, NamesTheVersionAndTheEdition) {
  const HostResult r = RunHost({"--version"});
  EXPECT_EQ(r.status, 0);
  // Only the beginning is pinned; what follows the semicolon is free. The text is fixed, not built
  // from Edition().
  EXPECT_EQ(r.out.rfind("qbrl07 9.0 (edition 9.0;", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(CommandUsageError, GoesToStandardErrorWithStatus2) {
  // The cases cover missing operands, a misspelt option (--modul), surplus operands and an option
  // with nothing after it. Every list starts with a command, which keeps args[0] below valid.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"run"}, {"run", "--modul", "x", "r.json"}, {"job"}, {"sample"}, {"show"}, {"password"}, {"config", "extra"},
           {"token"}, {"token", "add"}, {"token", "list", "extra"}, {"token", "add", "ann", "--config"}, {"serve", "--listen"}, {"serve", "extra"}}) {
    const HostResult r = RunHost(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    // The usage is chosen by the first word: token add fails with the usage of token. No other
    // message may come before it.
    EXPECT_EQ(r.err.rfind("usage: qbrl07 " + args[0], 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace qbrl::test::host
