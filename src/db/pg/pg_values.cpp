// Value conversions of the PostgreSQL driver.
#include "db/pg/pg_values.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qbrl::db {

namespace {

// Type identifiers of the built-in types (pg_type.oid).
enum : Oid {
  kBool = 16, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700,
  kFloat8 = 701, kMoney = 790, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestamptz = 1184, kNumeric = 1700
};

// Starts from String with size 0, so a type without a case below is delivered as the server's
// text. PQfmod gives the type modifier of the column, which only the varchar and bpchar case uses.
ColumnInfo Describe(const PGresult* res, int c) {
  ColumnInfo info{PQfname(res, c), FieldType::String, 0};
  const int mod = PQfmod(res, c);
  switch (PQftype(res, c)) {
    case kBool: info.type = FieldType::Boolean; break;
    case kInt2: info.type = FieldType::SmallInt; break;
    case kInt4:
    case kOid: info.type = FieldType::Integer; break;
    case kInt8: info.type = FieldType::LargeInt; break;
    case kFloat4:
    case kFloat8:
    case kNumeric: info.type = FieldType::Float; break;
    case kMoney: info.type = FieldType::Currency; break;
    case kDate: info.type = FieldType::Date; break;
    case kTime: info.type = FieldType::Time; break;
    case kTimestamp:
    case kTimestamptz: info.type = FieldType::DateTime; break;
    // The modifier counts four bytes more than the declared length: varchar(20) arrives as 24 and
    // gives size 20. A varchar declared without a length has modifier -1 and gives size 0.
    case kVarchar:
    case kBpchar: info.size = mod > 4 ? mod - 4 : 0; break;
    case kChar: info.size = 1; break;
    case kName: info.size = 63; break;
    // A text column of a table is a memo; a computed text (concatenation, substring) is an
    // ordinary string, as on the other engines.
    case kText: info.type = PQftable(res, c) != InvalidOid ? FieldType::Memo : FieldType::String; break;
    default: break;
  }
  return info;
}

// Decodes by the type of the column, not by the look of the text. Where a value does not parse,
// its case breaks out of the switch and the text itself is stored at the end, so a cell can hold
// text in a numeric or date column.
void ReadValue(const char* p, int len, FieldType type, Cell& cell, TextArena& arena) {
  switch (type) {
    case FieldType::Boolean: return cell.SetBool(p[0] == 't');
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: {
      long long v = 0;
      auto r = std::from_chars(p, p + len, v);
      // The number must use up the whole text; a partial match such as 12 out of "12x" is not
      // taken.
      if (r.ec == std::errc() && r.ptr == p + len) return cell.SetInt(v);
      break;
    }
    case FieldType::Float: {
      char* end = nullptr;
      // strtod gets no length and relies on the zero byte that libpq puts after a value. Comparing
      // end with p + len then tells whether all of it was read.
      double v = std::strtod(p, &end);
      if (end == p + len) return cell.SetFloat(v);
      break;
    }
    case FieldType::Date:
    case FieldType::DateTime: {
      double serial;
      // Three tries, from the most to the least text: "2024-03-05 14:30:00+01" is tried whole,
      // then as its first 19 characters (date and time), then as its first 10 (date alone). The
      // length tests keep the shorter tries inside the value.
      std::size_t n = static_cast<std::size_t>(len);
      // Time zones (timestamptz) are not read: the local wall time is kept.
      if (ParseDateTimeText(p, n, serial) || (n > 19 && ParseDateTimeText(p, 19, serial)) ||
          (n > 10 && ParseDateTimeText(p, 10, serial)))
        return cell.SetDate(serial);
      break;
    }
    case FieldType::Time: {
      int h = 0, m = 0, s = 0;
      // A time is stored as a fraction of a day: 18:00:00 is 64800 / 86400 = 0.75. Fractions of a
      // second after the third number are ignored.
      if (len >= 8 && std::sscanf(p, "%d:%d:%d", &h, &m, &s) == 3) return cell.SetDate((h * 3600 + m * 60 + s) / 86400.0);
      break;
    }
    default: break;
  }
  cell.SetText(arena, p, static_cast<std::size_t>(len));
}

void AppendNumber(long long v, std::string& out) {
  // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of room
  // and its error code needs no test.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendNumber(double v, std::string& out) {
  // Without a format or precision, to_chars writes the shortest text that reads back as the same
  // double (0.1 stays "0.1"). That takes at most 24 characters, so the buffer suffices.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// The result is null or points into scratch, so it holds only until scratch changes; parameters
// sent together need a scratch string each. The clear comes first because AppendNumber appends.
const char* CellParam(const Cell& cell, std::string& scratch) {
  scratch.clear();
  switch (cell.kind) {
    case Cell::Kind::Null: return nullptr;
    case Cell::Kind::Int: AppendNumber(cell.i, scratch); break;
    case Cell::Kind::Float: AppendNumber(cell.f, scratch); break;
    case Cell::Kind::Bool: scratch = cell.i ? "true" : "false"; break;
    case Cell::Kind::Date: scratch = DateTimeText(cell.f); break;
    case Cell::Kind::Text: scratch.assign(cell.p, cell.len); break;
  }
  return scratch.c_str();
}

// Unlike CellParam, a variant that holds a text is not copied: the pointer then leads into v,
// which must outlive its use, and scratch keeps its old content.
const char* VariantParam(const Variant& v, std::string& scratch) {
  switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: return nullptr;
    case Variant::Type::Boolean: scratch = v.AsBool() ? "true" : "false"; break;
    case Variant::Type::Float: scratch.clear(), AppendNumber(v.AsFloat(), scratch); break;
    case Variant::Type::Date: scratch = DateTimeText(v.AsDate().serial); break;
    default:
      if (const std::string* text = v.TextPtr()) return text->c_str();
      scratch = v.AsText();
  }
  return scratch.c_str();
}

void AppendCopyLine(const Row& row, std::string& out) {
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (c) out += '\t';
    const Cell& cell = row[c];
    switch (cell.kind) {
      // These are the two characters backslash and N. A text cell that holds the same two
      // characters has its backslash doubled below, so it cannot be taken for null, and an empty
      // text is an empty field.
      case Cell::Kind::Null: out.append("\\N", 2); break;
      case Cell::Kind::Int: AppendNumber(cell.i, out); break;
      case Cell::Kind::Float: AppendNumber(cell.f, out); break;
      case Cell::Kind::Bool: out += cell.i ? 't' : 'f'; break;
      case Cell::Kind::Date: out += DateTimeText(cell.f); break;
      case Cell::Kind::Text: {
        const char* p = cell.p;
        const char* end = p + cell.len;
        while (p < end) {
          // Copy plain stretches at once; escape backslash, tab, line ends.
          const char* q = p;
          while (q < end && *q != '\\' && *q != '\t' && *q != '\n' && *q != '\r') ++q;
          out.append(p, q);
          // Leaves before *q is read, since q may stand one past the last character here.
          if (q == end) break;
          out += '\\';
          // The scan stops at four characters only, so what remains for the last branch is the
          // carriage return.
          out += *q == '\\' ? '\\' : *q == '\t' ? 't' : *q == '\n' ? 'n' : 'r';
          p = q + 1;
        }
        break;
      }
    }
  }
  out += '\n';
}

// Looks at the type alone, so it is true for the text column of a table as well. ReadResult
// therefore also asks for FieldType::String, which Describe gives only to a text that comes from
// no table.
bool IsComputedText(const PGresult* res, int column) { return PQftype(res, column) == kText; }

// ReadValue takes its type from sink.columns, so the columns must be described before the rows are
// read. Even with describe false they are described when their number does not match the result.
void ReadResult(const PGresult* res, ResultSink& sink, bool describe) {
  const int ncol = PQnfields(res), nrow = PQntuples(res);
  auto readRows = [&] {
    for (int r = 0; r < nrow; ++r) {
      Row& row = sink.rows->AddRow(static_cast<std::size_t>(ncol));
      for (int c = 0; c < ncol; ++c) {
        // PQgetvalue returns an empty string for null, so null has to be asked for separately to
        // stay distinct from an empty text.
        if (PQgetisnull(res, r, c))
          row[c].SetNull();
        else
          ReadValue(PQgetvalue(res, r, c), PQgetlength(res, r, c), sink.columns[c].type, row[c], sink.rows->arena());
      }
    }
  };
  if (!describe && sink.rows && sink.columns.size() == static_cast<std::size_t>(ncol)) {
    readRows();
    return;
  }
  if (sink.columns.size() != static_cast<std::size_t>(ncol)) sink.columns.assign(ncol, ColumnInfo{});
  for (int c = 0; c < ncol; ++c) {
    ColumnInfo info = Describe(res, c);
    // Only a description that differs is replaced. A computed text sized by an earlier result
    // differs from the size 0 that Describe gives, so it goes back to 0 here and is measured again
    // below.
    if (!(sink.columns[c] == info)) sink.columns[c] = std::move(info);
  }
  if (!sink.rows) return;
  std::vector<int> computedText;
  for (int c = 0; c < ncol; ++c)
    if (sink.columns[c].type == FieldType::String && IsComputedText(res, c)) computedText.push_back(c);
  readRows();
  // A computed text has the size of its longest value, as on the embedded engine.
  for (int c : computedText) {
    int size = 0;
    // Lengths are in bytes and a null counts 0: the values "ab", null and "abcd" give size 4. A
    // result without rows leaves size 0.
    for (int r = 0; r < nrow; ++r) size = std::max(size, PQgetlength(res, r, c));
    sink.columns[c].size = size;
  }
}

}  // namespace qbrl::db
