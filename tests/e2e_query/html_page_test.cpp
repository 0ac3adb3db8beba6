// The HTML step of a BOM run (output flag 2): the module creates "HTMLGeneratorS.Class1",
// which writes the page of the run's report file; a headless Chromium loads the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "host/sample_install.h"
#include "platform/platform.h"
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
  // The browser makes its singleton socket in its temporary folder: the profile serves as both.
  const std::string profile = MakeShortTempDir("chromium");
  const std::string cmd = "TMPDIR=" + profile + " timeout 120 " + chromium + " --headless --disable-gpu " +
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

namespace {

// Measures the page's labels in the browser and writes one line per label into <pre
// id="probe">: tag, text, the installed family of the page's font list its Chinese characters
// are drawn in ("-" for none), "glyphs" or "boxes" (drawn like characters no font on the
// machine has), and the number of lines it takes. Canvas drawings, on the alphabetic
// baseline (which the first family of a list does not move), are compared by a hash of their
// pixels.
const char* const kLabelProbe = R"js(
(function(){
function ink(font,text){var c=document.createElement('canvas');c.width=800;c.height=80;var x=c.getContext('2d');
 x.font=font;x.fillText(text,4,60);var d=x.getImageData(0,0,800,80).data,h=0;
 for(var i=3;i<d.length;i+=4)h=(h*31+d[i])%1000000007;return h;}
function width(font){var x=document.createElement('canvas').getContext('2d');x.font=font;return x.measureText('mmmmmmmmmmlliWW').width;}
function installed(f){return ['monospace','serif','sans-serif'].some(function(g){return width('72px "'+f+'",'+g)!==width('72px '+g);});}
var generic=/^(serif|sans-serif|monospace|cursive|fantasy|system-ui|-apple-system|ui-.*)$/;
var families=getComputedStyle(document.body).fontFamily.split(',').map(function(f){return f.trim().replace(/^"|"$/g,'');})
 .filter(function(f){return !generic.test(f)&&installed(f);});
var out=[];
document.querySelectorAll('th,dt,.tag,summary').forEach(function(el){
 var text=el.textContent.trim();if(!text)return;
 var han=(text.match(/[\u3400-\u9fff]/g)||[]).join('');
 var cs=getComputedStyle(el),size=cs.fontStyle+' '+cs.fontWeight+' '+cs.fontSize+' ',used=ink(size+cs.fontFamily,han);
 var missing=Array.from(han).map(function(){return '\uD80C\uDC00';}).join('');
 var family=han?families.filter(function(f){return ink(size+'"'+f+'"',han)===used;})[0]||'-':'-';
 var r=document.createRange();r.selectNodeContents(el);
 var rects=Array.from(r.getClientRects()).filter(function(b){return b.width>0;}).sort(function(a,b){return a.top-b.top;});
 var lines=0,top=-1e9;
 rects.forEach(function(b){if(b.top>=top+b.height/2){lines++;top=b.top;}});
 out.push([el.tagName.toLowerCase(),text,family,used===ink(size+cs.fontFamily,missing)?'boxes':'glyphs',lines].join('\t'));
});
var pre=document.createElement('pre');pre.id='probe';pre.textContent='\n'+out.join('\n')+'\n';document.body.appendChild(pre);
})();
)js";

struct Label {
  std::string tag, text, family, drawn;
  int lines = 0;
};

std::vector<Label> ProbedLabels(const std::string& dom) {
  std::vector<Label> labels;
  const size_t start = dom.find("<pre id=\"probe\">");
  if (start == std::string::npos) return labels;
  std::istringstream in(dom.substr(start, dom.find("</pre>", start) - start));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    Label l;
    std::string lines;
    if (std::getline(cells, l.tag, '\t') && std::getline(cells, l.text, '\t') && std::getline(cells, l.family, '\t') &&
        std::getline(cells, l.drawn, '\t') && std::getline(cells, lines, '\t')) {
      l.lines = std::atoi(lines.c_str());
      labels.push_back(l);
    }
  }
  return labels;
}

bool HasCjk(const std::string& text) {
  for (unsigned char ch : text)
    if (ch >= 0xE3 && ch <= 0xE9) return true;  // lead bytes of the CJK ideographs in UTF-8
  return false;
}

}  // namespace

// At 1280 px the Chinese labels (column headings, facts, tags, scrap-table summaries) are
// drawn in a CJK family of the page's font list, not as boxes, and none of them wraps.
TEST(HtmlStep, ChromiumDrawsTheChineseLabelsInACjkFontOnOneLine) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  Installation inst(Engine::Sqlite);
  Module module(Edition());
  const BomRequest r = HtmlRequest();
  ASSERT_EQ(module.Run(r.Build()).code, "");
  std::string page = host::ReadTextFile(PagePath(inst, r));
  const size_t end = page.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  page.insert(end, std::string("<script>") + kLabelProbe + "</script>\n");
  const std::string probe = inst.Folder() + "/html/probe.html";
  platform::Platform::Current().WriteFile(probe, page);

  const BrowserRun run = Chromium(chromium, "--window-size=1280,2000 --dump-dom file://" + probe);
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.log.find(":CONSOLE"), std::string::npos) << run.log;
  const std::vector<Label> labels = ProbedLabels(run.out);
  int cjk = 0;
  std::set<std::string> tags;
  for (const Label& l : labels) {
    SCOPED_TRACE(l.tag + " " + l.text);
    EXPECT_EQ(l.lines, 1);
    if (!HasCjk(l.text)) continue;
    ++cjk;
    tags.insert(l.tag);
    EXPECT_EQ(l.drawn, "glyphs");
    EXPECT_TRUE(l.family.find("CJK") != std::string::npos || l.family.find("WenQuanYi") != std::string::npos ||
                l.family.find("Source Han") != std::string::npos)
        << l.family;
  }
  EXPECT_GE(cjk, 20) << run.out.substr(std::min(run.out.size(), run.out.find("<pre id=\"probe\">")));
  // summary: the scrap tables' (edition 9.0) and the tree's requirement lists (both editions).
  const std::set<std::string> expected{"dt", "span", "summary", "th"};
  EXPECT_EQ(tags, expected);
}
