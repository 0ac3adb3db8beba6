// Runs the host program build/qbrl07 as a child process, as an operator runs it.
#pragma once

#include <string>
#include <vector>

namespace qbrl::test::host {

struct HostResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out, err;
  long maxRssKb = 0;  // the program's peak resident memory
};

struct HostCall {
  std::vector<std::string> args;  // after the program name
  std::string cwd;                // empty: the test's own
  std::string input;              // standard input
  std::string program;            // empty: the build folder's qbrl07
  // Run as root too, the program is held to the files' permission bits (it runs without the
  // capabilities that pass over them), as an operator's account is.
  bool heldToFilePermissions = false;
};

HostResult RunHost(const HostCall& call);
HostResult RunHost(const std::vector<std::string>& args);

std::string Program();
// The module of the edition under test.
std::string ModuleOfEdition();

// Writes a BOM list request file for item FAN-100 of company COMP01 (user ADMIN, job id
// J0001) in the form of the edition under test, and returns its path.
struct BomRequestFile {
  std::string runMode = "R";
  int outputFlags = 0;
};
std::string WriteBomRequest(const std::string& path, const BomRequestFile& request = {});

// Names in a folder (not recursive), sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// A PostgreSQL database of its own for a test (dropped by the destructor); empty conninfo
// when QBRL07_TEST_PG is not set.
class PgDatabase {
 public:
  PgDatabase();
  ~PgDatabase();
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;
  const std::string& ConnInfo() const { return conn_; }
  void Exec(const std::string& sql) const;
  std::string Scalar(const std::string& sql) const;

 private:
  std::string name_, conn_;
};

}  // namespace qbrl::test::host
