// MemDataSet.
#include "db/mem_dataset.h"

#include "base/text.h"
#include "db/errors.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

// Keeps the column definitions apart from the open data set: changing them closes it, and
// CreateDataSet closes it, installs them as its columns and activates it, in that order.
void MemDataSet::AddFieldDef(const std::string& name, FieldType type, int size) {
  if (name.empty()) Raise("Field name missing");
  for (const ColumnInfo& d : defs_)
    if (base::SameText(d.name, name)) Raise("Duplicate field name '" + name + "'");
  Close();
  defs_.push_back(ColumnInfo{name, type, IsTextType(type) ? size : 0});
}

void MemDataSet::ClearFieldDefs() {
  Close();
  defs_.clear();
}

void MemDataSet::CreateDataSet() {
  if (defs_.empty()) Raise("Cannot create a dataset without field definitions" + (Name().empty() ? "" : " (" + Name() + ")"));
  Close();
  SetColumns(defs_);
  Activate();
}

void MemDataSet::Open() {
  // An open data set keeps its rows here, whereas CreateDataSet closes it first.
  if (!Active()) CreateDataSet();
}

}  // namespace qbrl::db
