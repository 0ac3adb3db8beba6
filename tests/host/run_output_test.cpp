// qbrl07 run prints where the output went: the report file table and its database, the
// number of lines, the HTML page and the text file.
#include <gtest/gtest.h>

#include <regex>

#include "host/host_run.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

// The regular expression needs the report file's name right after the count, so "Lines written: 0
// (no report file qbrl07j0001)" gives -1 just as a missing line does.
long long LinesWritten(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("Lines written: (\\d+) \\(report file qbrl07j0001\\)\\n")) ? std::stoll(m[1]) : -1;
}

TEST(RunOutput, TheTableItsDatabaseTheHtmlPageAndTheTextFileAreNamed) {
  const struct {
    const char* name;
    BomRequestFile request;
    // What the run must report: each flag is compared with whether its line was printed, so an
    // unexpected line fails the case as well as a missing one.
    bool table, html, text;
  } cases[] = {
      {"report file", {"R", 0}, true, false, false},
      {"with the HTML page", {"R", 2}, true, true, false},
      {"text output", {"F", 0}, false, false, true},
  };
  for (const auto& c : cases) {
    // Each case has an installation of its own, so the keys counted below come from this run
    // alone.
    Installation inst(Engine::Sqlite);
    const HostResult r = RunHost({"run", "--module", ModuleOfEdition(), WriteBomRequest(inst.Folder() + "/req.json", c.request)});
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
    const long long lines = LinesWritten(r.out);
    if (c.table) {
      EXPECT_EQ(lines, static_cast<long long>(inst.ReportKeys("qbrl07j0001").size())) << c.name << "\n" << r.out;
      EXPECT_GT(lines, 0) << c.name << "\n" << r.out;
    } else {
      // LinesWritten gives -1 for this wording, so the whole line is searched for instead.
      EXPECT_NE(r.out.find("Lines written: 0 (no report file qbrl07j0001)\n"), std::string::npos) << c.name << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("Report database: sqlite:"), std::string::npos) << c.name << "\n" << r.out;
    std::smatch m;
    // m refers to positions inside r.out, so m[1] and m[2] can be read only while r lives and
    // before the next search refills m.
    const bool html = std::regex_search(r.out, m, std::regex("HTML page: (\\S+/qbrl07j0001\\.html)\\n"));
    EXPECT_EQ(html, c.html) << c.name << "\n" << r.out;
    if (html) {
      EXPECT_TRUE(platform::Platform::Current().FileExists(m[1])) << m[1];
    }
    const bool text = std::regex_search(r.out, m, std::regex("Text file: (\\S+/Qbr/Qbrl07J0001\\.Txt) \\((\\d+) lines\\)\\n"));
    EXPECT_EQ(text, c.text) << c.name << "\n" << r.out;
    if (text) {
      EXPECT_TRUE(platform::Platform::Current().FileExists(m[1])) << m[1];
      EXPECT_GT(std::stoll(m[2]), 1) << r.out;
    }
  }
}

}  // namespace
}  // namespace qbrl::test::host
