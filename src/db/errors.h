// Raising database errors with secrets scrubbed. Every failure of the layer is a
// qbrl::DbEngineError; before one is raised its message and sub-errors pass through a
// Scrubber that knows the secrets of the connection (password, connection string, the
// engine's own connection text) and masks password items wherever they appear.
#pragma once

#include <string>
#include <vector>

#include "qbrl07/exception.h"

namespace qbrl::db {

class Scrubber {
 public:
  // Adds a text that must never appear in a message. Texts shorter than 4 characters are
  // not searched for (they would garble ordinary words); password items are still masked.
  void AddSecret(const std::string& text);
  void Clear() { secrets_.clear(); }
  // The text with every secret replaced by "***" and then every password item masked
  // (MaskPasswords); for a message without secrets call that alone.
  std::string Scrub(const std::string& text) const;

 private:
  std::vector<std::string> secrets_;
};

// What an engine's failure says, read from its sub-errors (an SQLSTATE where the driver gives
// one, else the embedded engine's result code):
// a lock or transaction another session holds could not be had in time;
bool IsLockConflict(const std::exception& e);
// the engine could not write: its storage is full, fails, or may only be read.
bool IsWriteRefused(const std::exception& e);

[[noreturn]] void Raise(const Scrubber& scrubber, const std::string& message, std::vector<DbSubError> errors = {});
[[noreturn]] void Raise(const std::string& message);  // a message without secrets

}  // namespace qbrl::db
