// A field of a data set: one column, read and written on the data set's current row.
#pragma once

#include <string>

#include "db/types.h"
#include "qbrl07/variant.h"

namespace qbrl::db {

class DataSet;

class Field {
 public:
  Field(DataSet& owner, int index, const ColumnInfo& info) : owner_(owner), index_(index), info_(info) {}
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const std::string& Name() const { return info_.name; }
  FieldType DataType() const { return info_.type; }
  int Size() const { return info_.size; }  // declared size of a text column, else 0
  int FieldNo() const { return index_ + 1; }
  int Index() const { return index_; }
  DataSet& Owner() const { return owner_; }

  // Reading the current row. A field of an empty data set reads as null.
  bool IsNull() const;
  std::string AsString() const;  // null reads as empty text
  double AsFloat() const;        // null reads as 0
  long long AsInteger() const;   // null reads as 0
  bool AsBoolean() const;        // null reads as false
  DateValue AsDateTime() const;  // null reads as 0
  Variant Value() const;         // null reads as Variant::Null()
  // The value as shown: numbers through DisplayFormat when one is set, else AsString.
  std::string DisplayText() const;

  // Writing: only while the data set is appending or editing. The value is converted to the
  // field's type (a text that is no number cannot go into a number field); an empty or null
  // Variant makes the field null.
  void SetValue(const Variant& value);
  void SetAsString(const std::string& text);
  void SetAsInteger(long long value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void Clear();  // makes the field null

  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& format) { displayFormat_ = format; }

  const ColumnInfo& Info() const { return info_; }

 private:
  const Cell& Current() const;
  Cell& Writable();
  DataSet& owner_;
  int index_;
  ColumnInfo info_;
  bool visible_ = true;
  std::string displayFormat_;
};

// Conversions between stored cells and Variants.
Variant CellToVariant(const Cell& cell);
// Stores a Variant into a cell as a field of the given type holds it (texts go to the
// arena); throws DbEngineError when the value cannot be converted.
void StoreVariant(const Variant& value, FieldType type, Cell& cell, TextArena& arena);
std::string CellText(const Cell& cell);  // null reads as empty text
bool IsTextType(FieldType t);
bool IsNumericType(FieldType t);

// Numbers formatted with a display-format pattern: '0' a digit always shown, '#' a digit
// shown when significant, '.' the decimal point, ',' thousands grouping, "..." or '...'
// literal text, other characters literal; "pos;neg;zero" sections.
std::string FormatFloat(const std::string& pattern, double value);

}  // namespace qbrl::db
