/*
 * Builds the name, creating statement and value texts of a report file's run record, without
 * touching the database. Request parameters become JSON through one recursive walk that appends to
 * a single string, with texts and dates sharing the same quoting step.
 */
#include "framework/run_record.h"

#include <cmath>
#include <cstdio>

#include "framework/line_origins.h"

namespace qbrl::framework {

std::string RunRecordTableName(const std::string& table) {
  const std::string name = table + "_run";
  // The limit applies to the name with its suffix, so a report file name within the limit can
  // still give an empty result.
  return name.size() > kMaxTableNameBytes ? std::string() : name;
}

std::string RunRecordTableStatement(const std::string& recordTable) {
  return "create table " + recordTable +
         " (userid text, request text, started varchar(19), ended varchar(19), lines integer, ending varchar(80))";
}

std::string CancelledEnding(int percent) { return "cancelled at " + std::to_string(percent) + " %"; }

namespace {

void AppendJsonText(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and be escaped;
    // this way UTF-8 passes unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendJson(std::string& out, const Variant& v) {
  // Rows become nested arrays: a 2 by 2 array holding 1 to 4 row by row gives [[1,2],[3,4]].
  if (v.IsArray() && v.DimCount() == 2) {
    out += '[';
    for (int r = v.LowBound(1); r <= v.HighBound(1); ++r) {
      if (r > v.LowBound(1)) out += ',';
      out += '[';
      for (int c = v.LowBound(2); c <= v.HighBound(2); ++c) {
        if (c > v.LowBound(2)) out += ',';
        AppendJson(out, v.At(r, c));
      }
      out += ']';
    }
    out += ']';
    return;
  }
  if (v.IsArray()) {
    out += '[';
    for (int i = v.LowBound(); i <= v.HighBound(); ++i) {
      if (i > v.LowBound()) out += ',';
      AppendJson(out, v[i]);
    }
    out += ']';
    return;
  }
  switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: out += "null"; break;
    case Variant::Type::Boolean: out += v.AsBool() ? "true" : "false"; break;
    case Variant::Type::Integer: out += v.AsText(); break;
    // JSON has no NaN or infinity, so these become null.
    case Variant::Type::Float: out += std::isfinite(v.AsFloat()) ? FloatToText(v.AsFloat()) : "null"; break;
    case Variant::Type::Date: {
      int y, m, d;
      // Only the day is written; a time of day in the value is dropped.
      DecodeDate(v.AsDate(), y, m, d);
      AppendJsonText(out, Format("%.4d-%.2d-%.2d", {y, m, d}));
      break;
    }
    default: AppendJsonText(out, v.AsText()); break;
  }
}

}  // namespace

std::string VariantJson(const Variant& value) {
  std::string out;
  AppendJson(out, value);
  return out;
}

std::string RecordTime(DateValue when) {
  int y, mo, d, h, mi, s;
  DecodeDate(when, y, mo, d);
  DecodeTime(when, h, mi, s);
  return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {y, mo, d, h, mi, s});
}

}  // namespace qbrl::framework
