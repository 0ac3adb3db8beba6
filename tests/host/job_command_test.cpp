// qbrl07 job, the job-server stand-in, run as a person runs it: in a pseudo-terminal with a
// progress bar and Ctrl-C, and with its output going to a pipe.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>

#include "host/sample_install.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

const char kPassword[] = "CmdPw-Secret-73";

class JobCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no job-server runs";
    if (const std::string why = EngineUnavailable(Engine::Postgres); !why.empty()) GTEST_SKIP() << why;
    inst_ = std::make_unique<Installation>(Engine::Postgres);
    inst_->Exec("comp01", BigBomSql(1000));
    inst_->Exec("qznsys", "UPDATE WebReportConfig SET ServerName='postgresql:" + inst_->PostgresConnInfo() +
                              "', UserName='postgres', PassWord='" + kPassword + "', DbName='JOBDB', TempDbName='REPORTDB'");
    request_ = inst_->Folder() + "/job.json";
    BomRequest r;
    r.jobId = "JC1";
    r.conditions[3] = Range(Variant("BIG-1000"), Variant("BIG-1000"));
    platform::Platform::Current().WriteFile(request_, RequestJson(r.Build()));
  }
  // Every PROGRESS update takes a while, so that the run lasts a few seconds.
  void SlowProgress(double seconds) {
    inst_->Exec("jobdb", "CREATE FUNCTION slow_progress() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN PERFORM pg_sleep(" +
                             std::to_string(seconds) + "); RETURN NEW; END $f$;\n"
                             "CREATE TRIGGER jobcache_slow BEFORE UPDATE OF progress ON jobcache FOR EACH ROW "
                             "EXECUTE FUNCTION slow_progress();");
  }
  std::vector<std::string> JobRow() {
    auto rows = inst_->Query("jobdb", "SELECT STATUS, PROGRESS, BREAKOFF FROM JOBCACHE WHERE JOBID='JC1' AND SUBID='01'");
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
  std::string Program() const { return BinaryDir() + "/qbrl07"; }
  std::unique_ptr<Installation> inst_;
  std::string request_;
};

// The highest percentage the progress bar shows so far ("] 24%"), -1 before the first.
int BarPercent(const std::string& out) {
  static const std::regex bar(R"(\] +([0-9]+)%)");
  int last = -1;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), bar); it != std::sregex_iterator(); ++it)
    last = std::max(last, std::stoi((*it)[1]));
  return last;
}

long long LinesWritten(const std::string& out) {
  std::smatch m;
  static const std::regex lines(R"(Lines written: ([0-9]+) \(report file qbrl07jc1[,)])");
  return std::regex_search(out, m, lines) ? std::stoll(m[1]) : -1;
}

TEST_F(JobCommand, DrawsAProgressBarAndStopsOnCtrlC) {
  SlowProgress(0.03);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(Program().c_str(), "qbrl07", "job", "--interval", "50", request_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string out;
  bool interrupted = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) break;
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program ended (EIO on the closed terminal)
      out.append(buf, static_cast<std::size_t>(n));
    }
    if (!interrupted && BarPercent(out) >= 16) {
      ASSERT_EQ(::write(master, "\x03", 1), 1);  // Ctrl-C on the terminal
      interrupted = true;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  ASSERT_TRUE(interrupted) << out;
  // Exit status 4: the job was cancelled.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << out;
  EXPECT_NE(out.find("Qbrl07 JC1/01 [###"), std::string::npos) << out;
  EXPECT_NE(out.find("BREAKOFF set to Y"), std::string::npos) << out;
  EXPECT_NE(out.find("ResultCode: \r\nResultMessage: \r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Stopped: BREAKOFF was set to Y"), std::string::npos) << out;
  // Stopped early: fewer lines than the 1,000 component lines, the job row tells why.
  const long long lines = LinesWritten(out);
  EXPECT_GT(lines, 100) << out;
  EXPECT_LT(lines, 1000) << out;
  EXPECT_NE(out.find(", incomplete: cancelled at "), std::string::npos) << out;
  const std::vector<std::string> row = JobRow();
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], "C");
  EXPECT_LT(std::stoi(row[1]), 96);
  EXPECT_EQ(row[2], "Y");
  EXPECT_EQ(out.find(kPassword), std::string::npos);
}

TEST_F(JobCommand, ASecondCtrlCClosesTheJobRowBeforeTheProgramEnds) {
  // Once BREAKOFF is set, the run's next progress write hangs for a while, so the second
  // Ctrl-C reaches the program while the run is still going.
  inst_->Exec("jobdb", "CREATE FUNCTION slow_progress() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                       "IF OLD.breakoff = 'Y' THEN PERFORM pg_sleep(4); ELSE PERFORM pg_sleep(0.03); END IF; RETURN NEW; END $f$;\n"
                       "CREATE TRIGGER jobcache_slow BEFORE UPDATE OF progress ON jobcache FOR EACH ROW "
                       "EXECUTE FUNCTION slow_progress();");
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(Program().c_str(), "qbrl07", "job", "--interval", "50", request_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string out;
  int presses = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) break;
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    if ((presses == 0 && BarPercent(out) >= 8) || (presses == 1 && out.find("BREAKOFF set to Y") != std::string::npos)) {
      ASSERT_EQ(::write(master, "\x03", 1), 1);
      ++presses;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  ASSERT_EQ(presses, 2) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << out;
  EXPECT_NE(out.find("JOBCACHE row closed (STATUS C)"), std::string::npos) << out;
  EXPECT_EQ(out.find("ResultCode"), std::string::npos) << out;
  auto rows = inst_->Query("jobdb", "SELECT STATUS, END_TIME FROM JOBCACHE WHERE JOBID='JC1' AND SUBID='01'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "C");
  EXPECT_EQ(rows[0][1].size(), 17u) << rows[0][1];
}

// Runs qbrl07 job with standard output and error going to a pipe; returns the exit status.
int RunPiped(const std::string& program, const std::string& request, std::string& out) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::execl(program.c_str(), "qbrl07", "job", "--interval", "20", request.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(JobCommand, WritesPlainProgressLinesWithoutATerminal) {
  SlowProgress(0.005);
  std::string out;
  EXPECT_EQ(RunPiped(Program(), request_, out), 0) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  // Progress lines in rising order, ending at 96.
  static const std::regex line(R"(^progress ([0-9]+)%$)");
  std::vector<int> seen;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) seen.push_back(std::stoi(m[1]));
  }
  ASSERT_GE(seen.size(), 3u) << out;
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << out;
  EXPECT_EQ(seen.back(), 96) << out;
  EXPECT_NE(out.find("ResultCode: \nResultMessage: \n"), std::string::npos) << out;
  EXPECT_GT(LinesWritten(out), 1000) << out;
  EXPECT_EQ(JobRow(), (std::vector<std::string>{"D", "96", "N"}));
  EXPECT_EQ(out.find(kPassword), std::string::npos);
}

TEST_F(JobCommand, ReportDatabaseThatCannotBeReachedIsReportedWithoutThePassword) {
  inst_->Exec("qznsys", "UPDATE WebReportConfig SET ServerName='127.0.0.1,1', ConnectionTimeOut='3'");
  std::string out;
  EXPECT_EQ(RunPiped(Program(), request_, out), 2) << out;
  EXPECT_NE(out.find("Cannot connect to SQL Server 127.0.0.1,1"), std::string::npos) << out;
  EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
  EXPECT_EQ(out.find("PWD="), std::string::npos) << out;
}

}  // namespace
}  // namespace qbrl::test::host
