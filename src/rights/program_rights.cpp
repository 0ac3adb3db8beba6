#include "rights/program_rights.h"

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "config/marovan_ini.h"
#include "db/query.h"
#include "rights/rights_sql.h"
#include "sqltext/text_routines.h"

namespace qbrl::rights {

namespace {

using sqltext::Trim;

// Placeholder path of a user without a group path: matches no group.
const char* const kNoGroupPath = "@@@@@@@@@@";

// The data-rule tables by flag position of MG011 (positions 4 to 20 have none).
struct RuleTable {
  const char* type;
  const char* table;
};
const RuleTable kRuleTables[] = {{"A", "COPMA"}, {"B", "CRMMA"}, {"C", "CMSMC"}};

// The text trimmed, padded on the right with `pad` and cut to `width` characters.
std::string Fixed(const std::string& text, char pad, std::size_t width) {
  std::string s = Trim(text);
  if (s.size() < width) s.append(width - s.size(), pad);
  s.resize(width);
  return s;
}

std::string DoubleQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// Replaces the query's statement, binds the text parameters and opens it.
void OpenWith(db::Query& q, const std::string& sql,
              std::initializer_list<std::pair<const char*, std::string>> params) {
  q.Close();
  q.SQL().Clear();
  q.SQL().Add(sql);
  for (const auto& [name, value] : params) q.ParamByName(name).SetText(value);
  q.Open();
}

std::string Text(db::Query& q, const char* field) { return q.FieldByName(field).AsString(); }

// The values of a user with full rights (MF005 "Y").
void SetFullRights(RightsRecord& r) {
  r.ProgramRights = "00000000000000";
  r.ProgramFlag = "Y";
  r.DataRuleActive = "N";
  r.Rights1 = r.Rights2 = r.Rights3 = std::string(16, 'Y');
  r.GroupList.clear();
  r.DataRuleTablesOn = "N";
  r.DataRuleTables = Variant::List({0});
  r.ItemRights.clear();
}

// The data-access rules for the flags of MG011: one "TABLE rule" entry per flagged position
// whose rule type has a row, in position order. Nothing appended: the array holding 0.
// The rule texts are SQL conditions that the data-access rewrite inserts as they stand; they
// come only from the system's own rights table ADMMT, never from a request.
Variant CollectDataRuleTables(db::Query& q, const std::string& flags) {
  std::vector<std::pair<std::string, std::string>> rows;  // MT003, MT004
  for (; !q.Eof(); q.Next()) rows.emplace_back(Text(q, "MT003"), Text(q, "MT004"));
  if (rows.empty()) return Variant::List({0});
  Variant tables = Variant::Array(0, 20);
  int n = 0;
  for (std::size_t pos = 0; pos < std::size(kRuleTables); ++pos) {
    if (flags[pos] != 'Y') continue;
    for (const auto& [type, rule] : rows) {
      if (type != kRuleTables[pos].type) continue;
      tables[++n] = std::string(kRuleTables[pos].table) + " " + Trim(rule);
      break;
    }
  }
  if (n == 0) return Variant::List({0});
  tables[0] = n;
  return tables;
}

}  // namespace

RightsDatabase GetRightsDatabase() {
  RightsDatabase out;
  const config::TMarovanIniS ini;
  if (!ini.ErrorCode.empty() || !ini.DBSettings.IsArray()) return out;
  out.name = ini.DBSettings.At(0, 4).AsText();
  const std::string type = ini.DBSettings.At(0, 3).AsText();
  if (type.find("MSSQL") != std::string::npos) out.separator = "..";
  else if (type.find("ORACLE") != std::string::npos) out.separator = ".";
  else out.separator = "..";
  return out;
}

std::string ItemTypeValue(const std::string& itemType, const std::string& rights1) {
  static const std::pair<const char*, int> kPositions[] = {{"01", 9}, {"02", 1}, {"03", 2},  {"04", 3},
                                                           {"05", 4}, {"06", 5}, {"07", 12}, {"08", 6},
                                                           {"09", 10}, {"10", 11}};
  if (itemType == "99") return "Y";
  for (const auto& [type, position] : kPositions)
    if (itemType == type)
      return static_cast<std::size_t>(position) <= rights1.size() ? rights1.substr(position - 1, 1) : "N";
  return "N";  // "98" and any other type
}

std::string BuildItemRights(const std::string& systemDb, const std::string& companyDb, const std::string& separator,
                            const std::string& userId, const std::string& groupCode, const std::string& programId,
                            const std::string& rights1, bool useGroup, db::Connection& connection) {
  const std::string sql =
      ItemRightsSql(TablePrefix(systemDb, separator), TablePrefix(companyDb, separator), useGroup);
  db::Query q(&connection, "qryItemRights");
  if (useGroup)
    OpenWith(q, sql, {{"MH001", sqltext::UpperCase(programId)}, {"MU002", groupCode}});
  else
    OpenWith(q, sql, {{"MH001", sqltext::UpperCase(programId)}, {"MU001", userId}});

  const std::string r1 = rights1.size() < 16 ? rights1 + std::string(16, 'N') : rights1;
  std::string out;
  for (; !q.Eof(); q.Next()) {
    const std::string own = Trim(Text(q, "MU005"));
    const std::string value = own == "Y" || own == "N" ? own : ItemTypeValue(Trim(Text(q, "MH005")), r1);
    for (const char* keyField : {"MH002", "MH006"}) {
      const std::string key = Trim(Text(q, keyField));
      if (!key.empty()) out += ";" + key + "=" + value;
    }
  }
  if (!out.empty() && out[0] == ';') out.erase(0, 1);
  return out;
}

std::optional<RightsRecord> LoadRightsRecord(const std::string& companyDb, const std::string& userId,
                                             const std::string& programId, db::Connection& connection,
                                             const std::string& extra) {
  const RightsDatabase sys = GetRightsDatabase();
  // Throws for a company database name that is no plain identifier, before any statement.
  const std::string p = TablePrefix(companyDb, sys.separator);
  const std::string program = sqltext::UpperCase(programId);
  // The query is always bound to a connection here (a reference), so the "cannot assign the
  // connection" case of the component does not arise. Freed on every way out.
  db::Query q(&connection, "qryRights");

  // Group test: the user's group, and whether the group template's rights apply (no user row,
  // or no own rights row on the program and no full rights).
  OpenWith(q, GroupTestSql(p), {{"MG002", program}, {"MF001", userId}});
  std::string groupCode;
  bool useGroup = true;
  if (!q.Eof()) {
    groupCode = Trim(Text(q, "MF004"));
    useGroup = q.FieldByName("MG001T").AsInteger() == 0 && Trim(Text(q, "MF005")) != "Y";
  }

  OpenWith(q, RightsRowSql(p, sys.separator, useGroup), {{"MF001", userId}, {"MG002", program}});
  if (q.Eof()) return std::nullopt;

  RightsRecord r;
  r.GroupCode = Trim(Text(q, "MF004"));
  r.Extra = extra;
  if (Trim(Text(q, "MF005")) == "Y") {
    SetFullRights(r);
    return r;
  }
  r.ProgramRights = Fixed(Text(q, "MG003"), '2', 14);
  r.ProgramFlag = q.FieldByName("MG004").IsNull() ? "N" : Trim(Text(q, "MG004"));
  r.DataRuleActive = q.FieldByName("MG005").IsNull() || Trim(Text(q, "MG005")) == "Y" ? "Y" : "N";
  r.Rights1 = Fixed(Text(q, "MG006"), 'N', 16);
  r.Rights2 = Fixed(Text(q, "MG007"), 'N', 16);
  r.Rights3 = Fixed(Text(q, "MG008"), 'N', 16);
  r.DataRuleTablesOn = q.FieldByName("MG010").IsNull() ? "N" : Trim(Text(q, "MG010"));
  const std::string groupPath = q.FieldByName("ME003").IsNull() ? kNoGroupPath : Trim(Text(q, "ME003"));
  const std::string ruleFlags = sqltext::UpperCase(Fixed(Text(q, "MG011"), 'N', 20));
  r.DataRuleTables = Variant::List({0});

  if (r.DataRuleTablesOn != "N") {
    OpenWith(q, DataRuleTablesSql(p), {{"MF001", userId}, {"MF004", groupCode}, {"MT001", userId}});
    r.DataRuleTables = CollectDataRuleTables(q, ruleFlags);
  }

  r.ItemRights =
      BuildItemRights(sys.name, companyDb, sys.separator, userId, groupCode, programId, r.Rights1, useGroup, connection);

  // The user's group and the groups below it, as an SQL list of quoted codes.
  OpenWith(q, GroupListSql(p), {{"ME003", groupPath + "%"}});
  std::string codes;
  for (; !q.Eof(); q.Next()) codes += (codes.empty() ? "" : ",") + sqltext::QuotedStr(Trim(Text(q, "ME001")));
  r.GroupList = "(" + (codes.empty() ? std::string("''") : codes) + ")";
  q.Close();
  return r;
}

std::string DataRuleCondition(const std::string& alias, const RightsRecord& record, const std::string& userId) {
  auto first = [](const std::string& s) { return !s.empty() && s[0] == 'Y' ? 1 : 0; };
  const int k = first(record.Rights1) + 2 * first(record.Rights2) + 4 * first(record.Rights3);
  const std::string& a = alias;
  const std::string u = DoubleQuotes(userId);
  const std::string& g = record.GroupList;
  switch (k) {
    case 0: return " 1=2 ";
    case 1: return a + ".CREATOR = '" + u + "'";
    case 2: return (g.empty() ? "" : a + ".USR_GROUP IN " + g + " AND ") + a + ".CREATOR<> '" + u + "'";
    case 3: return g.empty() ? "" : a + ".USR_GROUP IN " + g;
    case 4: return g.empty() ? "" : a + ".USR_GROUP NOT IN " + g;
    case 5: return (g.empty() ? "" : a + ".USR_GROUP NOT IN " + g + " OR ") + a + ".CREATOR= '" + u + "'";
    case 6: return a + ".CREATOR<> '" + u + "'";
    default: return "";
  }
}

Variant ResolveProgramRights(const std::string& companyDb, const std::string& userId, const std::string& programId,
                             db::Connection& connection, const std::string& tableAlias, const std::string& extra) {
  RightsRecord values;  // the defaults
  std::string dataRule = " ( 1=2 ) ";
  if (std::optional<RightsRecord> loaded = LoadRightsRecord(companyDb, userId, programId, connection, extra)) {
    values = std::move(*loaded);
    dataRule.clear();
    if (values.DataRuleActive == "Y" && !tableAlias.empty()) {
      const std::string condition = DataRuleCondition(tableAlias, values, userId);
      if (!condition.empty()) dataRule = " ( " + condition + " ) ";
    }
  }
  Variant result = Variant::Array(0, 7);
  result[0] = dataRule;
  result[1] = values.ProgramRights + "," + values.ProgramFlag + "," + values.DataRuleActive + "," + values.Rights1 +
              "," + values.Rights2 + "," + values.Rights3;
  result[2] = values.GroupList;
  result[3] = values.GroupCode;
  result[4] = values.DataRuleTablesOn;
  result[5] = values.DataRuleTables;
  result[6] = values.Extra;
  result[7] = values.ItemRights;
  return result;
}

}  // namespace qbrl::rights
