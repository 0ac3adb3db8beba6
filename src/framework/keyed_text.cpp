/*
 * Looks message texts up under one fixed class name; FormatKeyedText passes its pattern as the
 * default, then fills whichever text comes back.
 */
#include "framework/keyed_text.h"

#include "language/lang_common.h"

namespace qbrl::framework {

std::string GetKeyedText(const std::string& key, const std::string& defaultText) {
  return language::GetLangMessage(true, "TfrmBaseQR", key, defaultText);
}

std::string FormatKeyedText(const std::string& key, const std::string& pattern, const std::vector<Variant>& values) {
  return Format(GetKeyedText(key, pattern), values);
}

}  // namespace qbrl::framework
