// The SQL tokenizer and the statement adapter. Properties:
//  - joining the tokens of a statement gives the statement back;
//  - literals are never changed, joined, split, dropped, reordered or added: the string
//    literals of the statement appear in the adapted text unchanged and in their order, and
//    the only others there are the ones the adapter writes itself (SQLite's local timestamp,
//    datetime('now','localtime'); PostgreSQL's schema of pg_tables, the catalog).
//  - what the PostgreSQL driver reads from a statement's words (whether it takes exclusive
//    locks or binds its session) never comes from the inside of a string literal.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "db/pg/pg_stream.h"
#include "db/statement/sql_adapter.h"
#include "db/statement/sql_tokenizer.h"
#include "qbrl07/exception.h"

namespace {

using namespace qbrl::db;

std::vector<std::string> Literals(const std::string& sql) {
  std::vector<std::string> out;
  for (const sql::Token& t : sql::Tokenize(sql))
    if (t.kind == sql::TokenKind::String) out.push_back(t.text);
  return out;
}

const char kCatalog[] = "qznsys";

// A literal the adapter writes itself for the dialect.
bool AdaptersOwn(const std::string& literal, Dialect d) {
  if (d == Dialect::Postgres) return literal == std::string("'") + kCatalog + "'";
  return d == Dialect::Sqlite && (literal == "'now'" || literal == "'localtime'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  QBRL_FUZZ_CHECK(sql::Join(sql::Tokenize(text)) == text, "tokens join to the statement");
  (void)sql::ParamNames(text);
  (void)sql::SplitStatements(text);
  const std::vector<std::string> before = Literals(text);
  for (Dialect d : {Dialect::Sqlite, Dialect::Postgres, Dialect::SqlServer}) {
    AdaptOptions options;
    options.dialect = d;
    options.catalog = kCatalog;
    AdaptedSql adapted;
    try {
      adapted = AdaptStatement(text, options);
    } catch (const qbrl::Exception&) {
      continue;
    }
    // The statement's literals, matched in order; every other literal is the adapter's own.
    std::size_t matched = 0;
    for (const std::string& literal : Literals(adapted.text)) {
      if (matched < before.size() && literal == before[matched]) {
        ++matched;
        continue;
      }
      if (!AdaptersOwn(literal, d)) std::fprintf(stderr, "statement: [%s]\nadapted:   [%s]\n", text.c_str(), adapted.text.c_str());
      QBRL_FUZZ_CHECK(AdaptersOwn(literal, d), "no literal is changed, joined, split or added");
    }
    if (matched < before.size()) std::fprintf(stderr, "statement: [%s]\nadapted:   [%s]\n", text.c_str(), adapted.text.c_str());
    QBRL_FUZZ_CHECK(matched == before.size(), "every literal of the statement is there, in its order");
    (void)SingleTableOf(adapted.text);
    if (d == Dialect::Postgres) (void)(PgTakesExclusiveLock(adapted.text) || PgBindsSession(adapted.text));
  }
  std::string quoted = "SELECT '";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  quoted += "'";
  QBRL_FUZZ_CHECK(!PgTakesExclusiveLock(quoted) && !PgBindsSession(quoted), "a literal's words are not the statement's");
  return 0;
}
