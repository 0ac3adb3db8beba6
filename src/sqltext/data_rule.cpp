#include "sqltext/data_rule.h"

#include <string_view>

#include "db/statement/sql_tokenizer.h"
#include "qbrl07/exception.h"
#include "sqltext/sql_code.h"
#include "sqltext/text_routines.h"

namespace qbrl::sqltext {

namespace {

bool IsKeyword(std::string_view word) {
  return word.empty() || word == "LEFT" || word == "RIGHT" || word == "INNER" || word == "WHERE" || word == "ON" ||
         word.substr(0, 4) == "WITH";
}

// The first blank-delimited word of an already trimmed text; `text` keeps the rest, trimmed.
std::string_view NextWord(std::string_view& text) {
  const std::size_t blank = text.find(' ');
  const std::string_view word = text.substr(0, blank);
  text = blank == std::string_view::npos ? std::string_view() : base::TrimView(text.substr(blank + 1));
  return word;
}

// TableAlias over a view of the following text: only its first words are read.
std::string AliasOf(const std::string& table, std::string_view following) {
  std::string_view s = base::TrimView(following);
  const std::string t1 = UpperCase(NextWord(s));
  if (t1 == "AS" && !s.empty()) return std::string(base::TrimView(NextWord(s)));
  if (IsKeyword(t1)) return table;
  const std::string t2 = UpperCase(NextWord(s));
  return IsKeyword(t2) ? t1 : table;
}

}  // namespace

Variant MakeDataRule(const Variant& tablesOn, const Variant& ruleSet) {
  if (!ruleSet.IsArray() || ruleSet[0].AsInt() < 1) return Variant::List({tablesOn, ruleSet});
  return Variant::List({tablesOn, Variant::List({1, ruleSet[1]})});
}

std::string TableAlias(const std::string& table, const std::string& following) { return AliasOf(table, following); }

namespace {

// True when the text ends inside a literal, a quoted name or a comment: a condition added at
// its end would land in there instead of restricting the statement.
bool EndsOutsideCode(const std::string& sql) {
  const std::vector<db::sql::Token> t = db::sql::Tokenize(sql);
  return !t.empty() && db::sql::IsOpenAtEnd(t.back());
}

// An alias read from the statement goes into the condition: it must be one name (a word or a
// closed quoted name), never text that opens a literal or a comment there.
bool PlainAlias(const std::string& alias) {
  using db::sql::TokenKind;
  const std::vector<db::sql::Token> t = db::sql::Tokenize(alias);
  return t.size() == 1 &&
         (t[0].kind == TokenKind::Word || (t[0].kind == TokenKind::QuotedName && !db::sql::IsOpenAtEnd(t[0])));
}

}  // namespace

// Table references, "$$" and the keywords are looked for in code only (SqlCode): a condition
// value never ends a segment, never names a table and is never searched twice.
std::string BuildDataRuleCondition(const Variant& ruleSet, const std::string& companyDb, const std::string& segment,
                                   const std::string& excludedAliases) {
  const long long count = ruleSet[0].AsInt();
  const std::string tables = Trim(ReplaceInCode(segment, "\r\n", " "));
  const SqlCode code(tables);
  std::string prefix = "$$";
  if (code.Find("$$", 0, false) == std::string::npos) {
    prefix = companyDb;
    if (prefix.size() < 2 || prefix.compare(prefix.size() - 2, 2, "..") != 0) prefix += "..";
  }
  const std::string excluded = ";" + excludedAliases + ";";

  std::string result;
  for (long long i = 1; i <= count; ++i) {
    std::string cond = ruleSet[static_cast<int>(i)].AsText();
    const std::string table = CutToken(cond, " ");
    // A rule whose condition leaves a literal open would swallow the rest of the statement.
    if (EndsOutsideCode(cond))
      throw Exception("The data rule of table " + table + " ends inside a literal, a quoted name or a comment");
    cond = " ( " + cond + " ) ";
    const std::string reference = prefix + table;
    const std::string keyColumn = (table.size() >= 2 ? table.substr(table.size() - 2) : table) + "001";

    for (std::size_t p = code.Find(reference, 0, false); p != std::string::npos;
         p = code.Find(reference, p + reference.size(), false)) {
      const std::string alias = AliasOf(table, std::string_view(tables).substr(p + reference.size()));
      if (excluded.find(";" + UpperCase(alias) + ";") != std::string::npos) continue;
      if (!PlainAlias(alias))
        throw Exception("The statement names table " + table + " with an alias the data rule cannot use: " + alias);
      result += "(" + Trim(ReplaceInCode(cond, table + ".", alias + ".")) + " or " + "(" + alias + "." + keyColumn +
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
  if (EndsOutsideCode(sql))
    throw Exception("The statement ends inside a literal, a quoted name or a comment: the data rule cannot be added to it");

  // The statement is read once; `rest` is the position where the text not yet copied begins.
  const SqlCode code(sql);
  ForwardFinder nextFrom(code, "FROM", true), nextWhere(code, "WHERE", true), nextOrder(code, "ORDER", false);
  const std::size_t end = sql.size();
  std::size_t rest = 0;
  std::string out;
  for (std::size_t from = nextFrom.Find(rest); from != std::string::npos; from = nextFrom.Find(rest)) {
    out.append(sql, rest, from + 4 - rest);
    rest = from + 4;

    const std::size_t where = nextWhere.Find(rest);
    if (where == std::string::npos) {
      // The tables end where ORDER BY begins; the condition goes in front of it.
      const std::size_t order = nextOrder.Find(rest);
      std::string cond;
      if (order != std::string::npos) {
        cond = BuildDataRuleCondition(ruleSet, companyDb, sql.substr(rest, order - rest));
        out.append(sql, rest, order - rest);
        rest = order;
      } else {
        cond = BuildDataRuleCondition(ruleSet, companyDb, sql.substr(rest));
        out += " ";
        out.append(sql, rest, end - rest);
        rest = end;
      }
      if (!cond.empty()) out += " WHERE " + cond;
      continue;
    }

    // A FROM before this WHERE belongs to a nested query, which gets the condition; this
    // segment does not.
    const std::size_t inner = nextFrom.Find(rest);
    if (inner != std::string::npos && inner < where) continue;
    const std::string part = sql.substr(rest, where - rest);
    out += " " + part + " WHERE ";
    rest = where + 5;
    const std::string cond = BuildDataRuleCondition(ruleSet, companyDb, part);
    if (!cond.empty()) out += cond + " AND ";
  }
  if (rest < end) {
    out += " ";
    out.append(sql, rest, end - rest);
  }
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
