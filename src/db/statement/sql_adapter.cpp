// Statement adapter (see the header for the rules).
#include "db/statement/sql_adapter.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

namespace {

using sql::NextSig;
using sql::PrevSig;
using sql::Token;
using sql::TokenKind;
using Tokens = std::vector<Token>;
// The "nothing found" result of PrevSig, which looks strictly before its index. NextSig starts at
// its index instead, and its result is checked against the token count.
constexpr std::size_t npos = std::string::npos;

Token Sym(const char* s) { return Token{TokenKind::Symbol, s}; }
Token Word(std::string s) { return Token{TokenKind::Word, std::move(s)}; }
Token Blank() { return Token{TokenKind::Space, " "}; }

// Keeps reserved words from passing as names: "IN (" or "SELECT (" opens a plain group and not a
// call, and a keyword ends a chain of operands. Quoted names are never keywords, whatever their
// text.
bool IsKeyword(const Token& t) {
  static const char* const kWords[] = {
      "SELECT", "FROM",  "WHERE", "AND",   "OR",     "NOT",    "ON",     "AS",       "JOIN",  "LEFT",
      "RIGHT",  "INNER", "OUTER", "FULL",  "CROSS",  "UNION",  "ALL",    "DISTINCT", "ORDER", "GROUP",
      "BY",     "HAVING", "CASE", "WHEN",  "THEN",   "ELSE",   "END",    "LIKE",     "IN",    "IS",
      "BETWEEN", "EXISTS", "INTO", "VALUES", "SET",  "UPDATE", "DELETE", "INSERT",   "TOP",   "LIMIT",
      "ASC",    "DESC",  "ESCAPE", "EXCEPT", "INTERSECT"};
  if (t.kind != TokenKind::Word) return false;
  for (const char* w : kWords)
    if (t.IsWord(w)) return true;
  return false;
}

// Index of the ")" matching the "(" at open (tokens.size() when unbalanced).
std::size_t MatchingParen(const Tokens& t, std::size_t open) {
  // The "(" at open raises the depth to 1 itself, so the first ")" that brings it back to 0 is the
  // partner.
  int depth = 0;
  for (std::size_t i = open; i < t.size(); ++i) {
    if (t[i].Is("(")) ++depth;
    else if (t[i].Is(")") && --depth == 0) return i;
  }
  return t.size();
}

// --- X.dbo.T and X..T -------------------------------------------------------------------
void RewriteQualifiedNames(Tokens& t, const AdaptOptions& o, AdaptedSql& out) {
  // "Abc.dbo.Items" and "Abc..Items" both become "abc.Items", with "abc" noted in out.databases.
  // Where "abc" is the SQLite catalog, the result is "main.Items" and nothing is noted.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != TokenKind::Word || IsKeyword(t[i])) continue;
    // A word behind a dot is a later part of a name; only the first part may start a match.
    std::size_t before = PrevSig(t, i);
    if (before != npos && t[before].Is(".")) continue;
    std::size_t d1 = NextSig(t, i + 1);
    if (d1 >= t.size() || !t[d1].Is(".")) continue;
    std::size_t mid = NextSig(t, d1 + 1);
    if (mid >= t.size()) continue;
    std::size_t eraseFrom, eraseTo;  // tokens after the first dot to drop, [from, to)
    if (t[mid].Is(".")) {
      // The erased range starts behind the first dot, which stays as the one separator between
      // database and table.
      eraseFrom = d1 + 1;
      eraseTo = NextSig(t, mid + 1);
    } else if (t[mid].IsWord("DBO")) {
      std::size_t d2 = NextSig(t, mid + 1);
      if (d2 >= t.size() || !t[d2].Is(".")) continue;
      eraseFrom = d1 + 1;
      eraseTo = NextSig(t, d2 + 1);
    } else {
      continue;
    }
    // The third part must be a name. Anything else leaves the tokens as they were, since nothing
    // has been changed up to here.
    if (eraseTo >= t.size() || (t[eraseTo].kind != TokenKind::Word && t[eraseTo].kind != TokenKind::QuotedName))
      continue;
    std::string db = base::LowerCase(t[i].text);
    // The catalog is compared as given, so it matches only when it is lower-case already. Its file
    // is open as "main", so it must not be listed for attaching.
    if (o.dialect == Dialect::Sqlite && !o.catalog.empty() && db == o.catalog) {
      t[i].text = "main";
    } else {
      t[i].text = db;
      // Each database is listed once, in the order of first use.
      if (std::find(out.databases.begin(), out.databases.end(), db) == out.databases.end()) out.databases.push_back(db);
    }
    // Blanks between the first name and its dot go too ("abc .dbo.T").
    t.erase(t.begin() + static_cast<long>(eraseFrom), t.begin() + static_cast<long>(eraseTo));
    // Erased second: this range lies in front of the other one, and removing it first would shift
    // eraseFrom and eraseTo. It is empty when the dot follows the name directly.
    t.erase(t.begin() + static_cast<long>(i) + 1, t.begin() + static_cast<long>(d1));
  }
}

// --- functions: ISNULL, getdate, substring, Convert -----------------------------------
std::string MapCastType(const std::string& type, Dialect d) {
  // Only PostgreSQL needs other type names; for the other dialects the type passes through
  // unchanged.
  if (d != Dialect::Postgres) return type;
  std::string l = base::LowerCase(type);
  if (l == "datetime" || l == "smalldatetime") return "timestamp";
  // Matching the prefix and dropping one letter keeps the length: "nvarchar(20)" gives
  // "varchar(20)".
  if (l.rfind("nvarchar", 0) == 0) return type.substr(1);
  if (l.rfind("nchar", 0) == 0) return type.substr(1);
  return type;
}

void RewriteFunctions(Tokens& t, const AdaptOptions& o) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != TokenKind::Word) continue;
    std::size_t open = NextSig(t, i + 1);
    if (open >= t.size() || !t[open].Is("(")) continue;
    std::size_t before = PrevSig(t, i);
    if (before != npos && t[before].Is(".")) continue;
    if (t[i].IsWord("ISNULL")) {
      t[i].text = "COALESCE";
    } else if (t[i].IsWord("SUBSTRING") && o.dialect == Dialect::Sqlite) {
      t[i].text = "substr";
    } else if (t[i].IsWord("GETDATE")) {
      std::size_t close = NextSig(t, open + 1);
      if (close >= t.size() || !t[close].Is(")")) continue;
      t.erase(t.begin() + static_cast<long>(i) + 1, t.begin() + static_cast<long>(close) + 1);
      t[i].text = o.dialect == Dialect::Sqlite ? "datetime('now','localtime')" : "LOCALTIMESTAMP";
      t[i].kind = TokenKind::Symbol;  // a finished expression, never matched again
    } else if (t[i].IsWord("CONVERT")) {
      std::size_t close = MatchingParen(t, open);
      if (close >= t.size()) continue;
      std::size_t comma = npos;
      int commas = 0, depth = 0;
      for (std::size_t k = open + 1; k < close; ++k) {
        if (t[k].Is("(")) ++depth;
        else if (t[k].Is(")")) --depth;
        else if (depth == 0 && t[k].Is(",")) {
          ++commas;
          comma = k;
        }
      }
      if (commas != 1) continue;  // with a style argument there is no CAST form
      // The type is a name with its size ("varchar(20)", "double precision"); anything else
      // (a literal, a quoted name, a comment) stays where it is, as does a Convert without an
      // expression: no literal is ever joined with another or moved out of the statement.
      std::string type;
      bool plainType = true;
      for (std::size_t k = open + 1; k < comma && plainType; ++k) {
        const Token& part = t[k];
        if (part.kind == TokenKind::Space) continue;
        const bool word = part.kind == TokenKind::Word || part.kind == TokenKind::Number;
        plainType = word || part.Is("(") || part.Is(")") || part.Is(",");
        const std::size_t last = PrevSig(t, k);  // "double precision" keeps its blank
        if (word && last > open && (t[last].kind == TokenKind::Word || t[last].kind == TokenKind::Number)) type += ' ';
        type += part.text;
      }
      if (!plainType || type.empty() || NextSig(t, comma + 1) >= close) continue;
      Tokens repl{Word("CAST"), Sym("(")};
      repl.insert(repl.end(), t.begin() + static_cast<long>(comma) + 1, t.begin() + static_cast<long>(close));
      repl.push_back(Blank());
      repl.push_back(Word("AS"));
      repl.push_back(Blank());
      repl.push_back(Token{TokenKind::Symbol, MapCastType(type, o.dialect)});
      repl.push_back(Sym(")"));
      t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(close) + 1);
      t.insert(t.begin() + static_cast<long>(i), repl.begin(), repl.end());
    }
  }
}

// --- + beside text -> || ------------------------------------------------------------------
struct Frame {
  // The state of one parenthesis level. plus holds the token indexes of the "+" signs in the
  // running chain; they stay valid because this rule changes only texts and never inserts or
  // erases tokens.
  std::vector<std::size_t> plus;
  bool texty = false;
  bool lastOperand = false;
  // Unlike the fields above, this one survives CloseChain: it records that some chain of the group
  // became "||", which the enclosing level asks for at the ")".
  bool converted = false;
  bool isCall = false;
};

// The decision falls at the end of a chain because the literal may come last: in "a + b + 'x'"
// both signs become "||", while "a + b + c" keeps its "+".
void CloseChain(Tokens& t, Frame& f) {
  if (f.texty && !f.plus.empty()) {
    for (std::size_t p : f.plus) t[p].text = "||";
    f.converted = true;
  }
  f.plus.clear();
  f.texty = false;
  f.lastOperand = false;
}

void Operand(Tokens& t, Frame& f, bool texty) {
  // In "Select a + b 'Total'" the literal is an alias. Closing the chain first keeps it from
  // turning the sum into a concatenation.
  if (f.lastOperand) CloseChain(t, f);  // two operands side by side: a new chain begins
  f.texty = f.texty || texty;
  f.lastOperand = true;
}

// Only literals, and groups already converted, mark a chain as text. Names, numbers and parameters
// do not, so "@p + @q" keeps its "+".
void RewriteConcatenation(Tokens& t) {
  std::vector<Frame> frames(1);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    if (!tok.Significant()) continue;
    Frame& top = frames.back();
    std::size_t prev = PrevSig(t, i);
    bool afterDot = prev != npos && t[prev].Is(".");
    switch (tok.kind) {
      case TokenKind::String: Operand(t, top, true); break;
      case TokenKind::Number:
      case TokenKind::Param: Operand(t, top, false); break;
      case TokenKind::QuotedName:
      case TokenKind::Word:
        if (IsKeyword(tok)) {
          CloseChain(t, top);
        } else if (!afterDot) {
          std::size_t next = NextSig(t, i + 1);
          // Counting the name as well would make name and group two operands side by side and cut
          // the chain in the middle.
          if (next < t.size() && t[next].Is("(")) break;  // a call: the group is the operand
          Operand(t, top, false);
        }
        break;
      case TokenKind::Symbol:
        if (tok.Is("(")) {
          Frame f;
          f.isCall = prev != npos && (t[prev].kind == TokenKind::Word || t[prev].kind == TokenKind::QuotedName) &&
                     !IsKeyword(t[prev]);
          frames.push_back(f);
        } else if (tok.Is(")")) {
          // Closed before the copy, so that converted covers the group's last chain. The copy is
          // needed because pop_back destroys the frame that top refers to.
          CloseChain(t, top);
          Frame inner = top;
          frames.pop_back();
          // A ")" without its "(" pops the bottom frame; a fresh one keeps frames.back() valid.
          if (frames.empty()) frames.emplace_back();
          // ('a' + b) + c becomes ('a' || b) || c, as the group is known to be text. With f('a' +
          // b) + c only the inner sign changes, since the arguments say nothing about the type of
          // the call's result.
          Operand(t, frames.back(), !inner.isCall && inner.converted);
        } else if (tok.Is("+")) {
          top.plus.push_back(i);
          top.lastOperand = false;
        } else if (tok.Is("-") || tok.Is("*") || tok.Is("/") || tok.Is("%") || tok.Is(".")) {
          // Other arithmetic signs keep the chain running but await an operand. A dot leaves the
          // state alone, since the name behind it belongs to the operand already counted.
          top.lastOperand = tok.Is(".") ? top.lastOperand : false;
        } else {
          CloseChain(t, top);
        }
        break;
      default: break;
    }
  }
  // Settles the chains that run to the end of the text, those inside unclosed parentheses
  // included.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) CloseChain(t, *it);
}

// True for a literal or quoted name that runs to the end of the text without its closing
// quote: whatever a rule wrote after it would land inside.
bool IsOpenQuote(const Token& token) {
  return (token.kind == TokenKind::String || token.kind == TokenKind::QuotedName) && sql::IsOpenAtEnd(token);
}

// --- TOP n -> LIMIT n -------------------------------------------------------------------
void RewriteTop(Tokens& t) {
  // "Select Top 5 a From t Order By b" ends in "Order By b LIMIT 5". A select in parentheses gets
  // its LIMIT before its own ")".
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!t[i].IsWord("SELECT")) continue;
    std::size_t k = NextSig(t, i + 1);
    if (k < t.size() && (t[k].IsWord("DISTINCT") || t[k].IsWord("ALL"))) k = NextSig(t, k + 1);
    if (k >= t.size() || !t[k].IsWord("TOP")) continue;
    std::size_t n = NextSig(t, k + 1);
    std::size_t last;  // last token of the TOP clause
    Token count;
    if (n < t.size() && t[n].kind == TokenKind::Number) {
      count = t[n];
      last = n;
    } else if (n < t.size() && t[n].Is("(")) {
      std::size_t v = NextSig(t, n + 1), c = NextSig(t, v + 1);
      // In parentheses only a single number or parameter is taken; a computed count leaves the
      // clause as it is.
      if (v >= t.size() || c >= t.size() || !t[c].Is(")") ||
          (t[v].kind != TokenKind::Number && t[v].kind != TokenKind::Param))
        continue;
      count = t[v];
      last = c;
    } else {
      continue;
    }
    // End of this select: the ")" closing its level, a ";" or the end of the text.
    int depth = 0;
    std::size_t end = t.size();
    for (std::size_t j = last + 1; j < t.size(); ++j) {
      if (t[j].Is("(")) ++depth;
      else if (t[j].Is(")") && --depth < 0) {
        end = j;
        break;
      } else if (depth == 0 && t[j].Is(";")) {
        end = j;
        break;
      }
    }
    // LIMIT goes right behind the last significant token, so blanks at the end stay after it.
    std::size_t insertAt = PrevSig(t, end);
    Tokens limit{Blank(), Word("LIMIT"), Blank(), count};
    // Inserting at the back comes first: it leaves k and last valid for the erase in front.
    t.insert(t.begin() + static_cast<long>(insertAt) + 1, limit.begin(), limit.end());
    t.erase(t.begin() + static_cast<long>(k), t.begin() + static_cast<long>(last) + 1);
  }
}

// --- Select NAME=expr -> Select expr AS NAME ---------------------------------------------
bool EndsSelectItem(const Token& t) {
  // LIMIT is in the list because RewriteTop has run by then: without it, the item in "Select N=a
  // LIMIT 1" would run on and the alias would land behind the 1.
  static const char* const kEnd[] = {"FROM", "INTO", "WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "LIMIT"};
  for (const char* w : kEnd)
    if (t.IsWord(w)) return true;
  return t.Is(";");
}

// PostgreSQL ends a line comment at a carriage return as well, so a return inside one would
// turn the rest of that line into statement text; it becomes a blank.
void BlankCommentReturns(Tokens& t) {
  for (Token& tok : t)
    if (tok.kind == TokenKind::Comment && tok.text.compare(0, 2, "--") == 0)
      for (char& c : tok.text)
        if (c == '\r') c = ' ';
}

// "Select Total=a+b, c From t" becomes "Select a+b AS Total, c From t". All edits lie behind i, so
// the outer loop still reaches the selects nested in an item and treats them in their turn.
void RewriteSelectAliases(Tokens& t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!t[i].IsWord("SELECT")) continue;
    std::size_t start = NextSig(t, i + 1);
    if (start < t.size() && (t[start].IsWord("DISTINCT") || t[start].IsWord("ALL"))) start = NextSig(t, start + 1);
    while (start < t.size()) {
      // Find the end of this item.
      int depth = 0;
      std::size_t end = start;
      for (; end < t.size(); ++end) {
        if (t[end].Is("(")) ++depth;
        else if (t[end].Is(")")) {
          if (--depth < 0) break;
        } else if (depth == 0 && (t[end].Is(",") || EndsSelectItem(t[end]))) break;
      }
      std::size_t eq = NextSig(t, start + 1);
      // The item must begin with one unquoted name directly followed by "="; comparisons further
      // inside, as in a CASE, do not match.
      if (t[start].kind == TokenKind::Word && !IsKeyword(t[start]) && eq < end && t[eq].Is("=")) {
        std::string name = t[start].text;
        std::size_t exprStart = NextSig(t, eq + 1);
        std::size_t lastSig = PrevSig(t, end);
        // With no expression behind the "=", exprStart lies past lastSig and the item is left
        // alone.
        if (exprStart <= lastSig && lastSig != npos) {
          Tokens alias{Blank(), Word("AS"), Blank(), Word(name)};
          t.insert(t.begin() + static_cast<long>(lastSig) + 1, alias.begin(), alias.end());
          t.erase(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(exprStart));
          // Moves end along with its token. For "Select N=a+b,c" start is 2, exprStart 4 and end
          // 7: four tokens are added and two removed, so the comma is now at 9.
          end = end + alias.size() - (exprStart - start);
        }
      }
      if (end >= t.size() || !t[end].Is(",")) break;
      start = NextSig(t, end + 1);
    }
  }
}

// --- pg_tables -> the tables of the connection's own schema (PostgreSQL) -----------------
// The catalog view lists the tables of every schema of the database, while an unqualified
// DROP, CREATE or SELECT names a table of the connection's own schema (its catalog, first on
// the search path). A table reference pg_tables is read as that schema's tables alone, so an
// existence check and the statements after it mean the same table, and a table of another
// schema is never taken for one of this database. The catalog is named as it is even where
// its schema does not exist yet (the schema comes with the first CREATE): it holds no table.
bool TakesNoAlias(const Token& t) {
  static const char* const kWords[] = {"OFFSET", "FETCH", "FOR", "WINDOW", "NATURAL", "USING", "RETURNING"};
  if (IsKeyword(t)) return true;
  for (const char* w : kWords)
    if (t.IsWord(w)) return true;
  return false;
}

void ScopeCatalogTables(Tokens& t, const AdaptOptions& o) {
  const std::string schema = base::IsPlainIdentifier(o.catalog) ? "'" + o.catalog + "'" : "current_schema()";
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!t[i].IsWord("PG_TABLES")) continue;
    const std::size_t before = PrevSig(t, i), after = NextSig(t, i + 1);
    if (before == npos || !(t[before].IsWord("FROM") || t[before].IsWord("JOIN") || t[before].Is(","))) continue;
    if (after < t.size() && (t[after].Is(".") || t[after].Is("("))) continue;
    const bool aliased = after < t.size() && (t[after].kind == TokenKind::QuotedName ||
                                              (t[after].kind == TokenKind::Word && (t[after].IsWord("AS") || !TakesNoAlias(t[after]))));
    t[i] = Token{TokenKind::Symbol,
                 "(SELECT * FROM pg_catalog.pg_tables WHERE schemaname=" + schema + ")" + (aliased ? "" : " pg_tables")};
  }
}

}  // namespace

AdaptedSql AdaptStatement(const std::string& text, const AdaptOptions& options) {
  AdaptedSql out;
  Tokens t = sql::Tokenize(text);
  std::size_t first = NextSig(t, 0);
  if (first < t.size() && t[first].kind == TokenKind::Word) {
    out.firstWord = base::UpperCase(t[first].text);
  }
  if (options.dialect != Dialect::SqlServer) {
    // An open literal at the end is set aside while the rules run and put back last, so its
    // text stays as it is (the engine then reports the statement).
    Tokens open;
    if (!t.empty() && IsOpenQuote(t.back())) {
      open.push_back(std::move(t.back()));
      t.pop_back();
    }
    RewriteQualifiedNames(t, options, out);
    RewriteFunctions(t, options);
    RewriteConcatenation(t);
    RewriteTop(t);
    RewriteSelectAliases(t);
    if (options.dialect == Dialect::Postgres) {
      ScopeCatalogTables(t, options);
      BlankCommentReturns(t);
    }
    t.insert(t.end(), open.begin(), open.end());
  }
  int n = 0;
  for (Token& tok : t) {
    if (tok.kind != TokenKind::Param) continue;
    out.paramNames.push_back(tok.ParamName());
    tok.text = options.dialect == Dialect::Postgres ? "$" + std::to_string(++n) : "?";
  }
  out.text = sql::Join(t);
  return out;
}

// Walks the tokens once and gives up with an empty string at the first thing that is not a plain
// select from one table.
std::string SingleTableOf(const std::string& adaptedSql) {
  Tokens all = sql::Tokenize(adaptedSql);
  Tokens t;
  for (Token& tok : all)
    if (tok.Significant()) t.push_back(std::move(tok));
  std::size_t i = 0;
  if (t.empty() || !t[i++].IsWord("SELECT")) return {};
  // Select list: "*" or plain column names.
  for (;;) {
    if (i >= t.size()) return {};
    if (!(t[i].Is("*") || (t[i].kind == TokenKind::Word && !IsKeyword(t[i])) || t[i].kind == TokenKind::QuotedName))
      return {};
    ++i;
    // Only a comma continues the list. A qualified column, an alias or a call leaves a token that
    // is not FROM, and the check after the loop refuses it.
    if (i < t.size() && t[i].Is(",")) {
      ++i;
      continue;
    }
    break;
  }
  if (i >= t.size() || !t[i++].IsWord("FROM")) return {};
  std::string table;
  for (;;) {
    if (i >= t.size() || (t[i].kind != TokenKind::Word && t[i].kind != TokenKind::QuotedName) || IsKeyword(t[i]))
      return {};
    // Parts are joined with dots and keep their quotes, so the result can be put into a statement
    // as it stands.
    table += t[i++].text;
    if (i < t.size() && t[i].Is(".")) {
      table += '.';
      ++i;
      continue;
    }
    break;
  }
  // Refuses a table alias as well as a second table after a comma.
  if (i < t.size() && !(t[i].IsWord("WHERE") || t[i].IsWord("ORDER") || t[i].Is(";"))) return {};
  // Searches the whole remainder, nested selects included, for words that combine or group rows.
  for (; i < t.size(); ++i)
    if (t[i].IsWord("JOIN") || t[i].IsWord("UNION") || t[i].IsWord("GROUP")) return {};
  return table;
}

}  // namespace qbrl::db
