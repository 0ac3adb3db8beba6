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
                                             platform::Utf8ToCodePage(line + "\r\n", platform::Platform::Current().AnsiCodePage()));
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

bool TfrmBaseQR::WriteTextImpl(int xType, const Variant& values, bool pairs, std::string& msg) {
  Variant v = values;
  if (!(pairs ? BeforeWriteToDrTable2(xType, v) : BeforeWriteToDrTable(xType, v))) return false;
  bool written = false;
  auto after = [&] {
    if (pairs) AfterWriteToDrTable2(xType, v, written);
    else AfterWriteToDrTable(xType, v, written);
    return written;
  };
  const int low = v.LowBound();
  const int columns = static_cast<int>(FieldDefs.size()) + 4;
  if (!pairs && v.Count() != columns) {
    msg = FormatKeyedText("sFieldsCountNotEqual", "报表档的字段数为%d但要写到报表档的字段数为%d",
                          {Variant(columns), Variant(v.Count())});
    return after();
  }
  if (pairs && v.Count() % 2 == 0) {
    msg = GetKeyedText("sWritePramError", "写到报表档的字段参数错误(至少要有Firstkey字段的值)");
    return false;
  }
  std::vector<int> positions;
  if (pairs && (xType == 0 || xType == 1) && !PairPositions(v, columns, positions, msg)) return after();
  const std::string key = v[low].AsText();
  if (xType == 1 || xType == 2) {
    // A text file line cannot be found again.
    msg = xType == 1 ? FormatKeyedText("sNotFoundInfo", pairs ? "找不到可供更改的信息(FirstKey= %s )"
                                                             : "找不到可供更改的信息(FirstKey=%s)", {Variant(key)})
                     : FormatKeyedText("sNotFoundInfo2", pairs ? "找不到可供删除的信息(FirstKey= %s )"
                                                               : "找不到可供删除的信息(FirstKey=%s)", {Variant(key)});
    return after();
  }
  if (xType != 0) {
    msg = GetKeyedText("sPramsError", pairs ? "WriteToDrTable2 参数(xType)传递错误(xType必须介于0~2的间)"
                                            : "WriteToDrTable 参数(xType)传递错误(xType必须介于0~2的间)");
    return false;
  }
  if (key == "DT" || key == "ST") ++DataRowCount;
  ++LineNo;
  const std::string kind = sqltext::UpperCase(sqltext::Trim(key));
  std::string line = pairs ? key : kind;
  if (!pairs) {
    for (int i = 1; i <= columns - 4; ++i) {
      const std::string name = ParseFieldDef(FieldDefs[static_cast<size_t>(i - 1)]).name;
      bool hidden = (kind == "DT" && ((Listed(DTColumnsA, name) && !ColumnRightA) || (Listed(DTColumnsB, name) && !ColumnRightB))) ||
                    (kind == "ST" && ((Listed(STColumnsA, name) && !ColumnRightA) || (Listed(STColumnsB, name) && !ColumnRightB)));
      line += "\t" + (hidden ? std::string() : CaptionTranslate(name, v[low + i].AsText()));
    }
  } else {
    for (int i = low + 2; i <= v.HighBound(); i += 2) line += "\t" + v[i].AsText();
  }
  WriteTextLine(line);
  return after();
}

}  // namespace qbrl::framework
