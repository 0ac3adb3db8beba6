/*
 * Gives each report line its role from its kind and, for DT lines, from the columns that are
 * filled and the lines before it. The reader carries the open BOM, the owner of supplier lines and
 * the scrap table state from call to call, so one file's lines go through one reader in file
 * order. An LN line closes the BOM, and the next DT line then opens a new one even for the same
 * parent.
 */
#include "render/bom_lines.h"

namespace qbrl::htmlgen {

LineStep BomLineReader::Next(const ReportFile& f, const ReportLine& l) {
  LineStep s;
  if (l.kind != "DR") inDrill_ = false;
  if (l.kind == "PD") {
    s.role = LineRole::kPrintDate;
  } else if (l.kind == "PF" || l.kind == "FT") {
    s.role = LineRole::kFootText;
  } else if (l.kind == "LN") {
    s.role = LineRole::kEnd;
    inBom_ = false;
    parent_.clear();
    owner_ = LineRole::kNone;
    component_ = false;
  } else if (l.kind == "DR") {
    // The module repeats a component's scrap table after each of its supplier lines: only
    // the first one counts. The first drill line of a table is its caption line.
    if (!inDrill_) {
      inDrill_ = true;
      skipDrill_ = !component_ || scrapSeen_;
      if (!skipDrill_) scrapSeen_ = true;
      captionPending_ = true;
    }
    if (skipDrill_) {
      s.role = LineRole::kScrapRepeat;
    } else if (captionPending_) {
      captionPending_ = false;
      s.role = LineRole::kScrapCaption;
    } else {
      s.role = LineRole::kScrapRow;
    }
  } else if (l.kind == "DT") {
    const std::string parent = f.Get(l, "mainmc001");
    const bool parentLine = f.Get(l, "qzremark").find(',') != std::string::npos;
    // A change of parent also starts a BOM, so two BOMs stay apart without an LN line between
    // them.
    const bool sameBom = inBom_ && parent_ == parent;
    auto open = [&] {
      inBom_ = true;
      parent_ = parent;
      owner_ = LineRole::kNone;
      component_ = false;
      s.newBom = true;
    };
    if (parentLine && !sameBom) {
      open();
      s.role = owner_ = LineRole::kParent;
    } else if (parentLine) {
      s.role = LineRole::kContinuation;
    } else {
      if (!sameBom) open();
      if (!f.Get(l, "md002").empty()) {
        s.role = owner_ = LineRole::kComponent;
        component_ = true;
        scrapSeen_ = false;
      } else if (!f.Get(l, "mc001").empty()) {
        if (!component_) {  // a substitute without its component: shown as a component
          s.role = owner_ = LineRole::kComponent;
          component_ = true;
          scrapSeen_ = false;
        } else {
          s.role = owner_ = LineRole::kSubstitute;
        }
      } else {
        s.role = LineRole::kContinuation;
      }
    }
    s.owner = owner_;
    // Set for the owner's own line as well as for continuation lines, since both may fill MH002.
    s.supplier = owner_ != LineRole::kNone && !f.Get(l, "mh002").empty();
  }
  return s;
}

}  // namespace qbrl::htmlgen
