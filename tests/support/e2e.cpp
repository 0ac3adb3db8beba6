#include "support/e2e.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/text.h"
#include "host/sample_install.h"
#include "db/db.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace qbrl::test {

namespace fs = std::filesystem;

namespace {

// Each call opens its own connection and runs one statement, because PostgreSQL refuses to create
// or drop a database inside a transaction block. Only statements that return no rows count as
// successful.
void PgAdmin(const std::string& sql) {
  const char* base = std::getenv("QBRL07_TEST_PG");
  PGconn* c = PQconnectdb(base ? base : "");
  if (PQstatus(c) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("PostgreSQL test server: " + e);
  }
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  // Copied before PQclear for the same reason: the text lives inside the result.
  std::string e = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error(sql + ": " + e);
}

// On PostgreSQL the separate databases of an installation are schemas of a single database, with
// the report tables in "public".
std::string SchemaOf(const std::string& database) { return database == "report" ? "public" : database; }

}  // namespace

// The order matters: the database must exist before the sample is installed, and the server
// settings are changed in a file that the installation has to provide first.
Installation::Installation(Engine engine, bool loadData, const std::string& uiCodePage) : engine_(engine) {
  folder_ = MakeTempDir("inst");
  host::SampleOptions o;
  o.folder = folder_;
  o.sourceDir = SourceDir();
  o.loadData = loadData;
  o.uiCodePage = uiCodePage;
  if (engine == Engine::PostgresOdbc) {
    // The driver manager reads a data source's definition once per process, so the ODBC
    // route keeps one database for the whole test program (created on first use, dropped at
    // exit); each installation recreates its schemas there.
    static const std::string shared = [] {
      std::string name = "qbrl_odbc_" + std::to_string(::getpid());
      PgAdmin("DROP DATABASE IF EXISTS " + name);
      PgAdmin("CREATE DATABASE " + name);
      // A handler for atexit cannot capture anything, so the name is kept in a static. It is
      // constructed before the handler is registered and therefore destroyed only after the
      // handler has run.
      static std::string forExit = name;
      std::atexit([] {
        // An exception leaving an exit handler would end the program through std::terminate, so a
        // failed drop is ignored. FORCE closes sessions that are still connected and would block
        // the drop.
        try {
          PgAdmin("DROP DATABASE IF EXISTS " + forExit + " WITH (FORCE)");
        } catch (...) {
        }
      });
      return name;
    }();
    pgConn_ = std::string(std::getenv("QBRL07_TEST_PG")) + " dbname=" + shared;
    o.postgres = pgConn_;
  } else if (engine != Engine::Sqlite) {
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for installations within one program: process 4321 gets qbrl_4321_0, then qbrl_4321_1.
    // Dropping first removes what an earlier process with the same id may have left.
    pgDatabase_ = "qbrl_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    PgAdmin("DROP DATABASE IF EXISTS " + pgDatabase_);
    PgAdmin("CREATE DATABASE " + pgDatabase_);
    pgConn_ = std::string(std::getenv("QBRL07_TEST_PG")) + " dbname=" + pgDatabase_;
    o.postgres = pgConn_;
  }
  host::InstallSample(o);
  if (engine == Engine::PostgresOdbc) {
    // A data source of this installation's database, made from the test script's one; the
    // module's report connection uses it.
    const char* ini = std::getenv("ODBCINI");
    const std::string scriptIni = ini ? ini : "";
    std::string text = host::ReadTextFile(scriptIni);
    const std::string dsn = std::getenv("QBRL07_TEST_ODBC_DSN");
    size_t at = text.find("[" + dsn + "]");
    if (at == std::string::npos) throw std::runtime_error("no data source " + dsn + " in " + scriptIni);
    size_t end = text.find("\n[", at + 1);
    // The section runs up to the next line that starts with "[", including the line break before
    // it, or to the end of the file if it is the last one.
    std::string section = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    // The two extra characters are the brackets around the old name.
    section.replace(0, dsn.size() + 2, "[QBRL07]");
    size_t db = section.find("\nDatabase=");
    // Only the text between the line breaks is replaced. The name is taken after the last
    // "dbname=", the one appended above, because the configured connection text may contain
    // another.
    if (db != std::string::npos) section.replace(db + 1, section.find('\n', db + 1) - db - 1, "Database=" + pgConn_.substr(pgConn_.rfind("dbname=") + 7));
    platform::Platform::Current().WriteFile(folder_ + "/odbc.ini", section);
    // The script's own definition was found through ODBCINI above, so this step has to come after
    // that reading.
    odbcIni_.emplace("ODBCINI", folder_ + "/odbc.ini");
    SetServerSetting("DBE Setting", "TempDriverName", "QBRL07");
    SetServerSetting("DBE Setting", "TempUserName", "postgres");
  }
  registry_.emplace("QZN_REGISTRY", folder_ + "/registry.reg");
}

Installation::~Installation() {
  // Both settings name files inside the folder, so they are released before it is deleted.
  registry_.reset();
  odbcIni_.reset();
  std::error_code ec;
  // This form of remove_all reports failure through the error code instead of throwing, which
  // suits a destructor.
  fs::remove_all(folder_, ec);
  // The name is set only for a database created for this installation. The shared ODBC database
  // leaves it empty and is dropped at exit instead.
  if (!pgDatabase_.empty()) {
    try {
      PgAdmin("DROP DATABASE IF EXISTS " + pgDatabase_ + " WITH (FORCE)");
    } catch (...) {
    }
  }
}

// Changes one key in the server's settings file and keeps the rest of the text. A missing section
// is appended at the end, an existing key gets its line replaced, and a new key goes directly
// below the section header.
void Installation::SetServerSetting(const std::string& section, const std::string& key, const std::string& value) {
  std::string text = host::ReadTextFile(ServerIni());
  const std::string header = "[" + section + "]";
  size_t at = text.find(header);
  if (at == std::string::npos) {
    text += "\n" + header + "\n" + key + "=" + value + "\n";
  } else {
    size_t end = text.find("\n[", at + 1);
    // The line break in the search text ties the key to the start of a line, so a longer key that
    // merely ends in the same letters does not match.
    size_t keyAt = text.find("\n" + key + "=", at);
    // A key found after the start of the next section belongs to another section and must stay as
    // it is.
    if (keyAt != std::string::npos && (end == std::string::npos || keyAt < end)) {
      size_t lineEnd = text.find('\n', keyAt + 1);
      // The line break before the key is kept. On a last line without one at its end, the
      // replacement runs to the end of the text.
      text.replace(keyAt + 1, lineEnd - keyAt - 1, key + "=" + value);
    } else {
      text.insert(at + header.size(), "\n" + key + "=" + value);
    }
  }
  platform::Platform::Current().WriteFile(ServerIni(), text);
}

std::string Installation::ConnectionString(const std::string& database) const {
  // With SQLite the report source is a single file, while the other databases share the data
  // folder and are told apart by the Initial Catalog. With PostgreSQL the source is the same for
  // all of them.
  const std::string source = engine_ == Engine::Sqlite
                                 ? (database == "report" ? "sqlite:" + folder_ + "/data/report.db" : "sqlite:" + folder_ + "/data")
                                 : "postgresql:" + pgConn_;
  if (database == "report") return "Provider=MSDASQL.1;Password=;User ID=sa;Data Source=" + source;
  return "Provider=SQLOLEDB.1;Password=;User ID=sa;Initial Catalog=" + database + ";Data Source=" + source;
}

// Scripts go straight to the engine, not through the db classes that Query uses, and PostgreSQL
// needs the schema named.
void Installation::Exec(const std::string& database, const std::string& sql) {
  if (engine_ == Engine::Sqlite) host::RunSqliteScript(folder_ + "/data/" + database + ".db", sql);
  else host::RunPostgresScript(pgConn_, SchemaOf(database), sql);
}

std::vector<std::vector<std::string>> Installation::Query(const std::string& database, const std::string& sql) {
  db::Connection c;
  c.SetConnectionString(ConnectionString(database));
  db::Query q(&c);
  q.SQL().Add(sql);
  q.Open();
  std::vector<std::vector<std::string>> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).AsString());
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::map<std::string, std::string>> Installation::ReadReport(const std::string& table,
                                                                         const std::string& database) {
  return ReadReportLines(ConnectionString(database), table);
}

std::vector<std::map<std::string, std::string>> ReadReportLines(const std::string& connectionString,
                                                                const std::string& table) {
  db::Connection c;
  c.SetConnectionString(connectionString);
  db::Query q(&c);
  // Sorting by firstkey gives the lines a fixed order, which tests can compare. The table must
  // therefore have that column, or the query fails.
  q.SQL().Add("select * from " + table + " order by firstkey");
  q.Open();
  std::vector<std::map<std::string, std::string>> lines;
  for (q.First(); !q.Eof(); q.Next()) {
    std::map<std::string, std::string> line;
    for (int i = 0; i < q.FieldCount(); ++i) {
      // Column names are put in lower case so that tests find them whatever case the engine
      // reports.
      line[base::LowerCase(q.Fields(i).Name())] = q.Fields(i).AsString();
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> Installation::ReportKeys(const std::string& table) {
  std::vector<std::string> keys;
  for (auto& l : ReadReport(table)) keys.push_back(l["firstkey"]);
  return keys;
}

// Any failure to read counts as absence, so false can also mean that the connection failed or that
// the table has no firstkey column.
bool Installation::ReportExists(const std::string& table) {
  try {
    ReadReport(table);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Edition 70 has its own library; every other number loads the standard one.
Module::Module(int edition) : Module(BinaryDir() + (edition == 70 ? "/libqbrl07s70.so" : "/libqbrl07s.so")) {}

Module::Module(const std::string& path) : library_(path) {
  if (!library_.Loaded()) throw std::runtime_error("dlopen: " + library_.LastError());
  // The function lives inside the loaded library, so the Module has to outlive the controllers it
  // creates.
  export_ = reinterpret_cast<GetSvrControllerFn>(library_.Symbol("GetSvrController"));
  if (!export_) throw std::runtime_error("no GetSvrController in " + path);
}

std::unique_ptr<TDLLBaseSvrController> Module::NewController() {
  return std::unique_ptr<TDLLBaseSvrController>(export_());
}

// For tests that expect no exception: one caught by RunOnHost is thrown again here with the same
// text. A test that wants to look at the exception calls RunOnHost itself.
Module::Result Module::Run(const Variant& params) {
  Outcome o = RunOnHost(*this, params);
  if (!o.thrown.empty()) throw std::runtime_error(o.thrown);
  return o;
}

Outcome RunOnHost(Module& module, const Variant& request) {
  auto controller = module.NewController();
  Outcome o;
  try {
    controller->Execute(request);
  } catch (const std::exception& e) {
    o.thrown = e.what();
    if (o.thrown.empty()) o.thrown = "exception";
  }
  // Code and message are read even after an exception, and before FreeReport is called on the
  // controller.
  o.code = Utf16ToUtf8(controller->GetResultCode());
  o.message = Utf16ToUtf8(controller->GetResultMessage());
  controller->FreeReport();
  return o;
}

std::string AlertLogs(const Installation& inst) {
  std::string all;
  const std::filesystem::path log = inst.Folder() + "/client/Log";
  if (!std::filesystem::exists(log)) return all;
  for (const auto& f : std::filesystem::directory_iterator(log))
    all += platform::CodePageToUtf8(platform::Platform::Current().ReadFile(f.path().string()), 936);
  return all;
}

std::string BigBomSql(int lines, const std::string& parent) {
  std::string sql =
      "INSERT INTO BOMMC (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, MC001, MC002, MC003, MC004,"
      " MC005, MC006, MC007, MC008, MC009, MC010, MC011, MC012, MC013, MC014, MC015, MC016, MC017, MC018, MC019) VALUES"
      " ('C01', 'WANG', 'G02', '20250105093015120', 'WANG', '20260310164500000', 1, '" + parent + "', 'PCS', 'BOX', 1, '01', '',"
      " '', '', '', 'long BOM', '20250105', 'WANG', 1, 'Y', '', '', '', '', 'Y');\n"
      "INSERT INTO BOMMD (COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG, MD001, MD002, MD003, MD004,"
      " MD005, MD006, MD007, MD008, MD009, MD010, MD011, MD012, MD013, MD014, MD015, MD016, MD017, MD018, MD019, MD020,"
      " MD021, MD022, MD023, MDC01, MD030, MD031) VALUES\n";
  for (int i = 1; i <= lines; ++i) {
    char row[256];
    std::snprintf(row, sizeof row,
                  "%s('C01', 'WANG', 'G02', '20250105093015120', '', '', 1, '%s', '%04d', 'SCR-M4', 'PCS', '1', %d, 1, 0,"
                  " '', '1', '', '', '', 'Y', '', '', '', 0, '', '', '', '', '', '', 0, 'N')",
                  i == 1 ? "" : ",\n", parent.c_str(), i, i % 7 + 1);
    sql += row;
  }
  return sql + ";\n";
}

// The leading control character marks the list as a range; List uses another one for single
// values. WriteJson recognises both.
Variant Range(const Variant& low, const Variant& high) { return Variant::List({Variant("\x04"), low, high}); }

Variant List(const std::vector<Variant>& values) {
  std::vector<Variant> v{Variant("\x05")};
  v.insert(v.end(), values.begin(), values.end());
  return Variant::List(v);
}

Variant ReportRequest::NoFoot() {
  return Variant::List({Variant(""), Variant(false), Variant(""), Variant(""), Variant(""), Variant("")});
}

// Appends the five closing entries to the report's own conditions, with foot2 ahead of foot1, and
// places the result at index 5 of the request. The receiver goes by position, so the order here
// must not change.
Variant ReportRequest::Build(std::vector<Variant> c) const {
  c.push_back(Variant::List({Variant(0)}));
  c.push_back(foot2);
  c.push_back(foot1);
  c.push_back(Variant(dateStyle));
  c.push_back(Variant(reportDate));
  const std::vector<Variant> all{Variant(jobId), Variant(columnSet), Variant(company), Variant(user),
                                 Variant(companyDb), Variant::List(c), Variant(outputFlags), Variant(runKind),
                                 Variant(subId), p9, Variant(queryMode), codePage};
  // highBound is the last index to keep: 9 ends the request after p9, and 11 keeps all twelve
  // values. It must not exceed 11.
  return Variant::List(std::vector<Variant>(all.begin(), all.begin() + highBound + 1));
}

BomRequest::BomRequest() {
  codePage = Variant("950");
  // Every condition is first set to an empty text, and the lines below then overwrite those with
  // another default, so this loop has to come first.
  for (auto& c : conditions) c = Variant(std::string());
  conditions[1] = Variant("0");
  conditions[7] = Variant("N");
  conditions[8] = Variant("N");
  conditions[9] = Variant("N");
  conditions[10] = Variant("0");
  conditions[11] = Variant("1");
}

Variant BomRequest::Build() const {
  // Edition 70 knows conditions 0 to 9 only, so 10 and 11 are left out. With the five closing
  // entries the list then has 15 values instead of 17.
  const int last = edition == 70 ? 9 : 11;
  return ReportRequest::Build(std::vector<Variant>(conditions, conditions + last + 1));
}

// The sub id counts only for run kind "C", and "Y" in condition 9 adds an "a". Job "J1" with sub
// id "S2" then gives "qbrl07j1s2a".
std::string BomRequest::ReportFile() const {
  return base::LowerCase("qbrl07" + jobId + (runKind == "C" ? subId : "") + (conditions[9] == Variant("Y") ? "a" : ""));
}

namespace {

// Calls itself for nested lists. A list that begins with a range or list mark becomes an object,
// so the range from A to B is written as {"range": ["A", "B"]} and the mark itself is skipped.
void WriteJson(const Variant& v, std::string& out) {
  if (v.IsArray()) {
    const bool entry = v.Count() > 0 && v[v.LowBound()].IsText() &&
                       (v[v.LowBound()].AsText() == "\x04" || v[v.LowBound()].AsText() == "\x05");
    if (entry) out += v[v.LowBound()].AsText() == "\x04" ? "{\"range\": " : "{\"list\": ";
    out += '[';
    for (int i = v.LowBound() + (entry ? 1 : 0); i <= v.HighBound(); ++i) {
      // An opening bracket at the end of the output means that no element has been written yet. A
      // text element cannot be mistaken for it, as it ends with a quote.
      if (out.back() != '[') out += ", ";
      WriteJson(v[i], out);
    }
    out += entry ? "]}" : "]";
  } else if (v.type() == Variant::Type::Boolean) {
    out += v.AsBool() ? "true" : "false";
  } else if (v.type() == Variant::Type::Integer) {
    out += std::to_string(v.AsInt());
  } else if (v.IsText()) {
    out += '"';
    for (unsigned char ch : v.AsText()) {
      if (ch == '"' || ch == '\\') {
        out += '\\';
        out += static_cast<char>(ch);
      } else if (ch < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", ch);
        out += esc;
      } else {
        out += static_cast<char>(ch);
      }
    }
    out += '"';
  } else {
    // Null and other remaining types are refused loudly, so that no incomplete request is written.
    throw std::runtime_error("RequestJson: a value of a kind the tests do not write");
  }
}

}  // namespace

std::string RequestJson(const Variant& request) {
  std::string out;
  WriteJson(request, out);
  return out;
}

}  // namespace qbrl::test

namespace qbrl::test {

namespace {

// Returns one text per row, sorted, so that the order in which the engine delivers rows does not
// matter.
std::vector<std::string> TableRows(db::Connection& c, const std::string& table) {
  std::vector<std::string> rows;
  try {
    db::Query q(&c);
    q.SQL().Add("select * from " + table);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      std::string line;
      // The separator keeps cell borders visible: without it, "ab" and "c" would look the same as
      // "a" and "bc".
      for (int i = 0; i < q.FieldCount(); ++i) line += q.Fields(i).AsString() + '\x1f';
      rows.push_back(line);
    }
  } catch (const std::exception& e) {
    // A table that cannot be read becomes an entry with the reason, so the dump still covers the
    // tables after it.
    rows.push_back(std::string("unreadable: ") + e.what());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

// The map is keyed by lower-case "database.table", or "schema.table" on PostgreSQL, for example
// "comp01.bommc".
std::map<std::string, std::vector<std::string>> DumpTables(Installation& inst) {
  std::map<std::string, std::vector<std::string>> out;
  // One connection per database: the tables of a PostgreSQL installation all through one.
  auto dump = [&](const std::string& database, const std::string& listSql, bool qualified) {
    db::Connection c;
    c.SetConnectionString(inst.ConnectionString(database));
    // All names are collected first, so the listing query is gone before the tables are read
    // through the same connection.
    std::vector<std::pair<std::string, std::string>> tables;  // key, name to select from
    {
      db::Query q(&c);
      q.SQL().Add(listSql);
      q.Open();
      for (q.First(); !q.Eof(); q.Next()) {
        // The PostgreSQL listing has the schema in column 0 and the table in column 1; the SQLite
        // one has just the name, so the database name serves as prefix.
        const std::string name = q.Fields(qualified ? 1 : 0).AsString();
        const std::string prefix = qualified ? q.Fields(0).AsString() : database;
        tables.emplace_back(base::LowerCase(prefix) + "." + base::LowerCase(name), qualified ? prefix + "." + name : name);
      }
    }
    for (const auto& [key, name] : tables) out[key] = TableRows(c, name);
  };
  if (inst.engine() == Engine::Sqlite) {
    for (const char* db : {"qznsys", "comp01", "jobdb", "report"})
      dump(db, "select name from sqlite_master where type in ('table', 'view')", false);
  } else {
    // One listing is enough here, because all schemas lie in the same database; the system schemas
    // are left out.
    dump("report",
         "select table_schema, table_name from information_schema.tables where table_schema not in "
         "('pg_catalog', 'information_schema')",
         true);
  }
  return out;
}

}  // namespace qbrl::test
