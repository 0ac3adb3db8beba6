// Automation objects created by program identifier, late-bound by member name.
//
// A program identifier ("HTMLGeneratorS.Class1") is registered in the registry stand-in
// under "HKEY_CLASSES_ROOT\<ProgID>" with the value "Library": the path of a plug-in library
// (a name without "/" is looked up beside the module, then by the dynamic loader). The
// plug-in exports
//     extern "C" qbrl::platform::AutomationObject* QzCreateAutomationObject(const char* progId);
// returning a new object (owned by the caller) or nullptr when it does not serve that
// identifier. Calls pass Variant arguments and return a Variant.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qbrl07/variant.h"

namespace qbrl::platform {

class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  // Calls a method; an unknown member throws qbrl::Exception.
  virtual Variant Invoke(const std::string& member, const std::vector<Variant>& args) = 0;
  virtual Variant GetProperty(const std::string& name) = 0;
  virtual void SetProperty(const std::string& name, const Variant& value) = 0;
};

using CreateAutomationObjectFn = AutomationObject* (*)(const char* progId);
inline constexpr const char* kCreateAutomationObjectExport = "QzCreateAutomationObject";

// Creates the object registered for progId. Throws qbrl::Exception: "Invalid class string"
// when the identifier is not registered, a text naming the library when it cannot be loaded
// or does not serve the identifier. The library stays loaded while the object lives.
std::shared_ptr<AutomationObject> CreateOleObject(const std::string& progId);

}  // namespace qbrl::platform
