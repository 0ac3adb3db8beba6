// Message texts by key and language, read from the language files.
//
// A language file is an XML document named class name + ".Lng" (UTF-8, or any encoding its
// XML declaration names) in the language folder of the user interface's code page:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <TfrmBaseQR>
//     <sReportNoData Msg="No data in the report"/>
//   </TfrmBaseQR>
//
// A message is the attribute "Msg" of the first element named after the key, anywhere in the
// document (XPath "//KEY/@Msg"). The root element's name does not matter.
#pragma once

#include <string>

namespace qbrl::language {

// "936" -> "CHS", "950" -> "CHT", "437" -> "ENG", anything else -> "".
std::string GetLangCode(const std::string& codePage);

// The language folder for the user-interface code page of the client (serverSide false) or
// server (true) configuration: installation folder + "MultiLanguage/" + code + "/". Empty when
// the code page has no language code or the folder does not exist.
std::string GetLangFolder(bool serverSide);

// The "Msg" text of element `key` in the language file `fileName`, or `defaultText` when the
// file does not exist, is no well-formed XML, has no such element or the element no "Msg".
// A key that is not a plain XML name (letters, digits, "_", "-", "." and non-ASCII
// characters, not beginning with a digit, "-" or ".") is never looked up: the default is
// returned.
std::string ReadLngMessage(const std::string& fileName, const std::string& key, const std::string& defaultText);

// ReadLngMessage on GetLangFolder(serverSide) + className + ".Lng". Without a language folder
// the file is looked for in the current folder.
std::string GetLangMessage(bool serverSide, const std::string& className, const std::string& key,
                           const std::string& defaultText);

// The report form's lookup: GetLangMessage on the server side.
std::string GetFormMsg(const std::string& className, const std::string& key, const std::string& defaultText);

// True when `key` can be used as an element name in the lookup's XPath (see ReadLngMessage).
bool IsLngKey(const std::string& key);

}  // namespace qbrl::language
