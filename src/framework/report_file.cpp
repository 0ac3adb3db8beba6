// The report file: field definitions from the data dictionary, creating the report file
// table (or the in-memory data set of a query-report run) and opening it.
#include "base/text.h"
#include "db/errors.h"
#include "framework/base_form.h"
#include "framework/field_defs.h"
#include "framework/keyed_text.h"
#include "framework/report_table_sql.h"
#include "framework/run_record.h"
#include "platform/platform.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

void TfrmBaseQR::AddFieldDef(const std::string& table, const std::string& fieldNames, const std::string& columnNames) {
  WithMessageCopy([&](std::string& msg) { AddFieldDefImpl(table, fieldNames, columnNames, msg); });
}

void TfrmBaseQR::AddFieldDefImpl(const std::string& table, const std::string& fieldNames,
                                 const std::string& columnNames, std::string& msg) {
  std::string work = fieldNames;
  std::string names = fieldNames;
  std::string columns = columnNames;
  while (!work.empty()) {
    const std::string name = sqltext::Trim(sqltext::CutToken(work, ","));
    try {
      qryTableStru.Close();
      qryTableStru.SQL().Clear();
      qryTableStru.SQL().Add(" Select MD001, MD003, MD005, MD006 ");
      qryTableStru.SQL().Add(" From ADMMD");
      qryTableStru.SQL().Add(" Where MD001=:MD001 and MD003=:MD003");
      qryTableStru.ParamByName("MD001").SetText(table);
      qryTableStru.ParamByName("MD003").SetText(name);
      ReplaceTablePrefixImpl("qryTableStru", MainDatabase, msg);
      qryTableStru.Open();
      if (qryTableStru.Eof()) {
        msg = FormatKeyedText("sFieldsDefNotFound", "找不到%s这个Table %s 这些字段的定义",
                              {Variant(table), Variant(names)});
        structureMessage_ = msg;
        continue;
      }
      const std::string column =
          sqltext::MatchNameAlias(qryTableStru.FieldByName("MD003").AsString(), ",", names, columns);
      if (!column.empty())
        FieldDefs.push_back(column + "," + qryTableStru.FieldByName("MD005").AsString() + "," +
                            qryTableStru.FieldByName("MD006").AsString());
    } catch (const Exception& e) {
      msg = FormatKeyedText("sCreateStructFailed", "生成报表档的结构时发生错误(%s)", {Variant(e.what())});
      structureMessage_ = msg;
    }
  }
  qryTableStru.Close();
}

bool TfrmBaseQR::CreateReportTable() {
  return WithMessageCopy([&](std::string& msg) { return CreateReportTableImpl(msg); });
}

bool TfrmBaseQR::CreateMemoryReportTable(std::string& msg) {
  const bool english = Language == "ENG";
  try {
    QueryInfo->columnCaptions.assign(FieldDefs.size(), ColumnCaption());
    db::MemDataSet& ds = QueryInfo->DataSet();
    ds.Close();
    ds.ClearFieldDefs();
    ds.AddFieldDef("JP", db::FieldType::Integer);
    ds.AddFieldDef("FirstKey", db::FieldType::String, 20);
    for (const std::string& s : FieldDefs) {
      FieldDef d = ParseFieldDef(s);
      const std::string name = sqltext::UpperCase(d.name);
      const std::string t = sqltext::UpperCase(d.type);
      if (t == "N") ds.AddFieldDef(name, db::FieldType::Float);
      else if (t == "L") ds.AddFieldDef(name, db::FieldType::Boolean);
      else if (t == "S") ds.AddFieldDef(name, db::FieldType::SmallInt);
      else ds.AddFieldDef(name, db::FieldType::String, MemoryStringSize(d, english));
    }
    ds.AddFieldDef("DrillNum", db::FieldType::Integer);
    ds.AddFieldDef("QzRemark", db::FieldType::String, 500);
    ds.AddFieldDef("Remarkey", db::FieldType::String, 255);
    return true;
  } catch (const Exception& e) {
    msg = FormatKeyedText("sTableError", "录入%s这个信息表及主索引时出了问题(%s)",
                          {Variant(ReportFileName), Variant(e.what())});
    return false;
  }
}

bool TfrmBaseQR::CreateReportTableImpl(std::string& msg) {
  if (QueryMode != 0) return CreateMemoryReportTable(msg);
  const std::string table = sqltext::LowerCase(ReportFileName);
  // The table name enters SQL only as a plain identifier.
  if (!base::IsPlainIdentifier(table)) {
    msg = FormatKeyedText("sTableError", "录入%s这个信息表及主索引时出了问题(%s)",
                          {Variant(table), Variant("invalid table name")});
    return false;
  }
  db::Query q(&dbReport, "qryCreateTable");
  const std::vector<std::string> columns = ColumnDefinitionLines(FieldDefs, Language == "ENG");
  if (columns.empty()) {
    msg = GetKeyedText("sSetRepStruct", "请先设置报表档的文档结构");
    return false;
  }
  // Where the engine has a lock on names, the run holds the file's name and writes the file
  // in staging tables that replace the previous file once it is complete (report_staging.h).
  // Elsewhere, where the engine allows it, dropping, creating and filling the file is one
  // transaction (committed when the file is complete), which also holds a lock on the file's
  // name. Either way a failed run leaves the previous file as it was, and a second run of the
  // same file waits.
  AbandonReportFile();
  try {
    dbReport.Connect();
  } catch (const Exception&) {
    return false;  // no report database: as when the existence check fails
  }
  // A name the engine would cut names the file of another run, or no file the readers find;
  // and cut to the same bytes, the primary key's name (the name + "_pkey") would be the
  // table's own, which the engine refuses as taken. Such a name is refused before anything
  // is dropped.
  if (const std::size_t most = dbReport.MaxNameBytes(); most > 0 && table.size() >= most) {
    msg = FormatKeyedText("sTableError", "录入%s这个信息表及主索引时出了问题(%s)",
                          {Variant(table), Variant("table name longer than " + std::to_string(most - 1) + " bytes")});
    return false;
  }
  // The old file cannot be replaced. Another run holds it past the engine's wait: said so,
  // with the engine's text. A database the engine cannot write (read only, its storage full
  // or failing, its folder not writable) is a failure to create the file, with the engine's
  // text, which names the cause. Otherwise the old file itself cannot be dropped.
  auto cannotReplace = [&](const Exception& e) {
    if (db::IsLockConflict(e))
      msg = FormatKeyedText("sReportFileBusy", "报表档%s正由另一个执行中的报表产生, 请稍后再试(%s)",
                            {Variant(table), Variant(e.what())});
    else if (dbReport.ReadOnly() || db::IsWriteRefused(e))
      msg = FormatKeyedText("sTableError", "录入%s这个信息表及主索引时出了问题(%s)", {Variant(table), Variant(e.what())});
    else
      msg = FormatKeyedText("sExistRepData", "报表资料已存在且无法重新产生(%s)", {Variant(table)});
  };
  bool named = false;
  try {
    dbReport.ShareWriting();
    named = dbReport.LockName(table);
  } catch (const Exception& e) {
    cannotReplace(e);
    return false;
  }
  if (named) return CreateStagedReportTable(table, columns, msg);
  try {
    reportTransaction_ = dbReport.BeginLockedTrans(table);
  } catch (const Exception& e) {
    cannotReplace(e);
    return false;
  }
  bool exists = false;
  try {
    exists = ReportTableExists(q, table);
  } catch (const Exception&) {
    q.Close();
    AbandonReportFile();
    return false;
  }
  if (exists) {
    try {
      RunReportStatement(q, "DROP table " + table + " ");
    } catch (const Exception& e) {
      q.Close();
      AbandonReportFile();
      cannotReplace(e);
      return false;
    }
  }
  bool ok = true;
  try {
    q.SQL().Clear();
    std::string text;
    for (const std::string& line : CreateReportTableLines(table, columns)) text += line + "\n";
    q.SQL().SetText(sqltext::LowerCase(text));
    q.ExecSQL();
  } catch (const Exception& e) {
    msg = FormatKeyedText("sTableError", "录入%s这个信息表及主索引时出了问题(%s)", {Variant(table), Variant(e.what())});
    ok = false;
    AbandonReportFile();
  }
  if (ok && (!ReplaceOriginTable(q, table, msg) || !ReplaceRunRecord(q, table, msg))) {
    ok = false;
    AbandonReportFile();
  }
  q.SQL().Clear();
  return ok;
}

bool ReportTableExists(db::Query& q, const std::string& table) {
  q.Close();
  q.SQL().Clear();
  q.SQL().Add("SELECT tablename FROM pg_tables WHERE tablename=:TableName");
  q.ParamByName("TableName").SetText(table);
  q.Open();
  const bool exists = !q.Eof();
  q.Close();
  return exists;
}

void RunReportStatement(db::Query& q, const std::string& sql) {
  q.Close();
  q.SQL().Clear();
  q.SQL().Add(sql);
  q.ExecSQL();
}

void DropReportTableIfThere(db::Query& q, const std::string& table) {
  if (ReportTableExists(q, table)) RunReportStatement(q, "DROP table " + table + " ");
}

namespace {

// Drops companion `name` of a report file when there is one and, given a statement `create`,
// makes it anew; false (recorded in `msg`) on failure.
bool ReplaceCompanion(db::Query& q, const std::string& name, const std::string& create, std::string& msg) {
  try {
    DropReportTableIfThere(q, name);
    if (!create.empty()) RunReportStatement(q, create);
  } catch (const Exception& e) {
    q.Close();
    msg = FormatKeyedText("sTableError", "录入%s这个信息表及主索引时出了问题(%s)", {Variant(name), Variant(e.what())});
    return false;
  }
  return true;
}

}  // namespace

bool TfrmBaseQR::ReplaceOriginTable(db::Query& q, const std::string& table, std::string& msg) {
  originTable_.clear();
  lineOrigins_.Clear();
  const std::string origins = OriginTableName(table);
  if (origins.empty()) return true;  // a name too long for a companion: the file has none
  if (!ReplaceCompanion(q, origins, RecordLineOrigins ? OriginTableStatement(origins) : std::string(), msg)) return false;
  if (RecordLineOrigins) originTable_ = origins;
  return true;
}

bool TfrmBaseQR::ReplaceRunRecord(db::Query& q, const std::string& table, std::string& msg) {
  runRecordTable_.clear();
  const std::string record = RunRecordTableName(table);
  if (record.empty()) return true;  // a name too long for a companion: the file has none
  if (!ReplaceCompanion(q, record, RunRecordTableStatement(record), msg)) return false;
  runRecordTable_ = record;
  return true;
}

void TfrmBaseQR::WriteRunRecord() {
  if (runRecordTable_.empty()) return;
  std::string ending = DataRowCount < 1 ? kRunNoData : ResultCode.empty() ? kRunComplete : kRunWithFailures;
  if (cancelledAt_ >= 0) ending = ending == kRunWithFailures ? CancelledEnding(cancelledAt_) + "; " + ending
                                                             : CancelledEnding(cancelledAt_);
  db::Query q(&dbReport, "qryRunRecord");
  q.SQL().Add("insert into " + runRecordTable_ +
              " (userid, request, started, ended, lines, ending) values (:UserID, :Request, :Started, :Ended, :Lines, :Ending)");
  q.ParamByName("UserID").SetText(UserID);
  q.ParamByName("Request").SetText(VariantJson(runRequest_));
  q.ParamByName("Started").SetText(runStarted_);
  q.ParamByName("Ended").SetText(RecordTime(platform::Platform::Current().Now()));
  q.ParamByName("Lines").SetInteger(LineNo);
  q.ParamByName("Ending").SetText(ending);
  q.ExecSQL();
  runRecordTable_.clear();
}

void TfrmBaseQR::WriteLineOrigins() {
  if (originTable_.empty()) return;
  // Written as the report file's lines are, in its transaction where the engine has one.
  db::Query q(&dbReport, "qryLineOrigins");
  q.SQL().Add("select * from " + originTable_);
  q.SetCachedUpdates(true);
  q.Open();
  for (const auto& [key, origin] : lineOrigins_.Runs()) {
    q.Append();
    q.FieldByName("firstkey").SetValue(Variant(key));
    q.FieldByName("pflag").SetValue(Variant(origin));
    q.Post();
  }
  q.ApplyUpdates();
  q.Close();
}

void TfrmBaseQR::CommitReportFile() {
  WriteRunRecord();
  if (staged_) {
    ReplaceWithStagedFile();
    return;
  }
  if (!reportTransaction_) return;
  dbReport.CommitTrans();
  reportTransaction_ = false;
}

void TfrmBaseQR::AbandonReportFile() noexcept {
  runRecordTable_.clear();  // not written: a failed run records nothing
  DropStagedFile();
  if (!reportTransaction_) return;
  reportTransaction_ = false;
  try {
    qryReport.Close();  // pending lines are dropped, never applied
    dbReport.RollbackTrans();
  } catch (...) {
  }
}

bool TfrmBaseQR::CreateReportFile() {
  return WithMessageCopy([&](std::string& msg) {
    const bool ok = CreateReportFileImpl(msg);
    // A report file that cannot be made on a report connection that failed: its cause first.
    if (!ok && !dbReport.Connected() && !ReportConnectFailure.empty()) SetMessage(ReportConnectFailure);
    return ok;
  });
}

bool TfrmBaseQR::CreateReportFileImpl(std::string& msg) {
  if (QueryMode != 0) {
    if (!CreateReportTable()) {
      msg = GetKeyedText("sFailCreateRep", "无法生成报表档");
      return false;
    }
    try {
      QueryInfo->DataSet().CreateDataSet();
    } catch (const Exception&) {
      msg = GetKeyedText("sFailOpenRep", "无法开启报表档");
      return false;
    }
    return true;
  }
  if (!CreateReportTable()) {
    msg = GetKeyedText("sFailCreateRep", "无法生成报表档");
    return false;
  }
  CloseReportFile();
  qryReport.SQL().Clear();
  qryReport.SQL().Add("select * from " + (staged_ ? stagedFile_ : sqltext::LowerCase(ReportFileName)));
  OpenReportFile();
  if (qryReport.Active()) return true;
  msg = GetKeyedText("sFailOpenRep", "无法开启报表档");
  return false;
}

void TfrmBaseQR::OpenReportFile() {
  // Before opening, the report file switches to cached updates.
  if (!qryReport.CachedUpdates()) qryReport.SetCachedUpdates(true);
  qryReport.Open();
}

void TfrmBaseQR::CloseReportFile() {
  // Before closing, cached lines are applied; the file is complete once it is closed.
  const bool open = qryReport.Active();
  if (open && qryReport.CachedUpdates()) qryReport.ApplyUpdates();
  qryReport.Close();
  if (open) CommitReportFile();
}

}  // namespace qbrl::framework
