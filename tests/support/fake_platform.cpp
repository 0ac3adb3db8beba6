/*
 * Answers platform calls from the object's fields where a test has set them, and otherwise passes
 * them to the base Platform. Registry values are looked up in classLibraries first, then in
 * registryFile, then in the base.
 */
#include "support/fake_platform.h"

#include "platform/registry.h"
#include "qbrl07/exception.h"

namespace qbrl::test {

namespace {

const std::string kClassesRoot = "HKEY_CLASSES_ROOT\\";

}  // namespace

bool FakePlatform::RegistryKeyExists(const std::string& key) {
  if (!registryFile.empty()) return platform::RegistryFileKeyExists(registryFile, key);
  return Platform::RegistryKeyExists(key);
}

std::optional<std::string> FakePlatform::RegistryReadString(const std::string& key, const std::string& name) {
  if (classLibraries && key.rfind(kClassesRoot, 0) == 0) {
    auto it = classLibraries->find(key.substr(kClassesRoot.size()));
    // An unlisted ProgID ends here as absent; it does not fall through to registryFile or the
    // base.
    if (it == classLibraries->end() || name != "Library") return std::nullopt;
    return it->second;
  }
  if (!registryFile.empty()) return platform::RegistryFileReadString(registryFile, key, name);
  return Platform::RegistryReadString(key, name);
}

std::optional<std::string> FakePlatform::GetEnv(const std::string& name) {
  auto it = env.find(name);
  // An entry holding nullopt is returned as it is, hiding a variable the process really has.
  return it != env.end() ? it->second : Platform::GetEnv(name);
}

bool FakePlatform::ForceDirectories(const std::string& path) {
  return recordOnly ? true : Platform::ForceDirectories(path);
}

bool FakePlatform::CreateNewDirectory(const std::string& path) {
  return recordOnly ? true : Platform::CreateNewDirectory(path);
}

void FakePlatform::AppendToFile(const std::string& path, const std::string& text) {
  // An empty prefix would match every path, hence the first test. Throwing before the next line
  // keeps refused appends out of `appended`.
  if (!unwritable.empty() && path.compare(0, unwritable.size(), unwritable) == 0) throw InOutError("Access denied", 13);
  appended.emplace_back(path, text);
  if (!recordOnly) Platform::AppendToFile(path, text);
}

}  // namespace qbrl::test
