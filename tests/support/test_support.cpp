#include "support/test_support.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qbrl::test {

std::string TestTempFolder() { return std::string(QBRL07_BINARY_DIR) + "/tests/tmp/" + program_invocation_short_name; }

namespace {

// Every test program keeps what lands in the system temporary folder (the forms' scratch
// folders, installations, alert logs) in a folder of its own in the build folder, set up
// before any test runs.
[[maybe_unused]] const bool kOwnTempFolder = [] {
  const std::string dir = TestTempFolder();
  std::filesystem::create_directories(dir);
  ::setenv("TMPDIR", dir.c_str(), 1);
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

std::string MakeTempDir(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("qbrl07-" + tag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace qbrl::test
