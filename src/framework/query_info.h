// TRptQueryInfo: what a query-report run collects for its viewer. The lines go to an
// in-memory data set; "HD", "JP", "RH" and "RM" lines also fill the head items, the title
// groups, the column captions and the remarks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "language/code_converter.h"
#include "db/db.h"
#include "qbrl07/variant.h"

namespace qbrl::framework {

struct TReportInfo {
  int lineNo = 0;
  std::string kind = "HD";
  int index = 0;
  std::string text1, text2;
};
using TReportTitle = std::vector<TReportInfo>;
using TReportTitles = std::vector<TReportTitle>;

struct ColumnCaption {
  std::string caption;
  int flag = 0;  // 1 once set
  int column = 0;
};

class TRptQueryInfo {
 public:
  TRptQueryInfo();
  ~TRptQueryInfo();
  TRptQueryInfo(const TRptQueryInfo&) = delete;
  TRptQueryInfo& operator=(const TRptQueryInfo&) = delete;

  int titleGroupCounter = 0;
  int largestTitleGroup = 0;
  TReportTitle headItems;
  TReportTitle currentGroup;
  TReportTitles closedGroups;
  Variant remarks = Variant::List({Variant(0)});
  std::vector<ColumnCaption> columnCaptions;

  db::MemDataSet& DataSet() { return dataSet_; }
  db::DataSource& Source() { return source_; }

  TReportInfo& AddItem(TReportTitle& list);
  // Appends a copy of the current group to the closed groups.
  void CloseGroup();
  // The value through the code converter when its display conversion is set.
  Variant Convert(const Variant& value);

 private:
  db::MemDataSet dataSet_;
  db::DataSource source_;
  std::unique_ptr<language::TCodeConverter> converter_;
};

}  // namespace qbrl::framework
