// Walks on PostgreSQL that stream: a forward-only walk reads its rows through a session of
// its own, in a REPEATABLE READ transaction there, from a cursor that the server computes
// as the walk goes (a cursor held past its transaction would be computed whole first). The
// session runs nothing else, so a failing statement of the driver's own session leaves the
// walk going; the transaction's snapshot gives every window and the row count the same data.
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/driver.h"

namespace qbrl::db {

// Where a walk's session comes from and goes back to (the driver keeps an idle one).
class PgLinkPool {
 public:
  virtual ~PgLinkPool() = default;
  virtual PGconn* TakeLink() = 0;  // nullptr when no session can be opened
  virtual void GiveBack(PGconn* link) = 0;
};

// The walk, or nullptr when no session can be had or the server cannot give the walk a
// snapshot of its own (the caller reads another way). Throws
// DbEngineError when the engine refuses the statement.
// A count of the rows of `sql` on a session of the pool's own, in a snapshot of its own (see
// Driver::CountTask).
std::function<long long()> PgCountTask(PgLinkPool& pool, const Scrubber& scrubber, const std::string& sql,
                                       const std::vector<const Variant*>& args);

std::unique_ptr<RowCursor> OpenPgStream(PgLinkPool& pool, const Scrubber& scrubber, const std::string& sql,
                                        const std::vector<const Variant*>& args);

// A walk holds a share lock on what it reads until its last row. A statement that takes a
// table's exclusive lock would wait for a walk of this very process, which waits for it: so
// before such a statement, every open walk whose statement names one of its tables (every
// walk, where the statement's tables cannot be told) reads the rest of its rows into memory
// and ends its transaction.
void SettleWalksInTheWayOf(const std::string& sql);
// True when a statement takes exclusive locks that an open walk could be in the way of.
bool PgTakesExclusiveLock(const std::string& sql);
// True when a statement leaves state in its session that another session would not see
// (temporary tables, settings): the driver's walks then stay on its own session.
bool PgBindsSession(const std::string& sql);

}  // namespace qbrl::db
