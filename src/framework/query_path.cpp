// The query-report path: the lines of the run go to the in-memory data set of the query
// info, which is then handed to a viewer (the viewer library or the report's own hook).
#include "base/dynlib.h"
#include "config/marovan_ini.h"
#include "framework/base_form.h"
#include "framework/keyed_text.h"
#include "platform/platform.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

void TfrmBaseQR::RunQueryReportPath(const Variant&) {
  QueryInfo = std::make_unique<TRptQueryInfo>();
  struct Release {
    TfrmBaseQR& f;
    ~Release() { f.QueryInfo.reset(); }  // destroyed at the end of every path
  } release{*this};
  SetReportSerial("FFFFFFF");
  CreateRepStruct(FieldDefs);
  if (!CheckParams()) {
    SetMessage(GetKeyedText("sPramCheckError", "(参数检查错误!)"));
    return;
  }
  if (!PrepareMainQuery()) return;
  SetMainSQL();
  AfterSetMainSQL();
  if (RestrictMainQuery) ApplyDataRuleToMainQuery();
  if (!MainQueryPresent()) return;
  if (!CreateReportFile()) return;
  try {
    OpenMainQuery();
    const MainBlockCleanup cleanup{*this, false};  // the lines stay in memory: no report file
    StartWalk();
    WriteReport([&] {
      AfterCreateReport();
      OpenResult();
    });
    CloseAfterReport([] {});
  } catch (const Exception& e) {
    SetMessage(e.what());
  }
  if (DataRowCount < 1) SetMessage(GetKeyedText("sReportNoData", "报表没有信息"));
}

bool TfrmBaseQR::OpenResult() {
  TRptQueryInfo& qi = *QueryInfo;
  db::MemDataSet& ds = qi.DataSet();
  qi.Source().dataSet = &ds;
  ds.SetFilter("FirstKey Like '%DT' or FirstKey Like '%ST' ");
  ds.SetFiltered(true);
  // The pending title group.
  const int closed = static_cast<int>(qi.closedGroups.size());
  if ((qi.titleGroupCounter > 0 && qi.titleGroupCounter > closed - 1) ||
      (qi.titleGroupCounter == 0 && !qi.currentGroup.empty())) {
    qi.closedGroups.push_back(qi.currentGroup);
    qi.largestTitleGroup = std::max(qi.largestTitleGroup, static_cast<int>(qi.currentGroup.size()));
    qi.currentGroup.clear();
  }
  if (qi.closedGroups.empty()) ds.FieldByName("JP").SetVisible(false);
  for (const char* name : {"FirstKey", "DrillNum", "QzRemark", "Remarkey"}) ds.FieldByName(name).SetVisible(false);
  for (int i = 2; i <= ds.FieldCount() - 4; ++i) {
    db::Field& f = ds.Fields(i);
    const db::FieldType t = f.DataType();
    if (t == db::FieldType::Float || t == db::FieldType::Integer || t == db::FieldType::SmallInt ||
        t == db::FieldType::LargeInt || t == db::FieldType::Currency || t == db::FieldType::Word)
      f.SetDisplayFormat(",0.00");
  }
  if (QueryMode == 1) {
    config::TMarovanIniS ini;
    base::DynamicLibrary lib;
    const std::string path = platform::JoinPath(ini.ServerPath, "S_Qzbin/libReportQuery.so");
    if (!lib.Open(path)) throw Exception("Load Library " + path + " Error!");
    using DoMyOpenFn = void (*)(TfrmBaseQR*);
    auto open = reinterpret_cast<DoMyOpenFn>(lib.Symbol("DoMyOpen"));
    if (!open) throw Exception("Get Library Procedure Address Error!");
    // An exception of the viewer is turned into one of the module while the viewer is still
    // loaded: its own exception object would not survive the library's unloading.
    try {
      open(this);
    } catch (const std::exception& e) {
      throw Exception(e.what());
    } catch (...) {
      throw Exception("DoMyOpen failed");
    }
  } else if (QueryMode == 2) {
    OpenQueryReport();
  }
  return true;
}

}  // namespace qbrl::framework
