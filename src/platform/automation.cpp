#include "platform/automation.h"

#include <dlfcn.h>

#include "base/dynlib.h"
#include "platform/platform.h"

namespace qbrl::platform {

namespace {

// The folder of this module's own shared object, so plug-ins installed beside it are found.
std::string ModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<AutomationObject> CreateOleObject(const std::string& progId) {
  auto library = Platform::Current().RegistryReadString("HKEY_CLASSES_ROOT\\" + progId, "Library");
  if (!library || library->empty()) throw Exception("Invalid class string");
  auto lib = std::make_shared<base::DynamicLibrary>();
  std::string path = NormalizePath(*library);
  bool loaded = false;
  if (path.find('/') == std::string::npos) {
    std::string beside = ModuleFolder();
    if (!beside.empty()) loaded = lib->Open(JoinPath(beside, path));
  }
  if (!loaded && !lib->Open(path))
    throw Exception("Cannot load the automation server of " + progId + ": " + lib->LastError());
  auto create = reinterpret_cast<CreateAutomationObjectFn>(lib->Symbol(kCreateAutomationObjectExport));
  if (!create) throw Exception("The automation server of " + progId + " has no " + kCreateAutomationObjectExport);
  AutomationObject* object = create(progId.c_str());
  if (!object) throw Exception("Invalid class string");
  // The deleter keeps the library loaded until the object is gone.
  return std::shared_ptr<AutomationObject>(object, [lib](AutomationObject* o) { delete o; });
}

}  // namespace qbrl::platform
