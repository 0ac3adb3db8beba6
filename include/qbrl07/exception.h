// Exception classes of the module. qbrl::Exception is the ordinary exception class that the
// run driver's handlers catch; the subclasses carry what the alert log's error report tells
// apart (database-engine errors with sub-errors, operating-system errors, file I/O errors).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace qbrl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // Class name as the error report prints it ("Exception is %s").
  virtual const char* ClassName() const noexcept { return "Exception"; }
};

// A failed variant conversion (text "abc" read as an integer and the like).
class ConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// A variant array index outside its bounds, or an index into a value that is no array.
class RangeError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ERangeError"; }
};

// One error reported by a database engine or driver.
struct DbSubError {
  long code = 0;
  std::string message;
};

// Database-engine error: every failure of the database layer. Its message and sub-errors are
// already scrubbed of secrets (passwords, connection strings) when it is raised.
class DbEngineError : public Exception {
 public:
  DbEngineError(const std::string& message, std::vector<DbSubError> errors = {})
      : Exception(message), errors_(std::move(errors)) {}
  const std::vector<DbSubError>& Errors() const noexcept { return errors_; }
  const char* ClassName() const noexcept override { return "EDBEngineError"; }

 private:
  std::vector<DbSubError> errors_;
};

// Operating-system call failure with its error number.
class OsError : public Exception {
 public:
  OsError(const std::string& message, long code) : Exception(message), code_(code) {}
  long Code() const noexcept { return code_; }
  const char* ClassName() const noexcept override { return "EWin32Error"; }

 private:
  long code_;
};

// File input/output failure with its error number.
class InOutError : public Exception {
 public:
  InOutError(const std::string& message, long code) : Exception(message), code_(code) {}
  long Code() const noexcept { return code_; }
  const char* ClassName() const noexcept override { return "EInOutError"; }

 private:
  long code_;
};

}  // namespace qbrl
