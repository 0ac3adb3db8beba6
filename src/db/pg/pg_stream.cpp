#include "db/pg/pg_stream.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <utility>

#include "base/text.h"
#include "db/pg/pg_link.h"
#include "db/pg/pg_values.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

namespace {

// The words of a statement, lower case, outside string literals and comments; a quoted
// name counts as a word. A qualified name gives its parts as words.
std::vector<std::string> WordsOf(const std::string& sql) {
  std::vector<std::string> words;
  for (const sql::Token& t : sql::Tokenize(sql)) {
    if (t.kind == sql::TokenKind::Word) {
      words.push_back(base::LowerCase(t.text));
    } else if (t.kind == sql::TokenKind::QuotedName) {
      // Without its quotes, a doubled closing quote read as one.
      const char close = t.text.front() == '[' ? ']' : '"';
      const bool closed = t.text.size() >= 2 && t.text.back() == close;
      std::string w;
      for (std::size_t i = 1; i < t.text.size() - (closed ? 1 : 0); ++i) {
        w += t.text[i];
        if (t.text[i] == close) ++i;
      }
      words.push_back(base::LowerCase(w));
    }
  }
  return words;
}

const std::set<std::string>& DdlWords() {
  static const std::set<std::string> words = {
      "drop",     "alter",   "table",    "if",        "exists",   "cascade",  "restrict", "truncate",  "only",
      "lock",     "in",      "mode",     "access",    "exclusive", "share",   "row",      "index",     "view",
      "materialized", "concurrently", "add", "column", "rename",  "to",       "set",      "default",   "not",
      "null",     "constraint", "primary", "key",     "foreign",  "references", "type",   "using",     "with",
      "data",     "refresh", "reindex",  "cluster",   "vacuum",   "full",     "analyze",  "verbose",   "on",
      "schema",   "sequence", "trigger", "rule",      "nowait",   "restart",  "identity", "continue",  "unique",
      "check",    "and",     "or",       "replace",   "create",   "as",       "varchar",  "integer",   "int",
      "float8",   "decimal", "numeric",  "text",      "owner",    "database", "disable",  "enable",    "inherit",
      "no",       "of",      "for",      "each",      "is",       "comment",  "public"};
  return words;
}

// Counts the rows of `sql` on session `other` (given back to the pool afterwards), in the
// walk's snapshot when one is given, so that the count is that of the rows the walk reads.
long long CountOn(PGconn* other, PgLinkPool& pool, const Scrubber& scrubber, const std::string& sql,
                  const std::string& snapshot, const std::vector<std::string>& texts, const std::vector<bool>& isNull) {
  try {
    ExecPgDirect(other, "BEGIN ISOLATION LEVEL REPEATABLE READ", scrubber);
    if (!snapshot.empty()) ExecPgDirect(other, "SET TRANSACTION SNAPSHOT '" + snapshot + "'", scrubber);
    std::vector<const char*> values(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) values[k] = isNull[k] ? nullptr : texts[k].c_str();
    const std::string count = "SELECT count(*) FROM (" + sql + ") AS qbrl_walk_rows";
    PgResult res(PQexecParams(other, count.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0));
    CheckPgResult(other, res, scrubber, PGRES_TUPLES_OK);
    const long long total = std::atoll(PQgetvalue(res.r, 0, 0));
    ExecPgDirect(other, "COMMIT", scrubber);
    pool.GiveBack(other);
    return total;
  } catch (...) {
    if (PQstatus(other) == CONNECTION_OK && PQtransactionStatus(other) != PQTRANS_IDLE) PQclear(PQexec(other, "ROLLBACK"));
    pool.GiveBack(other);
    throw;
  }
}

class PgStream;
std::mutex gWalksMutex;
std::vector<PgStream*> gWalks;

class PgStream : public RowCursor {
 public:
  PgStream(PgLinkPool& pool, PGconn* link, const Scrubber& scrubber, const std::string& sql,
           const std::vector<const Variant*>& args, std::string snapshot)
      : pool_(pool), link_(link), scrubber_(scrubber), sql_(sql), snapshot_(std::move(snapshot)),
        texts_(args.size()), isNull_(args.size()) {
    for (std::size_t k = 0; k < args.size(); ++k) isNull_[k] = VariantParam(*args[k], texts_[k]) == nullptr;
    try {
      std::vector<const char*> values = Values();
      if (!PQsendQueryParams(link_, sql_.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0) ||
          !PQsetSingleRowMode(link_))
        FailPgLink(link_, scrubber_);
      // The engine's refusal of the statement comes at the open, as it does elsewhere.
      pending_ = PQgetResult(link_);
      if (!pending_) FailPgLink(link_, scrubber_);
      const ExecStatusType st = PQresultStatus(pending_);
      if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK) {
        resultsDone_ = true;
        PgResult failed(std::exchange(pending_, nullptr));
        CheckPgResult(link_, failed, scrubber_, PGRES_TUPLES_OK);
      }
    } catch (...) {
      DropLink();
      throw;
    }
    for (const std::string& w : WordsOf(sql_)) words_.insert(w);
    std::lock_guard<std::mutex> lock(gWalksMutex);
    gWalks.push_back(this);
  }
  ~PgStream() override {
    {
      std::lock_guard<std::mutex> lock(gWalksMutex);
      gWalks.erase(std::remove(gWalks.begin(), gWalks.end(), this), gWalks.end());
    }
    std::lock_guard<std::mutex> lock(m_);
    PQclear(pending_);
    for (PGresult* r : rest_) PQclear(r);
    DropLink();
  }

  std::size_t Fetch(ResultSink& sink, std::size_t max) override {
    std::lock_guard<std::mutex> lock(m_);
    if (failure_) std::rethrow_exception(failure_);
    sink.hasResult = true;
    std::size_t n = 0;
    try {
      while (n < max) {
        PGresult* r = Next();
        if (!r) break;
        PgResult row(r);
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {  // the end: it still describes the columns
          if (!described_) Read(r, sink);
          continue;
        }
        Read(r, sink);
        ++n;
      }
      firstWindow_ = false;
      return n;
    } catch (...) {
      Fail();
      throw;
    }
  }

  long long Count() override {
    std::lock_guard<std::mutex> lock(m_);
    if (failure_) std::rethrow_exception(failure_);
    if (!link_) return read_ + Held();
    if (PGconn* other = pool_.TakeLink()) return CountOn(other, pool_, scrubber_, sql_, snapshot_, texts_, isNull_);
    ReadTheRest();  // no second session: the rest of the rows are counted here
    if (failure_) std::rethrow_exception(failure_);
    return read_ + Held();
  }

  // Reads the rest of the rows into memory and ends the transaction, when the statement
  // names one of the walk's words (any statement: names null).
  void SettleFor(const std::vector<std::string>* names) {
    std::lock_guard<std::mutex> lock(m_);
    if (!link_ || failure_) return;
    if (names && std::none_of(names->begin(), names->end(), [&](const std::string& w) { return words_.count(w); }))
      return;
    ReadTheRest();
  }

 private:
  std::vector<const char*> Values() const {
    std::vector<const char*> values(texts_.size());
    for (std::size_t k = 0; k < texts_.size(); ++k) values[k] = isNull_[k] ? nullptr : texts_[k].c_str();
    return values;
  }
  // The next result of the walk: a row, the closing result, or null after it (the
  // transaction then ends). Throws the engine's failure.
  PGresult* Next() {
    if (pending_) return std::exchange(pending_, nullptr);
    if (!rest_.empty()) {
      PGresult* r = rest_[restAt_++];
      if (restAt_ == rest_.size()) rest_.clear(), restAt_ = 0;
      return r;
    }
    return link_ ? FromLink() : nullptr;
  }
  // The next result the session sends; after the last one the transaction ends and the
  // session goes back (null).
  PGresult* FromLink() {
    PGresult* r = PQgetResult(link_);
    if (!r) {
      resultsDone_ = true;
      ExecPgDirect(link_, "COMMIT", scrubber_);
      GiveBackLink();
      return nullptr;
    }
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK) {
      resultsDone_ = true;
      PgResult failed(r);
      CheckPgResult(link_, failed, scrubber_, PGRES_TUPLES_OK);
    }
    return r;
  }
  std::size_t Held() const {
    std::size_t n = 0;
    for (std::size_t k = restAt_; k < rest_.size(); ++k) n += PQresultStatus(rest_[k]) == PGRES_SINGLE_TUPLE;
    if (pending_ && PQresultStatus(pending_) == PGRES_SINGLE_TUPLE) ++n;
    return n;
  }
  void ReadTheRest() {
    try {
      while (link_)
        if (PGresult* r = FromLink()) rest_.push_back(r);
    } catch (...) {
      Fail();  // the walk's next read throws it
    }
  }
  // Reads one result's row (none for the closing result) into the sink. The first row
  // describes the columns; a computed text gets the size of its longest value in the first
  // window, as a whole result's first window gives it.
  void Read(const PGresult* res, ResultSink& sink) {
    if (!described_) {
      ReadResult(res, sink, true);
      described_ = true;
      for (int c = 0; c < PQnfields(res); ++c)
        if (sink.columns[c].type == FieldType::String && IsComputedText(res, c)) computed_.push_back(c);
    } else {
      ReadResult(res, sink, false);
      if (firstWindow_ && PQntuples(res) > 0)
        for (int c : computed_) sink.columns[c].size = std::max(sink.columns[c].size, PQgetlength(res, 0, c));
    }
    read_ += PQntuples(res);
  }
  void Fail() {
    failure_ = std::current_exception();
    DropLink();
  }
  // The session goes back idle (its transaction ended) for the next walk.
  void GiveBackLink() {
    pool_.GiveBack(link_);
    link_ = nullptr;
  }
  // The session goes back with its transaction rolled back; while the statement may still be
  // sending rows, it is closed rather than read to its end.
  void DropLink() {
    if (!link_) return;
    if (resultsDone_ && PQstatus(link_) == CONNECTION_OK) {
      while (PGresult* r = PQgetResult(link_)) PQclear(r);
      if (PQtransactionStatus(link_) != PQTRANS_IDLE) PQclear(PQexec(link_, "ROLLBACK"));
    }
    GiveBackLink();
  }

  std::mutex m_;
  PgLinkPool& pool_;
  PGconn* link_;
  const Scrubber& scrubber_;
  std::string sql_, snapshot_;
  std::vector<std::string> texts_;
  std::vector<bool> isNull_;
  std::set<std::string> words_;
  long long read_ = 0;
  bool described_ = false, firstWindow_ = true;
  bool resultsDone_ = false;  // the statement sends nothing more (its end or its failure came)
  std::vector<int> computed_;
  PGresult* pending_ = nullptr;  // read at the open
  std::vector<PGresult*> rest_;  // read ahead of the walk when it was settled
  std::size_t restAt_ = 0;
  std::exception_ptr failure_;
};

std::string FirstWord(const std::vector<std::string>& words) { return words.empty() ? "" : words.front(); }

}  // namespace

std::unique_ptr<RowCursor> OpenPgStream(PgLinkPool& pool, const Scrubber& scrubber, const std::string& sql,
                                        const std::vector<const Variant*>& args) {
  PGconn* link = pool.TakeLink();
  if (!link) return nullptr;
  std::string snapshot;
  try {
    ExecPgDirect(link, "BEGIN ISOLATION LEVEL REPEATABLE READ", scrubber);
    // The snapshot of the walk, for its row count on another session.
    PgResult res(PQexec(link, "SELECT pg_export_snapshot()"));
    CheckPgResult(link, res, scrubber, PGRES_TUPLES_OK);
    snapshot = PQgetvalue(res.r, 0, 0);
  } catch (const DbEngineError&) {
    // A server that cannot give the walk its snapshot (a standby, for one) is read another way.
    if (PQstatus(link) == CONNECTION_OK && PQtransactionStatus(link) != PQTRANS_IDLE)
      PQclear(PQexec(link, "ROLLBACK"));
    pool.GiveBack(link);
    return nullptr;
  }
  return std::make_unique<PgStream>(pool, link, scrubber, sql, args, std::move(snapshot));
}

bool PgTakesExclusiveLock(const std::string& sql) {
  static const std::set<std::string> plain = {
      "select", "insert", "update",   "delete", "with",   "values",  "table",   "copy",   "begin",  "start",
      "commit", "end",    "rollback", "savepoint", "release", "prepare", "execute", "deallocate", "declare", "fetch",
      "move",   "close",  "explain",  "show",   "set",    "reset",   "listen",  "notify", "unlisten", "discard",
      "analyze", "grant", "revoke",   "comment"};
  const std::vector<std::string> words = WordsOf(sql);
  const std::string first = FirstWord(words);
  if (first.empty() || plain.count(first)) return false;
  if (first == "create")  // a rule or a replaced view locks its table or view
    return std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "rule" || w == "replace"; });
  return true;
}

bool PgBindsSession(const std::string& sql) {
  const std::vector<std::string> words = WordsOf(sql);
  const std::string first = FirstWord(words);
  if (first == "set" || first == "reset" || first == "discard" || first == "load" || first == "prepare")
    return words.size() < 2 || (words[1] != "transaction" && words[1] != "local");
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "temp" || w == "temporary"; });
}

void SettleWalksInTheWayOf(const std::string& sql) {
  std::lock_guard<std::mutex> lock(gWalksMutex);
  if (gWalks.empty()) return;
  const std::vector<std::string> words = WordsOf(sql);
  const std::string first = FirstWord(words);
  // What a block of code or a procedure locks cannot be told from its call.
  const bool opaque = first == "do" || first == "call";
  std::vector<std::string> names;
  for (const std::string& w : words)
    if (!DdlWords().count(w)) names.push_back(w);
  for (PgStream* walk : gWalks) walk->SettleFor(opaque || names.empty() ? nullptr : &names);
}

std::function<long long()> PgCountTask(PgLinkPool& pool, const Scrubber& scrubber, const std::string& sql,
                                       const std::vector<const Variant*>& args) {
  std::vector<std::string> texts(args.size());
  std::vector<bool> isNull(args.size());
  for (std::size_t k = 0; k < args.size(); ++k) isNull[k] = VariantParam(*args[k], texts[k]) == nullptr;
  return [&pool, &scrubber, sql, texts = std::move(texts), isNull = std::move(isNull)] {
    PGconn* other = pool.TakeLink();
    if (!other) Raise("No session to count the rows on");
    return CountOn(other, pool, scrubber, sql, "", texts, isNull);
  };
}

}  // namespace qbrl::db
