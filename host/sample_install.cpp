#include "host/sample_install.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qbrl::host {

namespace fs = std::filesystem;

namespace {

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
    if (!done && line.rfind(key + "=", 0) == 0) {
      line = key + "=" + value;
      done = true;
    }
    out << line << "\n";
  }
  return out.str();
}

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
    std::string e = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file + ": " + e);
  }
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string e = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(file + ": " + e);
}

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

void InstallSample(const SampleOptions& o) {
  const fs::path root = o.folder;
  const fs::path sample = fs::path(o.sourceDir) / "sample";
  fs::create_directories(root / "server");
  fs::create_directories(root / "client");
  fs::create_directories(root / "data");
  fs::create_directories(root / "text");
  const std::string server = (root / "server").string() + "/";
  const std::string client = (root / "client").string() + "/";
  const std::string data = (root / "data").string();

  WriteTextFile((root / "registry.reg").string(),
                "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan]\n\"ServerPath\"=\"" + server +
                    "\"\n\"ClientPath\"=\"" + client + "\"\n\"ProfileType\"=\"0\"\n\n"
                    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\n\"ACP\"=\"936\"\n");

  std::string ini = Replace(ReadTextFile((sample / "server" / "MarovanS.ini").string()), "@DATA@", data);
  ini = SetIniValue(ini, "UICodePage", o.uiCodePage);
  if (!o.postgres.empty()) {
    ini = SetIniValue(ini, "MainServerName", "postgresql:" + o.postgres);
    ini = SetIniValue(ini, "TempDriverName", "postgresql:" + o.postgres);
  }
  WriteTextFile(server + "MarovanS.ini", ini);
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
    if (o.loadData && fs::exists(sample / "sql" / d.data)) sql += "\n" + ReadTextFile((sample / "sql" / d.data).string());
    if (o.postgres.empty()) {
      const std::string file = data + "/" + d.name + ".db";
      fs::remove(file);
      RunSqliteScript(file, sql);
    } else {
      RunPostgresScript(o.postgres, d.name, "DROP SCHEMA IF EXISTS " + std::string(d.name) + " CASCADE; CREATE SCHEMA " +
                                                d.name + "; SET search_path=" + d.name + ";\n" + sql);
    }
  }
}

}  // namespace qbrl::host
