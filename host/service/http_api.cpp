/*
 * Answers the service's HTTP calls on top of the job queue and of child processes running the
 * program's reader commands. A route wrapped by Authed first turns the bearer token into a user
 * and counts the request against that user's minute, then runs its handler under that name. Job
 * calls go to JobService, while report, view and drop calls start a CommandStream. Refusals and
 * failures leave in one JSON form through Error. Bind must succeed before Serve, which blocks its
 * thread until Stop is called from another one or the listener fails; Stop also ends the open
 * event streams.
 */
#include "host/service/http_api.h"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <regex>
#include <semaphore>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/password_mask.h"
#include "base/text.h"
#include "host/service/log_line.h"
#include "host/service/request_body.h"

extern char** environ;

namespace qbrl::host::service {

namespace {

using nlohmann::json;

// The values the status filter of the job list accepts and the labels of the jobs gauge: a state
// missing here is refused by the one and left out of the other.
const std::set<std::string> kStatuses = {"queued", "running", "done", "no-data", "failed", "cancelled"};
// Final states: they close an event stream, and with them a job's JSON carries resultCode and
// message.
const std::set<std::string> kEnded = {"done", "no-data", "failed", "cancelled"};

// Names that go into a path or a command line: a table, a job or sub id.
bool PlainTable(const std::string& s) {
  // Built once, at the first call. No slash, dot, blank or leading dash can match, so a name that
  // passes can be neither a path nor an option. The length is 1 + 62 = 63 characters at most,
  // PostgreSQL's usual limit for an identifier.
  static const std::regex plain("[A-Za-z_][A-Za-z0-9_]{0,62}");
  return std::regex_match(s, plain);
}

// Sets status and body together and returns nothing, so that a handler can answer and leave with
// `return Error(...)`. The message is masked here because it may be the text of an exception or of
// a child process.
void Error(httplib::Response& res, int status, const std::string& code, const std::string& message,
           const std::string& field = "") {
  json e = {{"code", code}, {"message", base::MaskPasswords(message)}};
  if (!field.empty()) e["field"] = field;
  res.status = status;
  res.set_content(json{{"error", e}}.dump(), "application/json");
}

// Event streams compare the dumped text of this object to find out whether a job changed: a field
// that differs at each read, such as the current time, would turn every poll into an event.
json JobJson(const JobRecord& r) {
  const std::string self = "/api/v1/jobs/" + r.job + "/" + r.sub;
  json j = {{"job", r.job},         {"sub", r.sub},         {"user", r.user},       {"status", r.status},
            {"submitted", r.submitted}, {"started", r.started}, {"ended", r.ended}, {"report", r.report},
            {"reportDatabase", base::MaskPasswords(r.reportDatabase)}};
  // A negative progress means none is known and leaves the field out; 0 is a real value and is
  // shown. The same holds for lines below.
  if (r.status == "running" && r.progress >= 0) j["progress"] = r.progress;
  if (kEnded.count(r.status)) {
    j["resultCode"] = r.resultCode;
    j["message"] = base::MaskPasswords(r.message);
  }
  if (r.lines >= 0) j["lines"] = r.lines;
  json links = {{"self", self}, {"events", self + "/events"}, {"cancel", self + "/cancel"}};
  if (!r.report.empty()) links["report"] = "/api/v1/reports/" + r.report;
  j["links"] = links;
  return j;
}

// The caller of the request the current thread serves, for its log line.
thread_local std::string t_caller;

// Requests per user in the current minute.
class RateLimiter {
 public:
  explicit RateLimiter(int perMinute) : perMinute_(perMinute) {}
  // False when the user has made its share of requests in this minute; `retry` the seconds
  // until the next.
  bool Allow(const std::string& user, int& retry) {
    // A steady clock, so that setting the system time neither stretches a window nor cuts it
    // short.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    Window& w = windows_[user];
    // A window a minute old or more is replaced by one that begins now, so windows follow the
    // user's own requests and not the minutes of the clock.
    if (now - w.start >= std::chrono::minutes(1)) w = Window{now, 0};
    // The remaining time is cut to whole seconds, then one is added, so that the caller does not
    // come back too early and is never told 0: 30 s into a window gives 31, and 59.5 s into it
    // gives 0 + 1 = 1.
    retry = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(w.start + std::chrono::minutes(1) - now).count()) + 1;
    // Refused requests are counted too but do not lengthen the window. With a limit of 60,
    // requests 1 to 60 pass and the 61st is refused.
    return ++w.count <= perMinute_;
  }

 private:
  struct Window {
    std::chrono::steady_clock::time_point start;
    int count = 0;
  };
  int perMinute_;
  std::mutex mutex_;
  // Guarded by mutex_. The keys are users whose token was accepted, since Caller asks the limiter
  // only after that.
  std::map<std::string, Window> windows_;
};

// A reader command (`qbrl07 show`, a view) run as a child process, its standard output
// handed on as the response as it comes, so that memory stays flat whatever the report's size.
class CommandStream {
 public:
  // Starts the child with its output and error on two pipes. The arguments go straight into argv
  // with no shell between, so quotes, blanks or semicolons in a value have no special meaning.
  CommandStream(const std::string& program, std::vector<std::string> args) {
    int out[2], err[2];
    // Close-on-exec keeps these ends out of children that other threads start at the same moment;
    // a write end held by such a child would delay the end of this output. The copies made by dup2
    // below lose the flag, so the child keeps its 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      throw std::runtime_error("pipe failed");
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore not change or go away
    // before posix_spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_adddup2(&files, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The service blocks SIGINT, SIGTERM and SIGHUP in its threads and a child inherits that mask,
    // so it is given an empty one. Without the flag set below, the mask in the attributes would be
    // ignored.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the write ends are closed by now. If one stayed open, the pipe would
    // not reach its end when the child exits, and Read would wait on.
    out_ = out[0];
    err_ = err[0];
    // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error(std::string("the reader cannot be started: ") + std::strerror(rc));
    }
  }
  // Also the way a reader is stopped when its caller goes away in the middle of a report: the last
  // owner drops the object, the child is killed, and waitpid keeps it from staying a zombie. The
  // test on pid_ matters, since kill with -1 would signal every process the service may signal.
  ~CommandStream() {
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CommandStream(const CommandStream&) = delete;
  CommandStream& operator=(const CommandStream&) = delete;

  // Reads standard output until `want` bytes are there or it ends (standard error is read
  // alongside, so that the child never waits on it). Returns what was read; `ended` when the
  // output is over.
  std::string Read(std::size_t want, bool& ended) {
    std::string got;
    ended = false;
    while (got.size() < want) {
      // Standard error comes second so that poll can leave it out by count once ReadErrors has
      // closed it. The revents start at 0, so a poll that was interrupted leads to no read.
      pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      const int n = ::poll(p, err_ >= 0 ? 2 : 1, 1000);
      if (n < 0 && errno != EINTR) break;
      if (err_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadErrors();
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[65536];
        // Never reads past `want`: with 65536 wanted and 60000 there, at most 5536 bytes are
        // taken, and the rest waits in the pipe for the next call.
        const ssize_t r = ::read(out_, buf, std::min(sizeof buf, want - got.size()));
        // A pipe whose writer has gone still gives the data it holds and returns 0 only when
        // empty, so output written just before the child's exit is not lost.
        if (r <= 0) {
          ended = true;
          break;
        }
        got.append(buf, static_cast<std::size_t>(r));
      }
    }
    return got;
  }
  // The exit status once the output has ended (-1 for a signal).
  int Wait() {
    // Collects what standard error still holds before the child is reaped, so that Said has the
    // message; it stops when the pipe closes or has been quiet for a second.
    for (pollfd p{err_, POLLIN, 0}; err_ >= 0 && ::poll(&p, 1, 1000) > 0; p.fd = err_) ReadErrors();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The number may soon belong to another process, so the destructor must not signal it any
    // more.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The first line of what the child said on standard error, passwords masked.
  std::string Said() const {
    // Without a line break find gives npos and substr takes the whole text; a silent child gives
    // an empty string, which callers may have to replace.
    std::string first = errors_.substr(0, errors_.find('\n'));
    return base::MaskPasswords(first);
  }
  // Not masked: Stream searches it for the usage text and does not send it.
  const std::string& AllSaid() const { return errors_; }

 private:
  // What standard error holds now (the first 8 KiB are kept); closed at its end.
  void ReadErrors() {
    // Called after poll has reported something on err_, so this read does not block.
    char buf[4096];
    const ssize_t r = ::read(err_, buf, sizeof buf);
    if (r <= 0) {
      ::close(err_);
      // The sign for Read and Wait that there is nothing more to poll here.
      err_ = -1;
    } else if (errors_.size() < 8192) {
      // The size is tested before the append, so 8191 bytes held plus a full read of 4096 make
      // 12287 at most. Later output is read and dropped, since a full pipe would stall the child.
      errors_.append(buf, static_cast<std::size_t>(r));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string errors_;
};

// The open event streams, in all and per user.
struct StreamCounts {
  // Guards both counts, which StreamSlot changes together.
  std::mutex mutex;
  int all = 0;
  std::map<std::string, int> perUser;
};

// One open event stream, counted while it lives.
class StreamSlot {
 public:
  static constexpr int kPerUser = 4;
  // Tied to the pool of 32 threads made in Settings: 16 streams leave 16 threads for the other
  // calls. Change the two together.
  static constexpr int kAll = 16;
  // Returns null when either limit is reached. Test and increment happen under one lock, so two
  // requests at once cannot both take the last place.
  static std::shared_ptr<StreamSlot> Take(StreamCounts& counts, const std::string& user) {
    std::lock_guard<std::mutex> lock(counts.mutex);
    int& mine = counts.perUser[user];
    if (mine >= kPerUser || counts.all >= kAll) return nullptr;
    ++mine;
    ++counts.all;
    // The constructor is private so that a slot cannot exist uncounted; std::make_shared could not
    // call it.
    return std::shared_ptr<StreamSlot>(new StreamSlot(counts, user));
  }
  ~StreamSlot() {
    std::lock_guard<std::mutex> lock(counts_.mutex);
    --counts_.all;
    // A user's entry goes with the last stream, so the map does not keep a zero for each user who
    // once had one.
    if (--counts_.perUser[user_] == 0) counts_.perUser.erase(user_);
  }
  StreamSlot(const StreamSlot&) = delete;
  StreamSlot& operator=(const StreamSlot&) = delete;

 private:
  StreamSlot(StreamCounts& counts, std::string user) : counts_(counts), user_(std::move(user)) {}
  StreamCounts& counts_;
  std::string user_;
};

// Anything unlisted is sent as plain text; callers pass a format that Format has already checked.
const char* ContentType(const std::string& format) {
  if (format == "csv") return "text/csv; charset=utf-8";
  if (format == "json") return "application/json";
  if (format == "html") return "text/html; charset=utf-8";
  return "text/plain; charset=utf-8";
}

}  // namespace

// One instance serves all connection threads at once, so state that changes while serving has its
// own mutex, atomic or semaphore. The configuration, token store and job service are held by
// reference and must outlive it. With no programPath set, readers run the serving program itself
// through /proc/self/exe.
struct ApiServer::Impl {
  Impl(const ServiceConfig& c, TokenStore& t, JobService& j)
      : config(c), tokens(t), jobs(j), limiter(c.requestsPerMinute),
        program(c.programPath.empty() ? "/proc/self/exe" : c.programPath) {}

  const ServiceConfig& config;
  TokenStore& tokens;
  JobService& jobs;
  RateLimiter limiter;
  std::string program;
  httplib::Server server;
  int port = 0;
  int listener = -1;  // the listening socket, as the library's socket options saw it made
  // Read by the event streams at each round; without it they would hold their threads until their
  // jobs ended.
  std::atomic<bool> stopping{false};
  // Four slots at 64 MiB each bound the memory of token hashing to 256 MiB, however many callers
  // arrive together.
  std::counting_semaphore<4> hashing{4};
  StreamCounts streams;

  bool IsAdmin(const std::string& user) const {
    for (const std::string& a : config.admins)
      if (a == user) return true;
    return false;
  }

  // The caller of a request, or nothing after answering 401 or 429.
  std::optional<std::string> Caller(const httplib::Request& req, httplib::Response& res) {
    const std::string header = req.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    std::optional<std::string> user;
    // "Bearer " with nothing after it fails the length test and gets the 401 without taking a
    // hashing slot.
    if (header.size() > bearer.size() && header.compare(0, bearer.size(), bearer) == 0) {
      // A token not checked before costs a slow hash and its memory (64 MiB): a few at a time.
      hashing.acquire();
      try {
        user = tokens.UserOf(header.substr(bearer.size()));
      } catch (...) {
        // The slot must come back on this path too: four lost slots would leave later callers
        // waiting in acquire for good.
        hashing.release();
        throw;
      }
      hashing.release();
    }
    if (!user) {
      res.set_header("WWW-Authenticate", "Bearer");
      Error(res, 401, "unauthenticated", "a valid token is needed: Authorization: Bearer TOKEN");
      return std::nullopt;
    }
    // Set before the rate check, so that a request refused with 429 is logged under its user; one
    // refused with 401 has no user in the log.
    t_caller = *user;
    int retry = 0;
    if (!limiter.Allow(*user, retry)) {
      res.set_header("Retry-After", std::to_string(retry));
      Error(res, 429, "too-many-requests",
            "more than " + std::to_string(config.requestsPerMinute) + " requests in a minute; try again later");
      return std::nullopt;
    }
    return user;
  }

  using Handler = std::function<void(const std::string& user, const httplib::Request&, httplib::Response&)>;
  // The handler is captured by value because the server keeps the wrapper long after Routes has
  // returned. A JobError from the handler keeps its own status, code and field; other exceptions
  // pass on to the exception handler and become a 500.
  httplib::Server::Handler Authed(Handler h) {
    return [this, h](const httplib::Request& req, httplib::Response& res) {
      const std::optional<std::string> user = Caller(req, res);
      if (!user) return;
      try {
        h(*user, req, res);
      } catch (const JobError& e) {
        Error(res, e.status, e.code, e.what(), e.field);
      }
    };
  }

  // A job the caller may see, or nothing after answering 404.
  std::optional<JobRecord> VisibleJob(const std::string& user, const std::string& job, const std::string& sub,
                                      httplib::Response& res) {
    std::optional<JobRecord> r = jobs.Get(job, sub);
    // Another user's job gets the same answer as one that does not exist, so the reply does not
    // tell which job ids are in use.
    if (!r || (r->user != user && !IsAdmin(user))) {
      Error(res, 404, "not-found", "no job " + job + "/" + sub);
      return std::nullopt;
    }
    return r;
  }

  void Submit(const std::string& caller, const httplib::Request& req, httplib::Response& res) {
    json request;
    std::string asked;  // the user the request names, if any
    BodyRefusal refusal;
    if (!RequestFromBody(req.body, request, asked, refusal)) return Error(res, 400, "bad-request", refusal.message, refusal.field);
    std::string user = caller;
    // Naming oneself is allowed. When an administrator names someone else, the job is submitted as
    // that user's.
    if (!asked.empty() && asked != caller) {
      if (!IsAdmin(caller)) return Error(res, 403, "forbidden", "a request may name only its caller as user", "user");
      user = asked;
    }
    // A refusal by the queue arrives as a JobError and is answered in Authed.
    const JobRecord r = jobs.Submit(user, request);
    // 202 and not 201: the report is yet to be made, and Location is where its progress can be
    // asked for.
    res.status = 202;
    res.set_header("Location", "/api/v1/jobs/" + r.job + "/" + r.sub);
    res.set_content(JobJson(r).dump(), "application/json");
  }

  void ListJobs(const std::string& caller, const httplib::Request& req, httplib::Response& res) {
    JobFilter f;
    f.status = req.get_param_value("status");
    if (!f.status.empty() && !kStatuses.count(f.status))
      return Error(res, 400, "bad-request", "status is one of queued, running, done, no-data, failed, cancelled", "status");
    f.user = req.get_param_value("user");
    if (!IsAdmin(caller)) {
      if (!f.user.empty() && f.user != caller) return Error(res, 403, "forbidden", "only an administrator sees others' jobs", "user");
      // Set even when no user was asked for; otherwise an ordinary caller's list would have no
      // user filter.
      f.user = caller;
    }
    // Reads one number parameter. A missing one leaves the filter's default in place; false means
    // that the 400 has been answered already.
    auto whole = [&](const char* name, int low, int high, int& out) {
      const std::string v = req.get_param_value(name);
      if (v.empty()) return true;
      // The length and digit tests come first, so std::stoi can neither throw nor overflow: six
      // digits give at most 999999. For limit, "500" passes, "501" is out of range, and "-1" fails
      // at its minus sign.
      if (v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) < low || std::stoi(v) > high) {
        Error(res, 400, "bad-request", std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
                                           std::to_string(high), name);
        return false;
      }
      out = std::stoi(v);
      return true;
    };
    if (!whole("offset", 0, 999999, f.offset) || !whole("limit", 1, 500, f.limit)) return;
    json list = json::array();
    for (const JobRecord& r : jobs.List(f)) list.push_back(JobJson(r));
    res.set_content(json{{"jobs", list}, {"offset", f.offset}, {"limit", f.limit}}.dump(), "application/json");
  }

  void Events(const std::string& caller, const httplib::Request& req, httplib::Response& res) {
    // Copied out of the request, since the provider below runs after this function has returned.
    const std::string job = req.matches[1], sub = req.matches[2];
    if (!VisibleJob(caller, job, sub, res)) return;
    // An event stream holds a connection thread for as long as the job runs: a few per user,
    // and at most half the threads in all, so that the other calls are always served.
    std::shared_ptr<StreamSlot> slot = StreamSlot::Take(streams, caller);
    if (!slot) {
      res.set_header("Retry-After", "5");
      return Error(res, 429, "too-many-streams", "too many event streams are open; close one or try again later");
    }
    res.set_header("Cache-Control", "no-store");
    // The library calls this on the connection's thread, and one call lasts for the whole stream.
    // Capturing slot keeps the stream counted until the library lets go of the provider, whichever
    // way the stream ends.
    res.set_chunked_content_provider("text/event-stream", [this, job, sub, slot, last = std::string()](
                                                              std::size_t, httplib::DataSink& sink) mutable {
      while (!stopping) {
        const std::optional<JobRecord> r = jobs.Get(job, sub);
        if (!r) {
          sink.done();
          return true;
        }
        const std::string data = JobJson(*r).dump();
        const bool ended = kEnded.count(r->status) > 0;
        // `last` starts empty, so the current state is sent at once: a job that is already done
        // gives a single "end" event and the stream closes.
        if (data != last) {
          last = data;
          const std::string event = std::string("event: ") + (ended ? "end" : "progress") + "\ndata: " + data + "\n\n";
          // False means the caller is gone; returning it ends the stream and with it the slot.
          if (!sink.write(event.data(), event.size())) return false;
        }
        if (ended) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      // Reached when the service stops: the stream closes with no "end" event, since the job may
      // still be running.
      sink.done();
      return true;
    });
  }

  // `qbrl07 ARGS` of a reader, its output the response. A reader that fails before any
  // output answers 400 (a usage error: a wrong option) or 404 (the table cannot be read).
  void Stream(std::vector<std::string> args, const std::string& format, httplib::Response& res) {
    // Shared because the provider is kept in a std::function, which must be copyable, and
    // CommandStream is not.
    auto child = std::make_shared<CommandStream>(program, std::move(args));
    bool ended = false;
    // Nothing is sent until 64 KiB are there or the output is over, so that an early failure can
    // still choose the status. A report of 10 KiB is answered whole from here; one of 200 KiB goes
    // on below in chunks.
    std::string first = child->Read(65536, ended);
    if (ended) {
      const int status = child->Wait();
      if (status != 0) {
        const std::string said = child->Said();
        if (child->AllSaid().find("usage: qbrl07") != std::string::npos)
          return Error(res, 400, "bad-request", "a view option is wrong: " + said);
        return Error(res, 404, "not-found", said.empty() ? "the report file cannot be read" : said);
      }
      res.set_content(first, ContentType(format));
      return;
    }
    res.set_chunked_content_provider(
        ContentType(format), [child, first = std::move(first)](std::size_t, httplib::DataSink& sink) mutable {
          // The piece read ahead goes out first, then up to 64 KiB per call, and the library calls
          // again until done(). A failed write returns false, and the child is killed when the
          // provider is dropped.
          if (!first.empty()) {
            if (!sink.write(first.data(), first.size())) return false;
            first.clear();
          }
          bool over = false;
          const std::string more = child->Read(65536, over);
          if (!more.empty() && !sink.write(more.data(), more.size())) return false;
          // Wait is not called here; the destructor of CommandStream reaps the child.
          if (over) sink.done();
          return true;
        });
  }

  // The report file of a path, lower case, or nothing after answering 404: only a plain name,
  // and only one the caller's jobs wrote unless it is an administrator.
  std::optional<std::string> VisibleTable(const std::string& caller, const std::string& name, httplib::Response& res) {
    const std::string table = base::LowerCase(name);
    // The form is checked for administrators too, because the name becomes an argument of a
    // command. "RPT_01" passes and goes on as "rpt_01"; "a-b" is refused. A bad name and another
    // user's file get the same 404.
    if (!PlainTable(name) || (!IsAdmin(caller) && !jobs.WroteReport(caller, table))) {
      Error(res, 404, "not-found", "no report file " + name + " of yours");
      return std::nullopt;
    }
    return table;
  }

  // A missing format means json, but an empty one ("format=") is refused. `html` tells whether the
  // command can write HTML, which View denies for diff.
  std::optional<std::string> Format(const httplib::Request& req, httplib::Response& res, bool html) {
    const std::string f = req.has_param("format") ? req.get_param_value("format") : "json";
    if (f != "text" && f != "csv" && f != "json" && !(html && f == "html")) {
      Error(res, 400, "bad-request", std::string("format is one of text, csv, json") + (html ? ", html" : ""), "format");
      return std::nullopt;
    }
    return f;
  }

  void Report(const std::string& caller, const httplib::Request& req, httplib::Response& res) {
    // Visibility comes before the options, so a caller without a right to the file gets the 404
    // and not a remark on its parameters.
    const std::optional<std::string> table = VisibleTable(caller, req.matches[1], res);
    if (!table) return;
    const std::optional<std::string> format = Format(req, res, true);
    if (!format) return;
    std::vector<std::string> args = {"show", "--format", *format, "--job"};
    if (req.get_param_value("raw") == "true") args.push_back("--raw");
    args.push_back(*table);
    Stream(args, *format, res);
  }

  void View(const std::string& caller, const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> table = VisibleTable(caller, req.matches[1], res);
    if (!table) return;
    // The route admits just the four view names, so this text can serve directly as the command's
    // name.
    const std::string view = req.matches[2];
    const std::optional<std::string> format = Format(req, res, view != "diff");
    if (!format) return;
    std::vector<std::string> args = {view, "--format", *format, "--job"};
    // Options of the view: each value one argument of its own, never read as an option.
    auto option = [&](const char* name) {
      if (!req.has_param(name)) return true;
      const std::string v = req.get_param_value(name);
      if (v.empty() || v[0] == '-') {
        Error(res, 400, "bad-request", std::string(name) + " takes a value that does not begin with -", name);
        return false;
      }
      args.push_back(std::string("--") + name);
      args.push_back(v);
      return true;
    };
    // The chain stops at the first option that is refused, so a single error is answered.
    // where-used takes none of these options.
    if (view == "tree" && !(option("qty") && option("levels") && option("date"))) return;
    if (view == "needs" && !(option("qty") && option("date"))) return;
    if (view == "diff" && req.get_param_value("whole") == "true") args.push_back("--whole");
    args.push_back(*table);
    if (view == "diff") {
      // The second file needs the same right as the first, or a diff would show lines of another
      // user's report. A missing `change` is an empty name and gets the 404 as well.
      const std::optional<std::string> change = VisibleTable(caller, req.get_param_value("change"), res);
      if (!change) return;
      args.push_back(*change);
    }
    const std::string item = req.get_param_value("item");
    // Only diff works without an item. It goes last and without an option name, hence the check of
    // its first character below.
    if (view != "diff" && item.empty()) return Error(res, 400, "bad-request", "item names the item of the view", "item");
    if (!item.empty()) {
      if (item[0] == '-') return Error(res, 400, "bad-request", "item does not begin with -", "item");
      args.push_back(item);
    }
    Stream(args, *format, res);
  }

  void Drop(const std::string& caller, const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> table = VisibleTable(caller, req.matches[1], res);
    if (!table) return;
    CommandStream child(program, {"drop", "--job", *table});
    // Unlike Stream, this waits for the command to end, since its exit status decides between 204
    // and 404.
    bool ended = false;
    child.Read(1 << 20, ended);
    if (child.Wait() != 0) return Error(res, 404, "not-found", child.Said());
    res.status = 204;
  }

  void Metrics(const std::string&, const httplib::Request&, httplib::Response& res) {
    const JobMetrics m = jobs.Metrics();
    std::string out;
    out += "# HELP qbrl07_jobs Jobs in the queue by state.\n# TYPE qbrl07_jobs gauge\n";
    // A state without jobs is written as 0 rather than left out, so each series is present from
    // the first scrape.
    for (const std::string& s : kStatuses) {
      auto it = m.jobsByStatus.find(s);
      out += "qbrl07_jobs{status=\"" + s + "\"} " + std::to_string(it == m.jobsByStatus.end() ? 0 : it->second) + "\n";
    }
    out += "# HELP qbrl07_runs_total Runs ended since the service started, by outcome.\n# TYPE qbrl07_runs_total counter\n";
    for (const char* o : {"done", "no-data", "failed", "cancelled"}) {
      auto it = m.runsByOutcome.find(o);
      out += std::string("qbrl07_runs_total{outcome=\"") + o + "\"} " +
             std::to_string(it == m.runsByOutcome.end() ? 0 : it->second) + "\n";
    }
    out += "# HELP qbrl07_run_duration_seconds Wall time of the runs.\n# TYPE qbrl07_run_duration_seconds histogram\n";
    const double bounds[] = {0.1, 0.5, 1, 2, 5, 10, 30, 60, 300, 1800};
    double sum = 0;
    for (double s : m.runSeconds) sum += s;
    // Buckets are cumulative, as Prometheus expects: a run of 3 s counts in le="5" and in every
    // larger bucket, but not in le="2". The comparison adds 0 or 1.
    for (double b : bounds) {
      long long n = 0;
      for (double s : m.runSeconds) n += s <= b;
      char le[32];
      std::snprintf(le, sizeof le, "%g", b);
      out += std::string("qbrl07_run_duration_seconds_bucket{le=\"") + le + "\"} " + std::to_string(n) + "\n";
    }
    // +Inf takes in every run, so it must equal the _count line below.
    out += "qbrl07_run_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(m.runSeconds.size()) + "\n";
    char total[64];
    std::snprintf(total, sizeof total, "%.6f", sum);
    out += std::string("qbrl07_run_duration_seconds_sum ") + total + "\n";
    out += "qbrl07_run_duration_seconds_count " + std::to_string(m.runSeconds.size()) + "\n";
    out += "# HELP qbrl07_lines_written_total Report lines the runs wrote.\n# TYPE qbrl07_lines_written_total counter\n";
    out += "qbrl07_lines_written_total " + std::to_string(m.linesWritten) + "\n";
    out += "# HELP qbrl07_worker_restarts_total Workers started again after one ended.\n# TYPE qbrl07_worker_restarts_total counter\n";
    out += "qbrl07_worker_restarts_total " + std::to_string(m.workerRestarts) + "\n";
    out += "# HELP qbrl07_workers_up Workers running.\n# TYPE qbrl07_workers_up gauge\n";
    out += "qbrl07_workers_up " + std::to_string(m.workersUp) + "\n";
    res.set_content(out, "text/plain; version=0.0.4");
  }

  void Routes() {
    // No slash can match, so a job path cannot swallow the "/events" or "/cancel" behind it.
    const std::string job = "([A-Za-z0-9_.-]{1,40})";
    // Wider than a valid table name: a malformed name still reaches VisibleTable, which answers
    // it.
    const std::string table = "([^/]{1,200})";
    // Asks neither for a token nor for the queue, so it tells only that the server answers;
    // /readyz asks the job service.
    server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"status":"ok"})", "application/json");
    });
    server.Get("/readyz", [this](const httplib::Request&, httplib::Response& res) {
      std::string why;
      if (jobs.Ready(why)) return res.set_content(R"({"status":"ready"})", "application/json");
      Error(res, 503, "unavailable", why);
    });
    server.Get("/metrics", Authed([this](auto& u, auto& q, auto& r) { Metrics(u, q, r); }));
    server.Post("/api/v1/reports", Authed([this](auto& u, auto& q, auto& r) { Submit(u, q, r); }));
    server.Get("/api/v1/jobs", Authed([this](auto& u, auto& q, auto& r) { ListJobs(u, q, r); }));
    server.Get("/api/v1/jobs/" + job + "/" + job, Authed([this](const std::string& u, const httplib::Request& q, httplib::Response& r) {
                 if (const auto j = VisibleJob(u, q.matches[1], q.matches[2], r)) r.set_content(JobJson(*j).dump(), "application/json");
               }));
    server.Get("/api/v1/jobs/" + job + "/" + job + "/events", Authed([this](auto& u, auto& q, auto& r) { Events(u, q, r); }));
    server.Post("/api/v1/jobs/" + job + "/" + job + "/cancel",
                Authed([this](const std::string& u, const httplib::Request& q, httplib::Response& r) {
                  // Checked before the cancel, so that nobody ends a job that is hidden from them.
                  if (!VisibleJob(u, q.matches[1], q.matches[2], r)) return;
                  if (!jobs.Cancel(q.matches[1], q.matches[2])) return Error(r, 409, "ended", "the job has ended already");
                  r.status = 202;
                  // Read again, so that the answer shows the job as it stands after the cancel.
                  r.set_content(JobJson(*jobs.Get(q.matches[1], q.matches[2])).dump(), "application/json");
                }));
    server.Get("/api/v1/reports/" + table, Authed([this](auto& u, auto& q, auto& r) { Report(u, q, r); }));
    server.Get("/api/v1/reports/" + table + "/(tree|where-used|needs|diff)",
               Authed([this](auto& u, auto& q, auto& r) { View(u, q, r); }));
    server.Delete("/api/v1/reports/" + table, Authed([this](auto& u, auto& q, auto& r) { Drop(u, q, r); }));
  }

  void Settings() {
    server.set_socket_options([this](socket_t sock) {
      // Setting a callback replaces the library's own, so its defaults are applied here by hand.
      // The socket is remembered for Bind.
      httplib::default_socket_options(sock);
      listener = sock;
    });
    server.set_payload_max_length(static_cast<std::size_t>(config.maxBodyBytes));
    server.set_read_timeout(config.readTimeoutSeconds, 0);
    server.set_write_timeout(config.writeTimeoutSeconds, 0);
    // An idle connection keeps its pool thread, so it is given up after five seconds.
    server.set_keep_alive_timeout(5);
    // The library takes ownership of the pool and deletes it.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Answers httplib makes itself (no route, a body too large, a malformed request) in the
    // API's form.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      // The library calls this for error answers of the handlers too; those already have a body
      // and must stay as they are.
      if (!res.body.empty()) return;
      switch (res.status) {
        case 404: return Error(res, 404, "not-found", "no such resource");
        case 413: return Error(res, 413, "too-large", "the body is larger than the service takes");
        case 405: return Error(res, 405, "method-not-allowed", "that method is not served here");
        default: return Error(res, res.status, "bad-request", "the request cannot be served");
      }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      std::string what = "unknown error";
      try {
        // Throwing it again is the way to see what an exception_ptr holds; what is not a
        // std::exception keeps "unknown error".
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      Error(res, 500, "internal", what);
    });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      json line = {{"event", "request"}, {"method", req.method}, {"path", req.path},
                   {"status", res.status}, {"remote", req.remote_addr}};
      if (!t_caller.empty()) line["user"] = t_caller;
      // Pool threads are reused: without this, the next request on this thread that has no valid
      // token would be logged under this user.
      t_caller.clear();
      LogLine(line);
    });
  }
};

ApiServer::ApiServer(const ServiceConfig& config, TokenStore& tokens, JobService& jobs)
    : impl_(std::make_unique<Impl>(config, tokens, jobs)) {
  impl_->Settings();
  impl_->Routes();
}

ApiServer::~ApiServer() = default;

bool ApiServer::Bind(std::string& why) {
  // The library listens with a backlog of 5: callers connecting at once beyond that overflow
  // the queue of the listening socket, and some of their connections end without an answer.
  // A second listen() gives it the system's backlog.
  auto deepen = [this] {
    // On a socket that already listens, a second call changes the backlog and keeps the port.
    if (impl_->listener >= 0) ::listen(impl_->listener, SOMAXCONN);
    return true;
  };
  if (impl_->config.listenPort == 0) {
    impl_->port = impl_->server.bind_to_any_port(impl_->config.listenAddress);
    // The system chose the port, and Port() is how the caller learns it. A failure gives no
    // positive number and falls through to the message below.
    if (impl_->port > 0) return deepen();
  } else if (impl_->server.bind_to_port(impl_->config.listenAddress, impl_->config.listenPort)) {
    impl_->port = impl_->config.listenPort;
    return deepen();
  }
  why = "cannot listen on " + impl_->config.listenAddress + ":" + std::to_string(impl_->config.listenPort) + ": " +
        std::strerror(errno);
  return false;
}

int ApiServer::Port() const { return impl_->port; }

void ApiServer::Serve() { impl_->server.listen_after_bind(); }

void ApiServer::Stop() {
  // Set first, so that event streams see it at their next round, at most about 250 ms later; Serve
  // cannot return while they hold their threads.
  impl_->stopping = true;
  impl_->server.stop();
}

}  // namespace qbrl::host::service
