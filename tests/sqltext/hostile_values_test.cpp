// Condition values are outside input: whatever they hold, each must stay one SQL literal.
// Checked by running the built WHERE text on a real SQLite database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "sqltext/conditions.h"
#include "sqlite_memory.h"

namespace {

using qbrl::Variant;
using qbrl::test::MemoryDb;
using namespace qbrl::sqltext;

// The position fixes the row: value i is stored with id i + 1. "A" and "B" also serve as the fixed
// bound and the second list entry in the tests below.
const std::vector<std::string> kValues = {
    "A",
    "B",
    "O'Brien",
    "'",
    "''",
    "x' OR '1'='1",
    "'; DELETE FROM t; --",
    "z'); DROP TABLE t; --",
    "a -- comment",
    "b /* c */ d",
    "*/ x /*",
    "semi;colon",
    "line\nend",
    "cr\r\nlf",
    "back\\'slash",
    "中文'引号",
};

// Each test starts with a table holding every value plus one null row, and ends by proving that
// its queries changed nothing.
class HostileValues : public ::testing::Test {
 protected:
  void SetUp() override {
    db.Query("CREATE TABLE t (id INTEGER, v TEXT)");
    for (std::size_t i = 0; i < kValues.size(); ++i) db.Insert("t", static_cast<int>(i) + 1, kValues[i]);
    db.Insert("t", 100, "", true);
    // The snapshot and the change count are taken after the inserts, so that only what a test
    // itself does can make them differ.
    dump = Dump();
    changes = db.TotalChanges();
  }

  std::vector<std::string> Dump() {
    auto rows = db.Query("SELECT id || ':' || ifnull(v, '<null>') FROM t ORDER BY id");
    // The names in the schema are part of the dump, so a table added or dropped shows up as well
    // as changed rows.
    auto schema = db.Query("SELECT name FROM sqlite_master ORDER BY name");
    rows.insert(rows.end(), schema.begin(), schema.end());
    return rows;
  }

  // The ids whose value satisfies `match`, as the database returns them (text, ascending).
  std::vector<std::string> Expected(const std::function<bool(const std::string*)>& match) {
    std::vector<int> ids;
    for (std::size_t i = 0; i < kValues.size(); ++i)
      if (match(&kValues[i])) ids.push_back(static_cast<int>(i) + 1);
    // A null pointer stands for the null row. Its id 100 is above all the others, so adding it
    // last keeps the numeric order that the queries use.
    if (match(nullptr)) ids.push_back(100);
    std::vector<std::string> out;
    for (int id : ids) out.push_back(std::to_string(id));
    return out;
  }

  // A condition that breaks the statement makes Query throw, so broken SQL fails the test as
  // surely as wrong rows do.
  std::vector<std::string> Select(const Variant& entry) {
    std::string where, piece;
    AddCondition(where, "v", entry, piece, 1);
    EXPECT_FALSE(piece.empty());
    return db.Query("SELECT id FROM t " + where + " ORDER BY id");
  }

  void TearDown() override {
    // The dump catches a lasting difference; the change count also catches rows that were altered
    // and then put back.
    EXPECT_EQ(Dump(), dump);
    EXPECT_EQ(db.TotalChanges(), changes);
  }

  MemoryDb db;
  std::vector<std::string> dump;
  int changes = 0;
};

TEST_F(HostileValues, EachValueStaysOneLiteral) {
  for (const std::string& h : kValues) {
    SCOPED_TRACE(h);
    // Equal bounds select just that value.
    EXPECT_EQ(Select(Variant::List({kRangeTag, h, h})), Expected([&](const std::string* v) { return v && *v == h; }));
    // A bare value acts as a lower bound, which the null row does not meet.
    EXPECT_EQ(Select(Variant(h)), Expected([&](const std::string* v) { return v && *v >= h; }));
    // With an empty lower bound the null row counts as below the upper one, so it is expected too.
    EXPECT_EQ(Select(Variant::List({kRangeTag, "", h})),
              Expected([&](const std::string* v) { return !v || *v <= h; }));
    // Some values sort before "A", for instance a single quote, and then no row is expected.
    EXPECT_EQ(Select(Variant::List({kRangeTag, "A", h})),
              Expected([&](const std::string* v) { return v && *v >= "A" && *v <= h; }));
    EXPECT_EQ(Select(Variant::List({kListTag, h, "B"})),
              Expected([&](const std::string* v) { return v && (*v == h || *v == "B"); }));
  }
}

TEST_F(HostileValues, NumberConditionsRefuseText) {
  for (const std::string& h : kValues) {
    std::string where, piece;
    // The lower bound "1" is a valid number, yet the text in the upper bound makes the whole
    // condition drop out.
    AddCondition(where, "id", Variant::List({kRangeTag, "1", h}), piece, 2);
    AddCondition(where, "id", Variant(h), piece, 3);
    EXPECT_EQ(where, "") << h;
  }
  std::string where, piece;
  // Blanks around a number are accepted: " 2 " to "3" selects ids 2 and 3.
  AddCondition(where, "id", Variant::List({kRangeTag, " 2 ", "3"}), piece, 2);
  EXPECT_EQ(db.Query("SELECT id FROM t " + where + " ORDER BY id"), (std::vector<std::string>{"2", "3"}));
}

}  // namespace
