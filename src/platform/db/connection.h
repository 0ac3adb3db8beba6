// Connection (TQzADOConnection): a connection string, the engine driver it selects, the
// queries bound to it and the statements prepared on it.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/driver.h"
#include "platform/db/sql_adapter.h"

namespace qbrl::db {

class DataSet;
class Query;

// A statement text adapted and prepared on one connection. Kept while the text is used
// again, so re-running a query only binds new parameter values.
struct CompiledStatement {
  std::string source;
  AdaptedSql adapted;
  std::unique_ptr<Statement> stmt;  // null for a text of several statements or a direct DDL
  bool kept = false;                // held in the connection's statements for reuse
  bool multi = false;
};

class Connection {
 public:
  explicit Connection(std::string name = "");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& Name() const { return name_; }
  // Takes effect at the next connect.
  void SetConnectionString(const std::string& text) { connectionString_ = text; }
  const std::string& ConnectionString() const { return connectionString_; }

  bool Connected() const { return driver_ != nullptr; }
  void Connect();
  // Closes every data set open on the connection, then disconnects.
  void Disconnect();
  std::vector<DataSet*> OpenDataSets() const;

  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return driver_ && driver_->InTransaction(); }
  // Begins a transaction that holds the engine's lock on `name` until it ends, so that a
  // second connection asking for the same name waits; only on engines whose schema changes
  // are transactional. False (nothing begun) on the others.
  bool BeginLockedTrans(const std::string& name);

  // Statements of this connection's queries that failed since the last ResetFailures, and
  // the text of the first: a run tells by them that something it read or wrote is missing,
  // also where a caller went on after the failure.
  void NoteFailure(const std::string& text);
  int Failures() const { return failures_; }
  const std::string& FirstFailure() const { return firstFailure_; }
  void ResetFailures();
  // The failures noted so far were handled and recorded by the caller (a report that writes
  // its line without the part it could not read): they no longer count as Failures(). A lost
  // connection stays lost.
  void AcknowledgeFailures();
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

 private:
  void DropStatements();
  std::string name_;
  std::string connectionString_;
  Scrubber scrubber_;
  ConnectionSettings settings_;
  std::unique_ptr<Driver> driver_;
  std::vector<Query*> queries_;
  std::unordered_map<std::string, std::shared_ptr<CompiledStatement>> statements_;
  std::list<std::string> order_;  // kept statements, oldest first
  int failures_ = 0;
  std::string firstFailure_;
  bool lost_ = false;
  std::string lostFailure_;
};

}  // namespace qbrl::db
