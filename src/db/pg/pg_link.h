// One libpq session of the PostgreSQL driver: opened with the product's settings (ISO dates,
// exact floats, the catalog first on the search path, the command timeout) and the checks of
// its results, which raise DbEngineError through the connection's Scrubber.
#pragma once

#include <libpq-fe.h>

#include "db/driver.h"

namespace qbrl::db {

struct PgResult {
  PGresult* r = nullptr;
  explicit PgResult(PGresult* p) : r(p) {}
  ~PgResult() { PQclear(r); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
};

// A new session; throws DbEngineError ("Cannot connect to PostgreSQL: ...") when it fails.
PGconn* OpenPgLink(const ConnectionSettings& settings, const Scrubber& scrubber);
// Throws unless the result has one of the good states (no result: the session failed).
void CheckPgResult(PGconn* conn, const PgResult& res, const Scrubber& scrubber, ExecStatusType good1,
                   ExecStatusType good2 = PGRES_COMMAND_OK);
[[noreturn]] void FailPgLink(PGconn* conn, const Scrubber& scrubber);
// Runs a statement without parameters; returns the rows affected, or -1.
long long ExecPgDirect(PGconn* conn, const std::string& sql, const Scrubber& scrubber);

}  // namespace qbrl::db
