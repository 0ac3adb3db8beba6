/*
 * Reads single values out of a request's condition array, whose entries may be plain values,
 * untagged arrays or arrays marked by a tag in their first element. ConditionFirstValue and
 * ConditionEntry call GetCondition with a fixed sub-index; it looks up the entry, classifies it by
 * its tag and picks the element. No state is kept between calls.
 */
#include "framework/run_params.h"

#include <algorithm>

namespace qbrl::framework {

const char* const kRangeTag = "\x04";
const char* const kListTag = "\x05";

namespace {

bool HasTag(const Variant& entry, const char* tag) {
  if (!entry.IsArray() || entry.DimCount() != 1 || entry.Count() < 1) return false;
  const Variant& first = entry[entry.LowBound()];
  return first.IsText() && first.AsText() == tag;
}

Variant SubElement(const Variant& element, int subElement) {
  if (subElement == -1) return element;
  if (element.IsArray() && element.DimCount() == 1) {
    int i = std::clamp(subElement, 0, element.HighBound());
    return element[i];
  }
  if (element.IsEmptyOrNull()) return Variant(std::string());
  return element;
}

}  // namespace

bool IsRangeEntry(const Variant& entry) { return HasTag(entry, kRangeTag); }
bool IsListEntry(const Variant& entry) { return HasTag(entry, kListTag); }

void GetCondition(const Variant& conditions, unsigned short index, int subIndex, Variant& result, int subElement) {
  // The result is emptied before the lookup below throws, so a caller that catches the error
  // doesn't go on with a stale value.
  if (!conditions.IsArray() || index < conditions.LowBound() || index > conditions.HighBound()) result = Variant();
  const Variant& entry = conditions[index];  // throws RangeError outside the bounds
  if (subIndex == -1) {
    result = entry;
    return;
  }
  if (!entry.IsArray()) {
    result = entry.IsEmptyOrNull() ? Variant(std::string()) : entry;
    return;
  }
  const bool range = IsRangeEntry(entry), list = IsListEntry(entry);
  if (range || list) {
    // Element 0 is the tag, so 0 moves on to the first value. With the values 10 and 20 after the
    // tag, sub-indexes 0 and 1 give 10, and 5 gives 20.
    int i = subIndex == 0 ? 1 : subIndex;
    if (i > entry.HighBound()) i = entry.HighBound();
    result = range ? entry[i] : SubElement(entry[i], subElement);
    return;
  }
  result = SubElement(entry[subIndex], subElement);
}

Variant ConditionFirstValue(const Variant& conditions, unsigned short index) {
  Variant v;
  GetCondition(conditions, index, 0, v, -1);
  return v;
}

Variant ConditionEntry(const Variant& conditions, unsigned short index) {
  Variant v;
  GetCondition(conditions, index, -1, v, -1);
  return v;
}

}  // namespace qbrl::framework
