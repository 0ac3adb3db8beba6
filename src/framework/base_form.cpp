// The base report form: creation, messages, clause setters, rights and the parameter check.
#include "framework/base_form.h"

#include "framework/keyed_text.h"
#include "platform/platform.h"
#include "rights/program_rights.h"
#include "sqltext/data_rule.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

// The main query as the band engine walks it. A failed statement of the run ends the walk
// before the next row: a lost database fails every further statement, and whatever the
// report left out after a failure makes the file incomplete anyway.
class TfrmBaseQR::MainQueryData : public band::BandData {
 public:
  MainQueryData(TfrmBaseQR& form, db::DataSet& ds) : form_(form), ds_(ds) {}
  void First() override {
    form_.CheckSourceFailures();
    ds_.First();
  }
  void Next() override {
    form_.CheckSourceFailures();
    ds_.Next();
  }
  void Last() override { ds_.Last(); }
  bool Eof() override { return ds_.Eof(); }
  std::string KeyValue(const std::string& field) override { return ds_.FieldByName(field).AsString(); }

 private:
  TfrmBaseQR& form_;
  db::DataSet& ds_;
};

namespace {

std::string TempDirName(double serial) {
  auto& pf = platform::Platform::Current();
  std::string base = pf.TempFolder();
  if (!base.empty() && base.back() != '/') base += '/';
  return base + Format("%.8f", {Variant(serial)});
}

// A scratch folder's owner is named in a file beside it (inside, it would keep the folder
// from being removed while empty): the process that made it.
constexpr const char* kOwnerSuffix = ".qbrl07";

// The form's scratch folder: the system temporary folder followed by the current date-time as a
// floating-point number. Forms made within the same step of that number (a host running two
// reports at once) would share the folder and the first to go would remove it under the other,
// so a folder that exists already is passed over for the next step's name.
std::string MakeTempDir() {
  auto& pf = platform::Platform::Current();
  const double now = pf.Now().serial;
  constexpr double kStep = 1e-8;
  for (int i = 0; i < 1000; ++i) {
    std::string dir = TempDirName(now + i * kStep);
    if (pf.CreateNewDirectory(dir)) {
      try {
        pf.WriteFile(dir + kOwnerSuffix, pf.ProcessIdentity());
      } catch (const Exception&) {
        // Without its owner file the folder is only never swept.
      }
      return dir;
    }
    if (!pf.DirectoryExists(dir)) break;  // the temporary folder cannot be written: as before
  }
  std::string dir = TempDirName(now);
  pf.ForceDirectories(dir);
  return dir;
}

// A scratch folder name: digits, a point and eight digits.
bool IsScratchName(const std::string& name) {
  const size_t point = name.find('.');
  if (point == 0 || point == std::string::npos || name.size() - point - 1 != 8) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != point && (name[i] < '0' || name[i] > '9')) return false;
  return true;
}

}  // namespace

// Removes the scratch folder `dir` while it is empty, with its owner file.
void RemoveScratchFolder(const std::string& dir) {
  auto& pf = platform::Platform::Current();
  if (dir.empty()) return;
  if (pf.RemoveDirectory(dir) || !pf.DirectoryExists(dir)) pf.RemoveFile(dir + kOwnerSuffix);
}

// Scratch folders of forms whose process is gone (a killed run leaves its own): removed while
// empty. Only folders with an owner file are this module's.
void SweepScratchFolders() {
  auto& pf = platform::Platform::Current();
  const std::string base = pf.TempFolder();
  const std::string suffix = kOwnerSuffix;
  for (const std::string& name : pf.ListFolder(base)) {
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string folder = name.substr(0, name.size() - suffix.size());
    if (!IsScratchName(folder)) continue;
    const std::string owner = platform::JoinPath(base, name);
    std::string identity;
    try {
      identity = pf.ReadFile(owner);
    } catch (const Exception&) {
      continue;
    }
    if (!pf.ProcessRuns(identity)) RemoveScratchFolder(platform::JoinPath(base, folder));
  }
}

TfrmBaseQR::TfrmBaseQR(std::string componentName)
    : qryReport(nullptr, "qryReport"),
      qryFrom(&dbFrom, "qryFrom"),
      qryTableStru(&dbSys, "qryTableStru"),
      QryTemp(&dbFrom, "QryTemp"),
      qryMsg(&dbSys, "qryMsg"),
      qryDD(&dbSys, "qryDD"),
      qryGetDay(&dbSys, "qryGetDay"),
      name_(std::move(componentName)) {
  for (db::Query* q : {&qryReport, &qryFrom, &qryTableStru, &QryTemp, &qryMsg, &qryDD, &qryGetDay})
    components_.push_back(q);
  dsFrom.dataSet = &qryFrom;
  qryGetDay.SQL().Add("Select TODAY=getdate()");
  // Form creation: the scratch folder of the form.
  TempDir = MakeTempDir();
  QueryMode = 0;
  BindBands();
}

void TfrmBaseQR::BindBands() {
  bandData_ = std::make_unique<MainQueryData>(*this, qryFrom);
  QuickReport.SetData(bandData_.get());
  QuickReport.SetBeforePrint([this](band::Report&) { QuickReportBeforePrint(); });
  QRBandDetail().SetBeforePrint([this](band::Band& b, bool& print) { QRBandDetailBeforePrint(b, print); });
}

// Every query the form walks is a member of this class or owned by it, so all of them are
// still alive here; the connections outlive the queries bound to them.
TfrmBaseQR::~TfrmBaseQR() {
  AbandonReportFile();
  try {
    for (db::Query* q : QueryComponents()) q->Close();
    dbSys.Disconnect();
    dbFrom.Disconnect();
    dbReport.Disconnect();
    dbJobCache.Disconnect();
  } catch (...) {
  }
  // The scratch folder goes with the form, also when no run has removed it (only while empty).
  RemoveScratchFolder(TempDir);
}

std::vector<db::Query*> TfrmBaseQR::QueryComponents() {
  std::vector<db::Query*> all = components_;
  if (JobCacheQuery) all.push_back(JobCacheQuery.get());
  for (auto& q : reportComponents_) all.push_back(q.get());
  return all;
}

db::Query& TfrmBaseQR::NewQuery(db::Connection* connection, const std::string& name) {
  reportComponents_.push_back(std::make_unique<db::Query>(connection, name));
  return *reportComponents_.back();
}

void TfrmBaseQR::CheckSourceFailures() {
  for (db::Connection* c : {&dbFrom, &dbSys}) {
    if (c->Lost()) throw DbEngineError(c->LostFailure());
    if (c->Failures() > 0) throw DbEngineError(c->FirstFailure());
  }
}

void TfrmBaseQR::StatementFailed(const db::Query& query, const std::exception& error, AfterFailure then) {
  if (then == AfterFailure::EndRun) throw;
  if (db::Connection* c = query.GetConnection()) c->AcknowledgeFailure(error.what());
}

void TfrmBaseQR::ResetJobCacheQuery() { JobCacheQuery = std::make_unique<db::Query>(nullptr, "JobCacheQuery"); }

void TfrmBaseQR::SetMessage(const std::string& text) {
  std::string t = sqltext::Trim(text);
  if (t.empty()) {
    ResultCode.clear();
    ResultMessage.clear();
    return;
  }
  ResultCode += "E;-1";
  ResultCode += "; ";
  if (ResultMessage.find(t) == std::string::npos) ResultMessage += t + "; ";
}

std::string TfrmBaseQR::GetMessage(const std::string& type, const std::string& code, const std::string& defaultText) {
  return WithMessageCopy([&](std::string& msg) {
    std::string result;
    const std::string def = sqltext::Trim(defaultText);
    try {
      const std::string key = type + code;
      bool cached = false;
      for (const std::string& entry : MessageCache) {
        if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 && entry[key.size()] == '=') {
          result = entry.substr(key.size() + 1);
          cached = true;
          break;
        }
      }
      if (!cached) {
        qryMsg.Close();
        qryMsg.ParamByName("IDType").SetText(type);
        qryMsg.ParamByName("IDCode").SetText(code);
        qryMsg.Open();
        if (!qryMsg.Eof()) {
          result = qryMsg.FieldByName("MSG").AsString();
          MessageCache.push_back(key + "=" + result);
        }
      }
      if (result.empty()) result = !def.empty() ? def : "MessageType: " + type + "\r" + "MessageCode: " + code;
    } catch (const std::exception& e) {
      // Recorded; the caller goes on with an empty text.
      result.clear();
      msg = std::string("(") + e.what() + ")";
      StatementFailed(qryMsg, e, AfterFailure::GoOn);
    }
    return result;
  });
}

void TfrmBaseQR::SetReportSerial(const std::string& s) { ReportSerial = sqltext::Trim(s); }
void TfrmBaseQR::SetJobName(const std::string& s) { JobName = sqltext::Trim(s); }

void TfrmBaseQR::SetQueryMode(uint8_t mode) { QueryMode = RunMode == "F" ? 0 : mode; }

namespace {

// Trims, prefixes the keyword when the upper-cased text does not begin with `test`, and
// appends one blank.
std::string Clause(const std::string& text, const char* test, const char* prefix, bool prefixEmpty) {
  std::string t = sqltext::Trim(text);
  const std::string up = sqltext::UpperCase(t);
  if (up.rfind(test, 0) != 0 && (prefixEmpty || !t.empty())) t = prefix + t;
  return t + " ";
}

}  // namespace

void TfrmBaseQR::SetSelectClause(const std::string& s) { SelectClause = Clause(s, "SELECT ", "Select ", true); }
void TfrmBaseQR::SetFromClause(const std::string& s) { FromClause = Clause(s, "FROM ", " From ", false); }
void TfrmBaseQR::SetWhereClause(const std::string& s) { WhereClause = Clause(s, "WHERE ", " Where ", false); }
void TfrmBaseQR::SetOrderByClause(const std::string& s) { OrderByClause = Clause(s, "ORDER BY ", " Order by ", false); }

void TfrmBaseQR::LoadUserRights() {
  WithMessageCopy([&](std::string& msg) {
    Variant r;
    try {
      r = rights::ResolveProgramRights(CompanyDB, UserID, JobName, dbFrom, "", "");
    } catch (const std::exception& e) {
      msg = e.what();
      SetMessage(msg);
      throw;
    }
    // Value 1: six texts separated by ",".
    std::string v1 = r[1].AsText();
    std::string parts[6];
    for (int i = 0; i < 6; ++i) parts[i] = sqltext::GetToken(v1, ",", i + 1);
    ProgramRights = parts[0];
    ProgramFlag = parts[1] == "Y";
    DataRuleActive = parts[2] == "Y";
    Rights1 = parts[3];
    Rights2 = parts[4];
    Rights3 = parts[5];
    ColumnRightB = !(Rights1.size() < 7 || Rights1[6] == 'N');
    ColumnRightA = !(Rights1.size() < 8 || Rights1[7] == 'N');
    GroupList = r[2].AsText();
    GroupCode = r[3].AsText();
    DataRuleTablesOn = r[4];
    DataRuleTables = r[5];
    DataRule = sqltext::MakeDataRule(DataRuleTablesOn, DataRuleTables);
  });
}

void TfrmBaseQR::AddRightsCondition(std::string& where, const std::string& table) {
  WithMessageCopy([&](std::string&) {
    sqltext::AddRightsCondition(where, table, [this](const std::string& t) {
      return rights::ResolveProgramRights(CompanyDB, UserID, JobName, dbFrom, t, "");
    });
  });
}

bool TfrmBaseQR::CheckParams() {
  return WithMessageCopy([&](std::string& msg) { return CheckParamsImpl(msg); });
}

bool TfrmBaseQR::CheckParamsImpl(std::string& msg) {
  msg.clear();
  if (UserID.empty()) msg = GetKeyedText("sNoAssignUser", "未指定用户ID");
  if (Company.empty()) msg = GetKeyedText("sNoAssignCompany", "未指定使用公司");
  if (JobName.empty()) msg = GetKeyedText("sNoAssignRepName", "未指定报表作业名称");
  if (ReportSerial.empty()) msg = GetKeyedText("sNoAssignRepNo", "未指定报表生成序号");
  if (FieldDefs.empty() && RunMode != "F") msg = GetKeyedText("sNoAssignRepStruct", "未指定报表文档结构");
  // A report column the dictionary could not define leaves the structure incomplete.
  if (!structureMessage_.empty()) msg = structureMessage_;
  return msg.empty();
}

// Hooks with nothing to do in the base form.
void TfrmBaseQR::CreateRepStruct(StringList& fieldDefs) { fieldDefs.clear(); }
bool TfrmBaseQR::ExtractOption() { return true; }
void TfrmBaseQR::SetMainSQL() {}
void TfrmBaseQR::AfterSetMainSQL() {}
void TfrmBaseQR::AfterCreateReport() {}
bool TfrmBaseQR::BeforeWriteToDrTable(int, Variant&) { return true; }
void TfrmBaseQR::AfterWriteToDrTable(int, Variant&, bool&) {}
bool TfrmBaseQR::BeforeWriteToDrTable2(int, Variant&) { return true; }
void TfrmBaseQR::AfterWriteToDrTable2(int, Variant&, bool&) {}
void TfrmBaseQR::OpenQueryReport() {}
void TfrmBaseQR::AfterSetEnvironment() {}

}  // namespace qbrl::framework
