// MemDataSet (TClientDataSet): a data set whose rows live in memory only. Its columns are
// declared with AddFieldDef before CreateDataSet; changes stay in memory.
#pragma once

#include <string>
#include <vector>

#include "db/dataset.h"

namespace qbrl::db {

class MemDataSet : public DataSet {
 public:
  explicit MemDataSet(const std::string& name = "") : DataSet(name) {}

  // Column definitions: String (with its size), Integer, SmallInt, LargeInt, Float,
  // Boolean, Date, DateTime, Memo. Changing them closes the data set.
  void AddFieldDef(const std::string& name, FieldType type, int size = 0);
  void ClearFieldDefs();
  int FieldDefCount() const { return static_cast<int>(defs_.size()); }
  const std::vector<ColumnInfo>& FieldDefs() const { return defs_; }

  // Creates the (empty) data set from the definitions and opens it.
  void CreateDataSet();
  // Opens it with the definitions when it is not open (as CreateDataSet does).
  void Open() override;
  // Closing drops the rows; the definitions stay.
  void Close() override { DataSet::Close(); }

 private:
  std::vector<ColumnInfo> defs_;
};

// Binds a data set to the band engine and to viewers.
struct DataSource {
  DataSet* dataSet = nullptr;
};

}  // namespace qbrl::db
