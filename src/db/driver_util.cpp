// Helpers shared by the engine drivers: name quoting, number and date texts, declared types.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "db/driver.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

// A quote inside the name is doubled, so a"b becomes "a""b". The whole text is one identifier: a
// dot in it does not separate schema and table.
std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string FloatText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
  return std::string(buf, r.ptr);
}

std::string DateTimeText(double serial) {
  int y, m, d, hh, mm, ss;
  DecodeDate(DateValue{serial}, y, m, d);
  DecodeTime(DateValue{serial}, hh, mm, ss);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mm, ss);
  return buf;
}

bool ParseDateTimeText(const char* p, std::size_t n, double& serial) {
  // Reads exactly len digits at offset at; a sign, a blank or running past n fails, so the callers
  // need no bounds check of their own for the digits.
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    if (at + len > n) return false;
    out = 0;
    for (std::size_t k = at; k < at + len; ++k) {
      if (p[k] < '0' || p[k] > '9') return false;
      out = out * 10 + (p[k] - '0');
    }
    return true;
  };
  int y, m, d, hh = 0, mi = 0, ss = 0;
  // The length test comes first, which keeps p[4] and p[7] inside the text.
  if (n < 10 || !num(0, 4, y) || p[4] != '-' || !num(5, 2, m) || p[7] != '-' || !num(8, 2, d)) return false;
  double frac = 0;
  if (n > 10) {
    // n < 19 is tested before p[13] and p[16] are read, so a time without seconds is refused.
    if ((p[10] != ' ' && p[10] != 'T') || !num(11, 2, hh) || n < 19 || p[13] != ':' || !num(14, 2, mi) ||
        p[16] != ':' || !num(17, 2, ss))
      return false;
    std::size_t k = 19;
    if (k < n && p[k] == '.') {
      double scale = 0.1;
      // Each digit weighs a tenth of the one before: ".25" adds 0.2 and 0.05.
      for (++k; k < n && p[k] >= '0' && p[k] <= '9'; ++k, scale /= 10) frac += (p[k] - '0') * scale;
    }
    if (k != n) return false;  // time zones and the like are not read
  }
  DateValue date;
  if (!TryEncodeDate(y, m, d, date) || hh > 23 || mi > 59 || ss > 59) return false;
  // The time is a fraction of a day: 06:00:00 is 21600 / 86400 = 0.25. serial is written only
  // here, so a failed parse leaves it untouched.
  serial = date.serial + (hh * 3600 + mi * 60 + ss + frac) / 86400.0;
  return true;
}

ColumnInfo TypeFromDeclaration(const std::string& name, const std::string& declared) {
  ColumnInfo c;
  c.name = name;
  std::string d = base::LowerCase(declared);
  std::size_t paren = d.find('(');
  std::string base = d.substr(0, paren);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  int size = 0;
  if (paren != std::string::npos) size = std::atoi(d.c_str() + paren + 1);
  auto has = [&](const char* s) { return base.find(s) != std::string::npos; };
  // The order of the tests matters: these exact names contain "int" too and must be taken before
  // the substring test for Integer.
  if (base == "smallint" || base == "int2" || base == "tinyint") c.type = FieldType::SmallInt;
  else if (base == "bigint" || base == "int8") c.type = FieldType::LargeInt;
  else if (has("int")) c.type = FieldType::Integer;
  else if (base == "bool" || base == "boolean" || base == "bit") c.type = FieldType::Boolean;
  else if (has("float") || has("double") || base == "real" || has("decimal") || has("numeric")) c.type = FieldType::Float;
  else if (has("money")) c.type = FieldType::Currency;
  else if (base == "date") c.type = FieldType::Date;
  else if (base == "time") c.type = FieldType::Time;
  else if (has("timestamp") || has("datetime")) c.type = FieldType::DateTime;
  else if (base == "text" || base == "ntext" || has("clob") || has("blob")) c.type = FieldType::Memo;
  else if (has("char") || has("varchar") || has("string") || base.empty()) {
    c.type = FieldType::String;
    // "varchar(20)" gives 20, a bare "char" 1, a bare "varchar" or an empty declaration 0.
    c.size = paren != std::string::npos ? size : (has("char") && !has("var") ? 1 : 0);
  } else {
    c.type = FieldType::String;
  }
  return c;
}

namespace {

// Begins a transaction and runs its first statements, rolled back when one fails.
void BeginWith(Driver& d, std::initializer_list<std::string> statements) {
  // Outside the try: when Begin itself fails, no rollback is attempted. On success the transaction
  // stays open for the caller to end.
  d.Begin();
  try {
    for (const std::string& sql : statements) d.ExecuteDirect(sql);
  } catch (...) {
    d.Rollback();
    throw;
  }
}

}  // namespace

// SET LOCAL lasts until the transaction ends, so the session's own lock_timeout then applies
// again.
void BeginPgShortWait(Driver& d, int waitMs) { BeginWith(d, {"SET LOCAL lock_timeout = " + std::to_string(waitMs)}); }

void BeginPgConsistentRead(Driver& d, const std::string& table) {
  // The isolation level must be set before the transaction's first query. table goes in as
  // written, so it must already be quoted.
  BeginWith(d, {kPgConsistentReadSql, "LOCK TABLE " + table + " IN ACCESS SHARE MODE"});
}

}  // namespace qbrl::db
