// Connection (TQzADOConnection): a connection string, the engine driver it selects, the
// queries bound to it and the statements prepared on it.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/errors.h"
#include "db/types.h"

namespace qbrl::db {

class DataSet;
class Query;
// The engine side stays inside the layer (driver.h, compiled_statement.h).
class Driver;
struct AdaptOptions;
struct TableWrite;
struct CompiledStatement;
struct ConnectionSettings;

class Connection {
 public:
  explicit Connection(std::string name = "");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& Name() const { return name_; }
  // Takes effect at the next connect.
  void SetConnectionString(const std::string& text) { connectionString_ = text; }
  // Whether a connect makes an embedded database that is not there (true by default). A
  // reader turns it off, so that reading leaves the disk as it was: the connect then fails,
  // naming the missing file. Such a reader also leaves the embedded engine's checkpoints of a
  // write-ahead log to the writers (see Checkpoint).
  void SetCreateMissing(bool create) { createMissing_ = create; }
  // False when the connection string names an embedded database whose file is not there;
  // nothing is opened or made to find out. True for the engines with a server.
  bool DatabaseExists() const;
  const std::string& ConnectionString() const { return connectionString_; }

  bool Connected() const { return driver_ != nullptr; }
  void Connect();
  // The SQL dialect of the engine connected to; SQL Server, the form statements are written
  // in, while not connected. Waits for no background work.
  Dialect GetDialect() const;
  // Closes every data set open on the connection, then disconnects.
  void Disconnect();
  std::vector<DataSet*> OpenDataSets() const;

  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const;
  // Begins a transaction that holds the engine's lock on `name` until it ends, so that a
  // second connection asking for the same name waits; only on engines whose schema changes
  // are transactional. False (nothing begun) on the others.
  bool BeginLockedTrans(const std::string& name);
  // The session's lock on a name, held across transactions until UnlockName or the end of
  // the session (see Driver::LockName); false where the engine has none.
  bool LockName(const std::string& name);
  void UnlockName(const std::string& name);
  // A transaction whose table locks are each waited for at most `waitMs`, a longer wait
  // failing as a lock conflict (see Driver::BeginShortWait).
  void BeginShortWaitTrans(int waitMs);
  // A transaction whose statements see one state of the database, `table` kept in place
  // until it ends (see Driver::BeginConsistentRead).
  void BeginConsistentRead(const std::string& table);
  // Writers of other sessions go on while this one and others read (Driver::ShareWriting).
  void ShareWriting();
  // Copies what the write-ahead log holds into the database file as far as no reader still
  // reads it, without waiting for anyone (Driver::Checkpoint); nothing on other engines.
  void Checkpoint();
  // Where the session stages report file `name`, and the end of that place
  // (Driver::OpenStagingArea, Driver::CloseStagingArea).
  std::string OpenStagingArea(const std::string& name);
  void CloseStagingArea() noexcept;
  // The engine lets this connection only read its database (a file without write
  // permission): a failed write is that, not a conflict with another session.
  bool ReadOnly() const;
  // The longest table name the connected engine takes as written (PostgreSQL cuts a longer
  // one); 0 where any name is taken whole or refused, and before connecting.
  std::size_t MaxNameBytes() const;

  // Statements of this connection's queries that failed since the last ResetFailures and
  // that no caller has handled yet, and the text of the first of them: a run tells by them
  // that a failure was swallowed where nobody decided what it means for the run.
  void NoteFailure(const std::string& text);
  int Failures() const { return failures_; }
  const std::string& FirstFailure() const;
  void ResetFailures();
  // The caller handled the failure with this text (the text of the exception it caught): it
  // no longer counts as Failures(). Other failures stay; a lost connection stays lost.
  void AcknowledgeFailure(const std::string& text);
  // A noted failure found the link to the engine gone; the text of that failure.
  bool Lost() const { return lost_; }
  const std::string& LostFailure() const { return lostFailure_; }

  // ---- used by the layer's queries --------------------------------------------------
  Driver& GetDriver();  // connects first when needed
  const Scrubber& GetScrubber() const { return scrubber_; }
  AdaptOptions Options() const;
  // The statement for a source text: the kept one when the text was prepared before.
  std::shared_ptr<CompiledStatement> Compile(const std::string& source, bool forRows);
  void Forget(const std::string& source);  // drops a kept statement
  void Attach(Query* query);
  void Detach(Query* query);

  // Appended rows written by the engine in a thread of its own while the caller goes on
  // (inside the connection's transaction, or in one of their own). Every later use of the
  // driver waits for that write first; GetDriver and the transaction calls throw its failure
  // there (once), a rollback or a disconnect drops it. Throws the failure of an earlier
  // background write before taking this one. Gives back the rows of the write before this
  // one, emptied, for the caller to fill again.
  RowStore AppendInBackground(const TableWrite& table, RowStore&& rows);
  // Runs work on this connection's engine in a thread of its own (after the one before it):
  // a read ahead of a forward-only walk. The work keeps its own failure; every later use of
  // the driver waits for it. Work that goes on step by step asks StopAsked between steps.
  void RunInBackground(std::function<void()> work);
  // Waits for the background work and throws the failure of a background write, if any.
  void Settle();
  // Waits for the background work; a write's failure stays for the next Settle. Work that
  // goes on step by step is asked to stop after its current step.
  void Quiesce() const noexcept;
  // Whether the thread that runs the background work is waited for: the work is to end at its
  // next step.
  bool StopAsked() const noexcept { return stopAsked_.load(std::memory_order_acquire); }

 private:
  void DropStatements();
  std::string name_;
  std::string connectionString_;
  bool createMissing_ = true;
  Scrubber scrubber_;
  std::unique_ptr<ConnectionSettings> settings_;
  std::unique_ptr<Driver> driver_;
  std::vector<Query*> queries_;
  std::unordered_map<std::string, std::shared_ptr<CompiledStatement>> statements_;
  std::list<std::string> order_;  // kept statements, oldest first
  mutable std::thread background_;
  mutable std::atomic<bool> stopAsked_{false};
  std::exception_ptr backgroundFailure_;  // set by the background write, read after joining it
  RowStore written_;  // the rows of the last background write, emptied; read after joining it
  // Failures not handled yet, by text in the order first noted (a failure noted by nested
  // operations counts once per note), and how many in all.
  std::vector<std::pair<std::string, int>> unhandled_;
  int failures_ = 0;
  bool lost_ = false;
  std::string lostFailure_;
};

}  // namespace qbrl::db
