// The reading of a BOM list report file that other installations may have written: any lines
// with any values give a page and bounded views; nothing but the documented exceptions leaves.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "render/bom_graph.h"
#include "render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qbrl::htmlgen;
  qbrl::fuzz::Input in(data, size);
  ReportFile f;
  f.table = "fuzz";
  f.columns = {"firstkey", "md002",  "mc001", "mb002", "mc004", "md006", "md007", "md008",     "md018",
               "md011",    "md012", "mainmc001", "ma001c", "mh002", "bommb003", "qzremark"};
  while (!in.Done() && f.lines.size() < 400) {
    ReportLine l;
    l.kind = in.Text('\x1f');
    l.key = l.kind;
    l.values.push_back(l.key);
    for (size_t c = 1; c < f.columns.size() && !in.Done(); ++c) l.values.push_back(in.Text('\x1f'));
    f.lines.push_back(std::move(l));
  }
  // Line origins as a companion table gives them, taken from the lines themselves so that the
  // input reads as before: on some inputs every third line starts a run of some origin.
  if (!f.lines.empty() && f.lines.front().kind.size() % 2 == 1) {
    f.hasOrigins = true;
    for (size_t i = 0; i < f.lines.size(); i += 3) {
      const size_t flag = f.lines[i].values.size() % 3;
      f.origins.emplace_back(f.lines[i].key, flag == 1   ? LineOrigin::kBom
                                             : flag == 2 ? LineOrigin::kChangeOrder
                                                         : LineOrigin::kUnknown);
    }
    std::sort(f.origins.begin(), f.origins.end());
    for (ReportLine& l : f.lines) l.origin = f.OriginOf(l.key);
  }
  const BomGraph g = BomGraph::Of(f);
  (void)RenderHtml(f, Captions());
  for (const GraphBom& bom : g.Boms()) {
    const TreeRequest request{bom.parent.item, Quantity(3), 0, "20261218", 5000};
    try {
      for (const TreeLine& t : Explode(g, request)) QBRL_FUZZ_CHECK(t.line != nullptr && t.level >= 1, "tree lines");
      (void)Needs(g, request);
      (void)WhereUsed(g, bom.parent.item);
    } catch (const TreeTooLarge&) {
    } catch (const std::runtime_error&) {  // a quantity beyond exact arithmetic
    }
  }
  bool ok = false;
  const Quantity q = Quantity::Parse(in.Rest(), &ok);
  try {
    if (ok) (void)q.Text();
  } catch (const std::runtime_error&) {  // beyond exact arithmetic
  }
  return 0;
}
