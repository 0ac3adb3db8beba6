// The BOM list run in this process (the report form built directly, as the controller builds
// it), with a fault injector of the database layer installed for the run only; and the report
// file read back without any injector.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "db/db.h"
#include "db/fault.h"
#include "db/statement/sql_tokenizer.h"
#include "qbrl07/exception.h"
#include "reports/qbrl07_form.h"
#include "support/e2e.h"

namespace qbrl::test {

// Counts the layer's operations by kind and fails one of them: the `failAt`-th operation of
// kind `kind` (0: none), or with `failFrom` every operation from that one on (a database
// that went away).
struct CountingInjector : db::FaultInjector {
  long counts[3] = {0, 0, 0};
  db::FaultPoint kind = db::FaultPoint::Statement;
  long failAt = 0;
  bool failFrom = false;
  bool gone = false;  // the failures stand for a database that went away
  std::function<void(db::FaultPoint)> onEach;  // e.g. a delay
  std::string failed;  // the statement (or table) of the last operation failed
  void Before(db::FaultPoint point, const std::string& what) override {
    const long n = ++counts[static_cast<int>(point)];
    if (onEach) onEach(point);
    if (failAt > 0 && point == kind && (n == failAt || (failFrom && n > failAt))) {
      failed = what;
      throw DbEngineError("injected fault at " + std::to_string(n));
    }
  }
  bool ConnectionGone() const override { return gone; }
};

// Installs an injector while it lives.
struct InjectorScope {
  explicit InjectorScope(db::FaultInjector* injector) { db::InstallFaultInjector(injector); }
  ~InjectorScope() { db::InstallFaultInjector(nullptr); }
  InjectorScope(const InjectorScope&) = delete;
  InjectorScope& operator=(const InjectorScope&) = delete;
};

// One request on a new BOM form, destroyed afterwards as FreeReport does; `injector` is
// installed from the form's creation to its destruction; `prepare` sees the form first.
inline Outcome RunInProcess(const Variant& request, db::FaultInjector* injector = nullptr,
                                     const std::function<void(reports::TfrmQbrl07&)>& prepare = {}) {
  Outcome out;
  InjectorScope scope(injector);
  std::unique_ptr<reports::TfrmQbrl07> form(static_cast<reports::TfrmQbrl07*>(reports::NewTfrmQbrl07()));
  if (prepare) prepare(*form);
  try {
    form->Run(request);
  } catch (const std::exception& e) {
    out.thrown = e.what();
    if (out.thrown.empty()) out.thrown = "exception";
  }
  out.code = form->ResultCode;
  out.message = form->ResultMessage;
  form.reset();
  return out;
}

// The report file's lines in a database of the installation ("report": the temporary
// database of ordinary runs; another name: a database on the main source, as job-server runs
// have it), ordered by key, every value as text.
inline std::vector<std::map<std::string, std::string>> ReadReportIn(Installation& inst, const std::string& database,
                                                                   const std::string& table) {
  return inst.ReadReport(table, database);
}

// The report file's lines, or none when the table is missing.
inline std::vector<std::map<std::string, std::string>> ReportOrNone(Installation& inst, const std::string& table,
                                                                   const std::string& database = "report") {
  try {
    return ReadReportIn(inst, database, table);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace qbrl::test
