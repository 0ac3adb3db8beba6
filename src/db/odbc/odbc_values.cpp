// Values of the ODBC driver (see the header).
#ifdef QBRL07_HAVE_ODBC

#include "db/odbc/odbc_values.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/utf.h"

namespace qbrl::db::odbc {

namespace {

// Appends to out and never clears it, which lets FillText string many values together. Null adds
// nothing, so the caller has to tell it from an empty text by other means.
void Text(std::u16string& out, const Cell& c, bool textMode) {
  char buf[64];
  switch (c.kind) {
    case Cell::Kind::Null: break;
    case Cell::Kind::Text: base::AppendUtf16(out, std::string_view(c.p, c.len)); break;
    case Cell::Kind::Int: {
      // to_chars ignores the locale, so no grouping or decimal comma can slip in, and 64
      // characters are ample for a 64-bit integer or the shortest form of a double.
      auto r = std::to_chars(buf, buf + sizeof buf, c.i);
      out.append(buf, r.ptr);
      break;
    }
    case Cell::Kind::Float: {
      // The shortest text that reads back as the same double: 0.1 stays "0.1".
      auto r = std::to_chars(buf, buf + sizeof buf, c.f);
      out.append(buf, r.ptr);
      break;
    }
    case Cell::Kind::Bool: out += textMode ? (c.i ? u"true" : u"false") : (c.i ? u"1" : u"0"); break;
    case Cell::Kind::Date: {
      const std::string t = DateTimeText(c.f);
      out.append(t.begin(), t.end());
      break;
    }
  }
}

SQL_TIMESTAMP_STRUCT Timestamp(double serial) {
  int y, m, d, hh, mm, ss;
  DecodeDate(DateValue{serial}, y, m, d);
  DecodeTime(DateValue{serial}, hh, mm, ss);
  // Zeroed first, and fraction is not set later: parameters carry whole seconds, in line with the
  // 19 characters and zero digits declared in Fill.
  SQL_TIMESTAMP_STRUCT t{};
  t.year = static_cast<SQLSMALLINT>(y);
  t.month = static_cast<SQLUSMALLINT>(m);
  t.day = static_cast<SQLUSMALLINT>(d);
  t.hour = static_cast<SQLUSMALLINT>(hh);
  t.minute = static_cast<SQLUSMALLINT>(mm);
  t.second = static_cast<SQLUSMALLINT>(ss);
  return t;
}

}  // namespace

std::u16string Wide(std::string_view text) {
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 has bytes, so one reservation is enough.
  out.reserve(text.size());
  base::AppendUtf16(out, text);
  return out;
}

std::vector<Diagnostic> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<Diagnostic> out;
  // Records are numbered from 1, and the first unsuccessful call ends the list; the cap of 20
  // bounds it in any case.
  for (SQLSMALLINT i = 1; i <= 20; ++i) {
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::u16string msg(512, u'\0');
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, W(msg), static_cast<SQLSMALLINT>(msg.size()), &length);
    // A message that did not fit is asked for again with the length the driver reported plus the
    // terminator. A length of 700 gets a buffer of 701 units; the same record number can be read
    // twice.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(msg.size())) {
      msg.assign(static_cast<std::size_t>(length) + 1, u'\0');
      rc = SQLGetDiagRecW(handleType, handle, i, state, &native, W(msg), static_cast<SQLSMALLINT>(msg.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    Diagnostic d;
    // SQLSTATE characters are plain ASCII, so narrowing them loses nothing.
    for (int k = 0; k < 5 && state[k]; ++k) d.state += static_cast<char>(state[k]);
    d.native = native;
    base::AppendUtf8(d.message, std::u16string_view(msg).substr(0, static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0))));
    // One line per record (drivers break their messages over lines).
    for (char& ch : d.message)
      if (ch == '\n' || ch == '\r') ch = ' ';
    while (!d.message.empty() && (d.message.back() == ' ' || d.message.back() == '\0')) d.message.pop_back();
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<DbSubError> SubErrors(const std::vector<Diagnostic>& records) {
  std::vector<DbSubError> out;
  for (const Diagnostic& d : records) out.push_back(DbSubError{d.native, "SQLSTATE " + d.state + ": " + d.message});
  return out;
}

// The returned cell owns no text. Both the variant and scratch must outlive it, and each cell in
// use at the same time needs a scratch of its own, or a later conversion overwrites an earlier
// text.
Cell VariantCell(const Variant& v, std::string& scratch) {
  Cell c;
  switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: break;
    case Variant::Type::Integer: c.SetInt(v.AsInt()); break;
    case Variant::Type::Float: c.SetFloat(v.AsFloat()); break;
    case Variant::Type::Boolean: c.SetBool(v.AsBool()); break;
    case Variant::Type::Date: c.SetDate(v.AsDate().serial); break;
    default: {
      // A variant that already holds a text is pointed into without a copy; other types are
      // converted into scratch.
      const std::string* text = v.TextPtr();
      if (!text) {
        scratch = v.AsText();
        text = &scratch;
      }
      c.kind = Cell::Kind::Text;
      c.p = text->data();
      c.len = static_cast<std::uint32_t>(text->size());
    }
  }
  return c;
}

// ---- parameters ----------------------------------------------------------------------------

void ParamColumn::Fill(const std::vector<const Cell*>& cells, bool textMode) {
  const std::size_t rows = cells.size();
  // Every row starts as null and only a row with a value changes its indicator, so null pointers
  // and null cells need no further handling.
  ind_.assign(rows, SQL_NULL_DATA);
  // Nulls do not count towards the common kind. 1, null and 2.5 leave allNum true and allInt
  // false, so they go as doubles; 1 and "a" leave no common kind and go as text, as does a set of
  // nulls only.
  bool any = false, allInt = true, allNum = true, allBool = true, allDate = true;
  for (const Cell* c : cells) {
    if (!c || c->IsNull()) continue;
    any = true;
    allInt = allInt && c->kind == Cell::Kind::Int;
    allNum = allNum && (c->kind == Cell::Kind::Int || c->kind == Cell::Kind::Float);
    allBool = allBool && c->kind == Cell::Kind::Bool;
    allDate = allDate && c->kind == Cell::Kind::Date;
  }
  if (textMode || !any || !(allNum || allBool || allDate)) return FillText(cells, textMode);
  digits_ = 0;
  // Must be tested before allNum, which is true for a set of integers too.
  if (allInt) {
    cType_ = SQL_C_SBIGINT, sqlType_ = SQL_BIGINT, columnSize_ = 19;
    // resize keeps old numbers from an earlier Fill under rows that are null now; the indicator
    // makes the driver ignore them.
    ints_.resize(rows);
    for (std::size_t r = 0; r < rows; ++r)
      if (cells[r] && !cells[r]->IsNull()) ints_[r] = cells[r]->i, ind_[r] = 0;
  } else if (allNum) {
    cType_ = SQL_C_DOUBLE, sqlType_ = SQL_DOUBLE, columnSize_ = 15;
    floats_.resize(rows);
    for (std::size_t r = 0; r < rows; ++r)
      if (cells[r] && !cells[r]->IsNull())
        floats_[r] = cells[r]->kind == Cell::Kind::Int ? static_cast<double>(cells[r]->i) : cells[r]->f, ind_[r] = 0;
  } else if (allBool) {
    cType_ = SQL_C_BIT, sqlType_ = SQL_BIT, columnSize_ = 1;
    bits_.resize(rows);
    for (std::size_t r = 0; r < rows; ++r)
      if (cells[r] && !cells[r]->IsNull()) bits_[r] = cells[r]->i ? 1 : 0, ind_[r] = 0;
  } else {
    // 19 is the length of "yyyy-mm-dd hh:mm:ss".
    cType_ = SQL_C_TYPE_TIMESTAMP, sqlType_ = SQL_TYPE_TIMESTAMP, columnSize_ = 19;
    times_.resize(rows);
    for (std::size_t r = 0; r < rows; ++r)
      if (cells[r] && !cells[r]->IsNull()) times_[r] = Timestamp(cells[r]->f), ind_[r] = 0;
  }
}

void ParamColumn::FillText(const std::vector<const Cell*>& cells, bool textMode) {
  // All values into one buffer first, then into slots of the longest value's width.
  const std::size_t rows = cells.size();
  std::u16string flat;
  // ends[r] is where value r stops in flat, and the end of the one before is its start. "ab", null
  // and "xyz" give the ends 2, 2 and 5, hence lengths 2, 0 and 3, a width of 4 and slots at 0, 4
  // and 8.
  std::vector<std::size_t> ends(rows);
  bool wide = false;
  for (std::size_t r = 0; r < rows; ++r) {
    if (cells[r]) Text(flat, *cells[r], textMode);
    ends[r] = flat.size();
  }
  std::size_t longest = 0;
  for (std::size_t r = 0, start = 0; r < rows; start = ends[r++]) longest = std::max(longest, ends[r] - start);
  for (char16_t ch : flat)
    if (ch >= 0x80) wide = true;
  width_ = longest + 1;
  text_.assign(rows * width_, u'\0');
  for (std::size_t r = 0, start = 0; r < rows; start = ends[r++]) {
    // The indicator stays at the null that Fill set, so FillText must run after that step. An
    // empty text gets indicator 0 instead.
    if (!cells[r] || cells[r]->IsNull()) continue;
    std::copy(flat.begin() + static_cast<long>(start), flat.begin() + static_cast<long>(ends[r]),
              text_.begin() + static_cast<long>(r * width_));
    // Indicators are in bytes, slots in UTF-16 units.
    ind_[r] = static_cast<SQLLEN>((ends[r] - start) * sizeof(char16_t));
  }
  cType_ = SQL_C_WCHAR;
  digits_ = 0;
  // At least 1, because a driver may reject a character parameter with a column size of 0.
  const SQLULEN n = std::max<SQLULEN>(longest, 1);
  if (textMode) {
    sqlType_ = SQL_VARCHAR, columnSize_ = n;
  } else if (wide) {
    // One declared size for every short value, so that SQL Server reuses its plans.
    sqlType_ = SQL_WVARCHAR, columnSize_ = n <= 4000 ? 4000 : n;
  } else {
    // Texts of plain ASCII are declared as varchar, though sent in UTF-16, so that SQL Server need
    // not convert a varchar column to compare it with an nvarchar parameter.
    sqlType_ = SQL_VARCHAR, columnSize_ = n <= 8000 ? 8000 : n;
  }
}

// The driver stores these addresses and reads them only at execution. This object must live until
// then, and a new Fill needs a new Bind because the type, width and buffers may have changed.
SQLRETURN ParamColumn::Bind(SQLHSTMT stmt, SQLUSMALLINT index) {
  void* data = nullptr;
  SQLLEN length = 0;
  switch (cType_) {
    case SQL_C_SBIGINT: data = ints_.data(), length = sizeof(long long); break;
    case SQL_C_DOUBLE: data = floats_.data(), length = sizeof(double); break;
    case SQL_C_BIT: data = bits_.data(), length = 1; break;
    case SQL_C_TYPE_TIMESTAMP: data = times_.data(), length = sizeof(SQL_TIMESTAMP_STRUCT); break;
    // For an array of sets the length is also the step from one value to the next, so it has to be
    // the full slot width, terminator included.
    default: data = text_.data(), length = static_cast<SQLLEN>(width_ * sizeof(char16_t));
  }
  return SQLBindParameter(stmt, index, SQL_PARAM_INPUT, cType_, sqlType_, columnSize_, digits_, data, length,
                          ind_.data());
}

}  // namespace qbrl::db::odbc

#endif  // QBRL07_HAVE_ODBC
