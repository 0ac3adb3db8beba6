/*
 * Walks a folder tree and reads each regular file whole, in binary, to list the paths whose bytes
 * contain a given text.
 */
#include "odbc/odbc_fixture.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace qbrl::test::odbc {

std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
  std::vector<std::string> out;
  std::error_code ec;
  // An error in opening or advancing the walk ends it without throwing, so a missing folder gives
  // an empty list.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream f(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    if (ss.str().find(text) != std::string::npos) out.push_back(it->path().string());
  }
  return out;
}

}  // namespace qbrl::test::odbc
