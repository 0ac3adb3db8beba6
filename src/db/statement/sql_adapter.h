// Statement adapter: rewrites the SQL Server constructs the module emits into the SQLite or
// PostgreSQL form, and named parameters into the engine's placeholders. Built on the one
// tokenizer, so string literals, comments and quoted names are never changed.
//
// Rules (SQLite and PostgreSQL):
//   X.dbo.T and X..T       -> x.T (database names lower-cased; SQLite: the connection's own
//                             catalog is "main", other databases are attached files)
//   TOP n                  -> LIMIT n at the end of that select
//   getdate()              -> the engine's local timestamp
//   ISNULL(                -> COALESCE(
//   Convert(type, expr)    -> CAST(expr AS type) (a type of names, numbers and parentheses;
//                             any other Convert stays as written)
//   +  in a chain of operands of which one is a string literal (or a parenthesised such
//      chain) -> ||, so that a NULL part makes the whole NULL as on SQL Server
//   Select NAME=expr       -> Select expr AS NAME (select-list items)
//   substring(             -> substr( (SQLite)
//   FROM pg_tables         -> FROM (SELECT * FROM pg_catalog.pg_tables WHERE schemaname=
//                             'catalog') pg_tables (PostgreSQL; current_schema() without a
//                             catalog): the tables of the connection's own schema, where its
//                             unqualified names lead; SQLite's stand-in view lists its own
//                             database's tables alone
//   a carriage return in a "--" comment -> a blank (PostgreSQL, which would end the comment
//                             there; the tokenizer and SQLite end it at the line feed only)
// SQL Server: only the parameters are rewritten.
#pragma once

#include <string>
#include <vector>

#include "db/types.h"

namespace qbrl::db {

struct AdaptOptions {
  Dialect dialect = Dialect::Sqlite;
  std::string catalog;  // the connection's own database (lower case), "" when none
};

struct AdaptedSql {
  std::string text;                     // the statement for the engine
  std::vector<std::string> paramNames;  // parameter name of each placeholder, in order
  std::vector<std::string> databases;   // other databases named (lower case), each once
  std::string firstWord;                // first keyword, upper-cased ("SELECT", "CREATE", ...)
};

AdaptedSql AdaptStatement(const std::string& sql, const AdaptOptions& options);

// The table of a single-table "select ... from T [where ...] [order by ...]" in the adapted
// text (as written there, e.g. "x.t"); empty when the statement is anything else.
std::string SingleTableOf(const std::string& adaptedSql);

}  // namespace qbrl::db
