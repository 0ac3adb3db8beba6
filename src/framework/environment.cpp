// The run environment: connections, the table-prefix marker, system values, back-end
// services and the auxiliary queries.
#include <cerrno>
#include <cstdlib>

#include "base/text.h"
#include "config/alert_log.h"
#include "config/marovan_ini.h"
#include "config/password.h"
#include "framework/base_form.h"
#include "framework/field_defs.h"
#include "framework/keyed_text.h"
#include "sqltext/sql_code.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

namespace {

// Reconnecting: close every data set open on the connection, disconnect, set the new
// connection string, connect.
void Disconnect(db::Connection& c) {
  if (c.Connected()) {
    for (db::DataSet* ds : c.OpenDataSets()) ds->Close();
    c.Disconnect();
  }
}

void Reconnect(db::Connection& c, const std::string& connectionString) {
  Disconnect(c);
  c.SetConnectionString(connectionString);
  c.Connect();
}

// The text recorded for a failed step: the exception's text, and for a database error each
// SQLSTATE its driver reported that the text does not name yet ("(SQLSTATE IM002)"), so the
// result tells the driver's cause even where the driver's message is only a sentence.
std::string FailureText(const Exception& e) {
  std::string text = e.what();
  const auto* db = dynamic_cast<const DbEngineError*>(&e);
  if (!db) return text;
  for (const DbSubError& sub : db->Errors()) {
    if (sub.message.rfind("SQLSTATE ", 0) != 0 || text.find(sub.message) != std::string::npos) continue;
    const size_t colon = sub.message.find(": ");
    const std::string state = sub.message.substr(0, colon);
    if (text.find(state) != std::string::npos) continue;
    const std::string rest = colon == std::string::npos ? std::string() : sub.message.substr(colon + 2);
    text += rest.empty() || text.find(rest) != std::string::npos ? " (" + state + ")" : " (" + sub.message + ")";
  }
  return text;
}

#if QBRL07_EDITION == 70
// The comment line put in front of a query. Job name and user id come with the request, so
// every control character (line ends above all) becomes a blank: the comment always ends
// at its own line end and the request text never reaches the statement.
std::string QueryCommentLine(const std::string& jobName, const std::string& userId) {
  std::string line = "--VELK_" + jobName + "_" + userId;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return line;
}
#endif

}  // namespace

void TfrmBaseQR::ConnectDatabases(const std::string& company) {
  WithMessageCopy([&](std::string& msg) { ConnectDatabasesImpl(company, msg); });
}

void TfrmBaseQR::ConnectDatabasesImpl(const std::string& company, std::string& msg) {
  Company = company;
  ReportConnectFailure.clear();
  try {
    config::TMarovanIniS ini;
    if (!ini.ErrorCode.empty()) {
      msg = ini.ErrorCode;
      return;
    }
    DatabaseKind = ini.DBKind == 1 ? 1 : 0;
#if QBRL07_EDITION == 70
    NameSeparator = ini.DBKind == 0 ? ".." : ".";
#else
    NameSeparator = ".";
#endif
    MainDatabase = ini.DBSettings.At(0, 4).AsText();
    TempAlias = ini.DBSettings.At(1, 0).AsText();
    const std::string main = config::BuildMainConnectionString(ini);
    Reconnect(dbSys, main);
    Reconnect(dbFrom, main);
    // The message query, prepared once per run.
    if (qryMsg.Prepared()) qryMsg.Unprepare();
    qryMsg.SQL().Clear();
    qryMsg.SQL().Add(" Select TYPE as IDTYPE, ID as IDCODE, MSG as MSG from $$MSG" + Language);
    qryMsg.SQL().Add(" WHERE TYPE=:IDType and ID=:IDCode");
    ReplaceTablePrefixImpl("qryMsg", MainDatabase, msg);
    if (!qryMsg.Prepared()) qryMsg.Prepare();
    LoadSystemValues();
    // The report connection.
    Disconnect(dbReport);
    std::string report;
#if QBRL07_EDITION != 70
    if (JobRun == "Y") {
      QryTemp.Close();
      QryTemp.SQL().Clear();
      QryTemp.SQL().Add(" SELECT TOP 1 * FROM WebReportConfig ");
      QryTemp.Prepare();
      QryTemp.Open();
      if (!QryTemp.Eof()) {
        JobCacheDB = QryTemp.FieldByName("DbName").AsString();
        report = config::FillMainConnectionString(
            QryTemp.FieldByName("PassWord").AsString(), QryTemp.FieldByName("UserName").AsString(),
            QryTemp.FieldByName("TempDbName").AsString(), QryTemp.FieldByName("ServerName").AsString(),
            QryTemp.FieldByName("ConnectionTimeOut").AsString(), QryTemp.FieldByName("CommandTimeOut").AsString());
      }
    } else {
      report = config::BuildTempConnectionString(ini);
    }
#else
    report = config::BuildTempConnectionString(ini);
#endif
    dbReport.SetConnectionString(report);
    dbReport.Connect();
    qryReport.SetConnection(&dbReport);
    Disconnect(dbJobCache);
    dbJobCache.SetConnectionString(report);
    if (JobCacheQuery) JobCacheQuery->SetConnection(&dbJobCache);
#if QBRL07_EDITION != 70
    // The job table's link is made now, before the report file is written: connecting reads
    // the database's schema, which the report file's writing may hold for a while. A link
    // that cannot be made is told by the job table's thread (progress never fails a run).
    if (JobRun == "Y") {
      try {
        dbJobCache.Connect();
      } catch (const Exception&) {
      }
    }
#endif
  } catch (const Exception& e) {
    msg = FailureText(e);
    if (!dbReport.Connected()) ReportConnectFailure = msg;
  }
}

void TfrmBaseQR::ReplaceTablePrefix(const std::string& componentName, const std::string& database) {
  WithMessageCopy([&](std::string& msg) { ReplaceTablePrefixImpl(componentName, database, msg); });
}

void TfrmBaseQR::ReplaceTablePrefixImpl(const std::string& componentName, const std::string& database,
                                        std::string& msg) {
  const bool all = sqltext::SameText(componentName, "All");
  std::string name = sqltext::Trim(database);
  if (name.empty()) name = sqltext::Trim(CompanyDB);
  // A database name enters SQL text only as a plain identifier.
  if (!base::IsPlainIdentifier(name)) {
    msg = "(" + GetKeyedText("sInvalidDatabaseName", "数据库名称无效") + ": " + name + ")";
    return;
  }
#if QBRL07_EDITION == 70
  const std::string prefix = name + NameSeparator;
#else
  const std::string prefix = name + ".dbo" + NameSeparator;
#endif
  for (db::Query* q : QueryComponents()) {
    if (!all && !sqltext::SameText(q->Name(), componentName)) continue;
#if QBRL07_EDITION == 70
    // A comment line goes in front of the first line of the query (none for an empty one).
    // Only markers outside literals are table markers: a "$$" inside a value stays.
    std::vector<std::string> lines;
    if (q->SQL().Count() > 0) lines.push_back(QueryCommentLine(JobName, UserID));
    std::vector<std::string> own;
    for (int i = 0; i < q->SQL().Count(); ++i) own.push_back(q->SQL()[i]);
    for (std::string& line : sqltext::ReplaceInCodeLines(own, "$$", prefix)) lines.push_back(std::move(line));
    q->SQL().Clear();
    for (const std::string& l : lines) q->SQL().Add(l);
#else
    // Only markers outside literals are table markers: a "$$" inside a value stays.
    const std::string text = q->SQL().Text();
    if (sqltext::ContainsInCode(text, "$$")) q->SQL().SetText(sqltext::Trim(sqltext::ReplaceInCode(text, "$$", prefix)));
#endif
    if (!all) break;
  }
}

std::string TfrmBaseQR::GetSystemValue(const std::string& name) {
  return WithMessageCopy([&](std::string& msg) { return GetSystemValueImpl(name, msg); });
}

std::string TfrmBaseQR::GetSystemValueImpl(const std::string& name, std::string& msg) {
  if (name.empty()) {
    LoadSystemValues();
    return std::string();
  }
  try {
    for (const std::string& line : SystemValues) {
      size_t eq = line.find('=');
      if (eq != std::string::npos && sqltext::SameText(line.substr(0, eq), name)) return line.substr(eq + 1);
    }
  } catch (const std::exception& e) {
    msg = std::string("(") + e.what() + ")";
  }
  return std::string();
}

void TfrmBaseQR::LoadSystemValues() {
  QryTemp.Close();
  const std::string saved = QryTemp.SQL().Text();
  const int savedCount = QryTemp.SQL().Count();
  SystemValues.clear();
  std::string ignored;
  try {
    QryTemp.SQL().Clear();
    QryTemp.SQL().Add("Select * FROM $$CMSML WHERE ML001=:ML001");
    QryTemp.ParamByName("ML001").SetText(Company);
    ReplaceTablePrefixImpl("qryTemp", "", ignored);
    QryTemp.Open();
    if (!QryTemp.Eof()) {
      CompanyML002 = QryTemp.FieldByName("ML002").AsString();
      CompanyML003 = QryTemp.FieldByName("ML003").AsString();
    }
  } catch (const std::exception& e) {
    // The company texts are only kept for reports: a company database without them runs.
    StatementFailed(QryTemp, e, AfterFailure::GoOn);
  }
  try {
    QryTemp.Close();
    QryTemp.SQL().Clear();
    QryTemp.SQL().Add("Select * FROM $$CMSMA");
    ReplaceTablePrefixImpl("qryTemp", "", ignored);
    QryTemp.Open();
    for (int i = 7; i < QryTemp.FieldCount(); ++i) {
      db::Field& f = QryTemp.Fields(i);
      std::string value;
      if (!QryTemp.Eof() && !f.IsNull()) {
        if (f.DataType() == db::FieldType::Float || f.DataType() == db::FieldType::Currency)
          value = Format("%.5f", {Variant(f.AsFloat())});
        else
          value = f.AsString();
      }
      SystemValues.push_back(Format("SYS%.3d", {Variant(i - 6)}) + "=" + value);
    }
  } catch (const std::exception& e) {
    // The values read so far stay; the date values fall back to their defaults, which
    // changes how dates look: the alert log says why.
    StatementFailed(QryTemp, e, AfterFailure::GoOn);
    config::WriteAlertLog(FormatKeyedText("sSystemValuesUnread", "无法读取%s的系统参数, 日期格式改用预设值(%s)",
                                          {Variant(sqltext::Trim(CompanyDB) + ".CMSMA"), Variant(e.what())}));
  }
  QryTemp.Close();
  QryTemp.SQL().Clear();
  if (savedCount > 0) QryTemp.SQL().SetText(saved);
}

int TfrmBaseQR::GetDateFormatKind() {
  if (DateFormatKind == 0) {
    std::string msg;
    const std::string v = GetSystemValueImpl("Sys001", msg);
    // Only a whole integer counts; anything else (also "2.00000") gives 1.
    char* end = nullptr;
    errno = 0;
    long n = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
    DateFormatKind = !v.empty() && errno == 0 && *end == '\0' ? static_cast<int>(n) : 1;
  }
  return DateFormatKind;
}

std::string TfrmBaseQR::GetDateSeparator() {
  std::string msg;
  DateSeparator = GetSystemValueImpl("Sys002", msg);
  if (DateSeparator.empty()) DateSeparator = "/";
  return DateSeparator;
}

void TfrmBaseQR::CreateServices() {
  WithMessageCopy([&](std::string& msg) { CreateServicesImpl(msg); });
}

void TfrmBaseQR::CreateServicesImpl(std::string& msg) {
  struct Service {
    int bit;
    const char* progId;
    std::shared_ptr<platform::AutomationObject>* member;
    const char* key;
    const char* text;
  };
  const Service services[] = {
      {2, "CounterS.Class1", &CounterService, "sFailRunCounter", "无法启动后端计算员(Counter)(%s)"},
      {4, "ValidatorS.Class1", &ValidatorService, "sFailRunValidator", "无法启动后端信息检查员(Validator)(%s)"},
      {8, "TransManager.TxnManager", &TxnService, "sFailRunTransMng", "无法启动后端审核员(TransManager)(%s)"},
  };
  for (const Service& s : services) {
    if ((ServiceMask & s.bit) == 0) continue;
    try {
      *s.member = platform::CreateOleObject(s.progId);
    } catch (const Exception& e) {
      s.member->reset();
      msg = FormatKeyedText(s.key, s.text, {Variant(e.what())});
    }
  }
}

namespace {

bool IsRelated(const db::Query* q, const TfrmBaseQR& f) {
  return q != &f.qryMsg && q != &f.qryDD && q != &f.qryFrom;
}

}  // namespace

void TfrmBaseQR::OpenRelatedTables() {
  WithMessageCopy([&](std::string& msg) { OpenRelatedTablesImpl(msg); }, true);
}

void TfrmBaseQR::OpenRelatedTablesImpl(std::string& msg) {
  for (db::Query* q : QueryComponents()) {
    if (!IsRelated(q, *this) || q->SQL().Count() == 0) continue;
    try {
      if (q == &qryReport) OpenReportFile();
      else q->Open();
    } catch (const Exception& e) {
      msg = FormatKeyedText("sOpenFailed", "开启%s发生错误, 请检查SQL指令(%s)", {Variant(q->Name()), Variant(e.what())});
      // Without its report file the run has nowhere to write: it ends here, and the file
      // stays as it was before the run. Any other query is recorded and the walk goes on.
      StatementFailed(*q, e, q == &qryReport ? AfterFailure::EndRun : AfterFailure::GoOn);
    }
  }
}

void TfrmBaseQR::CloseRelatedTables() {
  WithMessageCopy([&](std::string& msg) { CloseRelatedTablesImpl(msg); });
}

void TfrmBaseQR::CloseRelatedTablesImpl(std::string& msg) {
  for (db::Query* q : QueryComponents()) {
    if (!IsRelated(q, *this)) continue;
    try {
      if (q == &qryReport) CloseReportFile();
      else q->Close();
    } catch (const Exception& e) {
      msg = FormatKeyedText("sCloseFailed", "关闭%s发生错误(%s)", {Variant(q->Name()), Variant(e.what())});
      StatementFailed(*q, e, AfterFailure::GoOn);
    }
  }
}

}  // namespace qbrl::framework
