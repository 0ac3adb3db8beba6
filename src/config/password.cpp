/*
 * Converts database passwords to and from their stored hexadecimal form and builds connection
 * strings from a server reader's settings. EncodeSQLSa rotates each byte by a count set by its
 * position and writes it as two hex digits; DecodeSQLSa reverses this. TMarovanIniS decodes the
 * main and temporary passwords while reading, so the Build functions take them from DBSettings as
 * they are.
 */
#include "config/password.h"

#include <cctype>
#include <cstdint>

#include "config/alert_log.h"
#include "config/marovan_ini.h"
#include "qbrl07/variant.h"

namespace qbrl::config {

namespace {

// The rotation schedule of the stored form. Byte p of the text (1-based) is rotated left by
// (p * 3) mod 8 bits when scrambled and right by the same count when unscrambled. This is
// part of the file format of "MarovanS.ini": it never changes.
unsigned RotationCount(size_t position) { return static_cast<unsigned>((position * 3) % 8); }

// The cast drops the bits shifted past the eighth. At position 1 the count is 3, so 0x61 becomes
// 0x0B; at position 8 it is 24 mod 8 = 0 and the byte stays unchanged.
std::uint8_t RotateLeft(std::uint8_t b, unsigned n) {
  return static_cast<std::uint8_t>(n == 0 ? b : (b << n) | (b >> (8 - n)));
}
std::uint8_t RotateRight(std::uint8_t b, unsigned n) {
  return static_cast<std::uint8_t>(n == 0 ? b : (b >> n) | (b << (8 - n)));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A reader that stopped early has no array to index; empty text then lets the Build functions
// produce a string with blank values.
std::string Cell(const TMarovanIniS& ini, int row, int column) {
  if (!ini.DBSettings.IsArray()) return std::string();
  return ini.DBSettings.At(row, column).AsText();
}

}  // namespace

std::string EncodeSQLSa(const std::string& text) {
  const std::string plain = text.empty() ? std::string(kEmptyPasswordMarker) : text;
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(plain.size() * 2);
  for (size_t i = 0; i < plain.size(); ++i) {
    const std::uint8_t b = RotateLeft(static_cast<std::uint8_t>(plain[i]), RotationCount(i + 1));
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string DecodeSQLSa(const std::string& stored) {
  try {
    std::string plain;
    // p counts digit pairs from 1, the base the rotation schedule uses. A last unpaired digit is
    // not read: three digits decode to one byte.
    for (size_t p = 1; stored.size() >= 2 * p; ++p) {
      const int hi = HexDigit(stored[2 * p - 2]), lo = HexDigit(stored[2 * p - 1]);
      // The message names the position only: the stored text itself stays out of the log.
      if (hi < 0 || lo < 0)
        throw ConvertError(Format("Not a hexadecimal digit pair at position %d", {static_cast<int>(p)}));
      plain += static_cast<char>(RotateRight(static_cast<std::uint8_t>(hi * 16 + lo), RotationCount(p)));
    }
    return plain == kEmptyPasswordMarker ? std::string() : plain;
  } catch (const std::exception& e) {
    // The place is passed in scrambled form, so the log shows hex digits there instead of the
    // function name. Bytes decoded before the error are discarded.
    WriteErrorReport(&e, EncodeSQLSa("DecodeSQLSa"), "解析 Sa 时发生错误!");
    return kPasswordErrorMarker;
  }
}

std::string GetMainServerName(const TMarovanIniS& ini) { return Cell(ini, 0, 5); }

std::string FillMainConnectionString(const std::string& password, const std::string& userId,
                                     const std::string& catalog, const std::string& dataSource,
                                     const std::string& connectTimeout, const std::string& commandTimeout) {
  return Format(
      "Provider=SQLOLEDB.1;Password=%s;Persist Security Info=True;User ID=%s;Initial Catalog=%s;Data Source=%s;"
      "Auto Translate=False;Connect Timeout=%s;Extended Properties=\"Command Timeout=%s\"",
      {password, userId, catalog, dataSource, connectTimeout, commandTimeout});
}

std::string FillTempConnectionString(const std::string& password, const std::string& userId,
                                     const std::string& dataSource, const std::string& connectTimeout,
                                     const std::string& commandTimeout) {
  return Format(
      "Provider=MSDASQL.1;Password=%s;Persist Security Info=True;User ID=%s;Data Source=%s;Connect TimeOut=%s;"
      "Extended Properties=\"Command Timeout=%s\"",
      {password, userId, dataSource, connectTimeout, commandTimeout});
}

// The column numbers must match those ReadSettings fills; with the default time-outs the string
// carries 300 for connecting and 3000 for commands.
std::string BuildMainConnectionString(const TMarovanIniS& ini) {
  return FillMainConnectionString(Cell(ini, 0, 2), Cell(ini, 0, 1), Cell(ini, 0, 4), GetMainServerName(ini),
                                  Cell(ini, 0, 6), Cell(ini, 0, 7));
}

// Data Source comes from column 5, which ReadSettings fills from "TempDriverName"; the alias and
// database name of row 1 are not used.
std::string BuildTempConnectionString(const TMarovanIniS& ini) {
  return FillTempConnectionString(Cell(ini, 1, 2), Cell(ini, 1, 1), Cell(ini, 1, 5), Cell(ini, 1, 6), Cell(ini, 1, 7));
}

}  // namespace qbrl::config
