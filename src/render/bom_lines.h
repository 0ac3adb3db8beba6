// What each line of a BOM list report file is, read one line at a time. The page, the report
// reader and the multi-level views all take the lines' meaning from here, so the report file
// has one reading (see render.h for the line shapes).
#pragma once

#include <string>

#include "render/report_file.h"

namespace qbrl::htmlgen {

enum class LineRole {
  kNone,          // RM, JP, anything else: nothing to show
  kPrintDate,     // PD
  kFootText,      // PF, FT
  kParent,        // the parent line of a BOM
  kComponent,     // a component line
  kSubstitute,    // a substitute line of the last component
  kContinuation,  // a supplier continuation line of the last parent, component or substitute
  kScrapCaption,  // the caption line of a component's scrap table
  kScrapRow,      // one row of a component's scrap table
  kScrapRepeat,   // a repeated scrap table (or one without a component): skipped
  kEnd,           // LN: the end of the BOM
};

struct LineStep {
  LineRole role = LineRole::kNone;
  // A BOM begins with this line (its parent line, or a first line of a BOM without one).
  bool newBom = false;
  // The line carries a supplier in its supplier columns.
  bool supplier = false;
  // Of the line that owns the suppliers of a continuation line: parent, component or
  // substitute.
  LineRole owner = LineRole::kNone;
};

class BomLineReader {
 public:
  LineStep Next(const ReportFile& f, const ReportLine& l);
  // The parent item of the open BOM (MainMC001), empty when none is open.
  const std::string& Parent() const { return parent_; }

 private:
  bool inBom_ = false;
  std::string parent_;
  LineRole owner_ = LineRole::kNone;  // receives supplier continuation lines
  bool component_ = false;            // a component is open (receives drill lines)
  bool scrapSeen_ = false;            // the open component's scrap table was read
  bool inDrill_ = false, skipDrill_ = false, captionPending_ = false;
};

}  // namespace qbrl::htmlgen
