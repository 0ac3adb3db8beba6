// The HTML step of a BOM run (output flag 2): the module creates "HTMLGeneratorS.Class1",
// which writes the page of the run's report file; a headless Chromium loads the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "host/sample_install.h"
#include "support/e2e.h"
#include "support/test_support.h"

using namespace qbrl;
using namespace qbrl::test;
namespace fs = std::filesystem;

namespace {

BomRequest HtmlRequest() {
  BomRequest r;
  r.edition = Edition();
  r.outputFlags = 2;
  r.conditions[8] = Variant("Y");  // substitutes
  r.conditions[9] = Variant("Y");  // suppliers
  return r;
}

std::string PagePath(const Installation& inst, const BomRequest& r) {
  return inst.Folder() + "/html/" + r.ReportFile() + ".html";
}

std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    for (const char* name : {"chromium", "chromium-browser"})
      if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return std::string();
}

struct BrowserRun {
  int status = -1;
  std::string out;  // standard output (the DOM for --dump-dom)
  std::string log;  // the browser's log, console messages included
};

BrowserRun Chromium(const std::string& chromium, const std::string& args) {
  const std::string profile = MakeTempDir("chromium");
  const std::string cmd = "timeout 120 " + chromium + " --headless --disable-gpu " +
                          (::geteuid() == 0 ? "--no-sandbox " : "") +
                          "--disable-background-networking --disable-component-update --disable-sync --no-first-run"
                          " --user-data-dir=" + profile + " --enable-logging=stderr --v=0 " + args + " 2>" + profile +
                          "/log.txt";
  BrowserRun run;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[8192];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) run.out.append(buf, n);
    run.status = ::pclose(p);
  }
  run.log = host::ReadTextFile(profile + "/log.txt");
  fs::remove_all(profile);
  return run;
}

// The part of the DOM of the BOM section whose heading shows `parent`.
std::string Section(const std::string& dom, const std::string& parent) {
  const size_t heading = dom.find("<span class=\"code\">" + parent + "</span>");
  if (heading == std::string::npos) return std::string();
  const size_t start = dom.rfind("<section", heading);
  const size_t end = dom.find("</section>", heading);
  return start == std::string::npos || end == std::string::npos ? std::string() : dom.substr(start, end - start);
}

}  // namespace

class HtmlStep : public EngineTest {};

TEST_P(HtmlStep, TheHtmlStepWritesThePageOfTheReportFile) {
  const Engine engine = GetParam();
  Installation inst(engine);
  Module module(Edition());
  const BomRequest r = HtmlRequest();
  auto result = module.Run(r.Build());
  EXPECT_EQ(result.code, "");
  EXPECT_EQ(result.message, "");
  ASSERT_TRUE(fs::exists(PagePath(inst, r)));
  const std::string page = host::ReadTextFile(PagePath(inst, r));
  EXPECT_NE(page.find("<html lang=\"zh\">"), std::string::npos);
  EXPECT_NE(page.find("制表日期: 2026/12/18"), std::string::npos);
  EXPECT_NE(page.find("<th>序号</th>"), std::string::npos);  // caption of the data dictionary
}

INSTANTIATE_TEST_SUITE_P(Engines, HtmlStep, ::testing::ValuesIn(kNativeEngines), EngineParamName);

TEST(HtmlStep, AnEnglishRunGetsEnglishCaptions) {
  Installation inst(Engine::Sqlite);
  Module module(Edition());
  BomRequest r = HtmlRequest();
  r.codePage = Variant("437");
  auto result = module.Run(r.Build());
  EXPECT_EQ(result.code, "");
  const std::string page = host::ReadTextFile(PagePath(inst, r));
  for (const char* part : {"<html lang=\"en\">", "<h1>Bill of materials</h1>", "Print date: 2026/12/18", "<th>Item</th>",
                           "<th>Seq.</th>", ">Scrap %</th>"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
}

TEST(HtmlStep, AGeneratorFailureIsRecordedInWords) {
  Installation inst(Engine::Sqlite);
  const std::string folder = inst.Folder() + "/registry.reg/html";  // below a file: cannot exist
  inst.SetServerSetting("Html Setting", "HtmlPath", folder);
  Module module(Edition());
  const BomRequest r = HtmlRequest();
  auto result = module.Run(r.Build());
  EXPECT_EQ(result.code, "E;-1; ");
  EXPECT_EQ(result.message, "The HTML page of report file " + r.ReportFile() + " cannot be made: the HTML folder " +
                                folder + "/ cannot be created; ");
  EXPECT_TRUE(inst.ReportExists(r.ReportFile()));
}

TEST(HtmlStep, ChromiumShowsParentsComponentsSuppliersAndSubstitutesWithoutConsoleErrors) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  Installation inst(Engine::Sqlite);
  Module module(Edition());
  const BomRequest r = HtmlRequest();
  ASSERT_EQ(module.Run(r.Build()).code, "");
  const std::string url = "file://" + PagePath(inst, r);

  const BrowserRun dom = Chromium(chromium, "--dump-dom " + url);
  ASSERT_EQ(dom.status, 0) << dom.log;
  EXPECT_EQ(dom.log.find(":CONSOLE"), std::string::npos) << dom.log;
  ASSERT_NE(dom.out.find("</html>"), std::string::npos) << dom.out.substr(0, 500);

  // Every parent item of the sample has its section, listed in the contents.
  for (const char* parent : {"BASE-01", "BLD-12", "BLD-16", "CTL-01", "FAN-100", "FAN-200", "FAN-300"}) {
    EXPECT_FALSE(Section(dom.out, parent).empty()) << parent;
    EXPECT_NE(dom.out.find(std::string(">") + parent + " "), std::string::npos) << parent;
  }
  const std::string fan = Section(dom.out, "FAN-100");
  const std::string base = Section(dom.out, "BASE-01");
  const std::string blade = Section(dom.out, "BLD-16");
  // Components with quantities and validity dates.
  for (const char* part : {"<span class=\"code\">HEAD-16</span>", "<span class=\"code\">SW-R</span>", "2026/12/01"})
    EXPECT_NE(fan.find(part), std::string::npos) << part;
  // The parent's supplier under the parent, a component's supplier under the component.
  EXPECT_NE(fan.find("<li class=\"supplier\">"), std::string::npos);
  EXPECT_NE(fan.find("V007"), std::string::npos);
  const size_t sw3 = fan.find("<span class=\"code\">SW-3</span>");
  ASSERT_NE(sw3, std::string::npos);
  const size_t sw3Supplier = fan.find("<tr class=\"supplier\">", sw3);
  ASSERT_NE(sw3Supplier, std::string::npos);
  EXPECT_LT(fan.find("V001", sw3), fan.find("</tbody>", sw3));
  // The substitute row in the tbody of its component.
  const size_t screw = base.find("<span class=\"code\">SCR-M4</span>");
  ASSERT_NE(screw, std::string::npos);
  const size_t sub = base.find("<tr class=\"substitute\">", screw);
  ASSERT_NE(sub, std::string::npos);
  EXPECT_LT(sub, base.find("</tbody>", screw));
  EXPECT_NE(base.find("SCR-M4S", sub), std::string::npos);
  // The scrap table as expandable details with its rows (edition 7.0 writes no scrap tables).
  EXPECT_EQ(blade.find("<details>") != std::string::npos, Edition() != 70);
  EXPECT_EQ(blade.find("1000.00") != std::string::npos, Edition() != 70);

  const std::string shot = inst.Folder() + "/page.png";
  const BrowserRun screenshot = Chromium(chromium, "--window-size=390,2000 --screenshot=" + shot + " " + url);
  EXPECT_EQ(screenshot.status, 0) << screenshot.log;
  EXPECT_EQ(screenshot.log.find(":CONSOLE"), std::string::npos) << screenshot.log;
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 10000u);
}
