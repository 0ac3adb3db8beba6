// The registry stand-in: a file in the Windows registry-export syntax ("REGEDIT4" or
// "Windows Registry Editor Version 5.00"), whose path is the environment variable
// QZN_REGISTRY (default /etc/qzn/registry.reg). Read only.
//
// What the reader understands:
//   [HKEY_LOCAL_MACHINE\Software\QZN\Marovan]    a key; its parents exist as well
//   "Name"="text"                                 a string value; \\ and \" are the escapes
//   @="text"                                      the key's default value (name "")
//   "Name"=dword:0000012c                         read as decimal text ("300")
//   ; comment                                     ignored, as are other value types
//                                                 (hex:..., with their "\" continuations)
// Key paths and value names are matched without regard to case. A key or value given twice
// takes its last value, as an import would. A file saved as UTF-16 (the usual form of
// version 5.00 exports) or with a UTF-8 byte-order mark is read as well.
//
// Parsed files are cached by path, modification time and size, so repeated reads of an
// unchanged file cost one stat call.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qbrl::platform {

// The registry file in use: $QZN_REGISTRY, else /etc/qzn/registry.reg.
std::string RegistryFilePath();

// Key and value lookups in a registry file; key paths ("HKEY_LOCAL_MACHINE\Software\QZN")
// and value names are matched without regard to case. A missing file has no keys.
bool RegistryFileKeyExists(const std::string& file, const std::string& key);
std::optional<std::string> RegistryFileReadString(const std::string& file, const std::string& key,
                                                  const std::string& name);
// Names of the values of a key as written in the file (first spelling), in file order;
// empty when the key has none or does not exist.
std::vector<std::string> RegistryFileValueNames(const std::string& file, const std::string& key);

}  // namespace qbrl::platform
