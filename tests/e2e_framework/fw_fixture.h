// Fixtures of the framework's end-to-end tests: the test report's tables and dictionary rows
// in a sample installation, its request, the job-server configuration, a log of the job
// table's progress writes, and the stand-in HTML generator.
#pragma once

#include <string>
#include <vector>

#include "qbrl07/variant.h"
#include "support/e2e.h"

namespace qbrl::test {

struct TstRow {
  std::string group, item, warehouse;
  double amount;
  std::string note, code;
};

// Three rows: G1/I01 (WH01), G1/I02 (WH02), G2/I03 (WH01).
const std::vector<TstRow>& SampleRows();
// `count` rows of group G1 (items I001...), warehouse WH01, amount 1.
std::vector<TstRow> ManyRows(int count);

// Creates the test report's tables (TSTMA, CMSMC) with `rows`, its dictionary and caption
// rows, and rights rows of program TEST01: ZHAO with a data rule on CMSMC (WH01 only), WANG
// without column right A.
void InstallTestReport(Installation& inst, const std::vector<TstRow>& rows = SampleRows());
// Points WebReportConfig at the installation's report database, JOBCACHE in JOBDB.
void ConfigureJobServer(Installation& inst);
// A trigger that logs every update of JOBCACHE; ProgressLog returns the logged
// "JOBID/SUBID:PROGRESS" entries in order.
void LogJobCacheWrites(Installation& inst);
std::vector<std::string> ProgressLog(Installation& inst);
// Registers the test's stand-in HTML generator in the installation's registry file in place
// of the installation's own; `registered` false removes the registration.
void RegisterHtmlGenerator(Installation& inst, bool registered = true);

// The test module of an edition, as the build places it.
std::string TestModulePath(int edition);

// A request of the test report.
struct TestRequest : ReportRequest {
  std::string fault;
  Variant group = Variant(std::string());
  TestRequest();
  Variant Build() const;
  // The report file table: job name, job id, sub id in run mode "C", column set; lower case.
  std::string ReportFile() const;
};

// n entries "E;-1; " of a result code.
std::string Codes(int n);

// A text file of the run mode "F" output, converted from code page 936.
std::string ReadCodePageFile(const std::string& path);

}  // namespace qbrl::test
