// The planner's CSV and JSON of `qbrl07 show`: one row per parent, component, supplier,
// substitute and scrap-table line, with its kind, under the captions of the run (the report
// file's own column-caption lines, the message table and the data dictionary); control lines
// (RM, PD, PF, FT, LN, JP, HD, RH) and the module's control columns are left out, and a
// component's scrap table counts once. Streams: only the head lines wait for the captions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/bom_lines.h"
#include "render/render.h"

namespace qbrl::host {

class PlannerPrinter {
 public:
  // `captions` reads the captions of a report file (its columns and head lines given).
  PlannerPrinter(bool json, std::function<htmlgen::CaptionSource(const htmlgen::ReportFile&)> captions);
  void Begin(const htmlgen::ReportFile& f);
  void Line(const htmlgen::ReportFile& f, const htmlgen::ReportLine& l);
  void End();

 private:
  void Head(const htmlgen::ReportFile& f);
  void Row(const htmlgen::ReportFile& f, const htmlgen::ReportLine& l, const std::string& kind);

  bool json_;
  std::function<htmlgen::CaptionSource(const htmlgen::ReportFile&)> captionsOf_;
  htmlgen::ReportFile head_;  // columns and the head lines seen before the first BOM line
  bool headed_ = false, any_ = false;
  bool withOrigins_ = false;  // an origin column follows the kind
  std::vector<int> columns_;          // report-file columns shown, by index
  std::vector<std::string> headers_;  // "kind", their captions, then the four scrap captions
  htmlgen::BomLineReader reader_;
};

}  // namespace qbrl::host
