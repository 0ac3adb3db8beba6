// Values of the ODBC driver: text in UTF-16 for the wide ODBC calls, the driver's
// diagnostics, parameter values (one or an array of them per placeholder) and result rows.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "db/driver.h"

namespace qbrl::db::odbc {

// UTF-8 text as UTF-16 (SQLWCHAR) for a wide call; back with base::AppendUtf8.
std::u16string Wide(std::string_view text);
inline SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// One diagnostic record of a handle.
struct Diagnostic {
  std::string state;
  long native = 0;
  std::string message;
};
std::vector<Diagnostic> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
// The records as the layer's sub-errors ("SQLSTATE 42P01: message", the native code).
std::vector<DbSubError> SubErrors(const std::vector<Diagnostic>& records);

// The values of one placeholder for one execution or for an array of parameter sets.
// Values are bound as text (text mode: what the PostgreSQL form wants, as the native driver
// sends them) or, for SQL Server, in the C type of their kind when every value of the set
// has the same kind.
class ParamColumn {
 public:
  void Fill(const std::vector<const Cell*>& cells, bool textMode);
  SQLRETURN Bind(SQLHSTMT stmt, SQLUSMALLINT index);

 private:
  void FillText(const std::vector<const Cell*>& cells, bool textMode);
  SQLSMALLINT cType_ = SQL_C_WCHAR, sqlType_ = SQL_VARCHAR, digits_ = 0;
  SQLULEN columnSize_ = 1;
  std::size_t width_ = 1;  // text: UTF-16 units per value, the terminator included
  std::vector<char16_t> text_;
  std::vector<long long> ints_;
  std::vector<double> floats_;
  std::vector<unsigned char> bits_;
  std::vector<SQL_TIMESTAMP_STRUCT> times_;
  std::vector<SQLLEN> ind_;
};

// A Variant as a cell (texts point into the variant or into scratch).
Cell VariantCell(const Variant& value, std::string& scratch);

// Reads the result of an executed statement into the sink: columns from SQLDescribeCol,
// values with SQLGetData row by row. fail raises the statement's diagnostics.
class ResultReader {
 public:
  using Fail = void (*)(void* context, SQLRETURN rc);
  void Read(SQLHSTMT stmt, SQLSMALLINT columns, ResultSink& sink, Fail fail, void* context);

 private:
  struct Column {
    ColumnInfo info;
    bool sizeByValues = false;  // computed long text: the size of its longest value
  };
  void Describe(SQLHSTMT stmt, SQLSMALLINT columns);
  bool ReadText(SQLHSTMT stmt, SQLUSMALLINT index, Fail fail, void* context);  // false: null
  std::vector<Column> cols_;
  std::string utf8_;
  std::u16string wide_;
};

}  // namespace qbrl::db::odbc
