// Stored database passwords and the two connection strings of the server configuration.
//
// Stored form of a password (keys "XXXXXX" and "TempPassword" of "MarovanS.ini"): two
// lower-case hexadecimal digits per byte of the text, each byte rotated by the fixed
// schedule in password.cpp. An empty password is stored as the scrambled marker text
// kEmptyPasswordMarker (72 digits).
#pragma once

#include <string>

namespace qbrl::config {

class TMarovanIniS;

inline constexpr const char* kEmptyPasswordMarker = "QZ_Say_NoPassWord_ThePassWordIsEmpty";
inline constexpr const char* kPasswordErrorMarker = "QZ_Say_Password_Error";

std::string EncodeSQLSa(const std::string& text);
// The plain password; kPasswordErrorMarker (and one error report in the alert log) when the
// stored text is not hexadecimal. A trailing odd digit is ignored.
std::string DecodeSQLSa(const std::string& stored);

// DBSettings[0,5]: the main database's server name.
std::string GetMainServerName(const TMarovanIniS& ini);
// The main database (row 0 of DBSettings) and the temporary database (row 1). Values are
// put in as they stand; a reader without DBSettings gives empty items.
std::string BuildMainConnectionString(const TMarovanIniS& ini);
std::string BuildTempConnectionString(const TMarovanIniS& ini);
// The two templates filled with the given values, in template order (job-server runs fill
// the main template from the table WebReportConfig).
std::string FillMainConnectionString(const std::string& password, const std::string& userId,
                                     const std::string& catalog, const std::string& dataSource,
                                     const std::string& connectTimeout, const std::string& commandTimeout);
std::string FillTempConnectionString(const std::string& password, const std::string& userId,
                                     const std::string& dataSource, const std::string& connectTimeout,
                                     const std::string& commandTimeout);

}  // namespace qbrl::config
