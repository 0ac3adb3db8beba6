#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/band/band.h"
#include "qbrl07/exception.h"

namespace {

using qbrl::band::Band;
using qbrl::band::BandData;
using qbrl::band::Report;
using Row = std::map<std::string, std::string>;
using Events = std::vector<std::string>;

// A data set over a vector of rows, with the cursor rules of a database query.
class RowData : public BandData {
 public:
  explicit RowData(std::vector<Row> rows) : rows_(std::move(rows)) {}
  void First() override { pos_ = 0; }
  void Next() override {
    if (pos_ < rows_.size()) ++pos_;
  }
  void Last() override { pos_ = rows_.empty() ? 0 : rows_.size() - 1; }
  bool Eof() override { return pos_ >= rows_.size(); }
  std::string KeyValue(const std::string& field) override { return rows_.at(pos_).at(field); }
  // Where the data stands: the row index, or "eof".
  std::string Where() { return Eof() ? "eof" : std::to_string(pos_); }

 private:
  std::vector<Row> rows_;
  std::size_t pos_ = 0;
};

// Records every event as band name + "<" (before-print) or ">" (after-print) + data position.
class Recorder {
 public:
  Recorder(Report& report, RowData& data) : data_(data) {
    report.SetData(&data);
    report.SetBeforePrint([this](Report&) { events.push_back("Report"); });
    for (std::size_t i = 0; i < report.GroupCount(); ++i) {
      Watch(report.GroupAt(i).Header());
      Watch(report.GroupAt(i).Footer());
    }
    Watch(report.Detail());
  }
  void Watch(Band& band) {
    band.SetBeforePrint([this](Band& b, bool& print) {
      events.push_back(b.Name() + "<" + data_.Where());
      if (on_before) on_before(b, print);
    });
    band.SetAfterPrint([this](Band& b, bool printed) {
      events.push_back(b.Name() + ">" + data_.Where());
      if (!printed) not_printed.push_back(b.Name());
    });
  }

  Events events;
  std::vector<std::string> not_printed;
  std::function<void(Band&, bool&)> on_before;

 private:
  RowData& data_;
};

// Expands firings written as "Band@position" into before-print and after-print events;
// entries already written as single events ("Band<position") are taken as they are.
Events Fired(std::initializer_list<std::string> firings) {
  Events out = {"Report"};
  for (const std::string& f : firings) {
    std::size_t at = f.find('@');
    if (at == std::string::npos) {
      out.push_back(f);
      continue;
    }
    out.push_back(f.substr(0, at) + "<" + f.substr(at + 1));
    out.push_back(f.substr(0, at) + ">" + f.substr(at + 1));
  }
  return out;
}

// Row 3 starts a new outer group with the inner key of the row before it: the inner group
// must still close, because the group around it does.
std::vector<Row> TwoLevelRows() {
  return {{{"A", "a1"}, {"B", "b1"}},
          {{"A", "a1"}, {"B", "b1"}},
          {{"A", "a1"}, {"B", "b2"}},
          {{"A", "a2"}, {"B", "b2"}},
          {{"A", "a2"}, {"B", "b3"}}};
}

struct TwoLevel {
  TwoLevel() : data(TwoLevelRows()) {
    report.AddGroup("Outer", "A");
    report.AddGroup("Inner", "B");
  }
  Report report;
  RowData data;
};

TEST(BandEngine, TwoGroupLevelsFireInEngineOrder) {
  TwoLevel t;
  Recorder rec(t.report, t.data);
  t.report.Run();
  EXPECT_EQ(rec.events, Fired({"OuterHeader@0", "InnerHeader@0", "Detail@0", "Detail@1",
                               "InnerFooter@2", "InnerHeader@2", "Detail@2",
                               "InnerFooter@3", "OuterFooter@3", "OuterHeader@3", "InnerHeader@3",
                               "Detail@3", "InnerFooter@4", "InnerHeader@4", "Detail@4",
                               "InnerFooter@eof", "OuterFooter@eof"}));
  EXPECT_TRUE(rec.not_printed.empty());
}

TEST(BandEngine, RunRestartsTheDataAtItsFirstRecord) {
  TwoLevel t;
  Recorder rec(t.report, t.data);
  t.report.Run();
  Events first = rec.events;
  rec.events.clear();
  t.report.Run();
  EXPECT_EQ(rec.events, first);
}

TEST(BandEngine, AfterPrintFiresAlsoWhenPrintWasSwitchedOff) {
  TwoLevel t;
  Recorder rec(t.report, t.data);
  rec.on_before = [](Band& b, bool& print) {
    if (b.Type() == qbrl::band::BandType::Detail) print = false;
  };
  t.report.Run();
  EXPECT_EQ(rec.not_printed, std::vector<std::string>(5, "Detail"));
  EXPECT_EQ(rec.events.size(), Fired({}).size() + 2 * 17);
}

// Moving the data to its last record inside the detail event of row k ends the run after
// row k; the footers then fire at the end of the data.
TEST(BandEngine, LastInsideDetailMakesTheCurrentRecordTheLastOne) {
  {
    TwoLevel t;
    Recorder rec(t.report, t.data);
    rec.on_before = [&](Band& b, bool&) {
      if (b.Name() == "Detail" && t.data.Where() == "2") t.data.Last();
    };
    t.report.Run();
    EXPECT_EQ(rec.events, Fired({"OuterHeader@0", "InnerHeader@0", "Detail@0", "Detail@1",
                                 "InnerFooter@2", "InnerHeader@2", "Detail<2", "Detail>4",
                                 "InnerFooter@eof", "OuterFooter@eof"}));
  }
  // Cancelling at every row in turn: the details up to it fire, then only the closing footers.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    TwoLevel t;
    Recorder rec(t.report, t.data);
    int details = 0;
    rec.on_before = [&](Band& b, bool&) {
      if (b.Name() == "Detail" && details++ == k) t.data.Last();
    };
    t.report.Run();
    EXPECT_EQ(details, k + 1);
    ASSERT_GE(rec.events.size(), 4u);
    Events tail(rec.events.end() - 4, rec.events.end());
    EXPECT_EQ(tail, (Events{"InnerFooter<eof", "InnerFooter>eof", "OuterFooter<eof", "OuterFooter>eof"}));
  }
}

// A stop asked for inside the detail event of row k leaves the data on row k for the rest of
// that band (its after-print event included); no later row is visited, and the closing
// footers fire at the end of the data. The next run starts without the request.
TEST(BandEngine, StopAfterRecordEndsTheRunAfterTheCurrentRecord) {
  {
    TwoLevel t;
    Recorder rec(t.report, t.data);
    rec.on_before = [&](Band& b, bool&) {
      if (b.Name() == "Detail" && t.data.Where() == "2") t.report.StopAfterRecord();
    };
    t.report.Run();
    EXPECT_EQ(rec.events, Fired({"OuterHeader@0", "InnerHeader@0", "Detail@0", "Detail@1",
                                 "InnerFooter@2", "InnerHeader@2", "Detail@2",
                                 "InnerFooter@eof", "OuterFooter@eof"}));
    EXPECT_TRUE(t.report.StopRequested());
    rec.on_before = nullptr;
    rec.events.clear();
    t.report.Run();
    EXPECT_EQ(rec.events.size(), Fired({}).size() + 2 * 17);
    EXPECT_FALSE(t.report.StopRequested());
  }
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    TwoLevel t;
    Recorder rec(t.report, t.data);
    std::vector<std::string> details;
    rec.on_before = [&](Band& b, bool&) {
      if (b.Name() != "Detail") return;
      details.push_back(t.data.Where());
      if (static_cast<int>(details.size()) == k + 1) t.report.StopAfterRecord();
    };
    t.report.Run();
    ASSERT_EQ(details.size(), static_cast<std::size_t>(k + 1));
    EXPECT_EQ(details.back(), std::to_string(k));
    EXPECT_EQ(rec.events[rec.events.size() - 5], "Detail>" + std::to_string(k));
    Events tail(rec.events.end() - 4, rec.events.end());
    EXPECT_EQ(tail, (Events{"InnerFooter<eof", "InnerFooter>eof", "OuterFooter<eof", "OuterFooter>eof"}));
  }
}

// Groups without key field never break on their own, whether outside or inside a keyed
// group; inside one they close and reopen with it.
TEST(BandEngine, GroupWithoutKeyFieldNeverBreaks) {
  Report report;
  RowData data(TwoLevelRows());
  report.AddGroup("All");
  report.AddGroup("Parent", "A");
  report.AddGroup("Line", "");
  Recorder rec(report, data);
  report.Run();
  EXPECT_EQ(rec.events, Fired({"AllHeader@0", "ParentHeader@0", "LineHeader@0", "Detail@0",
                               "Detail@1", "Detail@2", "LineFooter@3", "ParentFooter@3",
                               "ParentHeader@3", "LineHeader@3", "Detail@3", "Detail@4",
                               "LineFooter@eof", "ParentFooter@eof", "AllFooter@eof"}));
}

TEST(BandEngine, EdgeDataSets) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    bool grouped;
    Events expected;
  };
  const std::vector<Case> cases = {
      {"empty data set fires only the report event", {}, true, {"Report"}},
      {"no groups", TwoLevelRows(), false,
       Fired({"Detail@0", "Detail@1", "Detail@2", "Detail@3", "Detail@4"})},
      {"one record", {{{"A", "x"}, {"B", "y"}}}, true,
       Fired({"OuterHeader@0", "InnerHeader@0", "Detail@0", "InnerFooter@eof", "OuterFooter@eof"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report report;
    RowData data(c.rows);
    if (c.grouped) {
      report.AddGroup("Outer", "A");
      report.AddGroup("Inner", "B");
    }
    Recorder rec(report, data);
    report.Run();
    EXPECT_EQ(rec.events, c.expected);
  }
}

TEST(BandEngine, HandlerExceptionsLeaveRun) {
  TwoLevel t;
  Recorder rec(t.report, t.data);
  rec.on_before = [&](Band& b, bool&) {
    if (b.Name() == "InnerFooter") throw std::logic_error("stop");
  };
  EXPECT_THROW(t.report.Run(), std::logic_error);
  EXPECT_EQ(rec.events.back(), "InnerFooter<2");
  EXPECT_EQ(t.data.Where(), "2");
}

TEST(BandEngine, RunWithoutDataSetThrows) {
  Report report;
  EXPECT_THROW(report.Run(), qbrl::Exception);
}

}  // namespace
