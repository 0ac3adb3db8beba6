// TfrmBaseQR: the base report form. It owns the database components of a run, the band
// engine that walks the main query and the run state; Run() executes one report request
// through the run driver, which calls the virtual hooks of the concrete report in a fixed
// order. Every failure ends in ResultCode and ResultMessage.
//
// Most operations follow one pattern: the implementation works on a copy of the current
// ResultMessage (the "message copy"), and the copy, changed or not, is recorded with
// SetMessage afterwards. The *Impl operations take that copy by reference.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "framework/job_progress.h"
#include "framework/line_origins.h"
#include "framework/line_sink.h"
#include "framework/query_info.h"
#include "platform/automation.h"
#include "platform/band/band.h"
#include "db/db.h"
#include "qbrl07/variant.h"

namespace qbrl::framework {

using StringList = std::vector<std::string>;

// One report-foot option group of the request: a flag and four texts.
struct FootGroup {
  bool flag = false;
  std::string texts[4];
};

// The scratch folder of a form (TempDir): removed while empty, with the file beside it that
// names the process owning it; and the removal of those whose process is gone.
void RemoveScratchFolder(const std::string& dir);
void SweepScratchFolders();

class TfrmBaseQR {
 public:
  explicit TfrmBaseQR(std::string componentName = "frmBaseQR");
  virtual ~TfrmBaseQR();
  TfrmBaseQR(const TfrmBaseQR&) = delete;
  TfrmBaseQR& operator=(const TfrmBaseQR&) = delete;

  const std::string& Name() const { return name_; }

  // ---- operations --------------------------------------------------------------------
  void Run(const Variant& params);
  void SetMessage(const std::string& text);
  std::string GetMessage(const std::string& type, const std::string& code, const std::string& defaultText);
  void SetReportSerial(const std::string& s);
  void SetJobName(const std::string& s);
  void SetReportKind(const std::string& s) { ReportKind = s; }
  void SetQueryMode(uint8_t mode);
  void SetSelectClause(const std::string& s);
  void SetFromClause(const std::string& s);
  void SetWhereClause(const std::string& s);
  void SetOrderByClause(const std::string& s);
  void ConnectDatabases(const std::string& company);
  void ReplaceTablePrefix(const std::string& componentName, const std::string& database);
  bool CreateReportFile();
  void AddFieldDef(const std::string& table, const std::string& fieldNames, const std::string& columnNames);
  bool WriteToDrTable(int xType, const Variant& values);
  bool WriteToDrTable2(int xType, const Variant& values);
  // The same with a line the caller gives away: its values are not copied.
  bool WriteToDrTable(int xType, Variant&& values);
  bool WriteToDrTable2(int xType, Variant&& values);
  void LoadUserRights();
  void AddRightsCondition(std::string& where, const std::string& table);
  std::string GetCaption(const std::string& field, const std::string& value);
  void SetCaptionFields(const std::string& names);
  int GetColumnPos(const std::string& column);
  bool CreateReportTable();
  std::string GetSystemValue(const std::string& name);
  int GetDateFormatKind();
  std::string GetDateSeparator();

  // ---- components --------------------------------------------------------------------
  db::Connection dbReport, dbFrom, dbSys;
  // The job table's own link to the report database: progress is written and the cancel
  // flag read outside the transaction that replaces the report file.
  db::Connection dbJobCache;
  db::Query qryReport, qryFrom, qryTableStru, QryTemp, qryMsg, qryDD, qryGetDay;
  db::DataSource dsFrom;
  band::Report QuickReport;
  std::unique_ptr<db::Query> JobCacheQuery;

  // ---- run state ---------------------------------------------------------------------
  std::string UserID, Company, CompanyDB;
  int LineNo = 0;
  std::string ResultCode, ResultMessage;
  std::string ReportSerial, JobName, ReportFileName;
  Variant Conditions;
  std::function<void(TfrmBaseQR& sender, const std::string& reportSerial, int lineNo)> OnDetailLine;
  int DateFormatKind = 0;
  std::string DateSeparator;
  std::string ReportKind, ColumnSet, GroupKeyColumn;
  int DataRowCount = 0;
  // Lines of the report file written in batches of this many during the walk, within the
  // file's transaction (0: every line stays cached until the walk ends). Only for a report
  // whose lines are appended and never changed afterwards.
  int AppendedLineBatch = 0;
  // Line origins (framework/line_origins.h). A report that sets RecordLineOrigins for a run
  // gets a companion table beside its report file, made and filled in the file's transaction;
  // LineOrigin is the origin of the lines it writes from then on (0: none). Every run that
  // replaces a report file drops the old companion of that name.
  bool RecordLineOrigins = false;
  int LineOrigin = 0;
  uint8_t DatabaseKind = 0;
  std::string NameSeparator = ".", MainDatabase, TempAlias;
  int OutputFlags = 0;
  std::string CaptionFieldText;
  StringList CaptionFields;
  // Rights of the user on the report program.
  std::string ProgramRights;
  bool ProgramFlag = false, DataRuleActive = false;
  std::string Rights1, Rights2, Rights3;
  bool ColumnRightA = true, ColumnRightB = true;
  std::string GroupList, GroupCode;
  Variant DataRuleTablesOn, DataRuleTables;
  // The data rule of this run, [flag, rule set] (made by LoadUserRights from the two values
  // above): the rewrite of the main query reads it. It belongs to the form, so forms running
  // side by side each keep their own.
  Variant DataRule;
  StringList DTColumnsA, DTColumnsB, STColumnsA, STColumnsB;
  std::string Language;
  StringList FieldDefs, SystemValues;
  std::string CompanyML002, CompanyML003;
  std::shared_ptr<platform::AutomationObject> CounterService, ValidatorService, TxnService;
  // Report-head options.
  FootGroup FootGroup1, FootGroup2;
  std::string ReportDate;
  int TextOutputValue = 0;
  std::string RunMode;
  int ConditionCount = 0;
  std::string SelectClause, FromClause, WhereClause, OrderByClause;
  // Text-page counters of the text output's trailer.
  int PageCount = 0;
  bool ExtraPage = false;
  std::vector<int> PageValues{0};
  int ExtraPageValue = 0;
  StringList MessageCache;
  int Param9 = 3;
  uint8_t QueryMode = 0;
  std::unique_ptr<TRptQueryInfo> QueryInfo;
  bool RestrictMainQuery = false;
  std::string TempDir;
  uint8_t ServiceMask = 0;
  std::string JobRun = "N";
  int ProgressCount = 0, ProgressTotal = 1;
  std::string JobID, SubID, JobCacheDB;
  int ProgressPercent = 0;
  // The band engine's progress window: shown or not, and its captions (English runs).
  bool ProgressWindow = true;
  struct {
    std::string caption, label, button;
  } ProgressCaptions;

  // What the run does after a statement of `query` failed with `error`, said where the
  // failure is caught (inside the catch block): GoOn, the caller has handled it (recorded it
  // or not, as its step wants) and the run goes on; EndRun, the failure is raised again. A
  // lost connection ends the walk at its next row either way.
  enum class AfterFailure { GoOn, EndRun };
  void StatementFailed(const db::Query& query, const std::exception& error, AfterFailure then);

  // ---- virtual hooks, in slot order ------------------------------------------------------
  virtual void CreateRepStruct(StringList& fieldDefs);
  virtual bool ExtractOption();
  virtual void SetMainSQL();
  virtual void AfterSetMainSQL();
  virtual void SetReportTitle();
  virtual void AfterCreateReport();
  virtual bool BeforeWriteToDrTable(int xType, Variant& values);
  virtual void AfterWriteToDrTable(int xType, Variant& values, bool& written);
  virtual bool BeforeWriteToDrTable2(int xType, Variant& values);
  virtual void AfterWriteToDrTable2(int xType, Variant& values, bool& written);
  virtual bool CheckParams();
  virtual void SetEnvironment();
  virtual void CreateServices();
  virtual void CloseRelatedTables();
  virtual void OpenRelatedTables();
  virtual void OpenQueryReport();
  virtual void AfterSetEnvironment();

  // Published band handlers; a report that handles the detail band calls this one first.
  virtual void QRBandDetailBeforePrint(band::Band& sender, bool& print);
  virtual void QuickReportBeforePrint();

  // Query components of the form in component order (the walks of the related-table hooks
  // and of the table-prefix resolution), the report's own queries last.
  std::vector<db::Query*> QueryComponents();

  // The detail band of the band engine.
  band::Band& QRBandDetail() { return QuickReport.Detail(); }

 protected:
  // The message-copy pattern of the form's operations: `body` works on a copy of the current
  // ResultMessage, which is recorded with SetMessage afterwards; body's result is returned.
  // An exception from `body` leaves without recording, unless `recordOnThrow` is set.
  template <typename Body>
  auto WithMessageCopy(Body&& body, bool recordOnThrow = false) {
    std::string msg = ResultMessage;
    const auto run = [&]() -> decltype(auto) {
      try {
        return body(msg);
      } catch (...) {
        if (recordOnThrow) SetMessage(msg);
        throw;
      }
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Body&, std::string&>>) {
      run();
      SetMessage(msg);
    } else {
      auto result = run();
      SetMessage(msg);
      return result;
    }
  }

  // A query component of the report, owned by the form: it lives until the form's own
  // destruction has closed it, so nothing the form walks is ever gone before the form.
  db::Query& NewQuery(db::Connection* connection, const std::string& name);

  // The run driver (steps of a normal run) and the query-report path.
  void RunDriver(const Variant& p);
  void RunQueryReportPath(const Variant& p);
  void RunBands();
  // Steps both paths share, in their order. PrepareMainQuery: services started, the main
  // query emptied, related tables closed; false (recorded) when no structure is declared.
  // MainQueryPresent: false (recorded) when the main query has no text. OpenMainQuery: table
  // prefixes resolved and the main query opened. StartWalk: related tables opened, the walk
  // put on the first row, LineNo 0. WriteReport: the head, then the band run and
  // `afterBands`, or the no-data message. CloseAfterReport: `beforeClosing`, then the related
  // tables closed. A failure of the last three steps records its message and is raised again.
  bool PrepareMainQuery();
  bool MainQueryPresent();
  void OpenMainQuery();
  void StartWalk();
  void WriteReport(const std::function<void()>& afterBands);
  void CloseAfterReport(const std::function<void()>& beforeClosing);
  bool OpenTextOutput();
  void CloseTextOutput();
  void CreateHtml();
  bool OpenResult();

  // Implementations working on the message copy.
  bool CheckParamsImpl(std::string& msg);
  void SetEnvironmentImpl(std::string& msg);
  void CreateServicesImpl(std::string& msg);
  void OpenRelatedTablesImpl(std::string& msg);
  void CloseRelatedTablesImpl(std::string& msg);
  void ConnectDatabasesImpl(const std::string& company, std::string& msg);
  // Why the report connection could not be made by the last ConnectDatabases (the driver's
  // text and SQLSTATE); empty when it is connected. CreateReportFile records it again when
  // the report file cannot be made, since the parameter check clears earlier messages.
  std::string ReportConnectFailure;
  bool CreateReportTableImpl(std::string& msg);
  bool CreateReportFileImpl(std::string& msg);
  void AddFieldDefImpl(const std::string& table, const std::string& fieldNames, const std::string& columnNames,
                       std::string& msg);
  // The two row writers' rules, and the target of the run's lines: chosen by ChooseLineSink
  // once the run's kind is known (a form used outside a run chooses on its first line).
  static const LineWriter kWholeLine, kPairLine;
  void ChooseLineSink();
  LineSink& Lines();
  enum class LineStep { Write, After, Abort };
  LineStep StartLine(db::DataSet& ds, int xType, const std::string& key, const LineWriter& writer, std::string& msg);
  // Column position in a run of mode "F", which has no report file: the position the column
  // will have in the report file, from the column definitions.
  int TextColumnPos(const std::string& column) const;
  // Reads the column positions of a line's pairs; `columns` is the number of columns of the
  // report file. A position that is no number or names no column refuses the whole line:
  // "sSaveFailed" is recorded and false returned before any line is started.
  bool PairPositions(const Variant& values, int columns, std::vector<int>& positions, std::string& msg);
  std::string GetSystemValueImpl(const std::string& name, std::string& msg);
  void LoadSystemValues();
  void WriteTextTrailer();
  // What every column of one line shares: the line's kind, read once per line, and whether
  // reading it failed (each column then records that failure, as it always has).
  struct LineColumns {
    std::string kind;
    bool kindUnreadable = false;
    std::string kindError;
  };
  LineColumns StartColumns(const db::DataSet& ds, int xType, const Variant& values);
  void ColumnStep(db::DataSet& ds, int column, int position, const Variant& v, const LineWriter& writer,
                  const LineColumns& line, std::string& msg);
  void ReplaceTablePrefixImpl(const std::string& componentName, const std::string& database, std::string& msg);
  std::string CaptionTranslate(const std::string& column, const std::string& text);
  std::string RememberedCaption(const std::string& column, const std::string& text);
  std::string GetCaptionImpl(const std::string& field, const std::string& value);
  void FillUnset(db::DataSet& ds);
  void InterpretQueryLine(const std::string& kind, const Variant& drillNum, const std::string& qzRemark,
                          const std::string& remarkey);
  void WriteTextLine(const std::string& line);
  bool CreateMemoryReportTable(std::string& msg);
  void WrapClientSideQuery();
  void ApplyDataRuleToMainQuery();
  // Cleanup of the main block once qryFrom is open: re-attach and close it, close the report
  // file (normal runs), drop dbReport and dbFrom. Every step runs. A step's failure of the
  // ordinary exception class is recorded as the main block records its exceptions; any other
  // leaves after the remaining steps, unless the block is already ending by an exception.
  void CloseMainBlock(bool reportFile, bool blockFailed);
  struct MainBlockCleanup {
    TfrmBaseQR& form;
    bool reportFile;
    int unwinding = std::uncaught_exceptions();
    ~MainBlockCleanup() noexcept(false) { form.CloseMainBlock(reportFile, std::uncaught_exceptions() > unwinding); }
  };
  // No statement text: the data-access rewrite always leaves one line, so only blanks count
  // as none.
  bool MainQueryEmpty() const;
  void ResetJobCacheQuery();
  void BindBands();
  // Raises the first failure of a statement on the source or system connection in this run
  // that no catching code handled with StatementFailed (and a lost connection): a failure
  // swallowed without a decision would leave the report incomplete unnoticed.
  void CheckSourceFailures();
  // The report file is replaced in one transaction of the report connection where the engine
  // allows it: committed once the file is complete, rolled back (pending lines dropped) when
  // the run ends otherwise, so that a failed run leaves the previous file as it was.
  void CommitReportFile();
  void AbandonReportFile() noexcept;
  // The staged report file (report_staging.h): made with its companions' staging tables
  // (false, recorded in `msg`, when they cannot be), put in place of the previous file once
  // complete, or dropped when the run ends otherwise.
  bool CreateStagedReportTable(const std::string& table, const std::vector<std::string>& columns, std::string& msg);
  void ReplaceWithStagedFile();
  void DropStagedFile() noexcept;
  void ReadReportFileByItsName();
  // Drops the companion of line origins of report file `table` when there is one, and makes
  // a new one when the run records origins; false (recorded in `msg`) on failure.
  bool ReplaceOriginTable(db::Query& q, const std::string& table, std::string& msg);
  // Writes the runs of line origins into the companion made for this run.
  void WriteLineOrigins();
  // Drops the run record of report file `table` when there is one and makes this run's;
  // false (recorded in `msg`) on failure. WriteRunRecord fills it once, with the report
  // file's lines, just before they are committed.
  bool ReplaceRunRecord(db::Query& q, const std::string& table, std::string& msg);
  void WriteRunRecord();
  // Notes the origin of a line appended to the report file.
  void NoteLineOrigin(const std::string& key) { lineOrigins_.Note(key, LineOrigin); }

 public:
  // The report file query with its before-open and before-close handlers: cached updates are
  // switched on before opening and applied before closing.
  void OpenReportFile();
  void CloseReportFile();

 protected:

  // The last problem AddFieldDef recorded in this run (a field missing from the dictionary,
  // or a dictionary that could not be read): the parameter check ends the run with it.
  std::string structureMessage_;
  // Text output of run mode "F".
  std::string textFileName_;
  bool textFileOpen_ = false;

 private:
  // The targets of a run's lines (line_sink.h), one of which is chosen per run.
  class ReportFileSink;
  class QueryLineSink;
  class TextFileSink;
  static std::unique_ptr<LineSink> NewReportFileSink(TfrmBaseQR& form);
  static std::unique_ptr<LineSink> NewQueryLineSink(TfrmBaseQR& form, LineSink& withoutQueryInfo);
  static std::unique_ptr<LineSink> NewTextFileSink(TfrmBaseQR& form);
  std::unique_ptr<LineSink> reportFileSink_, queryLineSink_, textFileSink_;
  LineSink* lineSink_ = nullptr;
  // The column rules of the data set being written (column rights, caption columns), worked
  // out once per column name and kept while the lists they come from stay as they are.
  struct ColumnRules {
    const db::DataSet* dataSet = nullptr;
    StringList dtA, dtB, stA, stB, captions;
    bool rightA = true, rightB = true, captionText = false;
    std::vector<std::string> names;
    std::vector<unsigned char> flags;  // per column: kDtHidden | kStHidden | kCaption
    // Caption translations by column name and text, while the caption table's rows stay
    // the same (captionRows: their RowsVersion).
    std::unordered_map<std::string, std::string> captionMemo;
    unsigned long captionRows = 0;
  };
  ColumnRules columnRules_;
  // Writes the cached report lines once a batch is full (see AppendedLineBatch).
  void WriteLineBatch();

  std::string name_;
  std::vector<db::Query*> components_;
  std::vector<std::unique_ptr<db::Query>> reportComponents_;
  bool reportTransaction_ = false;
  // The run writes its report file `stagedName_` into the staging table `stagedFile_`,
  // holding the name's lock, until the file replaces the previous one.
  bool staged_ = false;
  std::string stagedName_, stagedFile_;
  // The staging area's schema ("" : the report database itself) and, where it is one of its
  // own, the statement that makes each part (kStagedParts) under its name ("": not staged).
  std::string stagingArea_;
  std::array<std::string, 3> stagedDdl_;
  // The companion table made for this run's report file (empty: none) and the runs noted.
  std::string originTable_;
  LineOriginRuns lineOrigins_;
  // The run record made for this run's report file, until it is written (empty: none); the
  // request and start of the run; the progress at which a job-server run was cancelled
  // (-1: not cancelled).
  std::string runRecordTable_;
  Variant runRequest_;
  std::string runStarted_;
  int cancelledAt_ = -1;
  JobProgress jobProgress_;
  bool progressCounted_ = false;  // the rows of the walk were counted (job-server runs)
  class MainQueryData;
  std::unique_ptr<MainQueryData> bandData_;
};

}  // namespace qbrl::framework
