// The HTML page of a BOM list report file: one self-contained page (styles inline, no outside
// assets) that reads on a phone and prints. Used by the generator "HTMLGeneratorS.Class1"
// and by `qbrl07 show --format html`.
//
// How the lines of the report file become the page (the BOM report's line shapes):
//   PD                      the print date of the head
//   PF, FT                  foot texts of the head (PF: of a foot group whose flag is set)
//   DT, QzRemark with ","   a parent line (" ;18,19,20,28"): a new BOM when none is open or
//                           MainMC001 changes, else a supplier continuation of the parent
//   DT, MD002 set           a component line
//   DT, MD002 empty, MC001  a substitute line of the last component
//   DT, neither             a supplier continuation of the last parent, component or
//                           substitute (a BOM header without lines gives one without supplier)
//   DR                      quantity-range scrap table of the last component: the first
//                           drill line of a run is its caption line; the module repeats the
//                           table after every supplier line of the component, so only the
//                           first run counts
//   LN                      end of the BOM; RM, JP: nothing
#pragma once

#include <string>
#include <vector>

#include "render/report_file.h"

namespace qbrl::htmlgen {

struct Supplier {
  std::string code, name, item, itemName, itemSpec, remark, approved, from, to;
};

struct BomItem {
  const ReportLine* line = nullptr;  // the parent, component or substitute line
  std::vector<Supplier> suppliers;
  bool hasScrapTable = false;
  std::vector<std::vector<std::string>> scrapRows;  // cells: qty from, rate, fixed, remark
  std::vector<BomItem> substitutes;                 // of a component
};

struct Bom {
  std::string parentItem;  // MainMC001
  BomItem parent;
  std::vector<BomItem> components;
};

struct BomReport {
  std::string printDate;
  std::vector<std::string> footTexts;
  std::vector<Bom> boms;
};

// Groups the lines of a report file by BOM (see above). The result points into `file`.
BomReport ParseBomReport(const ReportFile& file);

// One row of a scrap table: three numbers and the remark; a text of another shape stays one
// cell.
std::vector<std::string> SplitScrapRow(const std::string& text);

// Captions of the page: the message table first (for the texts it has a code for), then, in
// Chinese runs, the data dictionary's field caption, then a built-in text of the language.
class Captions {
 public:
  explicit Captions(CaptionSource source = {});
  std::string Text(const std::string& id) const;
  const std::string& Language() const { return source_.language; }

 private:
  CaptionSource source_;
};

std::string RenderHtml(const ReportFile& file, const Captions& captions);

// The pages of a report file. A report whose page stays within `maxBytes` is that one page
// (RenderHtml), named table + ".html". A larger one becomes an index page of that name, which
// lists the parts and every BOM, and part pages table + "-1.html", "-2.html", ... of whole BOM
// sections, each within `maxBytes` unless one BOM alone is larger; every part links to the
// index and to the parts before and after it.
struct HtmlPage {
  std::string name, html;
};
inline constexpr size_t kMaxHtmlPageBytes = 8 * 1024 * 1024;
std::vector<HtmlPage> RenderHtmlPages(const ReportFile& file, const Captions& captions,
                                      size_t maxBytes = kMaxHtmlPageBytes);

}  // namespace qbrl::htmlgen
