// A sample installation: the folders, registry file and INI files of sample/, with the sample
// databases created on the embedded engine or on a PostgreSQL database. Used by the demo
// (`qbrl07 sample`) and by the end-to-end tests.
//
// Layout below FOLDER:
//   registry.reg           the registry stand-in (point QZN_REGISTRY at it)
//   server/MarovanS.ini    server configuration; server/MultiLanguage/ language files
//   server/S_Qzbin/libReportQuery.so   the query-report viewer of the edition, when built
//   client/MarovanC.ini    client configuration
//   data/                  embedded engine: qznsys.db, comp01.db, jobdb.db, report.db
//   text/                  output folder of text reports
//   html/                  HTML pages of the generator ("[Html Setting] HtmlPath")
// The registry file also names the plug-ins of the automation objects (HTML generator and
// back-end services) by bare library name, so they are found beside the module.
#pragma once

#include <string>
#include <vector>

namespace qbrl::host {

struct SampleOptions {
  std::string folder;      // absolute folder of the installation (created)
  std::string sourceDir;   // the project's source folder (holds sample/)
  // Empty: the embedded engine. Otherwise a libpq connection string of an existing
  // database; the product's databases become schemas there and the report files go to its
  // public schema.
  std::string postgres;
  bool loadData = true;    // load the sample rows, not only the tables
  std::string uiCodePage = "936";
  // Edition whose query-report viewer goes into S_Qzbin (90 or 70); 0: this program's.
  int edition = 0;
  // Folder of the built plug-ins; empty: the running program's folder, then its parent.
  std::string pluginDir;
};

// Creates the installation; throws std::runtime_error with the reason on failure.
void InstallSample(const SampleOptions& options);

// Runs a SQL script on an SQLite file (created when missing) or in a PostgreSQL schema
// (created when missing); throws std::runtime_error on the first failing statement.
void RunSqliteScript(const std::string& file, const std::string& sql);
void RunPostgresScript(const std::string& conninfo, const std::string& schema, const std::string& sql);

std::string ReadTextFile(const std::string& path);

// The PostgreSQL schemas a sample installation creates (its product databases).
const std::vector<std::string>& SampleSchemas();
// Which of `schemas` exist in the PostgreSQL database; throws std::runtime_error when it
// cannot be reached.
std::vector<std::string> ExistingPostgresSchemas(const std::string& conninfo, const std::vector<std::string>& schemas);
// Drops the schemas with everything in them.
void DropPostgresSchemas(const std::string& conninfo, const std::vector<std::string>& schemas);

// The plug-ins an installation needs beside the module (libQzlanguage.so, the HTML generator,
// the back-end services) that are missing in the program's folder, and the query-report
// viewer when it cannot be found (see SampleOptions::pluginDir).
std::vector<std::string> MissingPlugins(const SampleOptions& options);

}  // namespace qbrl::host
