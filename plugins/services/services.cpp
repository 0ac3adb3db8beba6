// The back-end services "CounterS.Class1", "ValidatorS.Class1" and "TransManager.TxnManager".
// A report only creates them and keeps the reference until the form closes; no report of
// this module calls them. So an object here can be created and released, and every member
// call is refused as unknown, which is what a late-bound call of a missing member gives.
#include <strings.h>

#include <string>

#include "platform/automation.h"

namespace {

using qbrl::Variant;

class ServiceObject final : public qbrl::platform::AutomationObject {
 public:
  explicit ServiceObject(const char* progId) : progId_(progId) {}

  Variant Invoke(const std::string& member, const std::vector<Variant>&) override { throw Unknown(member); }
  Variant GetProperty(const std::string& name) override { throw Unknown(name); }
  void SetProperty(const std::string& name, const Variant&) override { throw Unknown(name); }

 private:
  qbrl::Exception Unknown(const std::string& member) const {
    return qbrl::Exception(progId_ + " has no member " + member);
  }
  std::string progId_;
};

const char* const kServices[] = {"CounterS.Class1", "ValidatorS.Class1", "TransManager.TxnManager"};

}  // namespace

extern "C" __attribute__((visibility("default"))) qbrl::platform::AutomationObject* QzCreateAutomationObject(
    const char* progId) {
  if (!progId) return nullptr;
  for (const char* name : kServices) {
    // Program identifiers are matched without regard to case, as the registry matches them.
    if (::strcasecmp(progId, name) != 0) continue;
    try {
      return new ServiceObject(name);
    } catch (...) {
      return nullptr;  // nothing may cross the library boundary
    }
  }
  return nullptr;
}
