// A statement text adapted and prepared on one connection (Connection::Compile). Kept while
// the text is used again, so re-running a query only binds new parameter values.
#pragma once

#include <memory>
#include <string>

#include "db/driver.h"
#include "db/statement/sql_adapter.h"

namespace qbrl::db {

struct CompiledStatement {
  std::string source;
  AdaptedSql adapted;
  std::unique_ptr<Statement> stmt;  // null for a text of several statements or a direct DDL
  bool kept = false;                // held in the connection's statements for reuse
  bool multi = false;
};

}  // namespace qbrl::db
