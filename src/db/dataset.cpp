// DataSet: walking, fields, row changes, locate, filter.
#include "db/dataset.h"

#include "base/text.h"
#include "db/errors.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

DataSet::DataSet(std::string name) : name_(std::move(name)) {}
DataSet::~DataSet() = default;

void DataSet::CheckActive() const {
  if (!Active()) Raise("Cannot perform this operation on a closed dataset" + (name_.empty() ? "" : " (" + name_ + ")"));
}

// Both end flags are set, as for a set without rows. Columns and fields stay, so that SetColumns
// can reuse them on the next open.
void DataSet::Close() {
  ClearRows();
  buffer_.clear();
  state_ = DataSetState::Inactive;
  cur_ = -1;
  eof_ = bof_ = true;
  windowStart_ = 0;
}

void DataSet::ClearRows() {
  // The version also moves in calls that end up changing nothing, such as Post in browse mode. An
  // equal value therefore means that no such call came between, while a new value does not prove a
  // change.
  ++rowsVersion_;
  store_.Recycle();
  meta_.clear();
  deleted_.clear();
  pending_ = 0;
}

void DataSet::SetColumns(const std::vector<ColumnInfo>& columns) {
  // With unchanged columns the Field objects survive a reopen, and references to them stay valid.
  // Otherwise they are destroyed and built anew.
  if (columns == columns_ && fields_.size() == columns.size()) return;
  columns_ = columns;
  fields_.clear();
  fieldIndex_.clear();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    fields_.push_back(std::make_unique<Field>(*this, static_cast<int>(i), columns[i]));
    fieldIndex_.emplace(fields_.back()->Name(), static_cast<int>(i));  // the first of a name wins
  }
  // The compiled filter was made for the old columns; Activate compiles it again when filtering is
  // on.
  filter_.Reset();
}

// Case-blind as SameText (ASCII letters only), so equal names hash alike.
std::size_t DataSet::NameHash::operator()(std::string_view name) const { return base::CaseBlindHash(name); }

bool DataSet::NameEqual::operator()(std::string_view a, std::string_view b) const { return base::SameText(a, b); }

void DataSet::Activate() {
  ++rowsVersion_;
  // meta_ runs parallel to the stored rows, one entry for each at the same index. The rows and
  // columns must be in place before this call.
  meta_.resize(store_.rows().size());
  state_ = DataSetState::Browse;
  if (filtered_ && !filter_.Compiled()) filter_.Compile(filterText_, columns_);
  First();
}

bool DataSet::Passes(std::size_t row) const { return !filtered_ || filter_.Matches(store_.rows()[row]); }

// The step is 1 or -1. A start outside the rows is allowed and gives -1, so callers can pass cur_
// + 1 or the row count less one unchecked.
long DataSet::NextVisible(long from, int step) const {
  const long n = static_cast<long>(store_.rows().size());
  for (long r = from; r >= 0 && r < n; r += step)
    if (Passes(static_cast<std::size_t>(r))) return r;
  return -1;
}

void DataSet::AfterMove(long row) {
  cur_ = row;
  eof_ = bof_ = false;
}

void DataSet::CheckWindowStart() const {
  if (streamed_ && windowStart_ > 0)
    Raise("A forward-only data set cannot go back before the rows it holds" + (name_.empty() ? "" : " (" + name_ + ")"));
}

void DataSet::First() {
  CheckActive();
  // A pending edit is posted before the cursor moves, so a plain move can write to the database,
  // and a failed write stops the move.
  CheckBrowseMode();
  CheckWindowStart();
  long r = NextVisible(0, 1);
  cur_ = r;
  bof_ = true;
  eof_ = r < 0;
}

bool DataSet::NextWindow() {
  ++rowsVersion_;
  ahead_.RecycleAll();
  // The next rows are read into a second store. At the end of the data the current rows and the
  // cursor thus stay untouched.
  if (ReadAhead(ahead_) == 0) return false;
  // windowStart_ is the number of rows already passed: a first window of 100 rows moves it from 0
  // to 100.
  windowStart_ += static_cast<long>(store_.rows().size());
  std::swap(store_, ahead_);
  ahead_.RecycleAll();  // the reader fills these rows again
  meta_.clear();
  meta_.resize(store_.rows().size());
  // The old index means nothing in the new window; the caller has to set a position.
  cur_ = -1;
  return true;
}

void DataSet::Next() {
  CheckActive();
  CheckBrowseMode();
  long r = cur_ < 0 ? -1 : NextVisible(cur_ + 1, 1);
  // A whole window can fail the filter, so windows are fetched until one holds a visible row or
  // the data ends.
  if (r < 0 && streamed_ && cur_ >= 0) {
    while (r < 0 && NextWindow()) r = NextVisible(0, 1);
  }
  if (r < 0) {
    // On the last row of an unstreamed set the cursor stays where it is and only eof_ is set: with
    // rows 0 to 2, Next on row 2 leaves cur_ at 2.
    eof_ = true;
  } else {
    AfterMove(r);
  }
}

void DataSet::Prior() {
  CheckActive();
  CheckBrowseMode();
  long r = cur_ <= 0 ? -1 : NextVisible(cur_ - 1, -1);
  // In a later window the rows before this one are gone, so the step back raises instead of
  // reporting the beginning of the data.
  if (r < 0) CheckWindowStart();
  if (r < 0) {
    bof_ = true;
  } else {
    AfterMove(r);
  }
}

void DataSet::Last() {
  CheckActive();
  CheckBrowseMode();
  // A streamed set has to be read to its end to find the last row, and the earlier windows are
  // given up on the way.
  if (streamed_ && cur_ >= 0)
    while (NextWindow()) {
    }
  long r = NextVisible(static_cast<long>(store_.rows().size()) - 1, -1);
  cur_ = r;
  bof_ = r < 0;
  eof_ = true;
}

int DataSet::RecordCount() const {
  if (!Active()) return 0;
  // The store holds only the current window, so its size would not be the count of a streamed set.
  if (streamed_) return StreamedCount();
  if (!filtered_) return static_cast<int>(store_.rows().size());
  int n = 0;
  for (std::size_t r = 0; r < store_.rows().size(); ++r) n += Passes(r);
  return n;
}

int DataSet::RecNo() const {
  if (!Active() || cur_ < 0 || state_ == DataSetState::Insert) return 0;
  // In a window that starts after 100 rows, index 4 is record 105. With a filter the number is the
  // rank among the passing rows, which takes a walk from row 0.
  if (!filtered_) return static_cast<int>(windowStart_ + cur_) + 1;
  int n = 0;
  for (long r = 0; r <= cur_; ++r) n += Passes(static_cast<std::size_t>(r));
  return n;
}

Field& DataSet::Fields(int index) {
  CheckActive();
  if (index < 0 || index >= static_cast<int>(fields_.size()))
    Raise("Field index out of range: " + std::to_string(index) + (name_.empty() ? "" : " (" + name_ + ")"));
  return *fields_[static_cast<std::size_t>(index)];
}

Field* DataSet::FindField(const std::string& name) {
  if (!Active()) return nullptr;
  auto it = fieldIndex_.find(std::string_view(name));
  return it == fieldIndex_.end() ? nullptr : fields_[static_cast<std::size_t>(it->second)].get();
}

Field& DataSet::FieldByName(const std::string& name) {
  Field* f = FindField(name);
  // FindField also gives null on a closed data set, so this message appears there too.
  if (!f) Raise("Field '" + name + "' not found");
  return *f;
}

const Cell* DataSet::ReadCell(int index) const {
  if (!Active()) return nullptr;
  // While a row is edited or inserted, reads come from the buffer and see values that are not
  // posted yet.
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return &buffer_[static_cast<std::size_t>(index)];
  if (cur_ < 0) return nullptr;
  return &store_.rows()[static_cast<std::size_t>(cur_)][static_cast<std::size_t>(index)];
}

Cell& DataSet::WriteCell(int index) {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) Raise("Dataset not in edit or insert mode");
  return buffer_[static_cast<std::size_t>(index)];
}

void DataSet::CheckBrowseMode() {
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) Post();
}

void DataSet::Append() {
  CheckActive();
  CheckBrowseMode();
  CheckModifiable();
  // Post moves the buffer's storage into the store, so a spare row is taken to save an allocation.
  // The assign then resets every cell, whatever the spare row held.
  if (buffer_.capacity() == 0) buffer_ = store_.SpareRow();
  buffer_.assign(fields_.size(), Cell());
  state_ = DataSetState::Insert;
}

void DataSet::Edit() {
  CheckActive();
  // A second Edit keeps the changes already in the buffer.
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
  if (cur_ < 0) return Append();  // nothing to edit: the component appends instead
  CheckModifiable();
  // The edit works on a copy, so Cancel only has to drop the buffer.
  buffer_ = store_.rows()[static_cast<std::size_t>(cur_)];
  state_ = DataSetState::Edit;
}

void DataSet::Post() {
  ++rowsVersion_;
  CheckActive();
  if (state_ == DataSetState::Insert) {
    // Without change tracking the row is written before it is stored. If the write throws, the
    // store is unchanged and the state stays Insert.
    if (!TracksChanges()) WriteInsert(buffer_);
    store_.rows().push_back(std::move(buffer_));
    meta_.emplace_back();
    if (TracksChanges()) {
      meta_.back().status = RowStatus::Inserted;
      ++pending_;
    }
    // The new row becomes current even when it does not pass the filter.
    AfterMove(static_cast<long>(store_.rows().size()) - 1);
  } else if (state_ == DataSetState::Edit) {
    Row& row = store_.rows()[static_cast<std::size_t>(cur_)];
    RowMeta& meta = meta_[static_cast<std::size_t>(cur_)];
    if (!TracksChanges()) {
      // The stored row still holds the old values here, so the write gets both the new and the
      // previous ones.
      WriteUpdate(buffer_, row);
    } else if (meta.status == RowStatus::Unchanged) {
      // The original is saved at the first change only, so it stays the row as loaded. Two edits
      // of one row add 1 to pending_, and an inserted row stays Inserted.
      meta.original = std::make_unique<Row>(std::move(row));
      meta.status = RowStatus::Modified;
      ++pending_;
    }
    row = std::move(buffer_);
  } else {
    return;
  }
  buffer_.clear();
  state_ = DataSetState::Browse;
}

void DataSet::Cancel() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  buffer_.clear();
  state_ = DataSetState::Browse;
}

void DataSet::Delete() {
  ++rowsVersion_;
  CheckActive();
  if (state_ == DataSetState::Insert) return Cancel();
  Cancel();
  if (cur_ < 0) Raise("Cannot perform this operation on an empty dataset");
  CheckModifiable();
  const std::size_t at = static_cast<std::size_t>(cur_);
  RowMeta& meta = meta_[at];
  if (!TracksChanges()) {
    WriteDelete(store_.rows()[at]);
  } else if (meta.status == RowStatus::Inserted) {
    // The row was added and removed before any write, so nothing remains to be sent.
    --pending_;
  } else {
    // pending_ counts inserted and modified rows; deletions are held in deleted_. Deleting a
    // modified row moves it from one to the other, and its original values are kept rather than
    // the edited ones.
    if (meta.status == RowStatus::Modified) --pending_;
    deleted_.push_back(meta.original ? std::move(*meta.original) : std::move(store_.rows()[at]));
  }
  store_.rows().erase(store_.rows().begin() + static_cast<long>(at));
  meta_.erase(meta_.begin() + static_cast<long>(at));
  // After the erase the following row has moved to this index: of A, B, C, deleting B at 1 makes C
  // current at 1. Deleting C at 2 finds nothing there and falls back to B.
  long r = NextVisible(static_cast<long>(at), 1);
  if (r < 0) r = NextVisible(static_cast<long>(at) - 1, -1);
  cur_ = r;
  bof_ = r < 0;
  eof_ = r < 0;
}

void DataSet::MarkChangesApplied() {
  for (RowMeta& m : meta_) {
    // The current values become the new baseline, so the next edit of a row saves them as its
    // original.
    m.status = RowStatus::Unchanged;
    m.original.reset();
  }
  deleted_.clear();
  pending_ = 0;
}

// ---- locate ------------------------------------------------------------------------------

namespace {

bool CellMatches(const Cell& c, const Variant& v, const LocateOptions& o) {
  // A null value matches only a null cell, while an empty value matches a null cell as well.
  if (v.IsNull()) return c.IsNull();
  if (c.IsNull()) return v.IsEmpty();
  if (c.kind == Cell::Kind::Text && v.IsText()) {
    std::string want = v.AsText();
    const std::string_view text = c.Text();
    // With partialKey "Ab" finds "Abc", and an empty text finds any text cell. A wanted text
    // longer than the cell falls through to the full comparison.
    if (o.partialKey && want.size() <= text.size()) {
      std::string_view head(text.data(), want.size());
      return o.caseInsensitive ? base::SameText(head, want) : head == want;
    }
    return o.caseInsensitive ? base::SameText(text, want) : text == want;
  }
  return CellToVariant(c).Equals(v);
}

}  // namespace

bool DataSet::Locate(const std::vector<std::string>& fields, const std::vector<Variant>& values, LocateOptions o) {
  CheckActive();
  CheckBrowseMode();
  if (fields.size() != values.size()) Raise("Locate: the number of fields and values differ");
  std::vector<int> idx;
  for (const std::string& f : fields) idx.push_back(FieldByName(f).Index());
  const auto& rows = store_.rows();
  // The search starts at the first row held, not at the current one. Without a hit the cursor
  // stays where it was.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!Passes(r)) continue;
    bool hit = true;
    for (std::size_t k = 0; hit && k < idx.size(); ++k)
      hit = CellMatches(rows[r][static_cast<std::size_t>(idx[k])], values[k], o);
    if (hit) {
      AfterMove(static_cast<long>(r));
      return true;
    }
  }
  return false;
}

bool DataSet::Locate(const std::string& fields, const Variant& values, LocateOptions o) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = fields.find(';', start);
    std::string name = fields.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    name = base::Trim(name);
    if (!name.empty()) names.push_back(name);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  std::vector<Variant> vals;
  // An array is spread over the fields only when several are named: "A;B" takes a two-element
  // array as two values. A single field gets the value whole, and a count mismatch raises in the
  // other overload.
  if (names.size() > 1 && values.IsArray()) {
    for (int i = values.LowBound(); i <= values.HighBound(); ++i) vals.push_back(values[i]);
  } else {
    vals.push_back(values);
  }
  return Locate(names, vals, o);
}

// ---- filter ------------------------------------------------------------------------------

void DataSet::SetFilter(const std::string& text) {
  ++rowsVersion_;
  filterText_ = text;
  filter_.Reset();
  // On a closed or unfiltered set the text is only stored; it is compiled when filtering next
  // takes effect.
  if (Active() && filtered_) {
    filter_.Compile(filterText_, columns_);
    First();
  }
}

void DataSet::SetFiltered(bool on) {
  ++rowsVersion_;
  if (on == filtered_) return;
  filtered_ = on;
  if (Active()) {
    if (on && !filter_.Compiled()) {
      try {
        filter_.Compile(filterText_, columns_);
      } catch (...) {
        // Filtering is switched off again, so that rows are not tested against a filter that
        // failed to compile.
        filtered_ = false;
        throw;
      }
    }
    // The current row may not pass any more, so the walk starts over at the first visible one.
    First();
  }
}

}  // namespace qbrl::db
