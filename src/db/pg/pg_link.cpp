/*
 * Opens a libpq session in two stages, connection parameters first and then one batch of SET
 * commands, and turns libpq failures into exceptions. Statement results pass through one check
 * that accepts up to two states and otherwise raises the server's message with its SQLSTATE. The
 * caller owns the returned connection; on a failed open it is closed here before the exception
 * leaves.
 */
#include "db/pg/pg_link.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace qbrl::db {

namespace {

void NoNotices(void*, const char*) {}

std::string TrimmedError(PGconn* conn) {
  std::string msg = PQerrorMessage(conn);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

}  // namespace

PGconn* OpenPgLink(const ConnectionSettings& s, const Scrubber& scrubber) {
  std::vector<const char*> keys, values;
  // Named so that it outlives the connect call: values holds only pointers into it.
  std::string timeout = std::to_string(s.connectTimeout);
  // The engine's own connection text comes last, so that what it says itself wins over
  // the items of the connection string.
  if (!s.user.empty()) keys.push_back("user"), values.push_back(s.user.c_str());
  if (!s.password.empty()) keys.push_back("password"), values.push_back(s.password.c_str());
  if (s.connectTimeout > 0) keys.push_back("connect_timeout"), values.push_back(timeout.c_str());
  keys.push_back("client_encoding"), values.push_back("UTF8");
  keys.push_back("dbname"), values.push_back(s.location.c_str());
  keys.push_back(nullptr), values.push_back(nullptr);
  // The final 1 makes libpq expand dbname when it holds a connection string; a later setting
  // overrides an earlier one.
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (!conn) Raise("Cannot connect to PostgreSQL: out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the connection and its message.
    std::string msg = TrimmedError(conn);
    PQfinish(conn);
    Raise(scrubber, "Cannot connect to PostgreSQL: " + msg, {DbSubError{0, msg}});
  }
  PQsetNoticeProcessor(conn, NoNotices, nullptr);
  const std::string catalog = base::LowerCase(s.catalog);
  std::string setup = "SET datestyle TO ISO; SET extra_float_digits TO 3";
  if (!catalog.empty()) setup += "; SET search_path TO " + QuoteName(catalog) + ", public";
  // The server counts in milliseconds: 30 seconds becomes 30000. The LL keeps a large value from
  // overflowing int.
  if (s.commandTimeout > 0) setup += "; SET statement_timeout TO " + std::to_string(s.commandTimeout * 1000LL);
  try {
    ExecPgDirect(conn, setup, scrubber);
  } catch (...) {
    PQfinish(conn);
    throw;
  }
  return conn;
}

void FailPgLink(PGconn* conn, const Scrubber& scrubber) {
  const std::string msg = TrimmedError(conn);
  Raise(scrubber, msg, {DbSubError{0, msg}});
}

void CheckPgResult(PGconn* conn, const PgResult& res, const Scrubber& scrubber, ExecStatusType good1,
                   ExecStatusType good2) {
  if (!res.r) FailPgLink(conn, scrubber);
  ExecStatusType st = PQresultStatus(res.r);
  if (st == good1 || st == good2) return;
  const char* state = PQresultErrorField(res.r, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(res.r, PG_DIAG_MESSAGE_PRIMARY);
  std::string msg = primary ? primary : PQresultErrorMessage(res.r);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  if (msg.empty()) msg = PQresStatus(st);
  long code = 0;
  // Only an all-digit SQLSTATE becomes a number: 23505 stays 23505, while 42P01 leaves the code at
  // 0 and shows only in the text.
  if (state && std::strspn(state, "0123456789") == std::strlen(state)) code = std::atol(state);
  Raise(scrubber, msg, {DbSubError{code, std::string("SQLSTATE ") + (state ? state : "?????") + ": " + msg}});
}

long long ExecPgDirect(PGconn* conn, const std::string& sql, const Scrubber& scrubber) {
  PgResult res(PQexec(conn, sql.c_str()));
  CheckPgResult(conn, res, scrubber, PGRES_COMMAND_OK, PGRES_TUPLES_OK);
  const char* n = PQcmdTuples(res.r);
  // PQcmdTuples gives an empty string for commands without a row count, such as SET, hence -1;
  // UPDATE 3 gives 3.
  return n && *n ? std::atoll(n) : -1;
}

}  // namespace qbrl::db
