// Reading the request's condition array.
#pragma once

#include "qbrl07/variant.h"

namespace qbrl::framework {

// Range and list entries are arrays whose element 0 is the one-character text with code 4
// (range) or 5 (list).
extern const char* const kRangeTag;
extern const char* const kListTag;
bool IsRangeEntry(const Variant& entry);
bool IsListEntry(const Variant& entry);

// GetCondition: reads entry `index` of the condition array.
// subIndex -1 gives the whole entry. For a plain entry the entry itself (empty text when it is
// empty or null). For a range entry the element at subIndex adjusted (0 becomes 1, above the
// high bound becomes the high bound); for a list entry the same, then the sub-element rule;
// for an untagged array the element at subIndex as it stands, then the sub-element rule.
// Sub-element rule: subElement -1 gives the element itself; an array element gives its element
// at subElement clamped to its bounds; an empty or null element the empty text.
// An index outside the array (or a condition array that is no array) throws RangeError.
void GetCondition(const Variant& conditions, unsigned short index, int subIndex, Variant& result,
                  int subElement = -1);

// First-value mode (sub-index 0): the value of a plain entry, the first value of a tagged one.
Variant ConditionFirstValue(const Variant& conditions, unsigned short index);
// Whole-entry mode (sub-index -1).
Variant ConditionEntry(const Variant& conditions, unsigned short index);

}  // namespace qbrl::framework
