// The staged report file: its staging tables made, the lines written into them, the previous
// file replaced in one short transaction, and the staging tables dropped when the run fails.
#include "framework/report_staging.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "base/text.h"
#include "db/errors.h"
#include "framework/base_form.h"
#include "framework/field_defs.h"
#include "framework/keyed_text.h"
#include "framework/line_origins.h"
#include "framework/report_table_sql.h"
#include "framework/run_record.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

constexpr char kStagingPrefix[] = "qstage_";

std::string StagingTableName(const std::string& table, StagedPart part) {
  char text[40];
  std::snprintf(text, sizeof text, "%s%016llx_%c", kStagingPrefix,
                static_cast<unsigned long long>(base::TextHash(table)), static_cast<char>(part));
  return text;
}

bool IsStagingTable(const std::string& table) { return table.rfind(kStagingPrefix, 0) == 0; }

bool TfrmBaseQR::CreateStagedReportTable(const std::string& table, const std::vector<std::string>& columns,
                                         std::string& msg) {
  staged_ = true;
  stagedName_ = table;
  stagingArea_.clear();
  for (std::string& ddl : stagedDdl_) ddl.clear();
  db::Query q(&dbReport, "qryCreateTable");
  std::string part = table;
  // Each part's table, made by `ddlOf` under a name: its staging table in the staging area;
  // the statement that makes it again under the part's own name kept for the end.
  auto create = [&](StagedPart p, const std::string& target, const std::function<std::string(const std::string&)>& ddlOf) {
    part = target;
    const std::string stage = StagingTableName(table, p);
    std::string ddl = ddlOf(stage);
    ddl.insert(ddl.find(stage), stagingArea_);
    RunReportStatement(q, ddl);
    stagedDdl_[PartIndex(p)] = ddlOf(target);
    return stagingArea_ + stage;
  };
  try {
    stagingArea_ = dbReport.OpenStagingArea(table);
    // A killed run's staging tables go first (a staging area of its own is new).
    if (stagingArea_.empty())
      for (StagedPart p : kStagedParts) DropReportTableIfThere(q, StagingTableName(table, p));
    stagedFile_ = create(StagedPart::File, table, [&](const std::string& name) {
      std::string text;
      for (const std::string& line : CreateReportTableLines(name, columns)) text += line + "\n";
      return sqltext::LowerCase(text);
    });
    if (RecordLineOrigins && !OriginTableName(table).empty())
      originTable_ = create(StagedPart::Origins, OriginTableName(table), OriginTableStatement);
    if (!RunRecordTableName(table).empty())
      runRecordTable_ = create(StagedPart::RunRecord, RunRecordTableName(table), RunRecordTableStatement);
  } catch (const Exception& e) {
    q.Close();
    // Another session holding the database past the engine's wait is another run writing;
    // anything else fails to make the file, with the engine's text.
    if (db::IsLockConflict(e))
      msg = FormatKeyedText("sReportFileBusy", "报表档%s正由另一个执行中的报表产生, 请稍后再试(%s)",
                            {Variant(table), Variant(e.what())});
    else
      msg = FormatKeyedText("sTableError", "录入%s这个信息表及主索引时出了问题(%s)", {Variant(part), Variant(e.what())});
    AbandonReportFile();
    return false;
  }
  return true;
}

void TfrmBaseQR::ReplaceWithStagedFile() {
  const std::string table = stagedName_;
  const std::pair<std::string, StagedPart> parts[] = {{table, StagedPart::File},
                                                      {OriginTableName(table), StagedPart::Origins},
                                                      {RunRecordTableName(table), StagedPart::RunRecord}};
  const bool postgres = dbReport.GetDialect() == db::Dialect::Postgres;
  db::Query q(&dbReport, "qryReplaceFile");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplaceTriesMs);
  for (;;) {
    try {
      dbReport.BeginShortWaitTrans(kReplaceLockWaitMs);
      for (const auto& [target, part] : parts) {
        if (target.empty()) continue;
        const std::string stage = StagingTableName(table, part);
        DropReportTableIfThere(q, target);
        if (!stagingArea_.empty()) {
          // Made as the staging table was, so that the rows are copied as they are stored.
          const std::string& ddl = stagedDdl_[PartIndex(part)];
          if (ddl.empty()) continue;
          RunReportStatement(q, ddl);
          RunReportStatement(q, "insert into " + target + " select * from " + stagingArea_ + stage);
          continue;
        }
        if (!ReportTableExists(q, stage)) continue;
        RunReportStatement(q, "ALTER TABLE " + stage + " RENAME TO " + target);
        // PostgreSQL names the primary key's index in the schema: it goes with the file's name.
        if (postgres && part == StagedPart::File)
          RunReportStatement(q, "ALTER INDEX " + stage + "_pkey RENAME TO " + target + "_pkey");
      }
      dbReport.CommitTrans();
      ReadReportFileByItsName();
      dbReport.CloseStagingArea();
      stagingArea_.clear();
      // The new file goes into the database file itself now, as far as readers allow, rather
      // than at whichever connection closes last.
      try {
        dbReport.Checkpoint();
      } catch (const Exception&) {
      }
      break;
    } catch (const Exception& e) {
      try {
        if (dbReport.InTransaction()) dbReport.RollbackTrans();
      } catch (const Exception&) {
      }
      if (!db::IsLockConflict(e) || std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  staged_ = false;
  try {
    dbReport.UnlockName(table);
  } catch (const Exception&) {
    // The lock goes with the session at the latest.
  }
}

void TfrmBaseQR::ReadReportFileByItsName() {
  // The report file query names the file again, as it does without staging, for whatever
  // opens it after the run.
  qryReport.Close();
  qryReport.SQL().Clear();
  qryReport.SQL().Add("select * from " + stagedName_);
}

void TfrmBaseQR::DropStagedFile() noexcept {
  if (!staged_) return;
  staged_ = false;
  try {
    ReadReportFileByItsName();  // pending lines are dropped, never applied
    if (dbReport.InTransaction()) dbReport.RollbackTrans();
  } catch (...) {
  }
  if (!stagingArea_.empty()) {
    dbReport.CloseStagingArea();
    stagingArea_.clear();
  } else {
    // A write that failed in the background fails the first statement after it: one more try.
    db::Query q(&dbReport, "qryDropStaged");
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        for (StagedPart p : kStagedParts) DropReportTableIfThere(q, StagingTableName(stagedName_, p));
        break;
      } catch (...) {
      }
    }
  }
  try {
    dbReport.UnlockName(stagedName_);
  } catch (...) {
  }
}

}  // namespace qbrl::framework
