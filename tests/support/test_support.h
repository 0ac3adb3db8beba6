// Shared helpers of the test programs.
#pragma once

#include <string>

namespace qbrl::test {

// Source and build folders of the project.
std::string SourceDir();
std::string BinaryDir();
// Edition of the core this test program is linked with (90 or 70).
int Edition();
// A new empty folder below the system temporary folder, removed by the caller if wanted.
std::string MakeTempDir(const std::string& tag);
// The same in /tmp itself, for programs that make socket files in it (a socket's path has at
// most 107 bytes, and the test's own temporary folder in a deep build folder can be near that).
std::string MakeShortTempDir(const std::string& tag);
// A whole file as bytes (empty when it cannot be read); a file written whole, its folders made
// first.
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
// The test process's own temporary folder in the build folder; TMPDIR points at it while the
// program runs.
std::string TestTempFolder();

}  // namespace qbrl::test
