/*
 * Supplies build-time paths and the edition from macros, and makes uniquely named temporary
 * folders.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qbrl::test {

std::string SourceDir() { return QBRL07_SOURCE_DIR; }
std::string BinaryDir() { return QBRL07_BINARY_DIR; }
int Edition() { return QBRL07_EDITION; }

std::string MakeTempDir(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("qbrl07-" + tag + "-XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so `pattern` then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace qbrl::test
