// The generated company database (see bom_data.h).
#include "bom_data.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qbrl::bench {

namespace {

using Value = std::optional<std::string>;  // nullopt: NULL
using Row = std::vector<Value>;

// Fills a company database with made-up items, suppliers and BOM lines, the same for a given shape
// on either engine. Tables gives each table as a column list and a function that makes its rows
// one at a time; GenerateSqlite binds them to a prepared insert and GeneratePostgres sends them as
// COPY text, so neither holds a whole table in memory. Choices come from Mix, a hash without
// state, so tables can agree on a line without sharing data. Both writers first empty the tables
// in kReplaced, fill in one transaction and gather statistics after the commit.
const char* const kAudit = "COMPANY,CREATOR,USR_GROUP,CREATE_DATE,MODIFIER,MODI_DATE,FLAG";
const char* const kAnyParent = "********************";

// The values stand in the order of kAudit, which opens every column list; callers append the
// table's own values after these seven.
Row Audit(const std::string& created) { return {"C01", "GEN", "G01", created, "", "", "1"}; }

// digits is a least width, not a limit: Code('P', 1, 6) gives "P000001", while a longer number
// keeps all its digits and makes a longer code.
std::string Code(char prefix, long n, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%0*ld", prefix, digits, n);
  return buf;
}

// A fixed pseudo-random number of item n for purpose k (the same data on every engine).
unsigned long Mix(unsigned long n, unsigned long k) {
  // The steps use the full width of unsigned long and only the result is cut to 32 bits, so a
  // platform with a 32-bit long would generate other data.
  unsigned long x = n * 2654435761ul + k * 40503ul + 0x9E3779B9ul;
  x ^= x >> 15;
  x *= 2246822519ul;
  x ^= x >> 13;
  return x & 0xFFFFFFFFul;
}

// One table's rows: its columns and a function handing each row to `emit`.
struct Table {
  std::string name;
  // Names the values of a row in order. A new column needs a value at the same place in the rows
  // function.
  std::string columns;  // comma-separated
  // The row passed to emit is a local of the loop, so emit must use or copy it before returning.
  std::function<void(const std::function<void(const Row&)>& emit)> rows;
};

// One more than the commas, so the list must not be empty or end in a comma.
int ColumnCount(const std::string& columns) {
  int n = 1;
  for (char c : columns) n += c == ',';
  return n;
}

// The row functions capture by value, shape included, so they stay valid after this call returns.
// Nothing is generated until a writer calls rows.
std::vector<Table> Tables(const BomShape& s) {
  // One item per ten BOM lines, but at least 100: 100,000 lines share 10,000 items, 500 lines
  // share 100.
  const long pool = std::max(100L, s.Lines() / 10);
  const long suppliers = 40;
  auto parent = [](long p) { return Code('P', p + 1, 6); };
  auto item = [](long i) { return Code('C', i + 1, 6); };
  // The second argument of Mix keeps choices apart: the same item number with another purpose
  // gives an unrelated result. Reusing a purpose number ties two choices together, as BOMMD and
  // BOMMQ do with 10.
  auto hasSuppliers = [](long i) { return Mix(i, 1) % 10 < 3; };
  auto hasSubstitutes = [](long i) { return Mix(i, 2) % 10 == 0; };
  // The 40 here must match suppliers, or codes would appear that PURMA has no row for.
  auto supplier = [](unsigned long k) { return Code('V', static_cast<long>(k % 40) + 1, 3); };
  std::vector<Table> t;
  t.push_back({"PURMA", std::string(kAudit) + ",MA001,MA002,MA003", [=](auto& emit) {
                 for (long v = 0; v < suppliers; ++v) {
                   Row r = Audit("20240101080000000");
                   r.insert(r.end(), {Code('V', v + 1, 3), "供应商" + std::to_string(v + 1), "供应商全称 " + std::to_string(v + 1)});
                   emit(r);
                 }
               }});
  t.push_back({"INVMB", std::string(kAudit) + ",MB001,MB002,MB003,MB004,MB072,MB005,MB006,MB007,MB008,MB025,MB032",
               [=](auto& emit) {
                 for (long p = 0; p < s.parents; ++p) {
                   Row r = Audit("20250102080000000");
                   r.insert(r.end(), {parent(p), "成品" + std::to_string(p + 1), "规格 FS-" + std::to_string(p % 97), "台", "箱",
                                      "FG", "", "", "", "M", Mix(p, 3) % 2 ? supplier(Mix(p, 4)) : std::string()});
                   emit(r);
                 }
                 for (long i = 0; i < pool; ++i) {
                   Row r = Audit("20250102080000000");
                   // One hash drives several columns through different remainders. With m = 12 the
                   // item gets "M0x12", the unit "包", the code "P" and no supplier.
                   const unsigned long m = Mix(i, 5);
                   r.insert(r.end(), {item(i), "部件" + std::to_string(i + 1), "M" + std::to_string(m % 12) + "x" + std::to_string(m % 40),
                                      "PCS", m % 3 ? "PCS" : "包", "RM", "", "", "", m % 5 ? "P" : "S",
                                      m % 4 ? supplier(Mix(i, 6)) : std::string()});
                   emit(r);
                 }
               }});
  t.push_back({"BOMMH", std::string(kAudit) + ",MH001,MH002,MH003,MH004,MH005,MH006,MH007,MH008,MH009,MH010",
               [=](auto& emit) {
                 for (long i = 0; i < pool; ++i) {
                   if (!hasSuppliers(i)) continue;
                   const int n = 1 + static_cast<int>(Mix(i, 7) % 3);
                   // first is at most 36, so even three suppliers end at V039, within the 40 of
                   // PURMA, and no supplier repeats for an item.
                   const unsigned long first = Mix(i, 8) % (suppliers - 3);  // no wrap: key order is insertion order
                   for (int k = 0; k < n; ++k) {
                     Row r = Audit("20240101080000000");
                     // Suppliers in key order; the last of three is not listed.
                     r.insert(r.end(), {item(i), supplier(first + static_cast<unsigned long>(k)), "SP-" + std::to_string(i) + "-" + std::to_string(k),
                                        k == 2 ? "N" : "Y", "供应商品" + std::to_string(k + 1), "规格" + std::to_string(i % 50),
                                        "20240101", k ? "20240301" : "", k ? "20271231" : "", k ? "" : "主供应商"});
                     emit(r);
                   }
                 }
               }});
  t.push_back({"BOMMB", std::string(kAudit) + ",MB001,MB002,MB003,MB004,MB005,MB006,MB007,MB008", [=](auto& emit) {
                 for (long i = 0; i < pool; ++i) {
                   if (!hasSubstitutes(i)) continue;
                   const unsigned long m = Mix(i, 9);
                   const int n = 1 + static_cast<int>(m % 2);
                   for (int k = 0; k < n; ++k) {
                     Row r = Audit("20240101080000000");
                     // Every third substitute is no longer valid at the effective date.
                     const bool expired = (m + static_cast<unsigned long>(k)) % 3 == 0;
                     // The second substitute lies 7 items after the first, wrapping at the pool's
                     // end; with at least 100 items the two always differ. For m = 3 they are
                     // items 3 and 10, counted from 0, and only the first has expired.
                     r.insert(r.end(), {item(i), kAnyParent, Code('0', k + 1, 3), item(static_cast<long>((m + static_cast<unsigned long>(k) * 7) % static_cast<unsigned long>(pool))),
                                        k ? "1.5" : "2", "20240101", expired ? "20260101" : "", "替代料 " + std::to_string(k + 1)});
                     emit(r);
                   }
                 }
               }});
  t.push_back({"BOMMC", std::string(kAudit) + ",MC001,MC002,MC003,MC004,MC005,MC006,MC007,MC008,MC009,MC010,MC011,MC012,MC013,MC014,MC015,MC016,MC017,MC018,MC019",
               [=](auto& emit) {
                 for (long p = 0; p < s.parents; ++p) {
                   Row r = {"C01", "GEN", "G01", "20250105093015120", "GEN", p % 2 ? "20260310164500000" : "20250105093015120", "1"};
                   const bool changed = p % 5 == 0;
                   r.insert(r.end(), {parent(p), "台", "箱", p % 3 ? "1" : "100", "01", changed ? "5101" : "", changed ? "20250300001" : "",
                                      changed ? "0001" : "", "DWG-" + std::to_string(p + 1), p % 4 ? "" : "标准结构", "20250105", "GEN", "1",
                                      "Y", "", "", "", "", "Y"});
                   emit(r);
                 }
               }});
  t.push_back({"BOMMD", std::string(kAudit) + ",MD001,MD002,MD003,MD004,MD005,MD006,MD007,MD008,MD009,MD010,MD011,MD012,MD013,MD014,MD015,MD016,MD017,MD018,MD019,MD020,MD021,MD022,MD023,MDC01,MD030,MD031",
               [=](auto& emit) {
                 for (long p = 0; p < s.parents; ++p) {
                   for (long c = 0; c < s.components; ++c) {
                     const long line = p * s.components + c;
                     const unsigned long m = Mix(static_cast<unsigned long>(line), 10);
                     // Marks about one line in ten as having a scrap table. BOMMQ repeats this
                     // test with the same purpose number, so its rows belong to exactly the lines
                     // flagged "Y" here.
                     const bool scrap = m % 10 == 0;
                     Row r = Audit("20250105093015120");
                     // The item is drawn with purpose 11, apart from m, so it does not follow the
                     // quantities. With m = 20 the line gets quantity "3.25", base "1", scrap "0",
                     // and "5000" with "Y" at the end.
                     r.insert(r.end(), {parent(p), Code('0', (c + 1) * 10, 3), item(static_cast<long>(Mix(static_cast<unsigned long>(line), 11) % static_cast<unsigned long>(pool))),
                                        "PCS", "1", std::to_string(1 + m % 9) + (m % 4 ? "" : ".25"), m % 7 ? "1" : "100", m % 6 ? "0" : "0.05",
                                        m % 3 ? "" : "装配", "1", m % 8 ? "" : "20250101", "", m % 5 ? "" : "位置" + std::to_string(c + 1), "Y", "",
                                        "", m % 11 ? "" : "CO250301", m % 9 ? "0" : "0.5", "", "", "", "", "", m % 13 ? "" : "长备注 " + std::to_string(line),
                                        scrap ? "5000" : "0", scrap ? "Y" : "N"});
                     emit(r);
                   }
                 }
               }});
  t.push_back({"BOMMQ", std::string(kAudit) + ",MQ001,MQ002,MQ003,MQ004,MQ005,MQ006", [=](auto& emit) {
                 for (long p = 0; p < s.parents; ++p) {
                   for (long c = 0; c < s.components; ++c) {
                     const long line = p * s.components + c;
                     // The same test as scrap in BOMMD; changing one alone would leave flagged
                     // lines without ranges or ranges without a flagged line.
                     if (Mix(static_cast<unsigned long>(line), 10) % 10 != 0) continue;
                     const char* from[3] = {"0", "1000", "5000"};
                     const char* rate[3] = {"0.08", "0.05", "0.02"};
                     const char* fixed[3] = {"0.5", "2", "5"};
                     const char* note[3] = {"试模小批量", "正常生产", "大批量"};
                     for (int k = 0; k < 3; ++k) {
                       Row r = Audit("20250105093015120");
                       r.insert(r.end(), {parent(p), Code('0', (c + 1) * 10, 3), from[k], rate[k], fixed[k], note[k]});
                       emit(r);
                     }
                   }
                 }
               }});
  return t;
}

// The filled tables in reverse order of filling, then three that are only emptied. A table added
// to Tables belongs here too, or its old rows would stay beside the new ones.
const char* const kReplaced[] = {"BOMMQ", "BOMMD", "BOMMC", "BOMMB", "BOMMH", "INVMB", "PURMA", "BOMCB", "BOMCA", "BOMMP"};

// ---- SQLite ---------------------------------------------------------------------------------

void SqliteExec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before sqlite3_free.
    std::string e = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(sql + ": " + e);
  }
}

// ---- PostgreSQL -----------------------------------------------------------------------------

void PgCheck(PGconn* c, PGresult* r, const std::string& what) {
  // Takes over the result and clears it on success and failure alike, so callers must not use it
  // afterwards. A null result counts as a fatal error. PGRES_COPY_IN is accepted because that is
  // how a started COPY answers.
  const auto status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN;
  std::string e = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(what + ": " + e + PQerrorMessage(c));
}

// A COPY text field: backslash, tab and line ends escaped; NULL as \N.
void CopyField(std::string& out, const Value& v) {
  // Only a real null gives a bare \N; the text "\N" has its backslash doubled. An empty string
  // writes nothing, which COPY reads as empty text and not as null.
  if (!v) {
    out += "\\N";
    return;
  }
  for (char c : *v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
}

}  // namespace

BomShape ShapeFor(long lines) {
  BomShape s;
  s.components = std::min(20L, std::max(1L, lines));
  // Rounds up to whole parents: 30 lines give 2 parents of 20, so 40 lines. Below 20 there is one
  // parent with that many components, and 0 lines give no parents.
  s.parents = (lines + s.components - 1) / s.components;
  return s;
}

void GenerateSqlite(const std::string& comp01File, const BomShape& shape) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE the file must already exist, with its tables. A failed open usually
  // still returns a handle, which holds the message and has to be closed.
  if (sqlite3_open_v2(comp01File.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string e = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + comp01File + ": " + e);
  }
  try {
    SqliteExec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    for (const char* t : kReplaced) SqliteExec(db, std::string("DELETE FROM ") + t);
    for (const Table& t : Tables(shape)) {
      const int n = ColumnCount(t.columns);
      std::string sql = "INSERT INTO " + t.name + " (" + t.columns + ") VALUES (?";
      for (int i = 1; i < n; ++i) sql += ",?";
      sql += ")";
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
      try {
        t.rows([&](const Row& r) {
          // Binds every parameter for each row, since sqlite3_reset keeps the old bindings.
          // Parameters count from 1, row values from 0.
          for (int i = 0; i < n; ++i) {
            const Value& v = r[static_cast<size_t>(i)];
            if (v) sqlite3_bind_text(st, i + 1, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(st, i + 1);
          }
          if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(t.name + ": " + sqlite3_errmsg(db));
          sqlite3_reset(st);
        });
      } catch (...) {
        // An unfinalized statement would make sqlite3_close in the outer handler refuse to close
        // the connection.
        sqlite3_finalize(st);
        throw;
      }
      sqlite3_finalize(st);
    }
    SqliteExec(db, "COMMIT; ANALYZE");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

void GeneratePostgres(const std::string& conninfo, const BomShape& shape) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("PostgreSQL: " + e);
  }
  try {
    PgCheck(c, PQexec(c, "BEGIN"), "BEGIN");
    // The unquoted names fold to lower case on the server, so BOMMQ reaches the table bommq.
    for (const char* t : kReplaced) PgCheck(c, PQexec(c, (std::string("DELETE FROM comp01.") + t).c_str()), t);
    for (const Table& t : Tables(shape)) {
      const std::string copy = "COPY comp01." + t.name + " (" + t.columns + ") FROM STDIN";
      PgCheck(c, PQexec(c, copy.c_str()), copy);
      std::string buf;
      auto flush = [&] {
        if (PQputCopyData(c, buf.data(), static_cast<int>(buf.size())) != 1) throw std::runtime_error(PQerrorMessage(c));
        buf.clear();
      };
      t.rows([&](const Row& r) {
        for (size_t i = 0; i < r.size(); ++i) {
          if (i) buf += '\t';
          CopyField(buf, r[i]);
        }
        buf += '\n';
        // Sends about 64 KiB at a time, which keeps the buffer small and its size within int; the
        // flush after the loop sends what is left.
        if (buf.size() > (1u << 16)) flush();
      });
      flush();
      if (PQputCopyEnd(c, nullptr) != 1) throw std::runtime_error(PQerrorMessage(c));
      // The server's verdict on the rows arrives only here, so a value it rejects fails at this
      // point and not while sending.
      PgCheck(c, PQgetResult(c), copy);
    }
    PgCheck(c, PQexec(c, "COMMIT"), "COMMIT");
    PgCheck(c, PQexec(c, "ANALYZE"), "ANALYZE");
  } catch (...) {
    // Closing the connection before COMMIT makes the server roll back, so the deleted rows return.
    PQfinish(c);
    throw;
  }
  PQfinish(c);
}

}  // namespace qbrl::bench
