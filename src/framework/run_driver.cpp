// Run and the run driver of a normal report run.
#include <exception>

#include "framework/base_form.h"
#include "framework/keyed_text.h"
#include "framework/run_record.h"
#include "platform/platform.h"
#include "sqltext/data_rule.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

namespace {

// Runs a hook; in job-server runs of edition 9.0 any exception records `text` and the
// caller ends the run (returns false). Elsewhere exceptions pass on to the host.
template <typename F>
bool Guarded(TfrmBaseQR& form, bool guard, const char* text, F&& hook) {
  if (!guard) {
    hook();
    return true;
  }
  try {
    hook();
    return true;
  } catch (...) {
    form.SetMessage(text);
    return false;
  }
}

bool JobGuard(const TfrmBaseQR& form) {
#if QBRL07_EDITION == 70
  (void)form;
  return false;
#else
  return form.JobRun == "Y";
#endif
}

}  // namespace

void TfrmBaseQR::Run(const Variant& params) {
  const Variant p = params;
  SetMessage("");
  SweepScratchFolders();  // those left by runs that were killed
  GroupKeyColumn.clear();
  structureMessage_.clear();
  DataRule = Variant();
  lineSink_ = nullptr;  // chosen again once the run's kind is known
  MainDatabase.clear();
  TempAlias.clear();
  CaptionFieldText.clear();
  ReportDate.clear();
  Language.clear();
  DataRowCount = 0;
  RecordLineOrigins = false;
  LineOrigin = 0;
  originTable_.clear();
  lineOrigins_.Clear();
  runRecordTable_.clear();
  runRequest_ = p;
  runStarted_ = RecordTime(platform::Platform::Current().Now());
  cancelledAt_ = -1;
  OutputFlags = 0;
  DateFormatKind = 0;
  TextOutputValue = 0;
  ConditionCount = 0;
  PageCount = 0;
  ExtraPageValue = 0;
  DatabaseKind = 0;
  NameSeparator = ".";
  PageValues.assign(1, 0);
  ExtraPage = false;
  ProgressTotal = 1;
  ProgressCount = 0;
  JobRun = "N";
#if QBRL07_EDITION != 70
  ResetJobCacheQuery();
#endif
  dbFrom.ResetFailures();
  dbSys.ResetFailures();
  // The application-level exception handler of the original platform has no counterpart
  // here: there is no message loop whose stray exceptions it would catch.
  try {
    RunDriver(p);
  } catch (...) {
    AbandonReportFile();
    throw;
  }
  AbandonReportFile();  // a report file not committed by now stays as it was before the run
  RemoveScratchFolder(TempDir);
}

void TfrmBaseQR::RunDriver(const Variant& p) {
  // 1. Language.
  Language = "CHT";
  if (p.HighBound() > 10 && p[11] == Variant("437")) Language = "ENG";
  // 2-3. Serial and the fixed parameters (0 to 8 are always read).
  SetReportSerial(p[0].AsText() + p[8].AsText());
  ColumnSet = p[1].AsText();
  CompanyDB = p[4].AsText();
  UserID = p[3].AsText();
  Conditions = p[5];
  if (!p[5].IsEmptyOrNull()) ConditionCount = p[5].HighBound() - 4;
  OutputFlags = static_cast<int>(p[6].AsInt());
  // 4. Run kind.
#if QBRL07_EDITION == 70
  RunMode = p.HighBound() < 7 ? "R" : p[7].AsText();
#else
  if (p.HighBound() < 7) {
    RunMode = "R";
  } else {
    RunMode = p[7].AsText();
    JobID = p[0].AsText();
    SubID = p[8].AsText();
    const std::string kind = sqltext::UpperCase(RunMode);
    if (kind == "WR" || kind == "RGRWR") {
      JobRun = "Y";
      ProgressWindow = false;
      RunMode = "R";
    } else if (kind == "CR" || kind == "RGRCR") {
      JobRun = "Y";
      ProgressWindow = true;
      RunMode = "R";
    } else {
      JobRun = "N";
      ProgressWindow = true;
    }
  }
#endif
  // 5. Query mode.
  SetQueryMode(p.HighBound() > 9 ? static_cast<uint8_t>(p[10].AsInt()) : 0);
  ChooseLineSink();
  // 6. Environment.
  if (!Guarded(*this, JobGuard(*this), "设置环境时发生异常", [&] { SetEnvironment(); })) return;
  // 7. Connections.
  ConnectDatabases(p[2].AsText());
  // 8-10.
  Param9 = p.HighBound() > 8 ? static_cast<int>(p[9].AsInt()) : 3;
  AfterSetEnvironment();
  LoadUserRights();
  // 11. Options.
  bool extracted = false;
  if (!Guarded(*this, JobGuard(*this), "条件解析时发生异常", [&] { extracted = ExtractOption(); })) return;
  if (!extracted) {
    SetMessage(GetKeyedText("sExtractOptionError", "条件解析错误!"));
    return;
  }
  // 12. Query-report path.
  if (QueryMode != 0) {
    RunQueryReportPath(p);
    return;
  }
  // 13-14. Structure and parameter check.
  if (!Guarded(*this, JobGuard(*this), "生成报表结构时发生异常", [&] { CreateRepStruct(FieldDefs); })) return;
  if (!CheckParams()) {
    SetMessage(GetKeyedText("sPramCheckError", "(参数检查错误!)"));
    return;
  }
  // 15-16.
  if (!PrepareMainQuery()) return;
  // 17. Main query.
#if QBRL07_EDITION == 70
  SetMainSQL();
#else
  if (!Guarded(*this, true, "设置主SQL指令时发生异常", [&] { SetMainSQL(); })) return;
#endif
  AfterSetMainSQL();
  // 18. Data-access rewrite.
  if (RestrictMainQuery) ApplyDataRuleToMainQuery();
  // 19-21.
  ReportFileName = JobName + p[0].AsText() + (RunMode == "C" ? p[8].AsText() : std::string()) + ColumnSet;
  if (!MainQueryPresent()) return;
  if (RunMode != "F" && !CreateReportFile()) return;
  // 22. Main block.
  try {
    OpenMainQuery();
    const MainBlockCleanup cleanup{*this, true};
    bool innerDone = false;
    try {
      bool textReady = true;
      if (RunMode == "F") textReady = OpenTextOutput();
      if (textReady) {
        StartWalk();
        qryReport.SetCachedUpdates(true);
        // The lines are written and committed inside the band run's handler: a failure to
        // write them, also one the engine reports only at the commit, is a failure to make
        // the report.
        WriteReport([&] {
          if (qryReport.Active()) qryReport.ApplyUpdates();
          WriteLineOrigins();
          CommitReportFile();
          AfterCreateReport();
        });
        innerDone = true;
      }
    } catch (...) {
      if (RunMode == "F" && textFileOpen_) CloseTextOutput();
      throw;
    }
    if (RunMode == "F" && textFileOpen_) CloseTextOutput();
    if (!innerDone) return;  // the text path was missing: the run ends after the cleanup
    CloseAfterReport([&] {
      if (qryReport.Active()) qryReport.ApplyUpdates();
      CommitReportFile();
    });
  } catch (const Exception& e) {
    SetMessage(e.what());
  }
  // 23-24.
  if (DataRowCount < 1 && RunMode != "F") {
    SetMessage(GetKeyedText("sReportNoData", "报表没有信息"));
    return;
  }
  if ((OutputFlags & 2) != 0 && OutputFlags < 10 && RunMode != "F") CreateHtml();
}

void TfrmBaseQR::CloseMainBlock(bool reportFile, bool blockFailed) {
  std::exception_ptr other;
  const auto step = [&](auto&& action) {
    try {
      action();
    } catch (const Exception& e) {
      SetMessage(e.what());
    } catch (...) {
      if (!other) other = std::current_exception();
    }
  };
#if QBRL07_EDITION != 70
  step([&] { qryFrom.EnableControls(); });
#endif
  step([&] { qryFrom.Close(); });
  if (reportFile) {
    AbandonReportFile();  // not committed: the run failed, its lines are dropped
    step([&] { CloseReportFile(); });
    step([&] { qryReport.Close(); });  // also when applying its cached lines failed
  }
  step([&] { dbReport.Disconnect(); });
  step([&] { dbFrom.Disconnect(); });
  if (other && !blockFailed) std::rethrow_exception(other);
}

void TfrmBaseQR::ApplyDataRuleToMainQuery() {
  std::string text = qryFrom.SQL().Text();
  qryFrom.SQL().Clear();
  qryFrom.SQL().Add(sqltext::ApplyDataRule(text, CompanyDB, DataRule));
}

bool TfrmBaseQR::MainQueryEmpty() const { return sqltext::Trim(qryFrom.SQL().Text()).empty(); }

// ---- steps shared by the normal and the query-report path ----------------------------------

namespace {

// Runs `step`; an exception of it records the keyed message with the exception's text filled
// in, and is raised again.
template <typename Step>
void RecordedRethrow(TfrmBaseQR& form, const char* key, const char* pattern, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    form.SetMessage(FormatKeyedText(key, pattern, {Variant(e.what())}));
    throw;
  }
}

}  // namespace

bool TfrmBaseQR::PrepareMainQuery() {
  CreateServices();
  qryFrom.Close();
  qryFrom.SQL().Clear();
  CloseRelatedTables();
  // A text-file run has no report file, so it needs no structure.
  const bool textRun = QueryMode == 0 && RunMode == "F";
  if (!textRun && FieldDefs.empty()) {
    SetMessage(GetKeyedText("sNotAssignStru", "没指定报表文档结构"));
    return false;
  }
  return true;
}

bool TfrmBaseQR::MainQueryPresent() {
  if (!MainQueryEmpty()) return true;
  SetMessage(GetKeyedText("sNotAssignSQL", "未指定SQL命令"));
  return false;
}

void TfrmBaseQR::OpenMainQuery() {
  ReplaceTablePrefix("All", "");
  WrapClientSideQuery();
  // The report run walks the rows once, front to back: they are read as the walk goes, so
  // memory does not grow with them. The query-report path keeps them whole.
  qryFrom.SetForwardOnly(QueryMode == 0);
  // Job progress needs the rows' count: made beside the walk, so that it costs no time.
  qryFrom.SetCountOnOpen(JobRun == "Y");
  qryFrom.Open();
}

void TfrmBaseQR::StartWalk() {
  RecordedRethrow(*this, "sOpenTableFailed", "开启关联的TABLE时发生错误(%s)", [&] { OpenRelatedTables(); });
#if QBRL07_EDITION != 70
  qryFrom.DisableControls();
#endif
  qryFrom.First();
  LineNo = 0;
}

void TfrmBaseQR::WriteReport(const std::function<void()>& afterBands) {
  SetReportTitle();
  if (qryFrom.Eof()) {
    SetMessage(GetKeyedText("sReportNoData", "报表没有信息"));
    return;
  }
  RecordedRethrow(*this, "sCreateRepError", "生成报表时发生错误(%s)", [&] {
    RunBands();
    afterBands();
  });
}

void TfrmBaseQR::CloseAfterReport(const std::function<void()>& beforeClosing) {
  RecordedRethrow(*this, "sCloseOtherTableError", "关闭关联的TABLE时发生错误(%s)", [&] {
    beforeClosing();
    CloseRelatedTables();
  });
}

void TfrmBaseQR::WrapClientSideQuery() {
  if (qryFrom.ParamCount() == 0 && qryFrom.GetCursorLocation() == db::CursorLocation::Client) {
    std::string text = qryFrom.SQL().Text();
    qryFrom.SQL().SetText("Exec (:SQL)");
    qryFrom.ParamByName("SQL").SetText(text);
  }
}

}  // namespace qbrl::framework
