// What the query-report viewer shows of a run, taken from the form, and how it writes it.
#pragma once

#include <string>
#include <vector>

namespace qbrl::framework {
class TfrmBaseQR;
}

namespace qbrl::reportquery {

struct QueryView {
  std::string jobName, userId;
  std::vector<std::string> head;                 // head items ("HD" lines with index 0 to 2)
  std::vector<std::string> remarks;              // items of the "RM" line
  std::vector<std::vector<std::string>> groups;  // title group k: its items, for lines with JP = k
  bool groupColumn = false;                      // column "JP" visible (title groups exist)
  std::vector<std::string> captions;             // visible columns
  std::vector<bool> numeric;
  struct Row {
    int group = 0;
    std::vector<std::string> cells;  // as displayed (numbers through their display format)
  };
  std::vector<Row> rows;
};

// Reads the visible lines and the captions, title groups and remarks of the form's query info.
QueryView ReadView(framework::TfrmBaseQR& form);

std::string RenderText(const QueryView& v);
std::string RenderCsv(const QueryView& v);
std::string RenderHtml(const QueryView& v);

// Columns a text takes on a terminal: East Asian wide characters take two.
std::size_t DisplayWidth(const std::string& utf8);

}  // namespace qbrl::reportquery
