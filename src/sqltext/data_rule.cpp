#include "sqltext/data_rule.h"

#include "sqltext/text_routines.h"

namespace qbrl::sqltext {

namespace {

Variant g_dataRule;

bool IsKeyword(const std::string& word) {
  return word.empty() || word == "LEFT" || word == "RIGHT" || word == "INNER" || word == "WHERE" || word == "ON" ||
         word.rfind("WITH", 0) == 0;
}

// The first blank-delimited word of an already trimmed text; `text` keeps the rest, trimmed.
std::string NextWord(std::string& text) {
  std::string word = CutToken(text, " ");
  text = Trim(text);
  return word;
}

}  // namespace

void SetDataRule(const Variant& rule) { g_dataRule = rule; }

Variant GetDataRule() { return g_dataRule; }

Variant MakeDataRule(const Variant& tablesOn, const Variant& ruleSet) {
  if (ruleSet[0].AsInt() < 1) return Variant::List({tablesOn, ruleSet});
  return Variant::List({tablesOn, Variant::List({1, ruleSet[1]})});
}

std::string TableAlias(const std::string& table, const std::string& following) {
  std::string s = Trim(following);
  const std::string t1 = UpperCase(NextWord(s));
  if (t1 == "AS" && !s.empty()) return Trim(NextWord(s));
  if (IsKeyword(t1)) return table;
  const std::string t2 = UpperCase(NextWord(s));
  return IsKeyword(t2) ? t1 : table;
}

std::string BuildDataRuleCondition(const Variant& ruleSet, const std::string& companyDb, const std::string& segment,
                                   const std::string& excludedAliases) {
  const long long count = ruleSet[0].AsInt();
  const std::string tables = Trim(ReplaceText(segment, "\r\n", " ", false));
  std::string prefix = "$$";
  if (tables.find("$$") == std::string::npos) {
    prefix = companyDb;
    if (prefix.size() < 2 || prefix.compare(prefix.size() - 2, 2, "..") != 0) prefix += "..";
  }
  const std::string excluded = ";" + excludedAliases + ";";

  std::string result;
  for (long long i = 1; i <= count; ++i) {
    std::string cond = ruleSet[static_cast<int>(i)].AsText();
    const std::string table = CutToken(cond, " ");
    cond = " ( " + cond + " ) ";
    const std::string reference = prefix + table;
    const std::string keyColumn = (table.size() >= 2 ? table.substr(table.size() - 2) : table) + "001";

    std::string rest = tables;
    for (std::size_t p = rest.find(reference); p != std::string::npos; p = rest.find(reference)) {
      rest.erase(0, p + reference.size());
      const std::string alias = TableAlias(table, rest);
      if (excluded.find(";" + UpperCase(alias) + ";") != std::string::npos) continue;
      result += "(" + ReplaceText(cond, table + ".", alias + ".", true) + " or " + "(" + alias + "." + keyColumn +
                " is null)" + ") and ";
    }
  }
  if (!result.empty()) result.erase(result.size() - 5);
  return result;
}

std::string ApplyDataRule(const std::string& sql, const std::string& companyDb, const Variant& dataRule) {
  if (!dataRule.IsArray() || dataRule.DimCount() != 1 || dataRule.LowBound() > 0 || dataRule.HighBound() < 0 ||
      !dataRule[0].IsText() || dataRule[0].AsText() != "Y")
    return sql;
  const Variant& ruleSet = dataRule[1];

  std::string rest = sql;
  std::string out;
  for (std::size_t from = UpperCase(rest).find("FROM"); from != std::string::npos;
       from = UpperCase(rest).find("FROM")) {
    out.append(rest, 0, from + 4);
    rest.erase(0, from + 4);

    const std::string upper = UpperCase(rest);
    const std::size_t where = upper.find("WHERE");
    if (where == std::string::npos) {
      // The tables end where ORDER BY begins; the condition goes in front of it.
      const std::size_t order = rest.find("ORDER");
      std::string cond;
      if (order != std::string::npos) {
        cond = BuildDataRuleCondition(ruleSet, companyDb, rest.substr(0, order));
        out.append(rest, 0, order);
        rest.erase(0, order);
      } else {
        cond = BuildDataRuleCondition(ruleSet, companyDb, rest);
        out += " " + rest;
        rest.clear();
      }
      if (!cond.empty()) out += " WHERE " + cond;
      continue;
    }

    const std::string part = rest.substr(0, where);
    // A FROM before this WHERE belongs to a nested query, which gets the condition; this
    // segment does not.
    if (upper.substr(0, where).find("FROM") != std::string::npos) continue;
    out += " " + part + " WHERE ";
    rest.erase(0, where + 5);
    const std::string cond = BuildDataRuleCondition(ruleSet, companyDb, part);
    if (!cond.empty()) out += cond + " AND ";
  }
  if (!rest.empty()) out += " " + rest;
  return out;
}

void AddRightsCondition(std::string& where, const std::string& table, const RightsQuestion& askRights) {
  where = Trim(where);
  const std::string name = Trim(table);
  if (name.empty()) return;

  std::string w = where;
  if (!w.empty()) {
    const std::size_t p = UpperCase(w).find("WHERE ");
    if (p != std::string::npos)
      w.insert(p + 6, "(");
    else
      w.insert(0, "(");
    w += ")";
  }
  const Variant answer = askRights(name);
  const std::string r = Trim(answer[0].AsText());

  if (r.empty())
    where = w;
  else if (w.empty())
    where = " Where " + r;
  else
    where = w + " and (" + r + ")";
}

}  // namespace qbrl::sqltext
