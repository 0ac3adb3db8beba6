// The band run over the main query, the base detail handler with job progress and
// cancellation, the HTML step and the English captions of the progress window.
#include <cmath>

#include "base/text.h"
#include "config/alert_log.h"
#include "framework/base_form.h"
#include "framework/field_defs.h"
#include "framework/keyed_text.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

#if QBRL07_EDITION != 70
namespace {

// How long the first detail row of a job-server run waits for the count of the rows.
constexpr int kFirstRowCountWaitMs = 10;

// The progress value of detail row `row` of `total`: its percentage where that is a multiple
// of 8 (99 above 100), else 0.
int ProgressPoint(int row, int total) {
  const int p = static_cast<int>(std::floor(static_cast<double>(row) / total * 100.0));
  if (p == 0 || p % 8 != 0) return 0;
  return p > 100 ? 99 : p;
}

}  // namespace
#endif

void TfrmBaseQR::RunBands() {
#if QBRL07_EDITION != 70
  // A job-server run's progress and cancel flag go through the job table beside the walk.
  struct ProgressScope {
    JobProgress& progress;
    ~ProgressScope() { progress.Stop(); }
  } progressScope{jobProgress_};
  progressCounted_ = false;
  if (JobRun == "Y" && JobCacheQuery && base::IsPlainIdentifier(JobCacheDB)) {
    const std::string pattern = GetKeyedText("sJobCacheUnreachable", "无法存取工作进度表%s, 进度与中断不起作用(%s)");
    const std::string table = JobCacheDB + ".JOBCACHE";
    jobProgress_.Start(*JobCacheQuery, JobCacheDB, JobID, SubID, [pattern, table](const std::string& error) {
      // Progress and cancellation never change the result: the alert log says why they stopped.
      config::WriteAlertLog(Format(pattern, {Variant(table), Variant(error)}));
    });
  }
#endif
  // A preview run with nothing displayed: the engine only walks the data and fires events.
  QuickReport.Run();
  CheckSourceFailures();
}

void TfrmBaseQR::WriteLineBatch() {
  // Only lines cached for the report file inside its transaction or into its staging table:
  // nothing is visible before the file is complete, and a failure drops the whole file as a
  // failure at the end would.
  if (AppendedLineBatch <= 0 || !(reportTransaction_ || staged_) || lineSink_ == nullptr ||
      lineSink_ != reportFileSink_.get())
    return;
  if (!qryReport.Active() || !qryReport.CachedUpdates() || qryReport.RecordCount() < AppendedLineBatch) return;
  qryReport.ApplyAppendsAndRelease();
}

void TfrmBaseQR::QRBandDetailBeforePrint(band::Band&, bool& print) {
  WriteLineBatch();
  if (OnDetailLine) OnDetailLine(*this, ReportSerial, LineNo);
  print = false;
#if QBRL07_EDITION != 70
  if (JobRun != "Y") return;
  try {
    ++ProgressCount;
    // The rows are counted beside the walk (see OpenMainQuery): progress starts once the
    // count is there, which the first row waits a little for.
    const int total = qryFrom.KnownRecordCount(ProgressCount == 1 ? kFirstRowCountWaitMs : 0);
    if (total < 0) return;  // not counted yet
    ProgressTotal = total;
    // The rows walked before the count was there: the progress points among them, late.
    if (!progressCounted_) {
      progressCounted_ = true;
      for (int row = 1; row < ProgressCount; ++row)
        if (const int p = ProgressPoint(row, ProgressTotal); p != 0) jobProgress_.Reached(p);
    }
    ProgressPercent = static_cast<int>(std::floor(static_cast<double>(ProgressCount) / ProgressTotal * 100.0));
    // At a progress point the value is handed to the job table's thread, which writes each
    // value once, and a cancel flag that thread found ends the walk after this row.
    if (const int point = ProgressPoint(ProgressCount, ProgressTotal); point != 0) {
      ProgressPercent = point;
      jobProgress_.Reached(ProgressPercent);
      if (jobProgress_.CancelAsked() && cancelledAt_ < 0) {
        QuickReport.StopAfterRecord();
        cancelledAt_ = ProgressPercent;
      }
    }
  } catch (...) {
    // Progress and cancellation never change the result of the run.
  }
#endif
}

void TfrmBaseQR::CreateHtml() {
  std::shared_ptr<platform::AutomationObject> generator;
  try {
    generator = platform::CreateOleObject("HTMLGeneratorS.Class1");
    Variant args = Variant::List({Variant(UserID), Variant(JobName), Variant(ReportSerial), Variant(ColumnSet)});
    if (generator->Invoke("Init", {args}).AsBool()) generator->Invoke("GenHTML", {Variant::Null()});
    // Only a described error is recorded: an empty text would wipe what the run recorded before.
    const std::string error = generator->GetProperty("ErrorDescript").AsText();
    if (!sqltext::Trim(error).empty()) SetMessage(error);
    generator->Invoke("CloseCom", {Variant::Null()});
  } catch (const Exception& e) {
    SetMessage(FormatKeyedText("sCreateHtmlError", "生成Html过程发生错误!(%s)", {Variant(e.what())}));
  }
  generator.reset();
}

void TfrmBaseQR::QuickReportBeforePrint() {
  if (sqltext::UpperCase(Language) != "ENG") return;
  ProgressCaptions.caption = "Tavix ERP system";
  ProgressCaptions.label = "Generating report";
  ProgressCaptions.button = "Cancel";
}

}  // namespace qbrl::framework
