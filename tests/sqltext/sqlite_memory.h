// An in-memory SQLite database for checking that built SQL runs and selects what it should.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qbrl::test {

class MemoryDb {
 public:
  MemoryDb() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  }
  ~MemoryDb() { sqlite3_close(db_); }
  MemoryDb(const MemoryDb&) = delete;
  MemoryDb& operator=(const MemoryDb&) = delete;

  // Runs every statement of the text (as a careless caller would), collecting the rows of
  // all of them, first column only. Throws with SQLite's message on failure.
  std::vector<std::string> Query(const std::string& sql) {
    std::vector<std::string> rows;
    char* error = nullptr;
    const int rc = sqlite3_exec(
        db_, sql.c_str(),
        [](void* out, int, char** values, char**) {
          static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "<null>");
          return 0;
        },
        &rows, &error);
    if (rc != SQLITE_OK) {
      std::string message = error ? error : "error";
      sqlite3_free(error);
      throw std::runtime_error(message + " in: " + sql);
    }
    return rows;
  }

  // Inserts (id, value) with bound parameters; a null value when `null` is set.
  void Insert(const std::string& table, int id, const std::string& value, bool null = false) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "INSERT INTO " + table + " VALUES (?, ?)";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error("prepare");
    sqlite3_bind_int(st, 1, id);
    if (null)
      sqlite3_bind_null(st, 2);
    else
      sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error("insert failed");
  }

  int TotalChanges() { return sqlite3_total_changes(db_); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace qbrl::test
