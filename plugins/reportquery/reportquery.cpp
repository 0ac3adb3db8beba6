// libReportQuery.so, the query-report viewer: the module (query mode 1) loads it from the
// server folder's "S_Qzbin" and calls DoMyOpen with its report form. The viewer writes the
// visible lines of the run (detail and subtotal lines, captioned by the run's "RH" lines,
// grouped by title group, numbers in their display format) for a person:
//
//   setting                                   output
//   (none), "" or "-"                         a text table on standard output
//   FILE ending in ".csv"                     CSV (UTF-8)
//   FILE ending in ".html" or ".htm"          an HTML page
//   any other FILE                            the text table, into that file
//
// The setting is the environment variable QBRL07_QUERY_OUTPUT when set, else the key
// "Output" of section "[Query Setting]" of MarovanS.ini in the server folder (the folder
// above the one holding this library). A relative FILE is taken from the server folder. A
// file that cannot be written raises the module's exception, which the run records.
//
// The library boundary. The viewer reads the form through its public members and the
// header-inline accessors (QueryInfo, DataSet(), the caption, title and remark members) and
// walks the data set with the database layer's row and field code. That code is not inline,
// so it comes from the static core of this library's edition, linked as an ordinary archive:
// only what is referenced is taken, and what is referenced (data set, field, display format,
// Variant) works on the objects it is given and holds no state of its own. Nothing that
// holds process state (platform services, registry cache, configuration readers, language,
// rights, report registration) is used here — the settings are read with the few lines
// below instead of the core's INI reader — so no second copy of such state can disagree
// with the module's (a test checks the library for it). Linking the core whole would have
// duplicated all of it. A failing viewer throws the module's ordinary exception class (the
// run records it) and keeps itself loaded, see Fail. Class layouts follow the edition, so each edition has its own
// viewer (libReportQuery.so for 9.0, libReportQuery70.so for 7.0); an installation puts the
// one of its module's edition into S_Qzbin as libReportQuery.so.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/library_folder.h"
#include "base/text.h"
#include "framework/base_form.h"
#include "reportquery/view.h"

namespace qbrl::reportquery {

using base::EndsWithText;
using base::SameText;
using base::TrimSpace;

namespace {

// The server folder, ending with "/": the parent of the folder of this library.
std::string ServerFolder() {
  const std::string own = base::LibraryFolder(reinterpret_cast<const void*>(&ServerFolder));
  const size_t slash = own.rfind('/');
  return slash == std::string::npos ? std::string() : own.substr(0, slash) + "/";
}

// Value of a key in an INI text: sections and keys without regard to case, the first
// occurrence counts, values trimmed, ';' starts a comment line.
std::string IniValue(const std::string& text, const char* section, const char* key) {
  std::istringstream in(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    line = TrimSpace(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (inside) return std::string();
      const size_t end = line.find(']');
      inside = end != std::string::npos && SameText(TrimSpace(line.substr(1, end - 1)), section);
      continue;
    }
    const size_t eq = line.find('=');
    if (inside && eq != std::string::npos && SameText(TrimSpace(line.substr(0, eq)), key))
      return TrimSpace(line.substr(eq + 1));
  }
  return std::string();
}

std::string OutputSetting(const std::string& server) {
  if (const char* env = std::getenv("QBRL07_QUERY_OUTPUT")) return TrimSpace(env);
  std::ifstream f(server + "MarovanS.ini", std::ios::binary);
  if (!f) return std::string();
  std::ostringstream text;
  text << f.rdbuf();
  return IniValue(text.str(), "Query Setting", "Output");
}

void Open(framework::TfrmBaseQR& form) {
  if (!form.QueryInfo) throw Exception("ReportQuery: the report form holds no query-report lines");
  const QueryView view = ReadView(form);
  const std::string server = ServerFolder();
  std::string target = OutputSetting(server);
  if (target.empty() || target == "-") {
    const std::string text = RenderText(view);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  for (char& c : target)
    if (c == '\\') c = '/';
  if (target[0] != '/') target = server + target;
  const std::string content = EndsWithText(target, ".csv")                                    ? RenderCsv(view)
                              : EndsWithText(target, ".html") || EndsWithText(target, ".htm") ? RenderHtml(view)
                                                                                             : RenderText(view);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw Exception("ReportQuery: cannot write " + target);
}

}  // namespace

}  // namespace qbrl::reportquery

namespace {

// The exception object a failing DoMyOpen throws has its virtual functions in this library,
// and the module unloads the library as soon as DoMyOpen is left, before its handler reads
// the exception. So a failing viewer stays loaded for the rest of the process.
[[noreturn]] void Fail(const std::string& text) {
  qbrl::base::KeepLoaded(reinterpret_cast<const void*>(&Fail));
  throw qbrl::Exception(text);
}

}  // namespace

// Returns when the output is written. Only the module's ordinary exception class leaves it.
extern "C" __attribute__((visibility("default"))) void DoMyOpen(qbrl::framework::TfrmBaseQR* form) {
  std::string failure;
  try {
    if (!form) throw qbrl::Exception("ReportQuery: no report form");
    qbrl::reportquery::Open(*form);
    return;
  } catch (const qbrl::Exception& e) {
    failure = e.what();
  } catch (const std::exception& e) {
    failure = std::string("ReportQuery: ") + e.what();
  } catch (...) {
    failure = "ReportQuery: unknown failure";
  }
  Fail(failure);
}
