/*
 * Turns request entries into SQL comparisons and collects them in a WHERE text owned by the
 * caller. AddCondition reads the entry's form and passes it to the range or the list builder; each
 * builder composes one piece and lets AppendPiece join it to the text. No state is kept between
 * calls, so conditions accumulate only because the caller passes the same text again.
 */
#include "sqltext/conditions.h"

#include "sqltext/text_routines.h"

namespace qbrl::sqltext {

namespace {

// Arrays with more than one dimension count as having no elements, so their bounds read as empty
// and they add no range condition.
bool HasElement(const Variant& entry, int index) {
  return entry.IsArray() && entry.DimCount() == 1 && index >= entry.LowBound() && index <= entry.HighBound();
}

// Element `index` of an array entry as text; a missing element gives the empty text.
std::string ElementText(const Variant& entry, int index) {
  return HasElement(entry, index) ? entry[index].AsText() : std::string();
}

// Text of one list element: element 0 of a nested array (empty when that fails), empty for
// empty and null, else the value as text.
std::string ListElementText(const Variant& element) {
  if (element.IsArray()) {
    try {
      // A nested array whose element 0 cannot be read counts as an empty value, which the list
      // builder skips, so one bad element does not lose the others.
      return element[0].AsText();
    } catch (const Exception&) {
      return std::string();
    }
  }
  return element.AsText();
}

}  // namespace

// "-12.5", ".5" and "5." pass; "1.2.3", "1e5", "+" and the empty text do not.
bool IsNumericLiteral(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

void AppendPiece(std::string& where, const std::string& piece) {
  if (piece.empty()) return;
  where = where.empty() ? "Where " + piece : where + " and " + piece;
}

int ConditionForm(const Variant& entry) {
  if (!HasElement(entry, 0)) return -1;
  const Variant& tag = entry[0];
  // Only a text can be a tag; an array starting with a number is therefore read as an untagged
  // range.
  if (!tag.IsText()) return -1;
  if (tag.AsText() == kRangeTag) return 0;
  if (tag.AsText() == kListTag) return 1;
  return -1;
}

void AddCondition(std::string& where, const std::string& column, const Variant& entry, std::string& piece,
                  int kind) {
  piece.clear();
  switch (ConditionForm(entry)) {
    case 0: AddRangeCondition(where, column, entry, piece, true, kind); break;
    case 1: AddListCondition(where, column, entry, piece); break;
    default: AddRangeCondition(where, column, entry, piece, false, kind); break;
  }
}

void AddRangeCondition(std::string& where, const std::string& column, const Variant& entry, std::string& piece,
                       bool tagged, int kind) {
  // Cleared before the kind check, so an early return cannot leave the piece of a previous call
  // behind.
  piece.clear();
  if (kind != kTextCondition && kind != kNumberCondition && kind != kNumberCondition2) return;
  const int b = tagged ? 1 : 0;
  std::string from, to;
  if (entry.IsArray()) {
    from = ElementText(entry, b);
    to = ElementText(entry, b + 1);
  } else {
    from = entry.AsText();
  }

  const bool text = kind == kTextCondition;
  // Only numbers are trimmed; blanks in a text bound are part of the value. One malformed bound
  // drops the whole condition, even if the other bound is valid.
  if (!text) {
    from = Trim(from);
    to = Trim(to);
    // Numbers go into the SQL unquoted, so only plain numeric literals are accepted.
    if ((!from.empty() && !IsNumericLiteral(from)) || (!to.empty() && !IsNumericLiteral(to))) return;
  }
  const std::string f = text ? QuotedStr(from) : from;
  const std::string t = text ? QuotedStr(to) : to;
  const std::string ge = text ? ">= " : ">=";
  const std::string le = text ? "<= " : "<=";

  if (!from.empty() && !to.empty()) {
    // Bounds are compared as texts: 5 and 5 give "=", while 5 and 5.0 give "Between 5 and 5.0".
    if (from == to)
      piece = " (" + column + "=" + f + ") ";
    else
      piece = " (" + column + " Between " + f + " and " + t + ") ";
  } else if (!from.empty()) {
    piece = " (" + column + ge + f + ")";
  } else if (!to.empty()) {
    // The brackets keep the OR together once further pieces are joined with " and ".
    piece = " (" + column + le + t + " OR " + column + " IS NULL )";
  }
  AppendPiece(where, piece);
}

void AddListCondition(std::string& where, const std::string& column, const Variant& entry, std::string& piece) {
  piece.clear();
  std::string list;
  if (entry.IsArray()) {
    if (entry.DimCount() != 1) return;
    // Element 0 is the tag, so values start at 1; an array with a higher low bound starts there
    // instead.
    for (int i = 1; i <= entry.HighBound(); ++i) {
      if (i < entry.LowBound()) continue;
      const std::string value = ListElementText(entry[i]);
      if (value.empty()) continue;
      if (!list.empty()) list += ", ";
      list += QuotedStr(value);
    }
  } else {
    const std::string value = entry.AsText();
    if (!value.empty()) list = QuotedStr(value);
  }
  // Without a usable value there is no condition at all, since "IN ()" is not valid SQL.
  if (list.empty()) return;
  piece = "(" + column + " IN (" + list + "))";
  AppendPiece(where, piece);
}

}  // namespace qbrl::sqltext
