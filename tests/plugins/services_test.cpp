// Back-end services of a report form (ServiceMask): created through the registry's program
// identifiers, served by libBackendServices.so. No report of the module sets the mask, so the
// form of the static core is driven directly.
#include <gtest/gtest.h>

#include <map>

#include "framework/base_form.h"
#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

using namespace qbrl;

namespace {

// Registry with HKEY_CLASSES_ROOT entries of our own; everything else as the default platform.
struct ClassesPlatform : test::FakePlatform {
  ClassesPlatform() { classLibraries.emplace(); }
  std::map<std::string, std::string>& libraries() { return *classLibraries; }
};

const char* const kCounter = "CounterS.Class1";
const char* const kValidator = "ValidatorS.Class1";
const char* const kTxn = "TransManager.TxnManager";

}  // namespace

TEST(BackEndServices, UnregisteredServicesRecordTheirMessageAndTheLastFailureStands) {
  ClassesPlatform p;
  platform::ScopedPlatform scope(p);
  const struct {
    int mask;
    std::string code, message;
  } cases[] = {
      {0, "", ""},
      {2, "E;-1; ", "无法启动后端计算员(Counter)(Invalid class string); "},
      {6, "E;-1; ", "无法启动后端信息检查员(Validator)(Invalid class string); "},
      {14, "E;-1; ", "无法启动后端审核员(TransManager)(Invalid class string); "},
      {10, "E;-1; ", "无法启动后端审核员(TransManager)(Invalid class string); "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    framework::TfrmBaseQR form;
    form.ServiceMask = static_cast<uint8_t>(c.mask);
    form.CreateServices();
    EXPECT_EQ(form.ResultCode, c.code);
    EXPECT_EQ(form.ResultMessage, c.message);
    EXPECT_FALSE(form.CounterService || form.ValidatorService || form.TxnService);
  }
}

TEST(BackEndServices, RegisteredStandInsAreCreatedAndReleasedWithNothingRecorded) {
  ClassesPlatform p;
  const std::string library = test::BinaryDir() + "/libBackendServices.so";
  for (const char* id : {kCounter, kValidator, kTxn}) p.libraries()[id] = library;
  platform::ScopedPlatform scope(p);
  framework::TfrmBaseQR form;
  form.ServiceMask = 14;
  form.CreateServices();
  EXPECT_EQ(form.ResultCode, "");
  EXPECT_EQ(form.ResultMessage, "");
  ASSERT_TRUE(form.CounterService && form.ValidatorService && form.TxnService);
  // They do nothing: a member call fails as an unknown member would, with the module's own
  // exception class, across the library boundary.
  EXPECT_THROW(form.CounterService->Invoke("Start", {}), Exception);
  EXPECT_THROW(form.TxnService->GetProperty("State"), Exception);
  // A second creation replaces the objects; releasing them is all the form does at the end.
  std::weak_ptr<platform::AutomationObject> first = form.ValidatorService;
  form.ServiceMask = 4;
  form.CreateServices();
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(form.ValidatorService);
  form.ValidatorService.reset();
}

TEST(BackEndServices, APlugInServesOnlyItsOwnIdentifiers) {
  ClassesPlatform p;
  p.libraries()[kValidator] = test::BinaryDir() + "/libHtmlGenerator.so";
  platform::ScopedPlatform scope(p);
  framework::TfrmBaseQR form;
  form.ServiceMask = 4;
  form.CreateServices();
  EXPECT_EQ(form.ResultMessage, "无法启动后端信息检查员(Validator)(Invalid class string); ");
  EXPECT_FALSE(form.ValidatorService);
}
