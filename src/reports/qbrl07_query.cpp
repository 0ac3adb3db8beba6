// The BOM list's main query: one row per BOM line with the item master data of parent and
// component, ordered by parent item. SQL Server forms for BOMs, change orders and both; an
// Oracle form for BOMs.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "config/alert_log.h"
#include "config/marovan_ini.h"
#include "framework/keyed_text.h"
#include "platform/ini.h"
#include "platform/platform.h"
#include "qbrl07/exception.h"
#include "reports/bom_sql_texts.h"
#include "reports/qbrl07_form.h"
#include "sqltext/conditions.h"
#include "sqltext/text_routines.h"

namespace qbrl::reports {

namespace {

using namespace bomsql;

// Rows that agree in every column are merged: the select list becomes " SELECT DISTINCT "
// (the long remark is converted, as in the union form, so that it can take part).
std::string Distinct(const std::string& select) {
  return sqltext::ReplaceText(select.substr(0, 8), " SELECT ", " SELECT DISTINCT ", false) + select.substr(8);
}

// Edition 7.0 lists MD019 to MD023 instead of the remark columns, and has no PFLAG.
std::string Edition70Select(const std::string& select, const std::string& remarkColumns) {
  std::string s = sqltext::ReplaceText(select, remarkColumns, kEdition70RemarkColumns, false);
  s = sqltext::ReplaceText(s, kPflag, " ", false);
  return Distinct(s);
}

// The integer a category kind stands for: decimal digits with an optional sign, or "$" and
// hexadecimal digits, blanks around allowed; anything else raises.
long long CategoryKindValue(const std::string& text) {
  const std::string t = sqltext::Trim(text);
  const bool hex = t.size() > 1 && t[0] == '$';
  const char* begin = t.c_str() + (hex ? 1 : 0);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, hex ? 16 : 10);
  if (t.empty() || end == begin || *end != '\0' || errno != 0 ||
      std::isspace(static_cast<unsigned char>(*begin)))
    throw Exception("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace

void TfrmQbrl07::SetJoinClause(const std::string& text) { JoinClause = sqltext::Trim(text) + " "; }

std::string TfrmQbrl07::StatusFilter(bool changeOrder) const {
  // Edition 7.0 has no header-flag filter.
  if (kEdition70 || StatusChoice < '1' || StatusChoice > '3') return std::string();
  return (changeOrder ? kChangeOrderStatus : kBomStatus)[StatusChoice - '1'];
}

std::string TfrmQbrl07::ValidityWindow(bool changeOrder) const {
  if (EffectiveDate.empty()) return std::string();
  const std::string d = sqltext::QuotedStr(EffectiveDate);
  const std::string from = changeOrder ? "CB013" : "MD011";
  const std::string to = changeOrder ? "CB014" : "MD012";
  if (DatabaseKind == 1)
    return " AND ((" + from + " <= " + d + ")  OR (" + from + " IS NULL )) " + " AND ((" + d + " < " + to + ") OR (" +
           to + " IS NULL)) ";
  return " AND ((" + from + " <= " + d + ") OR (" + from + "='')) " + " AND ((" + d + " < " + to + ") OR (" + to +
         "='')) ";
}

void TfrmQbrl07::CategoryFilter(std::string& where, std::string& join, bool oracle) {
  // A category kind that is not an integer fails the query builder ("1.5" is no kind 2).
  const long long kind = CategoryKindValue(CategoryKind);
  join.clear();
  if (kind < 1 || kind > 4) return;
  std::string piece;
  sqltext::AddCondition(where, kCategoryColumn[kind - 1], CategoryCondition, piece, sqltext::kTextCondition);
  if (oracle) where += kOracleCategoryJoin[kind - 1];
  else join = kCategoryJoin[kind - 1];
}

std::string TfrmQbrl07::WhereText(QueryPart part, std::string& join) {
  const bool changeOrder = part == QueryPart::ChangeOrders;
  const bool oracle = part == QueryPart::OracleBoms;
  std::string w;
  if (oracle) {
    w = std::string(kOracleWhereStart) + kOracleSupplierWhere;
  } else {
    w = changeOrder ? kChangeOrderWhereStart : kBomWhereStart;
    w += StatusFilter(changeOrder);
  }
  if (FlaggedLinesOnly == Variant("Y")) w += changeOrder ? kChangeOrderFlagged : kBomFlagged;
  w += ValidityWindow(changeOrder);
  CategoryFilter(w, join, oracle);
  const char* const* columns =
      oracle ? kOracleConditionColumns : changeOrder ? kChangeOrderConditionColumns : kBomConditionColumns;
  std::string piece;
  sqltext::AddCondition(w, columns[0], ParentItemCondition, piece, sqltext::kTextCondition);
  sqltext::AddCondition(w, columns[1], CreatedDateCondition, piece, sqltext::kTextCondition);
  sqltext::AddCondition(w, columns[2], ModifiedDateCondition, piece, sqltext::kTextCondition);
  AddRightsCondition(w, "");
  return w;
}

void TfrmQbrl07::BuildBomForm() {
  SetSelectClause(kEdition70 ? Edition70Select(kBomSelect, kRemarkColumns) : Distinct(kBomSelectUnion));
  SetFromClause(kBomFrom);
  SetJoinClause(kBomJoins);
  std::string join;
  const std::string w = WhereText(QueryPart::Boms, join);
  if (!join.empty()) SetJoinClause(JoinClause + join);
  SetWhereClause(w);
  SetOrderByClause(kOrderByParent);
}

namespace {

// The seven joins of the change-order part as one text: each begins and ends with a blank,
// so two blanks part them.
std::string ChangeOrderJoins() {
  return std::string(kChangeOrderJoin1) + kChangeOrderJoin2 + kChangeOrderJoin3 + kChangeOrderJoin4 +
         kChangeOrderJoin5 + kChangeOrderJoin6 + kChangeOrderJoin7;
}

}  // namespace

void TfrmQbrl07::BuildChangeOrderForm() {
  SetSelectClause(Distinct(kChangeOrderSelectUnion));
  SetFromClause(kChangeOrderFrom);
  SetJoinClause(ChangeOrderJoins());
  std::string join;
  const std::string w = WhereText(QueryPart::ChangeOrders, join);
  if (!join.empty()) SetJoinClause(JoinClause + join);
  SetWhereClause(w + kChangeOrderOnly);
  SetOrderByClause(kOrderByChangeOrderParent);
}

void TfrmQbrl07::BuildUnionForm() {
  // The BOM part fills the clauses; the change-order part follows it inside the WHERE text.
  SetSelectClause(kBomSelectUnion);
  SetFromClause(kBomFrom);
  SetJoinClause(kBomJoins);
  std::string join;
  const std::string bomWhere = WhereText(QueryPart::Boms, join);
  if (!join.empty()) SetJoinClause(JoinClause + join);
  std::string changeOrders = std::string(kChangeOrderSelectUnion) + kChangeOrderFrom + ChangeOrderJoins();
  const std::string changeOrderWhere = WhereText(QueryPart::ChangeOrders, join);
  changeOrders += join;
  SetWhereClause(bomWhere + "\r" + "union" + "\r" + changeOrders + changeOrderWhere + kChangeOrderOnly);
  SetOrderByClause(kOrderByParent);
}

void TfrmQbrl07::BuildOracleForm() {
  // The Oracle form lists BOMs (change orders are read only from SQL Server databases). Its
  // date conditions use SUBSTR on the stored dates, as its select list does.
  const std::string select = std::string(kOracleSelect) + kOracleSupplierSelect;
  SetSelectClause(kEdition70 ? Edition70Select(select, kOracleRemarkColumns) : Distinct(select + kOracleTail));
  SetFromClause(std::string(kOracleFrom) + kOracleSupplierFrom);
  JoinClause.clear();
  std::string join;
  SetWhereClause(WhereText(QueryPart::OracleBoms, join));
  SetOrderByClause(kOrderByParent);
}

void TfrmQbrl07::ClearClauses() {
  // No statement for this run: the clause texts are emptied so that a reused form never runs
  // the previous run's query again.
  SelectClause.clear();
  FromClause.clear();
  JoinClause.clear();
  WhereClause.clear();
  OrderByClause.clear();
}

void TfrmQbrl07::SetMainSQL() {
  TfrmBaseCount::SetMainSQL();
  if constexpr (kEdition70) {
    // Edition 7.0 reads BOMs only.
    if (DatabaseKind == 1) BuildOracleForm();
    else BuildBomForm();
    return;
  }
  const std::string source = SourceChoice.AsText();
  if (DatabaseKind == 1) {
    // Change orders are read from SQL Server databases only: a change-order request on
    // Oracle is refused rather than answered with BOMs.
    if (source == "2" || source == "3") {
      SetMessage(framework::GetKeyedText("sChangeOrderNeedMSSQL", "BOM变更单只能从SQL Server数据库读取"));
      ClearClauses();
    } else {
      BuildOracleForm();
    }
    return;
  }
  if (source == "1") BuildBomForm();
  else if (source == "2") BuildChangeOrderForm();
  else if (source == "3") BuildUnionForm();
  else ClearClauses();
  // The rows of change orders, alone or beside those of BOMs, carry PFLAG: the report file's
  // companion records which lines come from which.
  RecordLineOrigins = source == "2" || source == "3";
}

void TfrmQbrl07::AfterSetMainSQL() {
  TfrmBaseCount::AfterSetMainSQL();
  qryFrom.SQL().Clear();
  if (SelectClause.empty() && FromClause.empty()) return;  // no form was built: no statement
  qryFrom.SQL().Add(SelectClause);
  qryFrom.SQL().Add(FromClause);
  qryFrom.SQL().Add(JoinClause);
  qryFrom.SQL().Add(WhereClause);
  qryFrom.SQL().Add(OrderByClause);
  if constexpr (!kEdition70) WriteTrace();
}

void TfrmQbrl07::WriteTrace() {
  // The trace of the main query goes to the file named by "BomQueryTrace" of section
  // "Trace Setting" in the server configuration; no setting, no trace.
  std::string path;
  try {
    config::TMarovanIniS ini;
    platform::IniFile file(ini.IniFileName);
    path = sqltext::Trim(file.ReadString("Trace Setting", "BomQueryTrace", ""));
    if (path.empty()) return;
    platform::Platform::Current().WriteFile(path, qryFrom.SQL().Text());
  } catch (const std::exception& e) {
    // The trace is a diagnostic: a failure to write it goes to the alert log and leaves the
    // run's result alone.
    config::WriteAlertLog(framework::FormatKeyedText("sTraceWriteError", "无法写入查询追踪文件%s(%s)",
                                                     {Variant(path), Variant(e.what())}));
  }
}

}  // namespace qbrl::reports
