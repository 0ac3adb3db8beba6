// End-to-end BOM list benchmark: the module, run as a host runs it (`qbrl07 run`), against
// the minimum program (qbrl07_bom_min) on the same generated company database, in one run.
//
//   bench/bom_e2e [--million] [--lines N[,N...]] [--runs R] [--engines sqlite,postgres,odbc]
//                 [--work DIR] [--keep]
//
// For each number of BOM lines (default 10,000 and 100,000; --million adds 1,000,000) and
// each engine it creates a sample installation, replaces its BOM rows by generated ones
// (bom_data.h), writes a request with suppliers and substitutes, then runs module and
// minimum program in turn R times (default 3; 1 at a million lines), checks that both
// report files hold the same lines, and prints the best wall time of each, their ratio and
// the peak memory (largest resident set) of each process. It also times the minimum
// program's main query alone (qbrl07_bom_min --rows-only: the rows read, nothing written),
// the floor under any program writing this report, and where 100,000 and 1,000,000 lines
// were both measured prints time(1M) / time(100k) of all three.
//
// PostgreSQL is measured when QBRL07_TEST_PG names the server (pg_start of
// tests/pg/server.sh), the ODBC route too when its data source is registered
// (QBRL07_TEST_ODBC_DSN, ODBCINI): the module then writes the report file over ODBC and is
// compared with the minimum program that writes over ODBC as well.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bom_compare.h"
#include "bom_data.h"
#include "bom_install.h"

namespace {

namespace fs = std::filesystem;
using namespace qbrl::bench;

const char* const kReportDate = "20261218";
const char* const kTable = "qbrl07b0001a";
const char* const kMinTable = "min_qbrl07b0001a";

struct Measure {
  double wall = 1e30;
  long peakKb = 0;
  std::string output;
};

void WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k <= 0) throw std::runtime_error("the launcher's pipe is broken");
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

bool ReadAll(int fd, void* data, std::size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t k = ::read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Commands run from a launcher process forked at the start, while this program is still
// small: Linux carries a process's peak resident set over fork and exec, so a command forked
// from this program once it had generated data and compared report files would report this
// program's peak instead of its own.
class Launcher {
 public:
  Launcher() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(in[1]);
      ::close(out[0]);
      Serve(in[0], out[1]);
      std::_Exit(0);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Launcher() {
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  struct Result {
    double wall;
    long peakKb;
    int status;
  };
  // Runs argv with extra environment settings, its standard output going to outFile.
  Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outFile) {
    std::vector<std::string> words{outFile, std::to_string(env.size())};
    words.insert(words.end(), env.begin(), env.end());
    words.insert(words.end(), argv.begin(), argv.end());
    const std::uint32_t count = static_cast<std::uint32_t>(words.size());
    WriteAll(to_, &count, sizeof count);
    for (const std::string& w : words) {
      const std::uint32_t n = static_cast<std::uint32_t>(w.size());
      WriteAll(to_, &n, sizeof n);
      WriteAll(to_, w.data(), n);
    }
    Result r{};
    if (!ReadAll(from_, &r, sizeof r)) throw std::runtime_error("the launcher ended");
    return r;
  }

 private:
  static void Serve(int in, int out) {
    for (;;) {
      std::uint32_t count = 0;
      if (!ReadAll(in, &count, sizeof count)) return;
      std::vector<std::string> words(count);
      for (std::string& w : words) {
        std::uint32_t n = 0;
        if (!ReadAll(in, &n, sizeof n)) return;
        w.resize(n);
        if (!ReadAll(in, w.data(), n)) return;
      }
      const std::size_t envCount = std::stoul(words[1]);
      const auto start = std::chrono::steady_clock::now();
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (std::size_t e = 0; e < envCount; ++e) ::putenv(words[2 + e].data());
        if (std::freopen(words[0].c_str(), "w", stdout) == nullptr) std::_Exit(126);
        std::vector<char*> args;
        for (std::size_t a = 2 + envCount; a < words.size(); ++a) args.push_back(words[a].data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
      }
      Result r{0, 0, -1};
      struct rusage ru {};
      if (pid > 0 && ::wait4(pid, &r.status, 0, &ru) == pid) r.peakKb = ru.ru_maxrss;
      r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      WriteAll(out, &r, sizeof r);
    }
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

Launcher* launcher = nullptr;  // made first thing in main

// Runs a command with extra environment settings; its standard output goes to `outFile`.
// Returns wall seconds and the peak resident set of the process.
Measure RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outFile) {
  std::fflush(stdout);
  std::fflush(stderr);
  const Launcher::Result r = launcher->Run(argv, env, outFile);
  Measure m;
  m.wall = r.wall;
  m.peakKb = r.peakKb;
  m.output = ReadFile(outFile);
  if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0)
    throw std::runtime_error(argv[0] + " failed (status " + std::to_string(WEXITSTATUS(r.status)) + "): " + m.output);
  return m;
}

struct Row {
  long bomLines = 0, reportLines = 0;
  std::string engine;
  Measure module, minimum, query;
  std::string compared;
};

class Bench {
 public:
  Bench(std::string buildDir, std::string work) : build_(std::move(buildDir)), work_(std::move(work)) {}

  Setup Install(const std::string& engine, long lines) {
    const std::string label = engine + "_" + std::to_string(lines);
    return qbrl::bench::Install(build_, engine, work_ + "/" + engine + "-" + std::to_string(lines), "qbrl_bom_e2e_" + label,
                                [](const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   const std::string& outFile) { RunCommand(argv, env, outFile); });
  }

  Row Measure1(const std::string& engine, long lines, int runs) {
    Setup s = Install(engine, lines);
    const BomShape shape = Generate(s, lines);
    const std::string request = s.folder + "/request.json";
    RunCommand({build_ + "/qbrl07", "request", "--job-id", "B0001", "--user", "ADMIN", "--suppliers", "Y", "--substitutes",
                "--effective-date", kEffectiveDate, "--report-date", kReportDate},
               {}, request);
    std::vector<std::string> module = {build_ + "/qbrl07", "run", request};
    std::vector<std::string> minimum = {build_ + "/bench/qbrl07_bom_min", engine};
    if (engine == "sqlite") minimum.push_back(s.folder + "/data");
    else minimum.push_back(s.conninfo);
    std::vector<std::string> query = minimum;
    query.insert(query.begin() + 1, "--rows-only");
    if (engine == "odbc") query[2] = "postgres";
    query.insert(query.end(), {kMinTable, kEffectiveDate, kReportDate});
    if (engine == "odbc") minimum.push_back("DSN=QBRL07;UID=postgres");
    minimum.insert(minimum.end(), {kMinTable, kEffectiveDate, kReportDate});
    Row row;
    row.engine = engine == "sqlite" ? "SQLite" : engine == "postgres" ? "PostgreSQL" : "PostgreSQL, ODBC";
    row.bomLines = shape.Lines();
    for (int r = 0; r < runs; ++r) {
      Measure a = RunCommand(module, s.env, work_ + "/module.out");
      Measure b = RunCommand(minimum, s.env, work_ + "/minimum.out");
      Measure q = RunCommand(query, s.env, work_ + "/query.out");
      if (a.wall < row.module.wall) row.module = a;
      if (b.wall < row.minimum.wall) row.minimum = b;
      if (q.wall < row.query.wall) row.query = q;
    }
    row.reportLines = std::atol(row.minimum.output.c_str());
    const auto x = engine == "sqlite" ? DumpSqliteReport(s.folder + "/data/report.db", kTable)
                                      : DumpPostgresReport(s.conninfo, kTable);
    const auto y = engine == "sqlite" ? DumpSqliteReport(s.folder + "/data/report.db", kMinTable)
                                      : DumpPostgresReport(s.conninfo, kMinTable);
    const std::string diff = FirstDifference(x, y);
    row.compared = diff.empty() ? "same" : "DIFFERENT";
    if (!diff.empty()) std::fprintf(stderr, "%s, %ld lines: the report files differ at %s\n", row.engine.c_str(), lines, diff.c_str());
    if (!keep_) Remove(s);
    return row;
  }

  bool keep_ = false;

 private:
  std::string build_, work_;
};

void PrintRow(const Row& r) {
  std::printf("| %'9ld | %'9ld | %-16s | %8.2f s | %8.2f s | %6.2f× | %7.0f MB | %7.0f MB | %-9s | %8.2f s |\n",
              r.bomLines, r.reportLines, r.engine.c_str(), r.module.wall, r.minimum.wall,
              r.module.wall / r.minimum.wall, r.module.peakKb / 1024.0, r.minimum.peakKb / 1024.0, r.compared.c_str(),
              r.query.wall);
  std::fflush(stdout);
}

// time(1M) / time(100k) per engine, where both sizes were measured in this run.
void PrintGrowth(const std::vector<Row>& rows) {
  for (const Row& big : rows) {
    if (big.bomLines != 1000000) continue;
    for (const Row& small : rows) {
      if (small.bomLines != 100000 || small.engine != big.engine) continue;
      std::printf("time(1,000,000) / time(100,000), %s: module %.1f, minimum program %.1f, main query alone %.1f\n",
                  big.engine.c_str(), big.module.wall / small.module.wall, big.minimum.wall / small.minimum.wall,
                  big.query.wall / small.query.wall);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Launcher commands;
  launcher = &commands;
  std::vector<long> sizes = {10000, 100000};
  int runs = 0;
  std::vector<std::string> engines;
  std::string work = "/tmp/qbrl07_bom_e2e";
  bool keep = false;
  try {
    for (CommandLine a(argc, argv); a.Next();) {
      if (a.Is("--million")) sizes.push_back(1000000);
      else if (a.Is("--lines")) sizes = Numbers(a.Value());
      else if (a.Is("--runs")) runs = static_cast<int>(Number(a.Value()));
      else if (a.Is("--engines")) engines = Split(a.Value());
      else if (a.Is("--work")) work = a.Value();
      else if (a.Is("--keep")) keep = true;
      else throw std::invalid_argument(std::string("unknown option ") + a.Word());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bom_e2e: %s\nusage: bom_e2e [--million] [--lines N,...] [--runs R] "
                         "[--engines sqlite,postgres,odbc] [--work DIR] [--keep]\n", e.what());
    return 2;
  }
  if (engines.empty()) {
    engines.push_back("sqlite");
    const char* pg = std::getenv("QBRL07_TEST_PG");
    const char* dsn = std::getenv("QBRL07_TEST_ODBC_DSN");
    if (pg && *pg) engines.push_back("postgres");
    if (pg && *pg && dsn && *dsn && std::getenv("ODBCINI")) engines.push_back("odbc");
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string build = fs::path(self).parent_path().parent_path().string();
  Bench bench(build, work);
  bench.keep_ = keep;
  std::printf("| BOM lines | report lines | engine | module | minimum program | ratio | module peak | minimum peak | report files "
              "| main query alone |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  std::vector<Row> measured;
  int failures = 0;
  for (long n : sizes) {
    for (const std::string& e : engines) {
      try {
        Row r = bench.Measure1(e, n, runs > 0 ? runs : n >= 1000000 ? 1 : 3);
        PrintRow(r);
        measured.push_back(r);
        if (r.compared != "same") ++failures;
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "bom_e2e: %s, %ld lines: %s\n", e.c_str(), n, ex.what());
        ++failures;
      }
    }
  }
  PrintGrowth(measured);
  return failures ? 1 : 0;
}
