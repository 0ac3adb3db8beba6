// The SQL tokenizer and the statement adapter. Properties:
//  - joining the tokens of a statement gives the statement back;
//  - literals are never changed, dropped or added: the string literals of the adapted text
//    are those of the statement, plus only the ones the adapter writes itself (SQLite's
//    local timestamp, datetime('now','localtime')).
//  - what the PostgreSQL driver reads from a statement's words (whether it takes exclusive
//    locks or binds its session) never comes from the inside of a string literal.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "fuzz_util.h"
#include "db/pg/pg_stream.h"
#include "db/statement/sql_adapter.h"
#include "db/statement/sql_tokenizer.h"
#include "qbrl07/exception.h"

namespace {

using namespace qbrl::db;

std::map<std::string, int> Literals(const std::string& sql) {
  std::map<std::string, int> out;
  for (const sql::Token& t : sql::Tokenize(sql))
    if (t.kind == sql::TokenKind::String) ++out[t.text];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  QBRL_FUZZ_CHECK(sql::Join(sql::Tokenize(text)) == text, "tokens join to the statement");
  (void)sql::ParamNames(text);
  (void)sql::SplitStatements(text);
  const std::map<std::string, int> before = Literals(text);
  for (Dialect d : {Dialect::Sqlite, Dialect::Postgres, Dialect::SqlServer}) {
    AdaptOptions options;
    options.dialect = d;
    options.catalog = "qznsys";
    AdaptedSql adapted;
    try {
      adapted = AdaptStatement(text, options);
    } catch (const qbrl::Exception&) {
      continue;
    }
    std::map<std::string, int> after = Literals(adapted.text);
    for (const auto& [literal, count] : before) {
      if (after[literal] < count) std::fprintf(stderr, "statement: [%s]\nadapted:   [%s]\n", text.c_str(), adapted.text.c_str());
      QBRL_FUZZ_CHECK(after[literal] >= count, "no literal is changed or dropped");
      after[literal] -= count;
    }
    for (const auto& [literal, count] : after)
      QBRL_FUZZ_CHECK(count == 0 || (d == Dialect::Sqlite && (literal == "'now'" || literal == "'localtime'")),
                      "no literal is added");
    (void)SingleTableOf(adapted.text);
    if (d == Dialect::Postgres) (void)(PgTakesExclusiveLock(adapted.text) || PgBindsSession(adapted.text));
  }
  std::string quoted = "SELECT '";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  quoted += "'";
  QBRL_FUZZ_CHECK(!PgTakesExclusiveLock(quoted) && !PgBindsSession(quoted), "a literal's words are not the statement's");
  return 0;
}
