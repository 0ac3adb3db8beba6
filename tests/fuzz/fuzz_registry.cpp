// The registry file reader: any file content gives keys and values or none, never a crash.
// The content goes to a file of its own; a distinct modification time per input makes the
// reader's cache take every new content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/registry.h"

namespace {

std::string FilePath() {
  static const std::string path = "/tmp/qbrl07_fuzz_registry_" + std::to_string(::getpid()) + ".reg";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static long long stamp = 1000000;
  const std::string path = FilePath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const struct timespec times[2] = {{++stamp, 0}, {stamp, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);

  using namespace qbrl::platform;
  for (const char* key : {"HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan", "HKEY_LOCAL_MACHINE\\Software",
                          "HKEY_CLASSES_ROOT\\HTMLGeneratorS.Class1", ""}) {
    (void)RegistryFileKeyExists(path, key);
    for (const std::string& name : RegistryFileValueNames(path, key)) (void)RegistryFileReadString(path, key, name);
    (void)RegistryFileReadString(path, key, "ServerPath");
    (void)RegistryFileReadString(path, key, "");
  }
  return 0;
}
