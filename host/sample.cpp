// qbrl07 sample DIR [--postgres CONNINFO] [--no-data]
// Creates a sample installation in DIR (see sample_install.h) and prints how to use it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/commands.h"
#include "host/sample_install.h"

namespace qbrl::host {

namespace {

int Sample(int argc, char** argv) {
  SampleOptions o;
  o.sourceDir = QBRL07_SOURCE_DIR;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc) o.postgres = argv[++i];
    else if (std::strcmp(argv[i], "--no-data") == 0) o.loadData = false;
    else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) o.sourceDir = argv[++i];
    else if (o.folder.empty()) o.folder = argv[i];
    else {
      std::fprintf(stderr, "usage: qbrl07 sample DIR [--postgres CONNINFO] [--no-data] [--source SRC]\n");
      return 2;
    }
  }
  if (o.folder.empty()) {
    std::fprintf(stderr, "usage: qbrl07 sample DIR [--postgres CONNINFO] [--no-data] [--source SRC]\n");
    return 2;
  }
  o.folder = std::filesystem::absolute(o.folder).lexically_normal().string();
  InstallSample(o);
  std::printf("sample installation: %s\n", o.folder.c_str());
  std::printf("use it with:  export QZN_REGISTRY=%s/registry.reg\n", o.folder.c_str());
  return 0;
}

CommandRegistrar reg("sample", Sample);

}  // namespace

}  // namespace qbrl::host
