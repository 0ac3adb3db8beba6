// The text output of run mode "F": the report's lines go to a text file below the
// configured text path instead of the report file table, closed by a trailer line.
//
// A line is written as its kind followed by the texts of its values, separated by tabs:
// WriteToDrTable gives the report columns of the line, WriteToDrTable2 the values of its
// pairs. The file is written in the system code page, lines end with CR LF.
#include "base/text.h"
#include "config/marovan_ini.h"
#include "framework/base_form.h"
#include "framework/field_defs.h"
#include "framework/keyed_text.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/platform.h"
#include "platform/run_settings.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

bool TfrmBaseQR::OpenTextOutput() {
  auto& pf = platform::Platform::Current();
  config::TMarovanIniS ini;
  platform::IniFile file(ini.IniFileName);
  const std::string path = sqltext::Trim(file.ReadString("Text Setting", "TextPath", ""));
  if (path.empty()) {
    SetMessage(GetKeyedText("sNotAssignPath", "(请先设定文字报表的输出路径!)"));
    return false;
  }
  const std::string dir = platform::JoinPath(path, JobName.substr(0, 3));
  if (!pf.DirectoryExists(dir)) {
    pf.ForceDirectories(dir);
    if (!pf.DirectoryExists(dir)) SetMessage(FormatKeyedText("sCreatDirError", "无法产生%s目录", {Variant(dir)}));
  }
  // The file name comes from the request; it may only name a file inside the folder.
  if (!base::IsPlainIdentifier(ReportFileName)) throw InOutError("Invalid report file name: " + ReportFileName, 123);
  textFileName_ = platform::JoinPath(dir, ReportFileName + ".Txt");
  pf.WriteFile(textFileName_, std::string());
  textFileOpen_ = true;
  return true;
}

void TfrmBaseQR::WriteTextLine(const std::string& line) {
  if (!textFileOpen_) return;
  platform::Platform::Current().AppendToFile(textFileName_,
                                             platform::Utf8ToCodePage(line + "\r\n", platform::RunAnsiCodePage()));
}

void TfrmBaseQR::CloseTextOutput() {
  if (!textFileOpen_) return;
  std::string pages = "\t" + std::to_string(PageCount + (ExtraPage ? 1 : 0)) + "\t";
  std::string trailer = "\r\n" + FormatKeyedText("sTotPages", "共计%s页", {Variant(pages)});
  for (int i = 0; i < PageCount && i < static_cast<int>(PageValues.size()); ++i)
    trailer += "\t" + std::to_string(PageValues[static_cast<size_t>(i)]);
  if (ExtraPage) trailer += "\t" + std::to_string(ExtraPageValue);
  try {
    WriteTextLine(trailer);
  } catch (...) {
    textFileOpen_ = false;
    throw;
  }
  textFileOpen_ = false;
}

}  // namespace qbrl::framework

namespace qbrl::framework {

namespace {

bool Listed(const StringList& list, const std::string& name) {
  for (const std::string& s : list)
    if (sqltext::SameText(s, name)) return true;
  return false;
}

}  // namespace

// The text file of run mode "F": a line is its kind and its values' texts, separated by tabs.
// There is no report file: column positions are those the report file would have.
class TfrmBaseQR::TextFileSink final : public LineSink {
 public:
  explicit TextFileSink(TfrmBaseQR& form) : f_(form) {}

  int ColumnPos(const std::string& column, std::string&) override { return f_.TextColumnPos(column); }

  bool Write(const LineWriter& writer, int xType, Variant& v, std::string& msg) override {
    if (!(f_.*writer.before)(xType, v)) return false;
    bool written = false;
    auto after = [&] {
      (f_.*writer.after)(xType, v, written);
      return written;
    };
    const int low = v.LowBound();
    const int columns = static_cast<int>(f_.FieldDefs.size()) + 4;
    if (!writer.pairs && v.Count() != columns) {
      msg = FormatKeyedText("sFieldsCountNotEqual", "报表档的字段数为%d但要写到报表档的字段数为%d",
                            {Variant(columns), Variant(v.Count())});
      return after();
    }
    if (writer.pairs && v.Count() % 2 == 0) {
      msg = GetKeyedText("sWritePramError", "写到报表档的字段参数错误(至少要有Firstkey字段的值)");
      return false;
    }
    positions_.clear();
    if (writer.pairs && (xType == 0 || xType == 1) && !f_.PairPositions(v, columns, positions_, msg)) return after();
    const std::string key = v[low].AsText();
    if (xType == 1 || xType == 2) {
      // A text file line cannot be found again.
      msg = xType == 1 ? FormatKeyedText("sNotFoundInfo", writer.notFoundForUpdate, {Variant(key)})
                       : FormatKeyedText("sNotFoundInfo2", writer.notFoundForDelete, {Variant(key)});
      return after();
    }
    if (xType != 0) {
      msg = GetKeyedText("sPramsError", writer.wrongXType);
      return false;
    }
    if (key == "DT" || key == "ST") ++f_.DataRowCount;
    ++f_.LineNo;
    const std::string kind = sqltext::UpperCase(sqltext::Trim(key));
    std::string line = writer.pairs ? key : kind;
    if (!writer.pairs) {
      for (int i = 1; i <= columns - 4; ++i) {
        const std::string name = ParseFieldDef(f_.FieldDefs[static_cast<size_t>(i - 1)]).name;
        const bool hidden =
            (kind == "DT" && ((Listed(f_.DTColumnsA, name) && !f_.ColumnRightA) ||
                              (Listed(f_.DTColumnsB, name) && !f_.ColumnRightB))) ||
            (kind == "ST" && ((Listed(f_.STColumnsA, name) && !f_.ColumnRightA) ||
                              (Listed(f_.STColumnsB, name) && !f_.ColumnRightB)));
        line += "\t" + (hidden ? std::string() : f_.CaptionTranslate(name, v[low + i].AsText()));
      }
    } else {
      for (int i = low + 2; i <= v.HighBound(); i += 2) line += "\t" + v[i].AsText();
    }
    f_.WriteTextLine(line);
    return after();
  }

 private:
  TfrmBaseQR& f_;
  std::vector<int> positions_;  // kept from line to line: no allocation per line
};

std::unique_ptr<LineSink> TfrmBaseQR::NewTextFileSink(TfrmBaseQR& form) { return std::make_unique<TextFileSink>(form); }

}  // namespace qbrl::framework
