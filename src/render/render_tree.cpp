/*
 * Turns an exploded BOM graph into HTML: nested lists for the structure and a table for the
 * requirements. RenderTrees explodes all top items before it writes any of them, so a report over
 * the line limit ends as a note and not as half a section. RenderItemPage writes one item as a
 * full page and lets exceptions reach its caller. Both hand the flat, level-numbered lines of
 * Explode to TreeWriter::Nodes, which rebuilds the nesting from the level numbers.
 */
#include "render/render_tree.h"

#include "base/text.h"

namespace qbrl::htmlgen {

namespace {

// Keeps references to the graph and the captions, so both must outlive the writer. `links` chooses
// between anchors and plain parent names, `open` whether the details elements start unfolded.
class TreeWriter {
 public:
  TreeWriter(const BomGraph& g, const Captions& c, size_t maxLines, bool links = true, bool open = false)
      : g_(g), c_(c), maxLines_(maxLines), links_(links), open_(open) {}

  // The text comes back escaped: callers concatenate it as it is and must not escape it again.
  std::string Caption(const char* id) const { return base::EscapeHtml(c_.Text(id)); }

  // Links to the sections of the BOMs that use the item.
  std::string UsedIn(const std::string& item) const {
    // Parents already written, each between line breaks, so that only whole names match: after
    // "A10" the text "\nA1\n" is not found and "A1" still gets its own entry.
    std::string out, seen = "\n";
    for (const auto& [bom, index] : g_.UsesOf(item)) {
      (void)index;
      // A parent that uses the item on several lines, or in several BOMs, is named once; the link
      // goes to the first use.
      const std::string& parent = bom->parent.item;
      if (seen.find("\n" + parent + "\n") != std::string::npos) continue;
      seen += parent + "\n";
      // The section number is the BOM's position in Boms() plus one, so the third BOM gives
      // "#bom-3". This needs pointers from UsesOf that point into that same vector.
      out += links_ ? " <a href=\"#bom-" + std::to_string(bom - g_.Boms().data() + 1) + "\">" + base::EscapeHtml(parent) + "</a>"
                    : " " + base::EscapeHtml(parent);
    }
    return out.empty() ? out : " <span class=\"used\">" + Caption("usedIn") + ":" + out + "</span>";
  }

  // The content of one line without its list element, which Nodes adds.
  std::string Line(const TreeLine& t) const {
    const GraphLine& l = *t.line;
    std::string s = t.substitute ? "<span class=\"tag\">" + Caption("substitute") + "</span>" : "";
    s += "<span class=\"seq\">" + base::EscapeHtml(l.seq) + "</span> <b class=\"item\">" + base::EscapeHtml(l.item) + "</b> " +
         base::EscapeHtml(l.name);
    // The quantity comes from the graph line but the base from the tree line.
    s += " <span class=\"qty\" title=\"" + Caption("qty") + "/" + Caption("base") + "\">" + l.qty.Text() + "/" +
         t.batch.Text() + "</span>";
    s += " <span class=\"extended\" title=\"" + Caption("extended") + "\">" + t.extended.Text() + "</span>";
    s += " <span class=\"gross\" title=\"" + Caption("withScrap") + "\">" + t.scrap.gross.Text() + "</span>";
    // One open end is enough to show the window; the empty side then prints as nothing before or
    // after the dots.
    if (!l.validFrom.empty() || !l.validTo.empty())
      s += " <span class=\"window\">" + base::EscapeHtml(l.validFrom + ".." + l.validTo) + "</span>";
    if (!l.mainSupplier.code.empty())
      s += " <span class=\"supplier\">" + base::EscapeHtml(l.mainSupplier.code + " " + l.mainSupplier.name) + "</span>";
    if (l.origin != LineOrigin::kUnknown)
      s += std::string(" <span class=\"origin ") + OriginClass(l.origin) + "\">" +
           Caption(l.origin == LineOrigin::kBom ? "originBom" : "originChangeOrder") + "</span>";
    // The cycle mark takes precedence over the leaf mark, and a substitute never gets the leaf
    // mark.
    if (t.cycle) s += " <span class=\"mark\">" + Caption("cycle") + "</span>";
    else if (!t.substitute && !t.hasBom) s += " <span class=\"leaf-mark\">" + Caption("leaf") + "</span>";
    if (!t.substitute) s += UsedIn(l.item);
    return s;
  }

  // The lines of one level from `i` on, with what is below them; returns the first line not
  // taken.
  size_t Nodes(std::string& out, const std::vector<TreeLine>& tree, size_t i, int level) const {
    while (i < tree.size() && tree[i].level == level) {
      const TreeLine& t = tree[i++];
      std::string subs;
      // Substitutes must follow their component directly, before the lines below it. One that came
      // after those lines would be taken as a component of its own by the outer loop.
      for (; i < tree.size() && tree[i].substitute && tree[i].level == level; ++i)
        subs += "<li class=\"substitute\">" + Line(tree[i]) + "</li>";
      if (!subs.empty()) subs = "<ul class=\"substitutes\">" + subs + "</ul>";
      // Levels must rise in steps of one: the recursion accepts exactly level + 1, and a larger
      // jump would end the walk early.
      const bool node = i < tree.size() && tree[i].level > level;
      if (node) {
        out += std::string("<li class=\"node\"><details") + (open_ ? " open" : "") + "><summary>" + Line(t) + "</summary>" +
               subs + "<ul>";
        i = Nodes(out, tree, i, level + 1);
        out += "</ul></details></li>\n";
      } else {
        out += std::string("<li class=\"") + (t.cycle ? "cycle" : "leaf") + "\"><div class=\"line\">" + Line(t) + "</div>" +
               subs + "</li>\n";
      }
    }
    return i;
  }

  // The origins of a requirement's lines as labels.
  std::string NeedOrigins(const OriginSet& origins) const {
    // The order is fixed, BOM before change order, whichever line came first; a requirement fed by
    // both gets both labels.
    std::string out;
    for (LineOrigin o : {LineOrigin::kBom, LineOrigin::kChangeOrder})
      if (origins.Has(o))
        out += std::string(out.empty() ? "" : " ") + "<span class=\"origin " + OriginClass(o) + "\">" +
               Caption(o == LineOrigin::kBom ? "originBom" : "originChangeOrder") + "</span>";
    return out;
  }

  std::string Needs(const GraphBom& top) const { return NeedsOf({top.parent.item, 1, 0, "", maxLines_}); }

  std::string NeedsOf(const TreeRequest& request) const {
    // The qualification is needed because the member Needs hides the free function of the same
    // name.
    const std::vector<Need> needs = htmlgen::Needs(g_, request);
    if (needs.empty()) return "";
    // One unit has the plain heading; a request for 5 reads as the gross caption followed by
    // "(5)".
    const std::string title = request.qty == Quantity(1) ? Caption("requirements") : Caption("gross") + " (" + request.qty.Text() + ")";
    // The origin heading and the origin cell below hang on the same HasOrigins test, which keeps
    // head and rows at the same number of columns, six or seven.
    std::string s = std::string("<details class=\"needs\"") + (open_ ? " open" : "") + "><summary>" + title +
                    "</summary><table class=\"needs\"><thead><tr><th>" + Caption("mainSupplier") + "</th><th>" +
                    Caption("item") + "</th><th>" + Caption("name") + "</th><th>" + Caption("unit") +
                    "</th><th class=\"num\">" + Caption("gross") + "</th><th>" + Caption("purchaseSuppliers") +
                    "</th>" + (g_.HasOrigins() ? "<th>" + Caption("origin") + "</th>" : std::string()) +
                    "</tr></thead><tbody>\n";
    for (const Need& n : needs) {
      const GraphLine& l = *n.line;
      std::string suppliers;
      for (const GraphSupplier& p : n.suppliers) suppliers += (suppliers.empty() ? "" : " ") + p.code;
      s += "<tr><td>" + base::EscapeHtml(l.mainSupplier.code + " " + l.mainSupplier.name) + "</td><td class=\"item\">" +
           base::EscapeHtml(l.item) + "</td><td>" + base::EscapeHtml(l.name) + "</td><td>" + base::EscapeHtml(l.unit) +
           "</td><td class=\"num gross\">" + n.gross.Text() + "</td><td>" + base::EscapeHtml(suppliers) + "</td>" +
           (g_.HasOrigins() ? "<td class=\"origin-of\">" + NeedOrigins(n.origins) + "</td>" : std::string()) + "</tr>\n";
    }
    return s + "</tbody></table></details>\n";
  }

 private:
  const BomGraph& g_;
  const Captions& c_;
  size_t maxLines_;
  bool links_, open_;
};

}  // namespace

std::string RenderTrees(const BomGraph& g, const Captions& c, size_t maxLines) {
  TreeWriter w(g, c, maxLines);
  std::vector<const GraphBom*> tops;
  // The BomOf test keeps one tree per item when the report holds several BOMs of it. When every
  // BOM is used by another, as in a closed cycle, there is no top item and the section is left
  // out.
  for (const GraphBom& bom : g.Boms())
    if (g.BomOf(bom.parent.item) == &bom && g.UsesOf(bom.parent.item).empty()) tops.push_back(&bom);
  if (tops.empty()) return "";
  std::vector<std::vector<TreeLine>> trees;
  std::string out = "<section class=\"trees\" id=\"structure\">\n<h2>" + w.Caption("structure") + "</h2>\n";
  // Built as a complete, closed section, so the loop below can return it at any point.
  const std::string tooLarge = out + "<p class=\"empty\">" + w.Caption("treeTooLarge") + "</p>\n</section>\n";
  size_t lines = 0;
  try {
    for (const GraphBom* top : tops) {
      // Each tree may use what is left of the limit plus one line: with a limit of 100 and 60
      // lines used, 41. The extra line lets the check below see the excess, and since `lines` is
      // at most maxLines here, the unsigned subtraction does not wrap.
      trees.push_back(Explode(g, {top->parent.item, 1, 0, "", maxLines + 1 - lines}));
      lines += trees.back().size();
      if (lines > maxLines) return tooLarge;
    }
  } catch (const std::runtime_error&) {  // too many lines, or quantities beyond exact arithmetic
    // length_error derives from logic_error, not runtime_error, and so needs its own handler.
    return tooLarge;
  } catch (const std::length_error&) {
    return tooLarge;
  }
  for (size_t k = 0; k < tops.size(); ++k) {
    const GraphBom& top = *tops[k];
    // Numbered by the BOM's place in the report, not by `k`, so that "tree-3" and "bom-3" belong
    // to the same BOM.
    out += "<div class=\"tree\" id=\"tree-" + std::to_string(&top - g.Boms().data() + 1) + "\"><h3><a href=\"#bom-" +
           std::to_string(&top - g.Boms().data() + 1) + "\"><b class=\"item\">" + base::EscapeHtml(top.parent.item) +
           "</b></a> " + base::EscapeHtml(top.parent.name) + "</h3>\n";
    if (trees[k].empty()) {
      out += "<p class=\"empty\">" + w.Caption("noLines") + "</p>\n";
    } else {
      // Built apart from `out`: when a quantity throws halfway, the unfinished list is dropped
      // whole and the page's tags stay balanced.
      std::string tree = "<ul class=\"tree\">\n";
      try {
        w.Nodes(tree, trees[k], 0, 1);
        tree += "</ul>\n";
      } catch (const std::runtime_error&) {  // a quantity beyond exact arithmetic
        tree = "<p class=\"empty\">" + w.Caption("treeTooLarge") + "</p>\n";
      }
      out += tree;
      try {
        // A failure here costs only the requirement list, since nothing is appended to `out`
        // before Needs returns; the tree above it stays.
        out += w.Needs(top);
      } catch (const std::runtime_error&) {
      } catch (const std::length_error&) {
      }
    }
    out += "</div>\n";
  }
  return out + "</section>\n";
}

std::string RenderItemPage(const BomGraph& g, const TreeRequest& request, const Captions& c, bool withTree,
                           bool withNeeds) {
  // No links, because this page has no "bom-" sections to jump to.
  TreeWriter w(g, c, request.maxLines, false, true);
  const GraphBom* top = g.BomOf(request.item);
  if (!top) throw std::runtime_error("the report file holds no BOM of item " + request.item);
  std::string out = std::string("<!DOCTYPE html>\n<html lang=\"") + (c.Language() == "ENG" ? "en" : "zh") +
                    "\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                    base::EscapeHtml(request.item + " " + top->parent.name) +
                    "</title>\n<style>body{font-family:system-ui,sans-serif;margin:1rem}"
                    "ul.tree,ul.tree ul{list-style:none;padding-left:1.2rem}.extended,.gross{margin-left:.4rem}"
                    ".gross::before{content:\"(\"}.gross::after{content:\")\"}.used,.window,.supplier,.leaf-mark{color:#666;"
                    "font-size:.85rem;margin-left:.4rem}.tag{font-size:.75rem;background:#e4e4e4;padding:0 .3rem;margin-right:.3rem}"
                    "table{border-collapse:collapse}th,td{border-bottom:1px solid #ddd;padding:.2rem .4rem;text-align:left}"
                    ".num{text-align:right}" +
                    (g.HasOrigins() ? ".origin{font-size:.75rem;background:#e4e4e4;padding:0 .3rem;margin-left:.3rem}"
                                      ".origin.origin-change-order{background:#fde8c8}"
                                    : "") +
                    "</style>\n</head>\n<body>\n" +
                    (g.IncompleteRun().empty() ? std::string()
                                               : "<p class=\"incomplete\">" + base::EscapeHtml(c.Text("incomplete") + ": " +
                                                                                              g.IncompleteRun()) + "</p>\n") +
                    "<h1><b class=\"item\">" +
                    base::EscapeHtml(request.item) + "</b> " + base::EscapeHtml(top->parent.name) + " &times; " + request.qty.Text() +
                    "</h1>\n";
  if (withTree) {
    out += "<ul class=\"tree\">\n";
    // The temporary list lives until Nodes returns, which is long enough, as Nodes copies all it
    // needs into text. Nodes has to start at level 1, the level of the first lines.
    w.Nodes(out, Explode(g, request), 0, 1);
    out += "</ul>\n";
  }
  // The same request as for the tree, so both parts are for the quantity in the page heading.
  if (withNeeds) out += w.NeedsOf(request);
  return out + "</body>\n</html>\n";
}

}  // namespace qbrl::htmlgen
