// DataSet: rows held in memory with a current row, fields, row changes, locate and filter.
// The base of Query (rows from the database) and MemDataSet (rows in memory only).
//
// Walking follows the component rules the reports rely on: First sets Bof; Next on the last
// row sets Eof and stays there; Last moves to the last row and sets Eof, so a walk that tests
// Eof ends after it; Prior on the first row sets Bof. An empty data set is at Bof and Eof.
//
// A streamed data set (a forward-only query) holds only a window of its rows: Next past the
// window's last row reads the next window, so memory does not grow with the result. First
// and Prior fail once they would need a row before the window, Locate and the filter see
// only the window, RecordCount asks the subclass for the whole count, and Last reads on to
// the end.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/field.h"
#include "db/filter.h"
#include "db/types.h"
#include "qbrl07/variant.h"

namespace qbrl::db {

enum class DataSetState { Inactive, Browse, Edit, Insert };

struct LocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;  // a text matches when it begins with the value
};

class DataSet {
 public:
  explicit DataSet(std::string name = "");
  virtual ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  virtual void Open() = 0;
  virtual void Close();
  bool Active() const { return state_ != DataSetState::Inactive; }
  void SetActive(bool active) { active ? Open() : Close(); }
  DataSetState State() const { return state_; }

  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  int RecordCount() const;  // rows (passing the filter when one is on)
  int RecNo() const;        // 1-based number of the current row, 0 when there is none
  // Counts the changes of the rows a walk or a Locate can see (opening, closing, posting,
  // deleting, filtering, a new window): an equal count means the same rows.
  unsigned long RowsVersion() const { return rowsVersion_; }
  bool IsEmpty() const { return streamed_ ? windowStart_ == 0 && store_.rows().empty() : RecordCount() == 0; }

  int FieldCount() const { return Active() ? static_cast<int>(fields_.size()) : 0; }
  Field& Fields(int index);
  Field& FieldByName(const std::string& name);  // without regard to case
  Field* FindField(const std::string& name);

  // Row changes. Append and Edit post a pending change first; Post ends appending or
  // editing; Cancel drops it; Delete removes the current row.
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  // Moves to the first row (from the start, honouring the filter) whose fields equal the
  // values; false leaves the current row unchanged. fields may name several fields separated
  // by ';', with values then an array of as many values.
  bool Locate(const std::string& fields, const Variant& values, LocateOptions options = {});
  bool Locate(const std::vector<std::string>& fields, const std::vector<Variant>& values, LocateOptions options = {});

  // Detaching from controls: only a speed setting here; counted like the component does.
  void DisableControls() { ++disabled_; }
  void EnableControls() {
    if (disabled_ > 0) --disabled_;
  }
  bool ControlsDisabled() const { return disabled_ > 0; }

  // Filter (see filter.h). Turning it on or changing it moves to the first passing row.
  void SetFilter(const std::string& text);
  const std::string& Filter() const { return filterText_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }

  // Used by Field.
  const Cell* ReadCell(int index) const;
  Cell& WriteCell(int index);
  TextArena& Arena() { return store_.arena(); }

 protected:
  enum class RowStatus : unsigned char { Unchanged, Inserted, Modified };
  struct RowMeta {
    RowStatus status = RowStatus::Unchanged;
    std::unique_ptr<Row> original;  // values as read, for a modified row
  };

  // Streaming hooks. ReadAhead appends the next rows of the result to `into` (none at the
  // end); StreamedCount gives the rows of the whole result.
  virtual std::size_t ReadAhead(RowStore& /*into*/) { return 0; }
  virtual int StreamedCount() const { return 0; }
  void SetStreamed(bool on) { streamed_ = on; }
  bool Streamed() const { return streamed_; }

  // Hooks of the subclasses. TracksChanges: changes stay pending (cached updates).
  virtual bool TracksChanges() const { return false; }
  virtual void CheckModifiable() {}
  virtual void WriteInsert(const Row&) {}
  virtual void WriteUpdate(const Row& /*values*/, const Row& /*original*/) {}
  virtual void WriteDelete(const Row&) {}

  // (Re)builds the fields when the columns differ from the current ones.
  void SetColumns(const std::vector<ColumnInfo>& columns);
  // Makes the data set active over the rows now in store_ and moves to the first row.
  void Activate();
  void CheckActive() const;
  void CheckBrowseMode();  // posts a pending append or edit
  void ClearRows();
  bool HasPendingChanges() const { return !deleted_.empty() || pending_ > 0; }
  void MarkChangesApplied();

  // Streamed: the rows of the windows before the current one.
  long WindowStart() const { return windowStart_; }
  RowStore store_;
  std::vector<RowMeta> meta_;
  std::vector<Row> deleted_;  // original values of deleted rows (cached updates)
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<ColumnInfo> columns_;
  // Field names without regard to case -> index of the first field of that name, built with
  // the fields, so that a lookup by name does not search the list.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::unordered_map<std::string, int, NameHash, NameEqual> fieldIndex_;

 private:
  bool Passes(std::size_t row) const;
  long NextVisible(long from, int step) const;
  void AfterMove(long row);
  // Streamed: replaces the window by the next one; false (window kept) at the end.
  bool NextWindow();
  void CheckWindowStart() const;  // raises when the rows before the window are gone
  std::string name_;
  DataSetState state_ = DataSetState::Inactive;
  unsigned long rowsVersion_ = 0;
  long cur_ = -1;  // index into store_.rows(), -1 when there is no current row
  bool eof_ = true, bof_ = true;
  Row buffer_;     // the row being appended or edited
  int disabled_ = 0;
  long pending_ = 0;  // rows inserted or modified and not yet applied
  std::string filterText_;
  bool filtered_ = false;
  RowFilter filter_;
  bool streamed_ = false;
  long windowStart_ = 0;  // rows of the result before the window
  RowStore ahead_;        // the next window while it is read
};

}  // namespace qbrl::db
