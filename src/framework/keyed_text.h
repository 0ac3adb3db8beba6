// Message texts by key for the class "TfrmBaseQR", from the language files of the server
// side; the default stands in when the file or the key is missing.
#pragma once

#include <string>
#include <vector>

#include "qbrl07/variant.h"

namespace qbrl::framework {

std::string GetKeyedText(const std::string& key, const std::string& defaultText);
// GetKeyedText(key, pattern) filled with the values ("%s" a text, "%d" an integer; values
// beyond the placeholders are ignored).
std::string FormatKeyedText(const std::string& key, const std::string& pattern, const std::vector<Variant>& values);

}  // namespace qbrl::framework
