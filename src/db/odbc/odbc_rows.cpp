// Result rows of the ODBC driver: column descriptions and values.
#ifdef QBRL07_HAVE_ODBC

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/utf.h"
#include "db/odbc/odbc_values.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db::odbc {

namespace {

// A character attribute of a result column ("" when the driver does not say).
std::string ColumnText(SQLHSTMT st, SQLUSMALLINT c, SQLUSMALLINT field) {
  // A failed attribute call counts as an empty text, which Describe reads as "no such name", so a
  // silent driver changes the column's type choice but raises nothing.
  SQLWCHAR buf[256] = {0};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLColAttributeW(st, c, field, buf, sizeof buf, &len, nullptr))) return {};
  std::string out;
  // The length comes back in bytes and, for a text that was cut, tells the full length, not what
  // fits. It is turned into UTF-16 units and capped at 255, the buffer less its terminator: with
  // two-byte units a reported 20 gives 10, a reported 600 gives 255 instead of 300.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)) / sizeof(SQLWCHAR), 255);
  base::AppendUtf8(out, std::u16string_view(reinterpret_cast<const char16_t*>(buf), n));
  return out;
}

// Returns false and leaves the cell as it was when the date cannot be encoded; Read sets the cell
// to null beforehand.
bool SetDate(Cell& cell, int y, int m, int d, int hh, int mi, int ss, SQLUINTEGER fraction) {
  DateValue date;
  if (!TryEncodeDate(y, m, d, date)) return false;
  // The time of day is added as a fraction of a day, with the ODBC fraction in billionths of a
  // second. 06:00:00 is 21600 seconds, and 21600 / 86400 adds 0.25 to the serial.
  cell.SetDate(date.serial + (hh * 3600 + mi * 60 + ss + fraction / 1e9) / 86400.0);
  return true;
}

}  // namespace

// Rebuilds cols_ for every result, so nothing of an earlier statement's columns carries over. The
// types set here decide which C type Read asks SQLGetData for.
void ResultReader::Describe(SQLHSTMT st, SQLSMALLINT n) {
  cols_.assign(static_cast<std::size_t>(n), Column{});
  for (SQLSMALLINT c = 0; c < n; ++c) {
    // ODBC numbers result columns from 1, cols_ from 0.
    const SQLUSMALLINT index = static_cast<SQLUSMALLINT>(c + 1);
    SQLWCHAR name[256] = {0};
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(st, index, name, 256, &nameLen, &type, &size, &digits, &nullable);
    Column& col = cols_[static_cast<std::size_t>(c)];
    // Unlike the byte length in ColumnText, this length is already in characters, so it is only
    // clamped to the buffer and not divided.
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLen, 0)), 255);
    base::AppendUtf8(col.info.name, std::u16string_view(reinterpret_cast<const char16_t*>(name), length));
    ColumnInfo& info = col.info;
    // Text is the starting point; a type code the switch does not list keeps it and is fetched
    // through ReadText.
    info.type = FieldType::String;
    switch (type) {
      case SQL_CHAR:
      case SQL_VARCHAR:
      case SQL_WCHAR:
      case SQL_WVARCHAR:
        // Only a declared size from 1 to 8000 is taken at once. A size of 0 or above 8000 is
        // judged like the long types below, by type name and base table.
        if (size > 0 && size <= 8000) {
          info.size = static_cast<int>(size);
          break;
        }
        [[fallthrough]];
      case SQL_LONGVARCHAR:
      case SQL_WLONGVARCHAR:
        // Long character columns of a declared size (psqlODBC reports varchar(n) above its
        // MaxVarcharSize as long) keep it. A text column of a table is a memo; a computed
        // text an ordinary string sized by its longest value, as on the other engines.
        if (size > 0 && size < 0x40000000 && base::LowerCase(ColumnText(st, index, SQL_DESC_TYPE_NAME)).find("char") != std::string::npos)
          info.size = static_cast<int>(size);
        else if (!ColumnText(st, index, SQL_DESC_BASE_TABLE_NAME).empty())
          info.type = FieldType::Memo;
        else
          col.sizeByValues = true;
        break;
      case SQL_TINYINT:
      case SQL_SMALLINT: info.type = FieldType::SmallInt; break;
      case SQL_INTEGER: info.type = FieldType::Integer; break;
      case SQL_BIGINT: info.type = FieldType::LargeInt; break;
      case SQL_BIT: info.type = FieldType::Boolean; break;
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE: info.type = FieldType::Float; break;
      case SQL_NUMERIC:
      case SQL_DECIMAL: {
        // Money arrives under the decimal type code, so only the type name tells it apart; the
        // substring test also catches "smallmoney". Other decimals become floats.
        const std::string t = base::LowerCase(ColumnText(st, index, SQL_DESC_TYPE_NAME));
        info.type = t.find("money") != std::string::npos ? FieldType::Currency : FieldType::Float;
        break;
      }
      case SQL_TYPE_DATE:
      case SQL_DATE: info.type = FieldType::Date; break;
      case SQL_TYPE_TIME:
      case SQL_TIME: info.type = FieldType::Time; break;
      case SQL_TYPE_TIMESTAMP:
      case SQL_TIMESTAMP: info.type = FieldType::DateTime; break;
      default: break;  // read as text
    }
  }
}

// Collects a value of any length piece by piece and leaves it in utf8_, which holds it only until
// the next call. An empty text returns true with utf8_ empty, so it stays distinct from null.
bool ResultReader::ReadText(SQLHSTMT st, SQLUSMALLINT index, Fail fail, void* context) {
  wide_.clear();
  char16_t buf[2048];
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(st, index, SQL_C_WCHAR, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;
    // fail has to throw: the code after it treats rc as a success.
    if (!SQL_SUCCEEDED(rc)) fail(context, rc);
    if (ind == SQL_NULL_DATA) return false;
    // Each piece ends with a terminator the driver writes, so a full buffer carries 2047 units of
    // text.
    const std::size_t room = sizeof buf / sizeof buf[0] - 1;
    // The indicator tells the bytes still left before this call, or that the total is unknown; in
    // both cases no more than room was delivered. A value of 5000 units comes as 2047, 2047 and
    // 906, the last one with SQL_SUCCESS, which ends the loop.
    std::size_t got = ind == SQL_NO_TOTAL || ind < 0 ? room : std::min(room, static_cast<std::size_t>(ind) / 2);
    wide_.append(buf, got);
    if (rc == SQL_SUCCESS) break;
  }
  utf8_.clear();
  base::AppendUtf8(utf8_, wide_);
  return true;
}

void ResultReader::Read(SQLHSTMT st, SQLSMALLINT n, ResultSink& sink, Fail fail, void* context) {
  Describe(st, n);
  if (sink.columns.size() != cols_.size()) sink.columns.assign(cols_.size(), ColumnInfo{});
  for (std::size_t c = 0; c < cols_.size(); ++c)
    if (!(sink.columns[c] == cols_[c].info)) sink.columns[c] = cols_[c].info;
  // A sink without a row table gets the column descriptions only, and nothing is fetched.
  if (!sink.rows) return;
  // The table may hold rows already; the sizing at the end looks only at those added from here on.
  const std::size_t firstRow = sink.rows->rows().size();
  SQLRETURN rc;
  while ((rc = SQLFetch(st)) != SQL_NO_DATA) {
    if (!SQL_SUCCEEDED(rc)) fail(context, rc);
    Row& row = sink.rows->AddRow(cols_.size());
    TextArena& arena = sink.rows->arena();
    // Columns are fetched in ascending order, since many drivers refuse SQLGetData for a column
    // before the last one read.
    for (std::size_t c = 0; c < cols_.size(); ++c) {
      const SQLUSMALLINT index = static_cast<SQLUSMALLINT>(c + 1);
      Cell& cell = row[c];
      // Null is the default, so the branches below store a value only when the driver delivered
      // one.
      cell.SetNull();
      SQLLEN ind = 0;
      switch (cols_[c].info.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt: {
          long long v = 0;
          rc = SQLGetData(st, index, SQL_C_SBIGINT, &v, 0, &ind);
          if (SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA) cell.SetInt(v);
          break;
        }
        case FieldType::Float:
        case FieldType::Currency: {
          double v = 0;
          rc = SQLGetData(st, index, SQL_C_DOUBLE, &v, 0, &ind);
          if (SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA) cell.SetFloat(v);
          break;
        }
        case FieldType::Boolean: {
          unsigned char v = 0;
          rc = SQLGetData(st, index, SQL_C_BIT, &v, 0, &ind);
          if (SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA) cell.SetBool(v != 0);
          break;
        }
        case FieldType::Time: {
          SQL_TIME_STRUCT t{};
          rc = SQLGetData(st, index, SQL_C_TYPE_TIME, &t, 0, &ind);
          // A time alone is a fraction of a day with no date part: 12:00:00 becomes 0.5.
          if (SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA) cell.SetDate((t.hour * 3600 + t.minute * 60 + t.second) / 86400.0);
          break;
        }
        case FieldType::Date:
        case FieldType::DateTime: {
          SQL_TIMESTAMP_STRUCT t{};
          rc = SQLGetData(st, index, SQL_C_TYPE_TIMESTAMP, &t, 0, &ind);
          // An impossible date (none of the engines returns one) stays null.
          if (SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA) SetDate(cell, t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction);
          break;
        }
        default:
          // ReadText reports its own failures, so the shared check after the switch has nothing to
          // test for text.
          rc = SQL_SUCCESS;
          if (ReadText(st, index, fail, context)) cell.SetText(arena, utf8_);
      }
      if (!SQL_SUCCEEDED(rc)) fail(context, rc);
    }
  }
  // Sizes of computed texts are known only once all rows are in. They count the stored UTF-8
  // bytes, not characters, and a result with no rows gives 0.
  for (std::size_t c = 0; c < cols_.size(); ++c) {
    if (!cols_[c].sizeByValues) continue;
    int size = 0;
    for (std::size_t r = firstRow; r < sink.rows->rows().size(); ++r)
      size = std::max(size, static_cast<int>(sink.rows->rows()[r][c].Text().size()));
    sink.columns[c].size = size;
  }
}

}  // namespace qbrl::db::odbc

#endif  // QBRL07_HAVE_ODBC
