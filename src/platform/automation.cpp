/*
 * Turns a program identifier into a live object: the registry supplies a library path, the library
 * is opened, and its exported factory builds the object. Each step that yields nothing throws, so
 * the caller never receives a null pointer. The shared library handle passes into the result's
 * deleter.
 */
#include "platform/automation.h"

#include "base/dynlib.h"
#include "base/library_folder.h"
#include "platform/platform.h"

namespace qbrl::platform {

std::shared_ptr<AutomationObject> CreateOleObject(const std::string& progId) {
  auto library = Platform::Current().RegistryReadString("HKEY_CLASSES_ROOT\\" + progId, "Library");
  if (!library || library->empty()) throw Exception("Invalid class string");
  auto lib = std::make_shared<base::DynamicLibrary>();
  std::string path = NormalizePath(*library);
  bool loaded = false;
  if (path.find('/') == std::string::npos) {
    // Beside this module's own shared object first.
    const std::string beside = base::LibraryFolder(reinterpret_cast<const void*>(&CreateOleObject));
    if (!beside.empty()) loaded = lib->Open(JoinPath(beside, path));
  }
  // A path holding "/" comes straight here; a bare name does so only after the try beside the
  // module failed.
  if (!loaded && !lib->Open(path))
    throw Exception("Cannot load the automation server of " + progId + ": " + lib->LastError());
  auto create = reinterpret_cast<CreateAutomationObjectFn>(lib->Symbol(kCreateAutomationObjectExport));
  if (!create) throw Exception("The automation server of " + progId + " has no " + kCreateAutomationObjectExport);
  AutomationObject* object = create(progId.c_str());
  // A null object gives the same text as an unregistered identifier.
  if (!object) throw Exception("Invalid class string");
  // The deleter keeps the library loaded until the object is gone.
  return std::shared_ptr<AutomationObject>(object, [lib](AutomationObject* o) { delete o; });
}

}  // namespace qbrl::platform
