// The band run over the main query, the base detail handler with job progress and
// cancellation, the HTML step and the English captions of the progress window.
#include <cmath>

#include "base/text.h"
#include "framework/base_form.h"
#include "framework/field_defs.h"
#include "framework/keyed_text.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {



void TfrmBaseQR::RunBands() {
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
    ProgressTotal = qryFrom.RecordCount();
    ++ProgressCount;
    ProgressPercent = static_cast<int>(std::floor(static_cast<double>(ProgressCount) / ProgressTotal * 100.0));
    if (ProgressPercent != 0 && ProgressPercent % 8 == 0) {
      if (ProgressPercent > 100) ProgressPercent = 99;
      CancellationCheck();
      WriteProgress();
    }
  } catch (...) {
    // Progress and cancellation never change the result of the run.
  }
#endif
}

void TfrmBaseQR::CancellationCheck() {
  try {
    if (!JobCacheQuery || !base::IsPlainIdentifier(JobCacheDB)) return;
    db::Query& q = *JobCacheQuery;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(" SELECT ISNULL(BREAKOFF, '') AS BREAKOFF FROM " + JobCacheDB +
                ".dbo.JOBCACHE WHERE JOBID=:JOBID AND SUBID=:SUBID ");
    q.ParamByName("JOBID").SetText(JobID);
    q.ParamByName("SUBID").SetText(SubID);
    q.Prepare();
    q.Open();
    // The current row stays where it is, so a report's detail handler that reads its fields
    // after this one still reads its own row; the band run ends once that row is handled.
    if (!q.Eof() && q.FieldByName("BREAKOFF").AsString() == "Y") {
      QuickReport.StopAfterRecord();
      cancelledAt_ = ProgressPercent;
    }
    q.Close();
  } catch (...) {
  }
}

void TfrmBaseQR::WriteProgress() {
  try {
    if (!JobCacheQuery || !base::IsPlainIdentifier(JobCacheDB)) return;
    db::Query& q = *JobCacheQuery;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(" UPDATE " + JobCacheDB + ".dbo.JOBCACHE SET PROGRESS=:PROGRESS WHERE JOBID=:JOBID AND SUBID=:SUBID ");
    q.ParamByName("PROGRESS").SetInteger(ProgressPercent);
    q.ParamByName("JOBID").SetText(JobID);
    q.ParamByName("SUBID").SetText(SubID);
    q.ExecSQL();
  } catch (...) {
  }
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
