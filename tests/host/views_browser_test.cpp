// The multi-level tree of the HTML page in a headless Chromium, through its DOM: a closed
// node hides its children and opening it shows them, the extended quantities are the ones
// `qbrl07 tree` prints, every "used in" link leads to the section of a BOM using the item,
// and the requirement list stays closed until asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/host_run.h"
#include "support/e2e.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    for (const char* name : {"chromium", "chromium-browser"})
      if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return std::string();
}

// The DOM of `url` after its scripts ran, as --dump-dom prints it.
std::string DumpDom(const std::string& chromium, const std::string& url) {
  // The browser makes its singleton socket in its temporary folder: the profile serves as both.
  const std::string profile = MakeShortTempDir("chromium");
  const std::string cmd = "TMPDIR=" + profile + " timeout 120 " + chromium + " --headless --disable-gpu " +
                          (::geteuid() == 0 ? "--no-sandbox " : "") +
                          "--allow-file-access-from-files --disable-background-networking --disable-component-update"
                          " --disable-sync --no-first-run --virtual-time-budget=5000 --user-data-dir=" + profile +
                          " --dump-dom " + url + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[8192];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove_all(profile);
  return out;
}

// Loads the page in a frame and writes what it finds into #result as JSON.
const char kProbe[] = R"html(<!DOCTYPE html><html><body><pre id="result">pending</pre>
<iframe id="page" src="page.html" width="1280" height="900"></iframe>
<script>
document.getElementById('page').addEventListener('load', function () {
  var d = this.contentDocument, r = {};
  var tree = d.querySelector('#structure div.tree');
  r.top = tree.querySelector('h3 b.item').textContent;
  var node = tree.querySelector('li.node > details');
  var child = node.querySelector(':scope > ul > li');
  r.openAtFirst = node.open;
  var shown = function (e) { return e.checkVisibility ? e.checkVisibility() : e.getClientRects().length > 0; };
  r.childShownClosed = shown(child);
  node.open = true;
  r.childShownOpen = shown(child);
  r.lines = [];
  tree.querySelectorAll('ul.tree li').forEach(function (li) {
    var line = li.querySelector(':scope > details > summary, :scope > div.line') || li;
    r.lines.push(line.querySelector('b.item').textContent + ' ' + line.querySelector('.extended').textContent);
  });
  r.links = 0; r.badLinks = [];
  d.querySelectorAll('#structure .used a').forEach(function (a) {
    r.links++;
    var section = d.getElementById(a.getAttribute('href').slice(1));
    var heading = section && section.querySelector('h2 .code');
    if (!heading || heading.textContent !== a.textContent) r.badLinks.push(a.getAttribute('href'));
  });
  var needs = tree.querySelector('details.needs');
  r.needsOpen = needs.open;
  r.needs = [];
  needs.querySelectorAll('tbody tr').forEach(function (tr) {
    r.needs.push(tr.querySelector('.item').textContent + ' ' + tr.querySelector('.gross').textContent);
  });
  document.getElementById('result').textContent = JSON.stringify(r);
});
</script></body></html>
)html";

TEST(ViewsBrowser, TheTreeOpensShowsTheTextViewsQuantitiesAndLinksToTheUsingSections) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  Installation inst(Engine::Sqlite);
  std::vector<std::string> args = {"request", "--job-id", "B0001", "--suppliers", "Y", "--substitutes", "--parent",
                                   ":GRD-16"};
  if (Edition() == 70) args.insert(args.end(), {"--edition", "70"});
  const HostResult request = RunHost(args);
  ASSERT_EQ(request.status, 0) << request.err;
  std::ofstream(inst.Folder() + "/request.json") << request.out;
  ASSERT_EQ(RunHost({"run", "--module", ModuleOfEdition(), inst.Folder() + "/request.json"}).status, 0);

  const HostResult page = RunHost({"show", "--format", "html", "qbrl07b0001a"});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string folder = inst.Folder() + "/browser";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/page.html") << page.out;
  std::ofstream(folder + "/probe.html") << kProbe;

  const std::string dom = DumpDom(chromium, "file://" + folder + "/probe.html");
  const size_t start = dom.find("<pre id=\"result\">"), end = dom.find("</pre>", start);
  ASSERT_NE(start, std::string::npos) << dom.substr(0, 500);
  const std::string text = dom.substr(start + 17, end - start - 17);
  ASSERT_NE(text, "pending") << "the probe did not run";
  const nlohmann::json r = nlohmann::json::parse(text);

  EXPECT_EQ(r["top"], "FAN-100");  // BASE-01 and BLD-16 are used by it, so the first top item
  EXPECT_FALSE(r["openAtFirst"].get<bool>());
  EXPECT_FALSE(r["childShownClosed"].get<bool>());
  EXPECT_TRUE(r["childShownOpen"].get<bool>());
  EXPECT_GT(r["links"].get<int>(), 10);
  EXPECT_TRUE(r["badLinks"].empty()) << r["badLinks"].dump();
  EXPECT_FALSE(r["needsOpen"].get<bool>());

  // The extended quantities the text view prints, line for line.
  const HostResult csv = RunHost({"tree", "--format", "csv", "qbrl07b0001a", "FAN-100"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::vector<std::string> expected;
  std::istringstream rows(csv.out);
  std::string row;
  std::getline(rows, row);  // header
  while (std::getline(rows, row)) {
    std::vector<std::string> cells;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 10u) << row;
    expected.push_back(cells[3] + " " + cells[9]);
  }
  EXPECT_EQ(r["lines"].get<std::vector<std::string>>(), expected);
  bool resin = false;
  for (const auto& n : r["needs"])
    if (n == (Edition() == 70 ? "RM-AS 0.189" : "RM-AS 0.6944")) resin = true;
  EXPECT_TRUE(resin) << r["needs"].dump();
}

}  // namespace
}  // namespace qbrl::test::host
