// "HTMLGeneratorS.Class1": writes the HTML page of a run's report file.
//
//   Init([UserID, JobName, ReportSerial, ColumnSet])  finds the report file; true when found
//   GenHTML(null)                                      writes the page; true when written
//   ErrorDescript (property)                           what went wrong, in words; empty on success
//   CloseCom(null)                                     drops what Init found
//   FileName (property)                                the page written by the last GenHTML
//
// The report file is found by the rule of ReportTableCandidates (report_file.h); the page is
// written to the HTML folder of the server configuration (ReportSource::HtmlFolder) as the
// report file's name + ".html", replacing an earlier page of the same name.
//
// This library links its own copy of the module's static code (configuration readers and
// database layer); it shares nothing with the module but the automation interface, whose
// arguments are Variants, and it lets no exception but the interface's own escape.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/text.h"
#include "render/render.h"
#include "platform/automation.h"

namespace qbrl::htmlgen {

using base::SameText;

namespace {

constexpr const char* kProgId = "HTMLGeneratorS.Class1";

void WritePage(const std::string& folder, const std::string& name, const std::string& html) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) throw std::runtime_error("the HTML folder " + folder + " cannot be created");
  // Written beside the page and renamed over it, so a reader never sees half a page.
  const std::string target = folder + name, temp = target + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << html;
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      throw std::runtime_error("the HTML page " + target + " cannot be written");
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("the HTML page " + target + " cannot be written");
  }
}

class HtmlGenerator final : public platform::AutomationObject {
 public:
  Variant Invoke(const std::string& member, const std::vector<Variant>& args) override {
    if (SameText(member, "Init")) return Variant(Init(args));
    if (SameText(member, "GenHTML")) return Variant(GenHtml());
    if (SameText(member, "CloseCom")) {
      table_.clear();
      return Variant();
    }
    throw Exception(std::string(kProgId) + " has no method " + member);
  }

  Variant GetProperty(const std::string& name) override {
    if (SameText(name, "ErrorDescript")) return Variant(error_);
    if (SameText(name, "FileName")) return Variant(fileName_);
    throw Exception(std::string(kProgId) + " has no property " + name);
  }

  void SetProperty(const std::string& name, const Variant&) override {
    throw Exception(std::string(kProgId) + " has no property " + name + " that can be set");
  }

 private:
  bool Init(const std::vector<Variant>& args) {
    table_.clear();
    error_.clear();
    std::string values[4];
    try {
      if (args.size() != 1 || !args[0].IsArray() || args[0].Count() < 4) throw Exception("");
      for (int i = 0; i < 4; ++i) values[i] = args[0][args[0].LowBound() + i].AsText();
    } catch (const Exception&) {
      error_ = "Init expects one array of four texts: user, job name, report serial and column set";
      return false;
    }
    const std::vector<std::string> candidates = ReportTableCandidates(values[1], values[2], values[3]);
    if (candidates.empty()) {
      error_ = "No report file can be named from job name \"" + values[1] + "\", report serial \"" + values[2] +
               "\" and column set \"" + values[3] + "\"";
      return false;
    }
    try {
      ReportSource source;
      table_ = source.FindTable(candidates);
    } catch (const std::exception& e) {
      error_ = std::string("The report database cannot be read: ") + e.what();
      return false;
    }
    if (table_.empty()) {
      error_ = "No report file " + candidates.front() + " (nor a shorter name of that serial) in the report database";
      return false;
    }
    return true;
  }

  bool GenHtml() {
    error_.clear();
    fileName_.clear();
    if (table_.empty()) {
      error_ = "GenHTML needs a successful Init first";
      return false;
    }
    try {
      ReportSource source;
      const ReportFile file = source.Read(table_);
      const Captions captions(source.ReadCaptions(file));
      const std::string folder = source.HtmlFolder();
      // A large report is an index page and part pages; the index page is the one named.
      for (const HtmlPage& page : RenderHtmlPages(file, captions)) WritePage(folder, page.name, page.html);
      fileName_ = folder + table_ + ".html";
      return true;
    } catch (const std::exception& e) {
      error_ = "The HTML page of report file " + table_ + " cannot be made: " + e.what();
      return false;
    }
  }

  std::string table_, error_, fileName_;
};

}  // namespace

}  // namespace qbrl::htmlgen

extern "C" __attribute__((visibility("default"))) qbrl::platform::AutomationObject* QzCreateAutomationObject(
    const char* progId) {
  if (!progId || !qbrl::base::SameText(progId, qbrl::htmlgen::kProgId)) return nullptr;
  try {
    return new qbrl::htmlgen::HtmlGenerator();
  } catch (...) {
    return nullptr;
  }
}
