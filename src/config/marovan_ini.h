// The configuration readers of the product's middleware: the registry key
// "HKEY_LOCAL_MACHINE\Software\QZN\Marovan" (values "ClientPath", "ServerPath",
// "ProfileType") and the INI files "MarovanC.ini" (client) and "MarovanS.ini" (server).
//
// A reader reads everything in its constructor and keeps a snapshot; callers create one,
// take what they need and drop it. A reader never throws for a missing key or file: the
// outcome is in ErrorCode ("E;000015": registry key missing, "E;000016": client without a
// server address) and in the defaults.
//
// Paths use "/": ClientPath, ServerPath, ProfilePath and the work-library folders end with
// "/"; a per-user configuration lives in folder + "Profile/" + user + "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qbrl07/variant.h"

namespace qbrl::config {

inline constexpr const char* kMarovanKey = "HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan";
inline constexpr const char* kComputerNameKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
inline constexpr const char* kErrNoRegistryKey = "E;000015";
inline constexpr const char* kErrNoServerAddress = "E;000016";

// Fields common to both readers, in the order the readers fill them.
struct TMarovanIniBase {
  std::string ProfilePath;
  std::string ProfileType = "0";
  std::string ProfileUser = "Default";
  std::string UICodePage = "936";
  std::string DBCodePage = "936";
  std::string SystemCodePage;
  std::uint8_t UIConvertMode = 0;  // 0 none, 2 Simplified to Traditional, 4 Simplified UI on a Traditional system
  bool SupportCallBack = false;
  std::string IniFileName;
  std::string ErrorCode;
  std::vector<std::string> WorkDLLPaths;
  std::string Version;

 protected:
  // Steps shared by both readers up to the point where the INI file is known. Returns false
  // when reading stops (registry key missing: ErrorCode set; folder value empty). folder
  // receives the installation folder ending in "/".
  bool ReadCommon(const char* folderValue, const char* fileName, std::string& folder);
  void DeriveConvertMode();
  // The "WorkDLLPath" lines become bare absolute folders; no line gives folder + fallback.
  void ResolveWorkLibraries(const std::string& folder, const char* fallback);
};

// The client reader ("MarovanC.ini", folder value "ClientPath").
class TMarovanIniC : public TMarovanIniBase {
 public:
  TMarovanIniC() { ReadSettings(); }
  // True when every step ran to its end, false when reading stopped early.
  bool ReadSettings();

  std::string ClientPath;
  // Row 0: server addresses (text), row 1: their port (integer), one column per address.
  // Empty until the addresses are read.
  Variant ServerList;
  std::string LangType;
  std::string CreateGifBeforeSendEF;
#if QBRL07_EDITION != 70
  std::string AutoCheckNewMsg;
  std::string CheckInterval;
  std::string PopupMsg;
  std::string LoginCheck;
#endif
};

// The server reader ("MarovanS.ini", folder value "ServerPath").
class TMarovanIniS : public TMarovanIniBase {
 public:
  TMarovanIniS() { ReadSettings(); }
  bool ReadSettings();

  std::string ServerPath;
  // Rows 0..3 (main, temporary, server control, EDI database), columns 0..7; empty until the
  // INI file is read. Cells no key fills stay empty; time-outs and ports are integers.
  Variant DBSettings;
  std::uint8_t DBKind = 0;  // 0 MSSQL and anything else, 1 ORACLE, 2 DB2
#if QBRL07_EDITION != 70
  std::string SystemControlAddress;
  std::string OtherSystemControlAddress;
#endif
};

// The absolute form of a configured folder:
//  - "/..." (absolute on this system), "C:..." (a drive letter) and "\\server\share..."
//    (a network name) are kept as written;
//  - "\rest" is base + rest;
//  - anything else is base + folder.
// Every "\" of the result becomes "/" (and repeated separators fold into one).
std::string ResolvePath(const std::string& folder, const std::string& base);

// The computer's name: value "ComputerName" of kComputerNameKey. A registry file without
// that value gives the host name of the machine (Platform::ComputerName()), since on the
// product's own platform the value is always there; empty when neither is known.
std::string ReadComputerName();

// True when the text, upper-cased, is "1", "Y", "YES" or "TRUE".
bool FlagText(const std::string& text);

}  // namespace qbrl::config
