// qbrl07 sample DIR [--postgres CONNINFO] [--no-data] [--source SRC] [--force]
// Creates a sample installation in DIR (see sample_install.h) and prints how to use it.
//
// It never destroys what is there: a DIR that is not empty, or (with --postgres) an existing
// schema of the product's databases, makes it refuse with nothing touched, unless --force is
// given; --force says on standard error what it replaces and drops. A set-up that fails half
// way removes what it created.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/library_folder.h"
#include "host/commands.h"
#include "host/sample_install.h"

namespace qbrl::host {

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: qbrl07 sample DIR [--postgres CONNINFO] [--no-data] [--source SRC] [--force]\n"
    "Creates a sample installation in DIR: registry file, configuration, language files, databases.\n"
    "\n"
    "  DIR                a new or empty folder\n"
    "  --postgres CONNINFO  the databases become the schemas qznsys, comp01 and jobdb of this\n"
    "                     PostgreSQL database (a libpq connection string); default: SQLite files in DIR/data\n"
    "  --no-data          create the tables only, without the sample rows\n"
    "  --source SRC       take the sample data from SRC/sample (default: the data installed with\n"
    "                     this program, or the build folder's)\n"
    "  --force            replace the files of an earlier installation in DIR and drop existing\n"
    "                     schemas qznsys, comp01, jobdb with everything in them (said on standard error)\n"
    "Without --force, a DIR that is not empty or an existing schema makes it refuse, touching nothing.\n"
    "exit status: 0 created; 2 refused, failed (what it had created is removed), or a usage error\n";

// The folder holding sample/, relative to the program: the build folder's copy (BUILD/share/
// qbrl07), the installed data (PREFIX/share/qbrl07 for PREFIX/lib/qbrl07/qbrl07 or
// PREFIX/bin/qbrl07); last the source folder the program was built from.
std::string FindSampleSource() {
  std::vector<fs::path> candidates;
  if (const fs::path bin = base::ProgramFolder(); !bin.empty()) {
    candidates = {bin / "share" / "qbrl07", bin.parent_path().parent_path() / "share" / "qbrl07",
                  bin.parent_path() / "share" / "qbrl07"};
  }
  candidates.push_back(QBRL07_SOURCE_DIR);
  for (const fs::path& c : candidates)
    if (fs::exists(c / "sample" / "server" / "MarovanS.ini")) return c.string();
  return "";
}

// The files and folders of DIR the installation writes (see sample_install.h).
std::vector<fs::path> InstalledEntries(const fs::path& root, bool postgres) {
  std::vector<fs::path> entries = {root / "registry.reg", root / "server" / "MarovanS.ini",
                                   root / "server" / "MultiLanguage", root / "server" / "S_Qzbin" / "libReportQuery.so",
                                   root / "client" / "MarovanC.ini"};
  if (!postgres)
    for (const char* db : {"qznsys.db", "comp01.db", "jobdb.db"}) entries.push_back(root / "data" / db);
  return entries;
}

int Sample(int argc, char** argv) {
  SampleOptions o;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc) o.postgres = argv[++i];
    else if (std::strcmp(argv[i], "--no-data") == 0) o.loadData = false;
    else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) o.sourceDir = argv[++i];
    else if (std::strcmp(argv[i], "--force") == 0) force = true;
    else if (argv[i][0] == '-' && argv[i][1] != 0) return UsageError("sample");
    else if (o.folder.empty()) o.folder = argv[i];
    else return UsageError("sample");
  }
  if (o.folder.empty()) return UsageError("sample");
  if (o.sourceDir.empty()) o.sourceDir = FindSampleSource();
  if (o.sourceDir.empty() || !fs::exists(fs::path(o.sourceDir) / "sample")) {
    std::fprintf(stderr, "qbrl07 sample: no sample data found (%s); install the program with cmake --install, or give --source\n",
                 o.sourceDir.empty() ? "beside the program or in its share folder" : (o.sourceDir + "/sample").c_str());
    return kExitError;
  }
  const fs::path root = fs::absolute(o.folder).lexically_normal();
  o.folder = root.string();
  if (!o.folder.empty() && o.folder.back() == '/' && o.folder.size() > 1) o.folder.pop_back();

  // What is there already.
  std::error_code ec;
  const bool existed = fs::exists(root, ec);
  if (existed && !fs::is_directory(root, ec)) {
    std::fprintf(stderr, "qbrl07 sample: %s exists and is not a folder; nothing was changed\n", o.folder.c_str());
    return kExitError;
  }
  std::set<std::string> before;
  if (existed)
    for (const auto& e : fs::directory_iterator(root, ec)) before.insert(e.path().filename().string());
  std::vector<std::string> schemas;
  if (!o.postgres.empty()) {
    try {
      schemas = ExistingPostgresSchemas(o.postgres, SampleSchemas());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qbrl07 sample: %s\nnothing was changed\n", e.what());
      return kExitError;
    }
  }
  if (!force && (!before.empty() || !schemas.empty())) {
    std::fprintf(stderr, "qbrl07 sample: refusing to replace what exists:\n");
    if (!before.empty()) std::fprintf(stderr, "  folder %s is not empty (%zu entries)\n", o.folder.c_str(), before.size());
    for (const std::string& s : schemas)
      std::fprintf(stderr, "  PostgreSQL schema %s exists (it would be dropped with everything in it)\n", s.c_str());
    std::fprintf(stderr, "nothing was changed; choose a new folder or database, or give --force to replace them\n");
    return kExitError;
  }
  if (force) {
    for (const fs::path& p : InstalledEntries(root, !o.postgres.empty()))
      if (fs::exists(p, ec)) std::fprintf(stderr, "qbrl07 sample --force: replacing %s\n", p.string().c_str());
    for (const std::string& s : schemas)
      std::fprintf(stderr, "qbrl07 sample --force: dropping PostgreSQL schema %s with everything in it\n", s.c_str());
  }

  try {
    InstallSample(o);
  } catch (const std::exception& e) {
    // Remove what this set-up created: the folder when it was new, else the entries it added;
    // the schemas that did not exist before.
    if (!existed) {
      fs::remove_all(root, ec);
    } else {
      for (const auto& entry : fs::directory_iterator(root, ec))
        if (!before.count(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
    }
    if (!o.postgres.empty()) {
      std::vector<std::string> created;
      for (const std::string& s : SampleSchemas())
        if (std::find(schemas.begin(), schemas.end(), s) == schemas.end()) created.push_back(s);
      try {
        DropPostgresSchemas(o.postgres, created);
      } catch (const std::exception&) {
      }
    }
    std::fprintf(stderr, "qbrl07 sample: %s\nthe installation was not created; what this run had created is removed\n", e.what());
    return kExitError;
  }
  for (const std::string& m : MissingPlugins(o))
    std::fprintf(stderr, "qbrl07 sample: warning: plug-in not installed: %s is missing\n", m.c_str());
  std::printf("sample installation: %s\n", o.folder.c_str());
  std::printf("use it with:  export QZN_REGISTRY=%s/registry.reg\n", o.folder.c_str());
  return kExitSuccess;
}

CommandRegistrar reg("sample", Sample, kUsage);

}  // namespace

}  // namespace qbrl::host
