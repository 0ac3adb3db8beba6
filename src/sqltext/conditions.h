// Selection-condition builders: turn one condition entry of a request into a piece of SQL and
// append it to the WHERE text a report is building.
//
// The WHERE text starts empty; the first piece makes it "Where " + piece, every further piece
// is joined with " and ". The column expression is the report's own text and goes into the
// SQL unchanged; it must never come from the request. Values from the request reach the SQL
// only as quoted string literals (embedded quotes doubled) or, for numeric comparisons, as
// checked numeric literals (optional sign, digits, at most one decimal point): an entry with
// any other value adds no condition.
#pragma once

#include <string>

#include "qbrl07/variant.h"

namespace qbrl::sqltext {

// Element 0 of a range entry [tag, from, to] and of a list entry [tag, value, ...].
inline const std::string kRangeTag = std::string(1, '\x04');
inline const std::string kListTag = std::string(1, '\x05');

// Comparison kinds: 1 compares texts (values quoted), 2 and 3 compare numbers (values
// written as they stand, after the numeric check). Any other kind adds nothing to a range or
// single value.
enum ConditionKind { kTextCondition = 1, kNumberCondition = 2, kNumberCondition2 = 3 };

// -1: a plain value or an untagged array; 0: a range entry; 1: a list entry.
int ConditionForm(const Variant& entry);

// Builds the piece for `entry` on `column` and appends it to `where`. `piece` receives the
// piece (empty when the entry gave none). Plain values and untagged arrays [from, to] are
// ranges; list entries give "(column IN (...))" with quoted values whatever the kind.
void AddCondition(std::string& where, const std::string& column, const Variant& entry, std::string& piece,
                  int kind);

// Range [from, to] (tagged: elements 1 and 2, else 0 and 1), or a plain value as lower bound:
//   equal bounds   " (col='v') "            both bounds  " (col Between 'a' and 'b') "
//   lower only     " (col>= 'a')"           upper only   " (col<= 'b' OR col IS NULL )"
// Numeric kinds write the values unquoted and ">=" / "<=" without the blank.
void AddRangeCondition(std::string& where, const std::string& column, const Variant& entry, std::string& piece,
                       bool tagged, int kind);

// List entry [tag, v1, v2, ...] (or a plain value): "(col IN ('v1', 'v2'))". Empty values are
// skipped; an element that is itself an array contributes its element 0.
void AddListCondition(std::string& where, const std::string& column, const Variant& entry, std::string& piece);

// Appends a non-empty piece to the WHERE text: "Where " + piece first, then " and " + piece.
void AppendPiece(std::string& where, const std::string& piece);

// True for an optional sign, digits and at most one decimal point (at least one digit).
bool IsNumericLiteral(const std::string& text);

}  // namespace qbrl::sqltext
