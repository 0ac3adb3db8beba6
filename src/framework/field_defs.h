// Field-definition strings and the report file table's CREATE statement.
//
// A field-definition string is "name,type,size": cut at the first and second comma, each part
// trimmed, anything after a third comma ignored. An empty size means "10". Type codes (any
// case): "N" floating point, "L" logical, "S" small number, anything else text of the size.
#pragma once

#include <string>
#include <vector>

namespace qbrl::framework {

struct FieldDef {
  std::string name;
  std::string type;  // as written
  std::string size;  // as written, "10" when empty
};

FieldDef ParseFieldDef(const std::string& definition);

// The column's type text in the CREATE TABLE statement: " float8,", " Boolean,",
// " decimal(2)," or " varchar(size),". English runs widen text columns of type "A" or "C"
// below 50 by 50 (a size that is no integer counts as 10 there).
std::string ColumnTypeText(const FieldDef& def, bool english);

// Size of a text column of the in-memory data set: the size as integer (10 when it is not),
// widened in English runs (below 50: +50, else doubled, at most 255; FirstKey and sizes of
// 255 or more unchanged).
int MemoryStringSize(const FieldDef& def, bool english);
int WidenMemoryStringSize(const std::string& name, int size, bool english);

// Column definitions "name type," concatenated; a new line starts whenever the text grew past
// 200 characters.
std::vector<std::string> ColumnDefinitionLines(const std::vector<std::string>& definitions, bool english);

// The statement lines that create the report file table `table` (already lower case).
std::vector<std::string> CreateReportTableLines(const std::string& table, const std::vector<std::string>& columnLines);

}  // namespace qbrl::framework
