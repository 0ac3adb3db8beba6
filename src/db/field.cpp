// Fields: reading and writing the current row, value conversions, display formats.
#include "db/field.h"

#include <cmath>
#include <cstdio>

#include "db/dataset.h"
#include "db/errors.h"

namespace qbrl::db {

namespace {

// Stands in for the cell when the data set has none to give, so the readers below need no pointer
// test.
const Cell kNullCell;

// Runs a conversion so that its failure leaves as a DbEngineError. One that already is a
// DbEngineError passes unchanged with its sub-errors; another Exception is raised anew from its
// message, with password items masked.
template <typename F>
auto Converted(F f) -> decltype(f()) {
  try {
    return f();
  } catch (const DbEngineError&) {
    throw;
  } catch (const Exception& e) {
    Raise(e.what());
  }
}

}  // namespace

// Unknown counts as text, so SetAsString stores such a value without converting it.
bool IsTextType(FieldType t) { return t == FieldType::String || t == FieldType::Memo || t == FieldType::Unknown; }

bool IsNumericType(FieldType t) {
  return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt || t == FieldType::Word ||
         t == FieldType::Float || t == FieldType::Currency;
}

// The kind tells which member holds the value: Bool shares i with Int, and Date keeps its serial
// in f.
Variant CellToVariant(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Null: return Variant::Null();
    case Cell::Kind::Int: return Variant(c.i);
    case Cell::Kind::Float: return Variant(c.f);
    case Cell::Kind::Bool: return Variant(c.i != 0);
    case Cell::Kind::Date: return Variant(DateValue{c.f});
    case Cell::Kind::Text: return Variant(std::string(c.Text()));
  }
  return Variant::Null();
}

// Null gives an empty text. Text and integers are written directly; the other kinds take their
// text from Variant.
std::string CellText(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Null: return std::string();
    case Cell::Kind::Text: return std::string(c.Text());
    case Cell::Kind::Int: return std::to_string(c.i);
    default: return CellToVariant(c).AsText();
  }
}

// The field's type, not the value's, decides the kind of cell stored. Each conversion finishes
// before the cell is set, so a value that cannot be converted raises and leaves the cell as it
// was.
void StoreVariant(const Variant& value, FieldType type, Cell& cell, TextArena& arena) {
  if (value.IsEmptyOrNull()) return cell.SetNull();
  Converted([&] {
    switch (type) {
      case FieldType::SmallInt:
      case FieldType::Integer:
      case FieldType::LargeInt:
      case FieldType::Word: cell.SetInt(value.AsInt()); break;
      case FieldType::Float:
      case FieldType::Currency: cell.SetFloat(value.AsFloat()); break;
      case FieldType::Boolean: cell.SetBool(value.AsBool()); break;
      case FieldType::Date:
      case FieldType::Time:
      case FieldType::DateTime: cell.SetDate(value.AsDate().serial); break;
      default:
        // A value that holds a string is stored from it directly; AsText is needed only for the
        // others.
        if (const std::string* text = value.TextPtr()) cell.SetText(arena, *text);
        else cell.SetText(arena, value.AsText());
    }
    return 0;
  });
}

const Cell& Field::Current() const {
  const Cell* c = owner_.ReadCell(index_);
  return c ? *c : kNullCell;
}

Cell& Field::Writable() { return owner_.WriteCell(index_); }

bool Field::IsNull() const { return Current().IsNull(); }

std::string Field::AsString() const { return CellText(Current()); }

// Null reads as 0, a boolean as 0 or 1 and a date as its serial. Only text needs a conversion,
// which can raise.
double Field::AsFloat() const {
  const Cell& c = Current();
  switch (c.kind) {
    case Cell::Kind::Null: return 0;
    case Cell::Kind::Int:
    case Cell::Kind::Bool: return static_cast<double>(c.i);
    case Cell::Kind::Float:
    case Cell::Kind::Date: return c.f;
    case Cell::Kind::Text: return Converted([&] { return Variant(std::string(c.Text())).AsFloat(); });
  }
  return 0;
}

long long Field::AsInteger() const {
  const Cell& c = Current();
  switch (c.kind) {
    case Cell::Kind::Null: return 0;
    case Cell::Kind::Int:
    case Cell::Kind::Bool: return c.i;
    // Floats, dates and texts go through Variant, so its rules decide how a fraction becomes an
    // integer.
    default: return Converted([&] { return CellToVariant(c).AsInt(); });
  }
}

bool Field::AsBoolean() const {
  const Cell& c = Current();
  if (c.IsNull()) return false;
  if (c.kind == Cell::Kind::Int || c.kind == Cell::Kind::Bool) return c.i != 0;
  return Converted([&] { return CellToVariant(c).AsBool(); });
}

DateValue Field::AsDateTime() const {
  const Cell& c = Current();
  if (c.IsNull()) return DateValue{0};
  return Converted([&] { return CellToVariant(c).AsDate(); });
}

// Null stays Null here, whereas AsFloat, AsInteger and AsBoolean turn it into 0 or false. Use this
// or IsNull to tell them apart.
Variant Field::Value() const { return CellToVariant(Current()); }

std::string Field::DisplayText() const {
  const Cell& c = Current();
  // The format applies to numeric fields only, and a null shows as empty text, not as a formatted
  // zero.
  if (!displayFormat_.empty() && IsNumericType(info_.type) && !c.IsNull()) return FormatFloat(displayFormat_, AsFloat());
  return CellText(c);
}

// Writable runs before StoreVariant converts anything, so an error from WriteCell comes ahead of a
// conversion error.
void Field::SetValue(const Variant& value) { StoreVariant(value, info_.type, Writable(), owner_.Arena()); }
void Field::SetAsString(const std::string& text) {
  if (IsTextType(info_.type)) Writable().SetText(owner_.Arena(), text);
  else SetValue(Variant(text));
}
void Field::SetAsInteger(long long value) { SetValue(Variant(value)); }
void Field::SetAsFloat(double value) { SetValue(Variant(value)); }
void Field::SetAsBoolean(bool value) { SetValue(Variant(value)); }
void Field::Clear() { Writable().SetNull(); }

// ---- display formats ---------------------------------------------------------------------

std::string FormatFloat(const std::string& pattern, double value) {
  // Pick the section: positive;negative;zero.
  std::vector<std::string> sections(1);
  // A ';' inside quotes does not split the pattern. The quote marks stay in the section because
  // the second pass needs them to recognise literal text.
  char quote = 0;
  for (char ch : pattern) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back() += ch;
  }
  std::string section = sections[0];
  bool minus = value < 0;
  // An empty section falls back to the first. A section of its own shows its own sign, so the
  // minus is dropped: -5 with 0.00;(0.00) gives (5.00), but with 0.00 alone it gives -5.00.
  if (value == 0 && sections.size() > 2 && !sections[2].empty()) section = sections[2], minus = false;
  else if (value < 0 && sections.size() > 1 && !sections[1].empty()) section = sections[1], minus = false;
  // Read the placeholders.
  int intZeros = 0, decZeros = 0, decHashes = 0;
  bool point = false, grouping = false;
  std::string prefix, suffix;
  bool seenPlaceholder = false;
  quote = 0;
  for (char ch : section) {
    if (quote) {
      if (ch == quote) quote = 0;
      else (seenPlaceholder ? suffix : prefix) += ch;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '0' || ch == '#') {
      seenPlaceholder = true;
      if (!suffix.empty()) continue;  // placeholders after literal text are not read
      // Only the counts are kept: 0.0# has one required and one optional decimal.
      if (point) (ch == '0' ? decZeros : decHashes)++;
      else if (ch == '0') intZeros++;
    } else if (ch == '.' && !point && suffix.empty()) {
      point = true;
      seenPlaceholder = true;
    } else if (ch == ',' && !point && suffix.empty()) {
      // The comma's place does not matter; one before the point turns on grouping by thousands.
      grouping = true;
    } else {
      (seenPlaceholder ? suffix : prefix) += ch;
    }
  }
  // A section of literal text alone is shown without the number or a minus.
  if (!seenPlaceholder) return prefix + suffix;
  char buf[512];
  // Rounds to the most decimals the pattern allows. The sign is left out here and put back at the
  // end.
  std::snprintf(buf, sizeof buf, "%.*f", decZeros + decHashes, std::fabs(value));
  std::string digits = buf;
  std::string intPart = digits.substr(0, digits.find('.'));
  // Optional decimals disappear when they are trailing zeros: 1.5 with 0.0## is first 1.500, then
  // 1.5.
  std::string decPart = digits.find('.') == std::string::npos ? "" : digits.substr(digits.find('.') + 1);
  while (static_cast<int>(decPart.size()) > decZeros && decPart.back() == '0') decPart.pop_back();
  // Without a 0 before the point, a lone zero is dropped, so 0.5 with #.00 gives .50. Otherwise
  // zeros fill up the width: 7 with 000 gives 007.
  if (intPart == "0" && intZeros == 0) intPart.clear();
  while (static_cast<int>(intPart.size()) < intZeros) intPart.insert(0, "0");
  // Works from the right so that the positions still to come stay valid: 1234567 becomes 1234,567
  // and then 1,234,567. Padding comes first, so 7 with 0,000 gives 0,007.
  if (grouping)
    for (int k = static_cast<int>(intPart.size()) - 3; k > 0; k -= 3) intPart.insert(static_cast<std::size_t>(k), ",");
  std::string number = intPart + (decPart.empty() ? "" : "." + decPart);
  // A negative value that rounds to zero loses its minus: -0.004 with 0.00 gives 0.00. A minus
  // that stays goes before the prefix, as in -$5.
  bool allZero = number.find_first_not_of("0.,") == std::string::npos;
  return (minus && !allZero ? "-" : "") + prefix + number + suffix;
}

}  // namespace qbrl::db
