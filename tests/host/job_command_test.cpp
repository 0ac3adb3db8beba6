// qbrl07 job, the job-server stand-in, run as a person runs it: in a pseudo-terminal with a
// progress bar and Ctrl-C, with its output going to a pipe, stopped by a signal, and beside a
// job server that reads its row.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "db/db.h"
#include "host/sample_install.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/engines.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

// SetUp stores this in the job-server configuration, and the tests then search the program's whole
// output for it. The text has to be unusual enough not to turn up there by chance.
const char kPassword[] = "CmdPw-Secret-73";

// An installation whose job-server runs write a report of 1,000 component lines, JOBCACHE in
// JOBDB.
class JobInstallation {
 public:
  explicit JobInstallation(Engine engine) : inst_(std::make_unique<Installation>(engine)) {
    inst_->Exec("comp01", BigBomSql(1000));
    if (engine == Engine::Sqlite)
      inst_->Exec("qznsys", "UPDATE WebReportConfig SET DbName='JOBDB', TempDbName='REPORT'");
    else
      inst_->Exec("qznsys", "UPDATE WebReportConfig SET ServerName='postgresql:" + inst_->PostgresConnInfo() +
                                "', UserName='postgres', PassWord='" + kPassword + "', DbName='JOBDB', TempDbName='REPORTDB'");
    request_ = inst_->Folder() + "/job.json";
    BomRequest r;
    r.jobId = "JC1";
    r.conditions[3] = Range(Variant("BIG-1000"), Variant("BIG-1000"));
    platform::Platform::Current().WriteFile(request_, RequestJson(r.Build()));
  }
  bool IsSqlite() const { return inst_->engine() == Engine::Sqlite; }
  // Every change of JOBCACHE of the kind `event` ("UPDATE OF PROGRESS", "INSERT") for which
  // `when` holds takes about `seconds` more: PostgreSQL sleeps, SQLite counts a cross join of a
  // table of its own.
  void SlowDown(const std::string& event, double seconds, const std::string& when = "true") {
    static int made = 0;
    const std::string name = "jobcache_slow" + std::to_string(++made);
    if (IsSqlite()) {
      const long rows = std::max(20L, std::lround(200 * std::cbrt(seconds / 0.06)));
      inst_->Exec("jobdb", "CREATE TABLE " + name + " (X integer);"
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(rows) +
                               ") INSERT INTO " + name + " SELECT x FROM c;"
                           "CREATE TRIGGER " + name + " BEFORE " + event + " ON JOBCACHE WHEN " + when +
                               " BEGIN SELECT count(*) FROM " + name + " a, " + name + " b, " + name + " c; END;");
    } else {
      inst_->Exec("jobdb", "CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN PERFORM pg_sleep(" +
                               std::to_string(seconds) + "); RETURN NEW; END $f$;\n"
                               "CREATE TRIGGER " + name + " BEFORE " + event + " ON jobcache FOR EACH ROW WHEN (" + when +
                               ") EXECUTE FUNCTION " + name + "();");
    }
  }
  // `boms` more BOMs of 9,000 lines each in the request: a run that takes long enough to be
  // stopped on its way. The run's own writes never slow it down, so only its length can.
  // Answers the component lines of the whole request.
  long long Lengthen(int boms = 4) {
    for (int b = 1; b <= boms; ++b) {
      char parent[16];
      std::snprintf(parent, sizeof parent, "BIG-2%03d", b);
      inst_->Exec("comp01", BigBomSql(9000, parent));
    }
    BomRequest r;
    r.jobId = "JC1";
    r.conditions[3] = Range(Variant("BIG-1000"), Variant("BIG-2999"));
    platform::Platform::Current().WriteFile(request_, RequestJson(r.Build()));
    return 1000 + 9000LL * boms;
  }
  // STATUS, PROGRESS, BREAKOFF, END_TIME, MESSAGE of the job's row; empty when there is none.
  std::vector<std::string> JobRow() {
    auto rows = inst_->Query("jobdb", "SELECT STATUS, PROGRESS, BREAKOFF, END_TIME, MESSAGE FROM JOBCACHE WHERE JOBID='JC1' AND SUBID='01'");
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
  std::string Program() const { return BinaryDir() + "/qbrl07"; }
  std::unique_ptr<Installation> inst_;
  std::string request_;
};

class JobCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no job-server runs";
    if (const std::string why = EngineUnavailable(Engine::Postgres); !why.empty()) GTEST_SKIP() << why;
    job_.emplace(Engine::Postgres);
    inst_ = job_->inst_.get();
    request_ = job_->request_;
  }
  void Lengthen() { job_->Lengthen(); }
  std::vector<std::string> JobRow() {
    std::vector<std::string> row = job_->JobRow();
    if (!row.empty()) row.resize(3);
    return row;
  }
  std::string Program() const { return job_->Program(); }
  std::optional<JobInstallation> job_;
  Installation* inst_ = nullptr;
  std::string request_;
};

// In a child before it starts the program: the stop signals act as for a program started in
// a terminal, also where this test runs with them ignored (a background job of a script), which
// the program would keep.
void StopSignalsAsInATerminal() {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
}

// The highest percentage the progress bar shows so far ("] 24%"), -1 before the first.
int BarPercent(const std::string& out) {
  static const std::regex bar(R"(\] +([0-9]+)%)");
  int last = -1;
  // The output holds every redraw of the bar, so the whole text is searched each time: after "]
  // 8%" and "] 16%" the result is 16. A number cut off at the end of a read has no percent sign
  // yet and is not counted until the rest arrives.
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
  const long long wholeRequest = job_->Lengthen(12);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    StopSignalsAsInATerminal();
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
  // Stopped early: fewer lines than the component lines of the whole request, the job row tells why.
  const long long lines = LinesWritten(out);
  EXPECT_GT(lines, 100) << out;
  EXPECT_LT(lines, wholeRequest) << out;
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
    StopSignalsAsInATerminal();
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

// qbrl07 job started with its standard output and error going to one pipe.
class JobProcess {
 public:
  JobProcess(const std::string& program, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> all = {"qbrl07", "job"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      StopSignalsAsInATerminal();
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~JobProcess() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return out_; }
  // Reads the output until `seen` holds for it; false when the program ended or 20 s passed first.
  bool ReadUntil(const std::function<bool(const std::string&)>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen(out_)) {
      if (fd_ < 0 || std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
      } else {
        out_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  }
  // Reads the rest of the output; the exit status, or 128 + the signal that ended the program.
  int Wait() {
    ReadUntil([](const std::string&) { return false; });
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool waited_ = false;
  std::string out_;
};

int RunPiped(const std::string& program, const std::string& request, std::string& out) {
  JobProcess job(program, {"--interval", "20", request});
  const int status = job.Wait();
  out = job.Output();
  return status;
}

// The highest "progress N%" line so far, -1 before the first.
int PlainPercent(const std::string& out) {
  static const std::regex line(R"(progress ([0-9]+)%)");
  int last = -1;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    last = std::max(last, std::stoi((*it)[1]));
  return last;
}

TEST_F(JobCommand, WritesPlainProgressLinesWithoutATerminal) {
  Lengthen();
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
  // Without the postgresql: prefix the name is taken as a SQL Server address, here with port 1,
  // where normally nothing listens. The timeout keeps the wait short.
  inst_->Exec("qznsys", "UPDATE WebReportConfig SET ServerName='127.0.0.1,1', ConnectionTimeOut='3'");
  std::string out;
  EXPECT_EQ(RunPiped(Program(), request_, out), 2) << out;
  EXPECT_NE(out.find("Cannot connect to SQL Server 127.0.0.1,1"), std::string::npos) << out;
  EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
  // PWD= is the password keyword of ODBC connection strings; finding it would mean that the
  // connection string itself was printed.
  EXPECT_EQ(out.find("PWD="), std::string::npos) << out;
}

// The same on each engine of the job table.
class JobCommandOn : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    if (Edition() == 70) GTEST_SKIP() << "edition 7.0 has no job-server runs";
    job_.emplace(GetParam());
  }
  std::optional<JobInstallation> job_;
};

// SIGINT, SIGTERM and SIGHUP each ask the run to stop: it stops at its next progress point,
// ends normally, and the row says the job was stopped and when it ended.
TEST_P(JobCommandOn, EveryStopSignalStopsTheRunAndClosesTheRow) {
  // Long enough that the signal, sent once the bar shows 8 %, reaches the run well before its
  // end on a loaded machine too (there the bar may lag the run by half of a shorter one; the
  // embedded engine's run is the faster).
  const long long wholeRequest = job_->Lengthen(job_->IsSqlite() ? 40 : 12);
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "Ctrl-C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobProcess job(job_->Program(), {"--interval", "20", job_->request_});
    ASSERT_TRUE(job.ReadUntil([](const std::string& out) { return PlainPercent(out) >= 8; })) << job.Output();
    ASSERT_EQ(::kill(job.Pid(), c.signal), 0);
    EXPECT_EQ(job.Wait(), 4) << job.Output();
    const std::string& out = job.Output();
    EXPECT_NE(out.find(std::string(c.name) + ": BREAKOFF set to Y"), std::string::npos) << out;
    EXPECT_NE(out.find("Stopped: BREAKOFF was set to Y"), std::string::npos) << out;
    // Stopped early, on either engine: the run's own writes never keep BREAKOFF out.
    const long long lines = LinesWritten(out);
    EXPECT_GT(lines, 0) << out;
    EXPECT_LT(lines, wholeRequest) << out;
    const std::vector<std::string> row = job_->JobRow();
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[0], "C");
    EXPECT_EQ(row[2], "Y");
    EXPECT_EQ(row[3].size(), 17u) << row[3];
  }
}

// A stop signal while the program is still setting the job up (here: waiting for the job
// server's configuration, which another session holds locked) ends the job cleanly: the row
// is closed as stopped and no run starts.
TEST_P(JobCommandOn, AStopSignalBeforeTheRunStartsClosesTheRowAndStartsNoRun) {
  Installation& inst = *job_->inst_;
  sqlite3* file = nullptr;
  PGconn* pg = nullptr;
  if (job_->IsSqlite()) {
    ASSERT_EQ(sqlite3_open((inst.Folder() + "/data/qznsys.db").c_str(), &file), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(file, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  } else {
    pg = PQconnectdb(inst.PostgresConnInfo().c_str());
    ASSERT_EQ(PQstatus(pg), CONNECTION_OK);
    PQclear(PQexec(pg, "BEGIN; LOCK TABLE qznsys.webreportconfig IN ACCESS EXCLUSIVE MODE"));
  }
  JobProcess job(job_->Program(), {job_->request_});
  // The program waits for the lock: its query waits, or (SQLite) the program, no longer the
  // copy of this one that the fork made, has opened the main database.
  auto waiting = [&] {
    if (!job_->IsSqlite())
      return !inst.Query("qznsys", "SELECT 1 FROM pg_locks l JOIN pg_class c ON c.oid = l.relation"
                                   " WHERE NOT l.granted AND c.relname = 'webreportconfig'").empty();
    const std::string proc = "/proc/" + std::to_string(job.Pid());
    std::error_code ec;
    if (std::filesystem::read_symlink(proc + "/exe", ec).filename() != "qbrl07") return false;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec))
      if (std::filesystem::read_symlink(fd.path(), ec).filename() == "qznsys.db") return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!waiting() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(::kill(job.Pid(), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (file) sqlite3_close(file);  // rolls the lock's transaction back
  if (pg) PQfinish(pg);
  EXPECT_EQ(job.Wait(), 4) << job.Output();
  EXPECT_NE(job.Output().find("SIGTERM before the run started: JOBCACHE row closed (STATUS C)"), std::string::npos)
      << job.Output();
  EXPECT_EQ(job.Output().find("ResultCode"), std::string::npos) << job.Output();
  const std::vector<std::string> row = job_->JobRow();
  ASSERT_EQ(row.size(), 5u);
  EXPECT_EQ(row[0], "C");
  EXPECT_EQ(row[1], "0");
  EXPECT_EQ(row[3].size(), 17u) << row[3];
}

// A job server reading the row while jobs of the same id replace it always finds it: the
// old row goes and the new one comes at once, however long writing the new one takes.
TEST_P(JobCommandOn, AReaderAlwaysFindsTheRowWhileJobsReplaceIt) {
  Installation& inst = *job_->inst_;
  inst.Exec("jobdb", "INSERT INTO JOBCACHE (JOBID, SUBID, STATUS) VALUES ('JC1', '01', 'D')");
  job_->SlowDown("INSERT", 0.2);
  std::atomic<bool> stop{false};
  int reads = 0, missing = 0;
  std::string failure;
  std::thread reader([&] {
    try {
      db::Connection c;
      c.SetConnectionString(inst.ConnectionString("jobdb"));
      db::Query q(&c);
      q.SQL().Add("SELECT STATUS FROM JOBCACHE WHERE JOBID='JC1' AND SUBID='01'");
      while (!stop) {
        q.Open();
        ++reads;
        if (q.Eof()) ++missing;
        q.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  for (int i = 0; i < 3; ++i) {
    JobProcess job(job_->Program(), {job_->request_});
    EXPECT_EQ(job.Wait(), 0) << job.Output();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(failure, "");
  EXPECT_GT(reads, 50);
  EXPECT_EQ(missing, 0) << "of " << reads << " reads";
  EXPECT_EQ(job_->JobRow().at(0), "D");
}

// A job table that fails the program once the row is there is said on standard error, once
// for the reads; the run ends as it would have, and so does the program.
TEST_P(JobCommandOn, AJobTableThatFailsIsSaidAndLeavesTheResultAlone) {
  const struct {
    const char* name;
    bool postgresOnly;  // SQLite lets the table go only while no run writes to it
    std::function<void(JobInstallation&)> before, during;  // during: once the run wrote progress
    const char* cause;  // in the text of the failure
  } cases[] = {
      {"row deleted at the run's first progress write", false,
       [](JobInstallation& j) {
         j.inst_->Exec("jobdb", j.IsSqlite() ? "CREATE TRIGGER jobcache_gone AFTER UPDATE OF PROGRESS ON JOBCACHE BEGIN"
                                               " DELETE FROM JOBCACHE WHERE JOBID = NEW.JOBID; END;"
                                             : "CREATE FUNCTION jobcache_gone() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
                                               " DELETE FROM jobdb.jobcache WHERE jobid = NEW.jobid; RETURN NULL; END $f$;\n"
                                               "CREATE TRIGGER jobcache_gone AFTER UPDATE OF progress ON jobcache FOR EACH ROW"
                                               " EXECUTE FUNCTION jobcache_gone();");
       },
       nullptr, "the row is gone"},
      {"table dropped during the run", true, [](JobInstallation& j) { j.Lengthen(); },
       [](JobInstallation& j) { j.inst_->Exec("jobdb", "DROP TABLE JOBCACHE"); }, "jobcache"},
  };
  for (const auto& c : cases) {
    if (c.postgresOnly && job_->IsSqlite()) continue;
    SCOPED_TRACE(c.name);
    job_.emplace(GetParam());
    c.before(*job_);
    JobProcess job(job_->Program(), {"--interval", "20", job_->request_});
    if (c.during) {
      ASSERT_TRUE(job.ReadUntil([](const std::string& out) { return PlainPercent(out) >= 8; })) << job.Output();
      c.during(*job_);
    }
    EXPECT_EQ(job.Wait(), 0) << job.Output();
    const std::string& out = job.Output();
    const std::string unreadable = "qbrl07 job: PROGRESS cannot be read from the JOBCACHE row JC1/01: ";
    const std::size_t said = out.find(unreadable);
    ASSERT_NE(said, std::string::npos) << out;
    EXPECT_NE(out.find(c.cause, said), std::string::npos) << out;
    EXPECT_EQ(out.find(unreadable, said + 1), std::string::npos) << "said once\n" << out;
    EXPECT_NE(out.find("qbrl07 job: the JOBCACHE row JC1/01 cannot be closed with STATUS D: "), std::string::npos) << out;
    EXPECT_NE(out.find("ResultCode: \nResultMessage: \n"), std::string::npos) << out;
    EXPECT_GT(LinesWritten(out), 1000) << out;
  }
}

// A job whose run cannot start, or ends with an exception that reaches the host, ends its row
// as failed, with the cause.
TEST_P(JobCommandOn, ARunThatFailsEndsTheRowAsFailed) {
  const std::string notAModule = job_->inst_->Folder() + "/not-a-module.so";
  platform::Platform::Current().WriteFile(notAModule, "not a library\n");
  const std::string refused = job_->inst_->Folder() + "/refused.json";  // the rights refuse the company database
  BomRequest r;
  r.jobId = "JC1";
  r.companyDb = "COMP01;X";
  platform::Platform::Current().WriteFile(refused, RequestJson(r.Build()));
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // how the row's MESSAGE begins
  } cases[] = {
      {"module that cannot be loaded", {"--module", notAModule, job_->request_}, "the job could not be run: cannot load module"},
      {"exception from the module", {refused}, "exception from the module: Invalid database name for the rights tables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobProcess job(job_->Program(), c.args);
    EXPECT_EQ(job.Wait(), 2) << job.Output();
    const std::vector<std::string> row = job_->JobRow();
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[0], "E");
    EXPECT_EQ(row[3].size(), 17u) << row[3];
    EXPECT_EQ(row[4].rfind(c.message, 0), 0u) << row[4];
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, JobCommandOn, ::testing::ValuesIn(kNativeEngines), EngineParamName);

}  // namespace
}  // namespace qbrl::test::host
