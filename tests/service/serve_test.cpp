// qbrl07 serve over real HTTP on the loopback, on the sample installation (the embedded
// default): who may call, what a request becomes, and every refusal with its status and the
// field it names.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "host/host_run.h"
#include "service/serve_process.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qbrl::test::service {
namespace {

using host::HostResult;
using host::RunHost;
using nlohmann::json;

// A sample installation served by `qbrl07 serve` on a free port, with tokens for ADMIN (whose
// data the sample holds), WANG and BOSS (an administrator).
class Serve : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Edition() == 70) GTEST_SKIP() << "the service runs job-server runs, which edition 7.0 has not";
    dir_ = MakeTempDir("serve");
    ASSERT_EQ(RunHost({"sample", dir_ + "/inst"}).status, 0);
    registry_.emplace("QZN_REGISTRY", dir_ + "/inst/registry.reg");
    config_ = dir_ + "/service.ini";
    std::ofstream(config_) << "[Service]\nListen=127.0.0.1:0\nWorkers=1\nAdmins=BOSS\nMaxBodyBytes=4096\n"
                              "Tokens=" << dir_ << "/tokens\n" << MoreSettings();
    for (const char* user : {"ADMIN", "WANG", "BOSS"}) tokens_[user] = NewToken(user);
    Start();
  }
  void TearDown() override {
    if (service_.Pid() > 0) {
      const int status = service_.Stop(SIGTERM);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "SIGTERM ends the service with status 0";
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Lines of [Service] a test adds.
  virtual std::string MoreSettings() const { return ""; }

  std::string NewToken(const std::string& user) { return service::NewToken(user, config_); }

  void Start() { ASSERT_TRUE(service_.Start(config_)) << service_.Log(); }

  httplib::Result Call(const std::string& method, const std::string& path, const std::string& user,
                       const std::string& body = "") {
    return service_.Call(method, path, tokens_.count(user) ? tokens_[user] : user, body);
  }

  // Waits until the job has ended; its last state.
  json AwaitEnd(const std::string& job, const std::string& sub, const std::string& user = "ADMIN") {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    json j;
    while (std::chrono::steady_clock::now() < until) {
      auto r = Call("GET", "/api/v1/jobs/" + job + "/" + sub, user);
      if (!r || r->status != 200) return json{{"error", r ? r->body : "no answer"}};
      j = json::parse(r->body);
      const std::string s = j["status"];
      if (s != "queued" && s != "running") return j;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return j;
  }

  std::string dir_, config_;
  std::optional<ScopedEnv> registry_;
  std::map<std::string, std::string> tokens_;
  ServeProcess service_;
};

TEST_F(Serve, EveryCallButHealthAndReadinessNeedsAToken) {
  for (const char* open : {"/healthz", "/readyz"}) {
    auto r = Call("GET", open, "");
    ASSERT_TRUE(r) << open;
    EXPECT_EQ(r->status, 200) << open << r->body;
  }
  for (const char* path : {"/api/v1/jobs", "/metrics", "/api/v1/jobs/J0001/01", "/api/v1/reports/qbrl07j0001a"}) {
    for (const std::string token : {"", "qbrl07_0000000000000000_wrong", "not-a-token"}) {
      auto r = Call("GET", path, token);
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 401) << path << " " << token;
      EXPECT_EQ(json::parse(r->body)["error"]["code"], "unauthenticated") << r->body;
      EXPECT_EQ(r->get_header_value("WWW-Authenticate"), "Bearer");
    }
  }
  auto r = Call("POST", "/api/v1/reports", "", R"({"parent": "FAN-100"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
}

// A token revoked with `qbrl07 token revoke` stops working once the service has read the
// tokens again (SIGHUP); the others go on.
TEST_F(Serve, ARevokedTokenStopsWorkingAfterSighup) {
  ASSERT_EQ(Call("GET", "/api/v1/jobs", "WANG")->status, 200);
  ASSERT_EQ(RunHost({"token", "revoke", "WANG", "--config", config_}).status, 0);
  ASSERT_EQ(::kill(service_.Pid(), SIGHUP), 0);
  int status = 0;
  for (int tries = 0; tries < 100 && (status = Call("GET", "/api/v1/jobs", "WANG")->status) == 200; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(status, 401);
  EXPECT_EQ(Call("GET", "/api/v1/jobs", "ADMIN")->status, 200);
}

class ServeLimited : public Serve {
 protected:
  std::string MoreSettings() const override { return "RequestsPerMinute=5\n"; }
};

// Past its requests of a minute a caller is told to wait, and others are not.
TEST_F(ServeLimited, ACallerPastItsRequestsOfAMinuteIsToldToWait) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Call("GET", "/api/v1/jobs", "WANG")->status, 200) << i;
  auto r = Call("GET", "/api/v1/jobs", "WANG");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(json::parse(r->body)["error"]["code"], "too-many-requests");
  EXPECT_FALSE(r->get_header_value("Retry-After").empty());
  EXPECT_EQ(Call("GET", "/api/v1/jobs", "ADMIN")->status, 200);
}

TEST_F(Serve, ARequestByNameRunsIntoTheReportFileThatShowPrints) {
  auto r = Call("POST", "/api/v1/reports", "ADMIN", R"({"parent": "FAN-100:FAN-100", "suppliers": "Y"})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 202) << r->body;
  const json submitted = json::parse(r->body);
  EXPECT_EQ(submitted["user"], "ADMIN");
  const std::string job = submitted["job"], sub = submitted["sub"];
  EXPECT_EQ(job.rfind('S', 0), 0u) << "a job id the service assigned: " << job;
  EXPECT_EQ(r->get_header_value("Location"), "/api/v1/jobs/" + job + "/" + sub);
  const json done = AwaitEnd(job, sub);
  ASSERT_EQ(done.value("status", ""), "done") << done.dump(2) << service_.Log();
  EXPECT_GT(done.value("lines", 0), 0) << done.dump(2);
  const std::string table = done["report"];
  EXPECT_EQ(done["links"]["report"], "/api/v1/reports/" + table);
  EXPECT_EQ(done.dump().find("sample-not-a-password"), std::string::npos);
  // The events of an ended job: its end at once.
  auto events = Call("GET", "/api/v1/jobs/" + job + "/" + sub + "/events", "ADMIN");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->get_header_value("Content-Type"), "text/event-stream");
  EXPECT_NE(events->body.find("event: end\ndata: "), std::string::npos) << events->body;
  // The report file through the API is what qbrl07 show prints of it.
  for (const char* format : {"csv", "json", "text"}) {
    auto got = Call("GET", "/api/v1/reports/" + table + "?format=" + format, "ADMIN");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200) << got->body;
    const HostResult shown = RunHost({"show", "--format", format, "--job", table});
    EXPECT_EQ(got->body, shown.out) << format;
  }
  auto tree = Call("GET", "/api/v1/reports/" + table + "/tree?item=FAN-100&qty=2&format=csv", "ADMIN");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->status, 200) << tree->body;
  EXPECT_EQ(tree->body, RunHost({"tree", "--format", "csv", "--job", "--qty", "2", table, "FAN-100"}).out);
  // The other views as their commands print them, and the file dropped at the end.
  const struct {
    std::string query;
    std::vector<std::string> command;
  } views[] = {
      {"/where-used?item=SCR-M4&format=csv", {"where-used", "--format", "csv", "--job", table, "SCR-M4"}},
      {"/needs?item=FAN-100&qty=3&format=json", {"needs", "--format", "json", "--job", "--qty", "3", table, "FAN-100"}},
  };
  for (const auto& v : views) {
    auto got = Call("GET", "/api/v1/reports/" + table + v.query, "ADMIN");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200) << v.query << got->body;
    EXPECT_EQ(got->body, RunHost(v.command).out) << v.query;
  }
  // Listed among the caller's jobs, and counted.
  auto list = Call("GET", "/api/v1/jobs?status=done", "ADMIN");
  ASSERT_TRUE(list);
  EXPECT_EQ(json::parse(list->body)["jobs"].size(), 1u) << list->body;
  // The queue, JOBCACHE and the workers' progress share the job database: it keeps a
  // write-ahead log, so that their commits never wait for a reader.
  sqlite3* jobs = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/inst/data/jobdb.db").c_str(), &jobs), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(jobs, "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close(jobs);
  auto metrics = Call("GET", "/metrics", "ADMIN");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("qbrl07_runs_total{outcome=\"done\"} 1"), std::string::npos) << metrics->body;
  auto dropped = Call("DELETE", "/api/v1/reports/" + table, "ADMIN");
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->status, 204) << dropped->body;
  auto gone = Call("GET", "/api/v1/reports/" + table + "?format=csv", "ADMIN");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404) << gone->body;
}

TEST_F(Serve, RefusalsSayWhyWithTheirStatusAndField) {
  auto r = Call("POST", "/api/v1/reports", "ADMIN", R"({"parent": "FAN-100:FAN-100"})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 202) << r->body;
  const json admins = AwaitEnd(json::parse(r->body)["job"], json::parse(r->body)["sub"]);
  const std::string job = admins["job"], sub = admins["sub"], table = admins["report"];
  const struct {
    const char* method;
    std::string path, user, body;
    int status;
    const char* field;  // "" when the answer names none
  } cases[] = {
      {"POST", "/api/v1/reports", "ADMIN", R"({"effective-date": "20261301"})", 400, "effective-date"},
      {"POST", "/api/v1/reports", "ADMIN", R"({"colour": "red"})", 400, "colour"},
      {"POST", "/api/v1/reports", "ADMIN", "{not json", 400, "body"},
      {"POST", "/api/v1/reports", "ADMIN", R"(["J1", "", "C01"])", 400, "request"},
      {"POST", "/api/v1/reports", "ADMIN", R"({"parent": "FAN-100", "user": "WANG"})", 403, "user"},
      {"POST", "/api/v1/reports", "WANG", R"({"parent": "FAN-100", "job-id": ")" + base::LowerCase(job) + "\"}", 409, "job"},
      {"POST", "/api/v1/reports", "ADMIN", "[\"" + std::string(5000, 'x') + "\"]", 413, ""},
      {"GET", "/api/v1/jobs?user=WANG", "ADMIN", "", 403, "user"},
      {"GET", "/api/v1/jobs?status=lost", "ADMIN", "", 400, "status"},
      {"GET", "/api/v1/jobs/" + job + "/" + sub, "WANG", "", 404, ""},
      {"GET", "/api/v1/jobs/NOSUCH/01", "ADMIN", "", 404, ""},
      {"POST", "/api/v1/jobs/" + job + "/" + sub + "/cancel", "ADMIN", "", 409, ""},
      {"GET", "/api/v1/reports/" + table, "WANG", "", 404, ""},
      {"GET", "/api/v1/reports/" + table + "?format=pdf", "ADMIN", "", 400, "format"},
      {"GET", "/api/v1/reports/" + table + "/tree?item=--qty", "ADMIN", "", 400, "item"},
      {"GET", "/api/v1/reports/nosuchtable", "ADMIN", "", 404, ""},
      {"GET", "/api/v1/reports/..%2F..%2Fetc%2Fpasswd", "ADMIN", "", 404, ""},
      {"GET", "/api/v1/reports/a;drop%20table%20x", "ADMIN", "", 404, ""},
      {"GET", "/api/v2/jobs", "ADMIN", "", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " as " + c.user);
    auto got = Call(c.method, c.path, c.user, c.body);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << got->body;
    const json e = json::parse(got->body, nullptr, false);
    ASSERT_TRUE(e.is_object() && e.contains("error")) << got->body;
    EXPECT_FALSE(e["error"].value("message", "").empty()) << got->body;
    if (*c.field) {
      EXPECT_EQ(e["error"].value("field", ""), c.field) << got->body;
    }
  }
  // An administrator sees and reads what others' jobs wrote.
  auto boss = Call("GET", "/api/v1/jobs/" + job + "/" + sub, "BOSS");
  ASSERT_TRUE(boss);
  EXPECT_EQ(boss->status, 200);
  auto read = Call("GET", "/api/v1/reports/" + table + "?format=csv", "BOSS");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
}

TEST_F(Serve, AQueuedJobCancelledLeavesTheQueue) {
  // The first job's JOBCACHE row takes a second to make, so that with one worker the second
  // job is still queued when it is cancelled.
  sqlite3* jobs = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/inst/data/jobdb.db").c_str(), &jobs), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(jobs,
                         "CREATE TABLE slow (x integer);"
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300) INSERT INTO slow SELECT x FROM c;"
                         "CREATE TRIGGER slow_q1 BEFORE INSERT ON JOBCACHE WHEN NEW.JOBID = 'Q1'"
                         " BEGIN SELECT count(*) FROM slow a, slow b, slow c; END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(jobs);
  for (const char* job : {"Q1", "Q2"}) {
    auto r = Call("POST", "/api/v1/reports", "ADMIN", std::string(R"({"parent": "FAN-100", "job-id": ")") + job + "\"}");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
  }
  auto again = Call("POST", "/api/v1/reports", "ADMIN", R"({"parent": "FAN-100", "job-id": "Q2"})");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409) << again->body;
  auto cancel = Call("POST", "/api/v1/jobs/Q2/01/cancel", "ADMIN");
  ASSERT_TRUE(cancel);
  ASSERT_EQ(cancel->status, 202) << cancel->body;
  EXPECT_EQ(json::parse(cancel->body)["status"], "cancelled") << cancel->body;
  EXPECT_EQ(AwaitEnd("Q1", "01").value("status", ""), "done");
  EXPECT_EQ(AwaitEnd("Q2", "01").value("status", ""), "cancelled");
  auto late = Call("POST", "/api/v1/jobs/Q2/01/cancel", "ADMIN");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 409);
}

// The workers hold none of the service's sockets (the listener, callers' connections): they are
// the service's HTTP side's alone, whatever a worker does or however long it lives.
TEST_F(Serve, WorkersHoldNoneOfTheServicesSockets) {
  // A caller's connection open while a worker starts: the one killed here is replaced at once.
  httplib::Client open("127.0.0.1", service_.Port());
  open.set_keep_alive(true);
  ASSERT_TRUE(open.Get("/healthz"));
  const std::vector<pid_t> first = service_.Workers();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(::kill(first[0], SIGKILL), 0);
  std::vector<pid_t> now;
  for (int tries = 0; tries < 500; ++tries) {
    now = service_.Workers();
    if (now.size() == 1 && now[0] != first[0]) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(now.size(), 1u);
  ASSERT_NE(now[0], first[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it has run the program by now
  int fds = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(now[0]) + "/fd")) {
    ++fds;
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    EXPECT_EQ(target.rfind("socket:", 0), std::string::npos) << fd.path() << " -> " << target;
  }
  EXPECT_GE(fds, 3);
}

}  // namespace
}  // namespace qbrl::test::service
