#include "support/test_support.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace qbrl::test {

// One folder per process: the test runner starts many processes of one program at once, and
// forms made at one instant in two of them would otherwise take each other's folder names.
std::string TestTempFolder() {
  static const std::string dir = std::string(QBRL07_BINARY_DIR) + "/tests/tmp/" + program_invocation_short_name +
                                 "/" + std::to_string(::getpid());
  return dir;
}

namespace {

// Every test program keeps what lands in the system temporary folder (the forms' scratch
// folders, installations, alert logs) in a folder of its own in the build folder, set up
// before any test runs.
[[maybe_unused]] const bool kOwnTempFolder = [] {
  const std::string dir = TestTempFolder();
  std::filesystem::create_directories(dir);
  ::setenv("TMPDIR", dir.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove(TestTempFolder(), ignored);  // only when nothing was left in it
  });
  return true;
}();

}  // namespace

std::string SourceDir() { return QBRL07_SOURCE_DIR; }
std::string BinaryDir() { return QBRL07_BINARY_DIR; }
int Edition() { return QBRL07_EDITION; }

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

namespace {

std::string MakeDirBelow(const std::filesystem::path& parent, const std::string& tag) {
  std::string pattern = (parent / ("qbrl07-" + tag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

std::string MakeTempDir(const std::string& tag) { return MakeDirBelow(std::filesystem::temp_directory_path(), tag); }
std::string MakeShortTempDir(const std::string& tag) { return MakeDirBelow("/tmp", tag); }

}  // namespace qbrl::test
