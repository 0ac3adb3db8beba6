// A stand-in HTML generator for the tests ("HTMLGeneratorS.Class1"). It appends every call to
// the file named by QBRL07_TEST_HTML_LOG: "Init" with its four texts, "GenHTML", "CloseCom".
// "Init" answers false when QBRL07_TEST_HTML_INIT is "N"; "ErrorDescript" is the text of
// QBRL07_TEST_HTML_ERROR (empty when unset).
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/automation.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Log(const std::string& line) {
  const std::string path = Env("QBRL07_TEST_HTML_LOG");
  if (path.empty()) return;
  std::ofstream(path, std::ios::app) << line << "\n";
}

class FakeHtmlGenerator : public qbrl::platform::AutomationObject {
 public:
  qbrl::Variant Invoke(const std::string& member, const std::vector<qbrl::Variant>& args) override {
    if (member == "Init") {
      std::string line = "Init";
      const qbrl::Variant& a = args.at(0);
      for (int i = a.LowBound(); i <= a.HighBound(); ++i) line += "|" + a[i].AsText();
      Log(line);
      return qbrl::Variant(Env("QBRL07_TEST_HTML_INIT") != "N");
    }
    if (member == "GenHTML" || member == "CloseCom") {
      Log(member);
      return qbrl::Variant();
    }
    throw qbrl::Exception("Unknown member " + member);
  }
  qbrl::Variant GetProperty(const std::string& name) override {
    if (name == "ErrorDescript") return qbrl::Variant(Env("QBRL07_TEST_HTML_ERROR"));
    throw qbrl::Exception("Unknown property " + name);
  }
  void SetProperty(const std::string& name, const qbrl::Variant&) override {
    throw qbrl::Exception("Unknown property " + name);
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) qbrl::platform::AutomationObject* QzCreateAutomationObject(
    const char* progId) {
  return std::string(progId) == "HTMLGeneratorS.Class1" ? new FakeHtmlGenerator() : nullptr;
}
