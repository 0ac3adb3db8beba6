/*
 * Builds a sample installation in a folder: a registry file, server and client configuration,
 * language files, the query-report viewer and three databases. The settings are written first,
 * then each database is built from SQL scripts, either as an SQLite file or as a PostgreSQL
 * schema, and last the report configuration rows are pointed at the new data. Failures surface as
 * std::runtime_error or filesystem exceptions, and nothing is rolled back here: the `sample`
 * command checks beforehand for existing schemas and cleans up afterwards.
 */
#include "host/sample_install.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/library_folder.h"

namespace qbrl::host {

namespace fs = std::filesystem;

namespace {

// The search resumes behind the inserted text, so a replacement may contain what it replaces: "'"
// to "''" turns a'b into a''b and ends. `from` must not be empty, since an empty match is found at
// every position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// Replaces the value of `key=` lines (the first of each) in an INI text.
std::string SetIniValue(std::string text, const std::string& key, const std::string& value) {
  std::istringstream in(text);
  std::ostringstream out;
  std::string line;
  bool done = false;
  while (std::getline(in, line)) {
    // Only a line starting with exactly `key=` matches, in whatever section it stands; an indented
    // or differently cased key does not. A key that is absent is not added.
    if (!done && line.rfind(key + "=", 0) == 0) {
      line = key + "=" + value;
      done = true;
    }
    out << line << "\n";
  }
  return out.str();
}

// The automation objects the module can create, served by the plug-ins of the build.
const char* const kAutomationServers[][2] = {
    {"HTMLGeneratorS.Class1", "libHtmlGenerator.so"},
    {"CounterS.Class1", "libBackendServices.so"},
    {"ValidatorS.Class1", "libBackendServices.so"},
    {"TransManager.TxnManager", "libBackendServices.so"},
};

// The query-report viewer of an edition in the plug-in folder (see SampleOptions), or empty.
fs::path FindViewer(const SampleOptions& o) {
#ifdef QBRL07_EDITION
  const int own = QBRL07_EDITION;
#else
  const int own = 90;
#endif
  // Edition 0 in the options means the edition this program was built as; 70 has a viewer file of
  // its own, other editions share the plain name.
  const int edition = o.edition ? o.edition : own;
  const std::string name = edition == 70 ? "libReportQuery70.so" : "libReportQuery.so";
  std::vector<fs::path> folders;
  if (!o.pluginDir.empty()) {
    folders.push_back(o.pluginDir);
  } else {
    const fs::path program = base::ProgramFolder();
    // Without an explicit plug-in folder, the program's folder is tried before its parent and the
    // first hit wins. An explicit folder is the only one searched.
    if (!program.empty()) folders = {program, program.parent_path()};
  }
  for (const fs::path& folder : folders)
    if (fs::exists(folder / name)) return folder / name;
  return fs::path();
}

std::string AutomationEntries() {
  std::string text;
  for (const auto& entry : kAutomationServers)
    text += std::string("\n[HKEY_CLASSES_ROOT\\") + entry[0] + "]\n\"Library\"=\"" + entry[1] + "\"\n";
  return text;
}

// Replaces the whole file. The parent folder must exist already, as opening the stream does not
// create it.
void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f << text;
}

}  // namespace

std::string ReadTextFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void RunSqliteScript(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. A failed open usually
    // still yields a handle that must be closed, and closing null does nothing.
    std::string e = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file + ": " + e);
  }
  // Another connection writing the database at the moment (a run, the job server) is waited for.
  sqlite3_busy_timeout(db, 10000);
  char* err = nullptr;
  // Execution stops at the first failing statement. Statements before it stay in effect unless the
  // script opened a transaction itself.
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string e = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(file + ": " + e);
}

// `schema` goes into the SQL unquoted, so it must be a plain lower-case identifier. It is created
// when absent and becomes the search path, so unqualified table names in `sql` land in it.
void RunPostgresScript(const std::string& conninfo, const std::string& schema, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot connect to PostgreSQL: " + e);
  }
  auto exec = [&](const std::string& text) {
    PGresult* r = PQexec(c, text.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string e = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    // The connection is closed before throwing because the callers of this lambda have no handler
    // that would do it.
    if (!ok) {
      PQfinish(c);
      throw std::runtime_error("PostgreSQL schema " + schema + ": " + e);
    }
  };
  exec("SET client_min_messages=warning");
  exec("CREATE SCHEMA IF NOT EXISTS " + schema);
  exec("SET search_path=" + schema);
  exec(sql);
  PQfinish(c);
}

// These names must match the database names in InstallSample: `sample` uses this list to refuse
// existing schemas and to decide which ones to drop after a failure.
const std::vector<std::string>& SampleSchemas() {
  static const std::vector<std::string> schemas = {"qznsys", "comp01", "jobdb"};
  return schemas;
}

// Only reads the catalog, and returns the names found in the order given. The comparison is exact,
// including case.
std::vector<std::string> ExistingPostgresSchemas(const std::string& conninfo, const std::vector<std::string>& schemas) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot connect to PostgreSQL: " + e);
  }
  std::vector<std::string> found;
  for (const std::string& schema : schemas) {
    const char* values[] = {schema.c_str()};
    PGresult* r = PQexecParams(c, "SELECT 1 FROM pg_namespace WHERE nspname=$1", 1, nullptr, values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    const bool exists = ok && PQntuples(r) > 0;
    std::string e = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) {
      PQfinish(c);
      throw std::runtime_error("PostgreSQL: " + e);
    }
    if (exists) found.push_back(schema);
  }
  PQfinish(c);
  return found;
}

// Runs from `public` because RunPostgresScript first creates the schema it is given. Each drop has
// its own connection, so a failure leaves the later schemas in place; an empty list connects to
// nothing.
void DropPostgresSchemas(const std::string& conninfo, const std::vector<std::string>& schemas) {
  for (const std::string& schema : schemas)
    RunPostgresScript(conninfo, "public", "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
}

std::vector<std::string> MissingPlugins(const SampleOptions& o) {
  std::vector<std::string> missing;
  const fs::path folder = !o.pluginDir.empty() ? fs::path(o.pluginDir) : fs::path(base::ProgramFolder());
  for (const char* name : {"libQzlanguage.so", "libHtmlGenerator.so", "libBackendServices.so"})
    if (!fs::exists(folder / name)) missing.push_back((folder / name).string());
  // The viewer goes through FindViewer, which may also find it in the program's parent folder,
  // while the plug-ins above are looked for in one folder only.
  if (FindViewer(o).empty()) missing.push_back("the query-report viewer libReportQuery.so (not in " + folder.string() + ")");
  return missing;
}

// `o.folder` should be absolute, as `sample` makes it, because the paths derived from it are
// written into the registry and configuration files.
void InstallSample(const SampleOptions& o) {
  const fs::path root = o.folder;
  const fs::path sample = fs::path(o.sourceDir) / "sample";
  fs::create_directories(root / "server");
  fs::create_directories(root / "client");
  fs::create_directories(root / "data");
  fs::create_directories(root / "text");
  // The trailing slash matters: file names are appended directly, here and where ServerPath is
  // read back.
  const std::string server = (root / "server").string() + "/";
  const std::string client = (root / "client").string() + "/";
  const std::string data = (root / "data").string();

  WriteTextFile((root / "registry.reg").string(),
                "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan]\n\"ServerPath\"=\"" + server +
                    "\"\n\"ClientPath\"=\"" + client + "\"\n\"ProfileType\"=\"0\"\n\n"
                    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\n\"ACP\"=\"936\"\n" +
                    AutomationEntries());

  std::string ini = Replace(ReadTextFile((sample / "server" / "MarovanS.ini").string()), "@DATA@", data);
  ini = SetIniValue(ini, "UICodePage", o.uiCodePage);
  // With PostgreSQL both connection settings replace the template's values, so the data folder
  // filled in above no longer counts for them.
  if (!o.postgres.empty()) {
    ini = SetIniValue(ini, "MainServerName", "postgresql:" + o.postgres);
    ini = SetIniValue(ini, "TempDriverName", "postgresql:" + o.postgres);
  }
  // Where the HTML generator writes its pages, and the query-report viewer's output (empty:
  // the terminal; a file ending in .csv, .html or .txt).
  ini += "\n[Html Setting]\nHtmlPath=" + (root / "html").string() + "/\n";
  ini += "\n[Query Setting]\nOutput=\n";
  WriteTextFile(server + "MarovanS.ini", ini);
  // Either edition's viewer is installed under the same name. A missing one does not stop the
  // installation; MissingPlugins reports it.
  const fs::path viewer = FindViewer(o);
  if (!viewer.empty()) {
    fs::create_directories(root / "server" / "S_Qzbin");
    fs::copy_file(viewer, root / "server" / "S_Qzbin" / "libReportQuery.so", fs::copy_options::overwrite_existing);
  }
  WriteTextFile(client + "MarovanC.ini", ReadTextFile((sample / "client" / "MarovanC.ini").string()));
  if (fs::exists(sample / "server" / "MultiLanguage"))
    fs::copy(sample / "server" / "MultiLanguage", root / "server" / "MultiLanguage",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  // The product's databases: system (main), company, job cache.
  struct Db {
    const char* name;
    const char* schema;
    const char* data;
  };
  const Db dbs[] = {{"qznsys", "system.sql", "system_data.sql"},
                    {"comp01", "company.sql", "company_data.sql"},
                    {"jobdb", "jobcache.sql", "jobcache_data.sql"}};
  for (const Db& d : dbs) {
    std::string sql = ReadTextFile((sample / "sql" / d.schema).string());
    // A missing data script is skipped, whereas a missing schema script throws.
    if (o.loadData && fs::exists(sample / "sql" / d.data)) sql += "\n" + ReadTextFile((sample / "sql" / d.data).string());
    if (o.postgres.empty()) {
      const std::string file = data + "/" + d.name + ".db";
      // sqlite3_open would reopen an earlier file with its tables still in it; removing a file
      // that does not exist is no error.
      fs::remove(file);
      RunSqliteScript(file, sql);
    } else {
      // PostgreSQL runs a multi-statement string as one transaction unless it contains transaction
      // commands, so a failing script also undoes the drop.
      RunPostgresScript(o.postgres, d.name, "DROP SCHEMA IF EXISTS " + std::string(d.name) + " CASCADE; CREATE SCHEMA " +
                                                d.name + "; SET search_path=" + d.name + ";\n" + sql);
    }
  }
  // Job-server runs take their report database from WebReportConfig: this installation's.
  if (o.loadData) {
    const std::string source = o.postgres.empty() ? "sqlite:" + data : "postgresql:" + o.postgres;
    // Must follow the loop, which creates the table. Without a WHERE it changes every row. Quotes
    // are doubled for the SQL literal: dbname='rpt' is written as dbname=''rpt''.
    const std::string update = "UPDATE WebReportConfig SET ServerName='" + Replace(source, "'", "''") + "';";
    if (o.postgres.empty()) RunSqliteScript(data + "/qznsys.db", update);
    else RunPostgresScript(o.postgres, "qznsys", update);
  }
}

}  // namespace qbrl::host
