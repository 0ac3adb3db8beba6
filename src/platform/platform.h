// What the module needs of the operating system, behind one small interface so that a test
// can replace a single service (an unwritable folder, a missing registry key, a fixed clock).
//
// Platform::Current() is the instance in use; tests install their own with ScopedPlatform.
// Paths use "/"; a configured folder written with "\" is accepted by NormalizePath.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qbrl07/variant.h"

namespace qbrl::platform {

// Root keys are written as in the registry export syntax: "HKEY_LOCAL_MACHINE\Software\...".
class Platform {
 public:
  virtual ~Platform() = default;

  // Registry (read only), served by the registry stand-in file (see registry.h).
  // KeyExists: the key can be opened. ReadString: the value, or nullopt when the key or the
  // value is missing.
  virtual bool RegistryKeyExists(const std::string& key);
  virtual std::optional<std::string> RegistryReadString(const std::string& key, const std::string& name);

  // Files and folders.
  virtual bool FileExists(const std::string& path);
  virtual bool DirectoryExists(const std::string& path);
  // Creates the folder with all missing parents; true when it exists afterwards.
  virtual bool ForceDirectories(const std::string& path);
  // Creates the folder (with missing parents) only when it does not exist yet: false when it
  // already existed or cannot be made, so two callers never both own one folder.
  virtual bool CreateNewDirectory(const std::string& path);
  virtual bool RemoveDirectory(const std::string& path);  // only an empty folder
  // Appends text to a file (creating it); throws InOutError on failure.
  virtual void AppendToFile(const std::string& path, const std::string& text);
  // Reads a whole file; throws InOutError on failure.
  virtual std::string ReadFile(const std::string& path);
  // Writes (replaces) a whole file; throws InOutError on failure.
  virtual void WriteFile(const std::string& path, const std::string& text);
  // Removes a file; false when it could not be removed.
  virtual bool RemoveFile(const std::string& path);
  // The names of the entries of a folder; none when it cannot be read.
  virtual std::vector<std::string> ListFolder(const std::string& path);

  // This process as "pid start", the start telling it from a later process that gets the
  // same pid; and whether the process of such an identity still runs.
  virtual std::string ProcessIdentity();
  virtual bool ProcessRuns(const std::string& identity);

  // The process and the machine.
  virtual std::string TempFolder();    // system temporary folder, ends without "/"
  virtual std::string UserName();      // user name of the process, empty when unknown
  virtual std::string ComputerName();  // host name, empty when unknown
  virtual int AnsiCodePage();          // 936, 950 or 437 (see codepage.h)
  virtual DateValue Now();             // local date and time

  // Environment variable, nullopt when unset.
  virtual std::optional<std::string> GetEnv(const std::string& name);

  static Platform& Current();

 protected:
  friend class ScopedPlatform;
  static Platform* Install(Platform* p);
};

// Installs a platform for the lifetime of this object (tests).
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& p) : previous_(Platform::Install(&p)) {}
  ~ScopedPlatform() { Platform::Install(previous_); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

// Turns "\" into "/" and folds repeated separators, except the two of a leading network
// prefix: \\srv\share becomes //srv/share.
std::string NormalizePath(const std::string& path);
// Joins a folder and a name with exactly one "/".
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace qbrl::platform
