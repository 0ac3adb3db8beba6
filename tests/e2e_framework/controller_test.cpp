// The server controller: through the host interface of the test module, and the controller
// class of the static core with counting report-form classes.
#include <gtest/gtest.h>

#include "e2e_framework/fw_fixture.h"
#include "module/controller.h"
#include "support/test_support.h"
#include "testreport/test_report.h"

namespace qbrl::test {
namespace {

// Follows a controller through its states: the fixed texts below while it holds no form, the
// form's own texts after Execute has created one, and the fixed texts again after FreeReport. The
// first test reaches it through the loaded test module. The others construct it in process and
// steer it through the module-wide class references, which ClassReferences puts back afterwards.
const char* const kFixedCode = "-1";
const char* const kFixedMessage = "Com Does not Execute!";

// Reads both texts in one step and converts them from UTF-16, so a controller state compares as a
// single pair.
std::pair<std::string, std::string> Texts(TDLLBaseSvrController& c) {
  return {Utf16ToUtf8(c.GetResultCode()), Utf16ToUtf8(c.GetResultMessage())};
}

TEST(Controller, HostSeesFixedTextsWithoutFormAndTheRunsTextsWithOne) {
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  Module module(TestModulePath(Edition()));
  auto c = module.NewController();
  const std::pair<std::string, std::string> fixed{kFixedCode, kFixedMessage}, empty{"", ""};
  c->Initialize();
  EXPECT_EQ(Texts(*c), fixed);
  c->FreeReport();  // without form: harmless
  EXPECT_EQ(Texts(*c), fixed);
  c->Execute(TestRequest().Build());
  EXPECT_EQ(Texts(*c), empty);
  TestRequest noRows;
  // No source row has this group, so the run ends with three recorded codes and one message.
  noRows.group = Variant("NONE");
  c->Execute(noRows.Build());  // the same form runs again
  EXPECT_EQ(Texts(*c), (std::pair<std::string, std::string>{Codes(3), "报表没有信息; "}));
  c->FreeReport();
  // The second call finds no form left and changes nothing.
  c->FreeReport();
  EXPECT_EQ(Texts(*c), fixed);
  c->Execute(TestRequest().Build());
  EXPECT_EQ(Texts(*c), empty);
}  // destroying the controller destroys its form

// Report-form classes that count constructions and destructions.
int constructed = 0, destroyed = 0;
struct CountedForm : testreport::TfrmTest01 {
  CountedForm() { ++constructed; }
  ~CountedForm() override { ++destroyed; }
};
framework::TfrmBaseQR* NewCountedForm() { return new CountedForm(); }

// Restores the module-wide class references.
struct ClassReferences {
  module::ControllerClass controller = module::DLLSvrControllerClass;
  module::ReportFormClass form = module::frmBaseQRClass;
  ~ClassReferences() {
    module::DLLSvrControllerClass = controller;
    module::frmBaseQRClass = form;
  }
};

TEST(Controller, OneFormPerControllerUntilFreed) {
  // Declared first and so destroyed last: the references are restored even when the test leaves
  // early.
  ClassReferences saved;
  Installation inst(Engine::Sqlite);
  InstallTestReport(inst);
  module::frmBaseQRClass = &NewCountedForm;
  // The counters are globals, so they start from zero here whatever ran before.
  constructed = destroyed = 0;
  {
    module::TDLLRPSvrCtrller c;
    c.Execute(TestRequest().Build());
    c.Execute(TestRequest().Build());
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(Texts(c), (std::pair<std::string, std::string>{"", ""}));
    c.FreeReport();
    c.FreeReport();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(c.Form(), nullptr);
    // The first form is gone, so this run constructs a second one. Leaving the block destroys the
    // controller and that form with it, which brings destroyed to 2.
    c.Execute(TestRequest().Build());
    EXPECT_EQ(constructed, 2);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(Controller, UnregisteredClassesRaiseTheirTexts) {
  ClassReferences saved;
  module::frmBaseQRClass = nullptr;
  module::TDLLRPSvrCtrller c;
  try {
    c.Execute(TestRequest().Build());
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "QZN DLL Internal Error :\rNot Assign \"frmBaseQRClass\" varible");
  }
  // The exception came before a form was stored, so the controller still reports its fixed texts.
  EXPECT_EQ(c.Form(), nullptr);
  EXPECT_EQ(Texts(c), (std::pair<std::string, std::string>{kFixedCode, kFixedMessage}));

  module::DLLSvrControllerClass = nullptr;
  try {
    // The delete only matters if no exception comes: it then frees the controller before the
    // failure is recorded.
    delete module::CreateRegisteredController();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "QZN DLL Internal Error :\rNot Assign \"DLLSvrControllerClass\" varible");
  }
  // Restored by hand because the rest of the test needs a registered controller class. The form
  // class is still null, which creating a controller tolerates.
  module::DLLSvrControllerClass = saved.controller;
  std::unique_ptr<TDLLBaseSvrController> registered(module::CreateRegisteredController());
  EXPECT_NE(dynamic_cast<module::TDLLRPSvrCtrller*>(registered.get()), nullptr);
}

}  // namespace
}  // namespace qbrl::test
