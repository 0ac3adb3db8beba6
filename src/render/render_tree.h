// The multi-level part of the HTML page: per top item (a parent that no BOM of the report
// uses) a collapsible explosion for one unit, with the extended quantities `qbrl07 tree`
// prints, "used in" links on every component to the sections of the BOMs that use it, and
// the item's requirement list, closed until asked for.
#pragma once

#include <string>

#include "render/bom_graph.h"
#include "render/render.h"

namespace qbrl::htmlgen {

// The section of the page (empty text when the report has no BOM). Section anchors are
// "bom-" + the 1-based index of the BOM in the report, as the page numbers them. Above
// `maxLines` explosion lines in all, a note stands in for the trees.
std::string RenderTrees(const BomGraph& graph, const Captions& captions, size_t maxLines = 20000);

// A page of its own (no outside assets) for one item: its explosion for `request` (all nodes
// open), and its requirement list with `withNeeds`; "used in" names the parents without links.
std::string RenderItemPage(const BomGraph& graph, const TreeRequest& request, const Captions& captions, bool withTree,
                           bool withNeeds);

}  // namespace qbrl::htmlgen
