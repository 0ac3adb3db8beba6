// The host interface of the report server module: the controller class and the export.
//
// A host loads the module (dlopen), binds GetSvrController by name, and drives the returned
// controller through its five operations in this slot order: Initialize, GetResultCode,
// GetResultMessage, Execute, FreeReport. The host owns the controller and deletes it.
#pragma once

#include <string>

#include "qbrl07/variant.h"

namespace qbrl {

class TDLLBaseSvrController {
 public:
  virtual void Initialize() = 0;
  virtual std::u16string GetResultCode() = 0;
  virtual std::u16string GetResultMessage() = 0;
  // Runs one report request; params is the request parameter array.
  virtual void Execute(Variant params) = 0;
  virtual void FreeReport() = 0;
  virtual ~TDLLBaseSvrController() = default;
};

// UTF-8 <-> UTF-16 for the wide strings of the host interface. Invalid UTF-8 bytes become
// U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace qbrl

// The module's only export. Returns a new controller owned by the caller; throws
// qbrl::Exception when no controller class is registered.
extern "C" qbrl::TDLLBaseSvrController* GetSvrController();
using GetSvrControllerFn = qbrl::TDLLBaseSvrController* (*)();
