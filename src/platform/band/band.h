// The banded report engine: a loop that walks a data set and fires band events in a fixed
// order. Nothing is drawn or paginated; the events of the bands produce all output.
//
// Event order of Report::Run():
//   1. the report's before-print event;
//   2. the data goes to its first record; the header of every group fires, outermost first;
//   3. for every record: when the key of a group differs from the previous record's, the
//      footers of that group and of every group inside it fire (innermost first), then their
//      headers (outermost first); then the detail band fires;
//   4. after the last record the footers of all groups fire, innermost first.
// Each band firing is its before-print event (print flag starts true) followed by its
// after-print event with the flag as the before-print event left it, so the after-print
// event fires also when the before-print event set the flag to false.
//
// Data positions the bands can rely on: a header fires on its group's first record; a
// footer fired between two groups fires on the next group's first record (Eof() false); the
// footers at the end fire with the data at its end (Eof() true). Moving the data to its last
// record inside a detail event makes the current record the last one handled, because the
// loop's next step then runs past the end.
//
// A detail event can also ask the run to stop after the current record (StopAfterRecord):
// the record's detail band completes with the data still on it, then the data goes past its
// end and the footers of all groups fire as after the last record (Eof() true). Records after
// it are never visited.
//
// An empty data set fires only the report's before-print event: no group header, no detail,
// no group footer (no band could stand on a record). The report driver never runs the
// engine on an empty query, so this only matters to other callers.
//
// A group whose key field is empty never breaks on its own; it still closes and reopens when
// a group outside it breaks. Key values are compared as texts (null reads as empty text).
// Exceptions thrown by event handlers leave Run() unchanged; the data stays where it was.
// Events run on the caller's thread, one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qbrl::band {

// What the engine needs of the data set it walks. The report framework adapts its main
// query to this; tests use a vector of rows.
class BandData {
 public:
  virtual ~BandData() = default;
  virtual void First() = 0;
  virtual void Next() = 0;   // past the last record Eof() becomes true
  virtual void Last() = 0;
  virtual bool Eof() = 0;    // true when there is no current record
  // Value of a field of the current record as text (null reads as empty text).
  virtual std::string KeyValue(const std::string& field) = 0;
};

enum class BandType { Detail, GroupHeader, GroupFooter };

class Band {
 public:
  // print starts true; a handler may set it false (the band then prints nothing).
  using BeforePrintHandler = std::function<void(Band& band, bool& print)>;
  using AfterPrintHandler = std::function<void(Band& band, bool printed)>;

  Band(BandType type, std::string name) : type_(type), name_(std::move(name)) {}
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;

  BandType Type() const { return type_; }
  const std::string& Name() const { return name_; }

  void SetBeforePrint(BeforePrintHandler handler) { before_print_ = std::move(handler); }
  void SetAfterPrint(AfterPrintHandler handler) { after_print_ = std::move(handler); }

  // Before-print, then after-print with the resulting print flag. Returns the flag.
  bool Fire();

 private:
  BandType type_;
  std::string name_;
  BeforePrintHandler before_print_;
  AfterPrintHandler after_print_;
};

// A group: its level is its position in the report (0 outermost); its bands are its own.
class Group {
 public:
  Group(std::string name, std::string key_field, int level);
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  const std::string& Name() const { return name_; }
  int Level() const { return level_; }
  // Empty key field: the group never breaks on its own.
  const std::string& KeyField() const { return key_field_; }
  void SetKeyField(std::string field) { key_field_ = std::move(field); }

  Band& Header() { return header_; }
  Band& Footer() { return footer_; }

 private:
  std::string name_;
  std::string key_field_;
  int level_;
  Band header_;
  Band footer_;
};

class Report {
 public:
  using BeforePrintHandler = std::function<void(Report& report)>;

  Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // The data set walked by Run(); not owned. Run() restarts it at its first record.
  void SetData(BandData* data) { data_ = data; }
  BandData* Data() const { return data_; }

  // Appends a group inside the groups added before (so add outermost first). The reference
  // stays valid for the lifetime of the report.
  Group& AddGroup(std::string name, std::string key_field = {});
  std::size_t GroupCount() const { return groups_.size(); }
  Group& GroupAt(std::size_t level) { return *groups_.at(level); }

  Band& Detail() { return detail_; }

  void SetBeforePrint(BeforePrintHandler handler) { before_print_ = std::move(handler); }

  // Walks the data once, firing the events in the order above. Throws qbrl::Exception when
  // no data set is assigned; handler exceptions pass through.
  void Run();

  // Asks the running walk to end once the detail band of the current record is done. Every
  // Run() starts without a stop request.
  void StopAfterRecord() { stop_requested_ = true; }
  bool StopRequested() const { return stop_requested_; }

 private:
  // Current key of every group (empty for a group without key field).
  std::vector<std::string> ReadKeys();
  void FireHeaders(std::size_t from);
  void FireFooters(std::size_t from);

  BandData* data_ = nullptr;
  std::vector<std::unique_ptr<Group>> groups_;
  Band detail_;
  BeforePrintHandler before_print_;
  bool stop_requested_ = false;
};

}  // namespace qbrl::band
