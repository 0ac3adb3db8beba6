// INI files read with the platform's rules: section and key names match without regard to
// case, names and values are trimmed, a value in one pair of matching single or double
// quotes loses them, the first occurrence of a section or of a key within it counts, a
// missing or unreadable file gives every default. Lines starting with ';' are comments; lines
// without '=' inside a section are ignored. The file is read once, in the constructor,
// through Platform::Current().ReadFile; a UTF-8 or UTF-16 byte-order mark is understood, a
// file without one is UTF-8 when it is valid UTF-8 and otherwise in the system ANSI code page
// (the Windows tools write it so).
#pragma once

#include <string>
#include <vector>

namespace qbrl::platform {

class IniFile {
 public:
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }
  // False when the file could not be read (then every read gives its default).
  bool Loaded() const { return loaded_; }

  bool SectionExists(const std::string& section) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // The value read as a whole decimal integer (sign allowed; "$1F" and "0x1F" are
  // hexadecimal, as the product's INI reader takes them); anything else gives def.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // Key names of a section in file order (a name given twice appears twice).
  std::vector<std::string> ReadSection(const std::string& section) const;
  // "name=value" for every key line of a section, in file order.
  std::vector<std::string> ReadSectionValues(const std::string& section) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* Find(const std::string& section) const;
  void Parse(const std::string& text);

  std::string path_;
  bool loaded_ = false;
  std::vector<Section> sections_;
};

// Reads a whole integer as the INI reader does; false when the text is none.
bool ParseIniInteger(const std::string& text, int& out);

}  // namespace qbrl::platform
