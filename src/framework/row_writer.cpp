// Writing report lines: WriteToDrTable (a whole line) and WriteToDrTable2 (a kind and
// (position, value) pairs) through the run's line sink, the column step the sinks share, the
// report file table as a sink, and column positions.
#include "framework/base_form.h"
#include "framework/field_defs.h"
#include "framework/keyed_text.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

namespace {

// Names match through SameText, so the case of a listed column name does not matter. The scan is
// linear; ColumnStep keeps its outcome per column, so it does not run for each value of a line.
bool InList(const StringList& list, const std::string& name) {
  for (const std::string& s : list)
    if (sqltext::SameText(s, name)) return true;
  return false;
}

bool IsDateType(db::FieldType t) {
  return t == db::FieldType::Date || t == db::FieldType::Time || t == db::FieldType::DateTime;
}

// Takes a stored key such as "00000012DT" and looks at its last two characters, case-sensitively.
// The length test comes first because size() - 2 on a shorter key would wrap round to a huge
// offset.
bool EndsWithDataKind(const std::string& key) {
  if (key.size() < 2) return false;
  std::string k = key.substr(key.size() - 2);
  return k == "DT" || k == "ST";
}

std::string LineKey(int lineNo, const std::string& kind) { return Format("%.8d", {Variant(lineNo)}) + kind; }

}  // namespace

// ---- the two writers and the run's target ------------------------------------------------

const LineWriter TfrmBaseQR::kWholeLine{
    .pairs = false,
    .nullIsUnset = false,
    .unsetTextIsEmpty = true,
    .notFoundForUpdate = "找不到可供更改的信息(FirstKey=%s)",
    .notFoundForDelete = "找不到可供删除的信息(FirstKey=%s)",
    .wrongXType = "WriteToDrTable 参数(xType)传递错误(xType必须介于0~2的间)",
    .before = &TfrmBaseQR::BeforeWriteToDrTable,
    .after = &TfrmBaseQR::AfterWriteToDrTable,
};
// Pair lines differ from whole lines in how gaps are treated: a null counts as unset for numeric
// columns, while unset texts are not blanked in ColumnStep. FillUnset does that for the whole
// record just before it is posted.
const LineWriter TfrmBaseQR::kPairLine{
    .pairs = true,
    .nullIsUnset = true,
    .unsetTextIsEmpty = false,
    .notFoundForUpdate = "找不到可供更改的信息(FirstKey= %s )",
    .notFoundForDelete = "找不到可供删除的信息(FirstKey= %s )",
    .wrongXType = "WriteToDrTable2 参数(xType)传递错误(xType必须介于0~2的间)",
    .before = &TfrmBaseQR::BeforeWriteToDrTable2,
    .after = &TfrmBaseQR::AfterWriteToDrTable2,
};

// The sinks are built once per form and outlive a run; only the choice among them changes. The
// report file sink must come first, since the query sink is given a reference to it. A query mode
// other than 0 wins over run mode "F".
void TfrmBaseQR::ChooseLineSink() {
  if (!reportFileSink_) {
    reportFileSink_ = NewReportFileSink(*this);
    queryLineSink_ = NewQueryLineSink(*this, *reportFileSink_);
    textFileSink_ = NewTextFileSink(*this);
  }
  lineSink_ = QueryMode != 0 ? queryLineSink_.get() : RunMode == "F" ? textFileSink_.get() : reportFileSink_.get();
}

// Run clears the choice, so a write or position request that comes before RunDriver has chosen
// picks the sink from the modes as they stand at that moment. RunDriver chooses again after
// setting both modes.
LineSink& TfrmBaseQR::Lines() {
  if (!lineSink_) ChooseLineSink();
  return *lineSink_;
}

bool TfrmBaseQR::WriteToDrTable(int xType, const Variant& values) { return WriteToDrTable(xType, Variant(values)); }

bool TfrmBaseQR::WriteToDrTable2(int xType, const Variant& values) { return WriteToDrTable2(xType, Variant(values)); }

// Both writers end in the same sink call and differ only in the LineWriter passed. The const
// overloads build a temporary, which selects this overload and gives the hooks and the sink a
// modifiable value.
bool TfrmBaseQR::WriteToDrTable(int xType, Variant&& values) {
  return WithMessageCopy([&](std::string& msg) { return Lines().Write(kWholeLine, xType, values, msg); });
}

bool TfrmBaseQR::WriteToDrTable2(int xType, Variant&& values) {
  return WithMessageCopy([&](std::string& msg) { return Lines().Write(kPairLine, xType, values, msg); });
}

int TfrmBaseQR::GetColumnPos(const std::string& column) {
  return WithMessageCopy([&](std::string& msg) { return Lines().ColumnPos(column, msg); });
}

// ---- column step -------------------------------------------------------------------------

TfrmBaseQR::LineColumns TfrmBaseQR::StartColumns(const db::DataSet& ds, int xType, const Variant& values) {
  LineColumns line;
  // For an append the first value is the bare kind; for an edit it is the full key, so
  // "00000012DT" is cut to "DT". If it cannot be read, the line is treated as "DT" and the error
  // is kept for ColumnStep to report.
  try {
    line.kind = sqltext::UpperCase(sqltext::Trim(values[values.LowBound()].AsText()));
    if (xType == 1) line.kind = line.kind.size() > 2 ? line.kind.substr(line.kind.size() - 2) : line.kind;
  } catch (const Exception& e) {
    line.kind = "DT";
    line.kindUnreadable = true;
    line.kindError = std::string("(") + e.what() + ")";
  }
  // The rules are kept while the lists and rights they come from and the data set are the
  // same; a report may change any of them between lines.
  ColumnRules& r = columnRules_;
  // The lists are compared by content, so a report that edits them in place is noticed on its next
  // line. Any new source of the rules must be added to both this test and the copies below, or
  // stale flags stay in use.
  if (r.dataSet != &ds || r.dtA != DTColumnsA || r.dtB != DTColumnsB || r.stA != STColumnsA || r.stB != STColumnsB ||
      r.captions != CaptionFields || r.rightA != ColumnRightA || r.rightB != ColumnRightB ||
      r.captionText != !CaptionFieldText.empty()) {
    r.dataSet = &ds;
    r.dtA = DTColumnsA;
    r.dtB = DTColumnsB;
    r.stA = STColumnsA;
    r.stB = STColumnsB;
    r.captions = CaptionFields;
    r.rightA = ColumnRightA;
    r.rightB = ColumnRightB;
    r.captionText = !CaptionFieldText.empty();
    // Emptying names makes ColumnStep work out each column's flags again. Remembered captions go
    // too, as they depend on which columns are listed for translation.
    r.names.clear();
    r.flags.clear();
    r.captionMemo.clear();
  }
  return line;
}

namespace {

// Bits that are combined per column: one hidden on DT lines and also on ST lines carries 1 | 2 =
// 3, and a caption column adds 4.
constexpr unsigned char kDtHidden = 1, kStHidden = 2, kCaption = 4;

}  // namespace

// Stores one value in one field of the record being appended or edited. Failures do not leave this
// method: they go into msg and the next column is still handled, so after several failures msg
// holds the last one.
void TfrmBaseQR::ColumnStep(db::DataSet& ds, int column, int position, const Variant& v, const LineWriter& writer,
                            const LineColumns& line, std::string& msg) {
  db::Field& field = ds.Fields(column);
  try {
    // 1. The line's kind (read once per line by StartColumns).
    if (line.kindUnreadable) msg = line.kindError;
    // 2. Column rights, from the rules of this column's name.
    const std::string& name = field.Name();
    ColumnRules& r = columnRules_;
    const size_t c = static_cast<size_t>(column);
    if (c >= r.names.size()) {
      r.names.resize(c + 1);
      r.flags.resize(c + 1, 0);
    }
    // A slot is reused only while the column at this index keeps its name. New slots hold an empty
    // name, which an unnamed column would match by accident, so empty names are worked out each
    // time.
    if (r.names[c] != name || name.empty()) {
      r.names[c] = name;
      r.flags[c] = static_cast<unsigned char>(
          (((InList(r.dtA, name) && !r.rightA) || (InList(r.dtB, name) && !r.rightB)) ? kDtHidden : 0) |
          (((InList(r.stA, name) && !r.rightA) || (InList(r.stB, name) && !r.rightB)) ? kStHidden : 0) |
          (r.captionText && InList(r.captions, name) ? kCaption : 0));
    }
    const unsigned char flags = r.flags[c];
    // The value is used through a pointer, so the caller's line is left as it was and a second
    // Variant is filled only when a rule replaces the value.
    const Variant* value = &v;
    Variant replaced;
    auto replace = [&](Variant with) {
      replaced = std::move(with);
      value = &replaced;
    };
    // Rights come before defaults on purpose: a hidden value becomes unset here, and the next step
    // can then turn it into 0 in a numeric column.
    if ((line.kind == "DT" && (flags & kDtHidden)) || (line.kind == "ST" && (flags & kStHidden))) replace(Variant());
    // 3. Defaults.
    const db::FieldType type = field.DataType();
    // A null in a numeric column becomes 0 for pair lines only; a whole line passes the null on to
    // the field. An unset value becomes 0 for both.
    if (db::IsNumericType(type) && (value->IsEmpty() || (writer.nullIsUnset && value->IsNull()))) replace(Variant(0));
    if (writer.unsetTextIsEmpty && db::IsTextType(type) && value->IsEmpty()) replace(Variant(std::string()));
    // 4-5. Text columns are size-checked and caption-translated; others take the value.
    if (db::IsTextType(type)) {
      std::string converted;
      // Text that the Variant already holds is used in place; other values, such as a number meant
      // for a text column, are converted into a local string that must live until the field is
      // set.
      const std::string* raw = value->TextPtr();
      if (raw == nullptr) {
        converted = value->AsText();
        raw = &converted;
      }
      std::string translated;
      const std::string* text = raw;
      if (flags & kCaption) {
        translated = RememberedCaption(name, *raw);
        text = &translated;
      }
      // A text holds at least as many bytes as it counts in the code page: only a longer one
      // needs counting.
      if (static_cast<long long>(raw->size()) > field.Size() &&
          static_cast<int>(platform::CodePageByteLength(*raw)) > field.Size()) {
        // The text is not shortened: the field keeps what it had and the message names the
        // position. On an appended pair line FillUnset then blanks the field if it is still null.
        msg = FormatKeyedText("sFieldSizeError", "保存第%d个字段信息时字段SIZE不足,字段信息:%s",
                              {Variant(position), Variant(*text)});
      } else {
        field.SetAsString(*text);
      }
    } else {
      field.SetValue(*value);
    }
  } catch (const Exception& e) {
    msg = FormatKeyedText("sSaveFailed", "保存第%d个字段信息时发生错误(%s)", {Variant(position), Variant(e.what())});
  }
}

// Falls back to the untranslated text when the column is not listed or the lookup throws, so a
// caption problem does not stop a line from being written.
std::string TfrmBaseQR::CaptionTranslate(const std::string& column, const std::string& text) {
  if (CaptionFieldText.empty() || !InList(CaptionFields, column)) return text;
  try {
    return GetCaptionImpl(column, text);
  } catch (...) {
    return text;
  }
}

// The caption lookup searches the caption table for every value; a report writes the same
// few texts of a caption column on many lines.
std::string TfrmBaseQR::RememberedCaption(const std::string& column, const std::string& text) {
  ColumnRules& r = columnRules_;
  // The zero character keeps column and text apart; without it column "AB" with text "C" and
  // column "A" with text "BC" would share one entry.
  std::string key = column;
  key += '\0';
  key += text;
  // Remembered texts count only while the caption table is open and its rows are those they were
  // read from. SetReportTitle reopens that table with another query, after which old entries must
  // not be used.
  if (qryDD.Active() && r.captionRows == qryDD.RowsVersion()) {
    auto it = r.captionMemo.find(key);
    if (it != r.captionMemo.end()) return it->second;
  }
  std::string out = CaptionTranslate(column, text);
  if (!qryDD.Active()) return out;  // nothing to remember: the table could not be read
  // The version is compared after the lookup because GetCaptionImpl may itself open the table.
  // Taking it earlier could file the new text under the version of the previous rows.
  if (r.captionRows != qryDD.RowsVersion()) {
    r.captionMemo.clear();
    r.captionRows = qryDD.RowsVersion();
  }
  constexpr std::size_t kRemembered = 4096;
  // At 4096 entries nothing is evicted: known texts are still answered from memory, and further
  // ones are looked up each time.
  if (r.captionMemo.size() < kRemembered) r.captionMemo.emplace(std::move(key), out);
  return out;
}

// Pair lines name only some columns, so whatever is still null gets a default before the post.
// This also runs on edits, where it fills nulls the stored line already had. Date and time columns
// get the current time, and types not listed here stay null.
void TfrmBaseQR::FillUnset(db::DataSet& ds) {
  for (int i = 0; i < ds.FieldCount(); ++i) {
    db::Field& f = ds.Fields(i);
    if (!f.IsNull()) continue;
    const db::FieldType t = f.DataType();
    if (db::IsTextType(t)) f.SetValue(Variant(std::string()));
    else if (db::IsNumericType(t)) f.SetValue(Variant(0));
    else if (t == db::FieldType::Boolean) f.SetValue(Variant(false));
    else if (IsDateType(t)) f.SetValue(Variant(platform::Platform::Current().Now()));
  }
}

// Positions the data set for a line by xType: append (counting the line), edit or delete
// the line whose key is `key`.
TfrmBaseQR::LineStep TfrmBaseQR::StartLine(db::DataSet& ds, int xType, const std::string& key,
                                           const LineWriter& writer, std::string& msg) {
  switch (xType) {
    // Here the key is still the bare kind. LineNo is raised before the caller builds the stored
    // key, so the first line after StartWalk resets it to 0 is number 1. Only DT and ST lines
    // count as data, and RunDriver reports "no data" when that count is below 1.
    case 0:
      if (key == "DT" || key == "ST") ++DataRowCount;
      ++LineNo;
      ds.Append();
      return LineStep::Write;
    case 1:
      if (!ds.Locate("FirstKey", Variant(key))) {
        msg = FormatKeyedText("sNotFoundInfo", writer.notFoundForUpdate, {Variant(key)});
        return LineStep::After;
      }
      ds.Edit();
      return LineStep::Write;
    case 2:
      // Deleting lowers the data count but not LineNo, so the number of a deleted line is not
      // given out again. The line is finished here, hence After even when it was found.
      if (ds.Locate("FirstKey", Variant(key))) {
        ds.Delete();
        if (EndsWithDataKind(key)) --DataRowCount;
      } else {
        msg = FormatKeyedText("sNotFoundInfo2", writer.notFoundForDelete, {Variant(key)});
      }
      return LineStep::After;
    default:
      // Abort makes the sinks return false without calling the after hook, unlike a key that was
      // not found.
      msg = GetKeyedText("sPramsError", writer.wrongXType);
      return LineStep::Abort;
  }
}

// ---- the report file table -----------------------------------------------------------------

class TfrmBaseQR::ReportFileSink final : public LineSink {
 public:
  explicit ReportFileSink(TfrmBaseQR& form) : f_(form) {}

  bool Write(const LineWriter& writer, int xType, Variant& v, std::string& msg) override {
    return writer.pairs ? WritePairs(writer, xType, v, msg) : WriteWhole(writer, xType, v, msg);
  }

  int ColumnPos(const std::string& column, std::string& msg) override {
    db::Query& file = f_.qryReport;
    // FieldNo counts from 1, while positions in pairs index Fields() from 0.
    if (file.Active()) return file.FieldByName(column).FieldNo() - 1;
    msg = GetKeyedText("sOpenStructFirst", "请先开启报表档, 再取字段序号");
    return file.FieldCount() - 1;
  }

 private:
  bool WriteWhole(const LineWriter& writer, int xType, Variant& v, std::string& msg) {
    db::Query& file = f_.qryReport;
    // The before hook sees the line first and can refuse it by returning false; then nothing is
    // opened, counted or written, and the after hook is not called.
    if (!(f_.*writer.before)(xType, v)) return false;
    bool written = false;
    if (!file.Active()) f_.OpenReportFile();
    const int columns = file.FieldCount();
    const int low = v.LowBound();
    // The count is checked before StartLine, so a line of the wrong width neither raises LineNo
    // nor leaves a half-filled record.
    if (v.Count() != columns) {
      msg = FormatKeyedText("sFieldsCountNotEqual", "报表档的字段数为%d但要写到报表档的字段数为%d",
                            {Variant(columns), Variant(v.Count())});
      (f_.*writer.after)(xType, v, written);
      return written;
    }
    const std::string key = v[low].AsText();
    switch (f_.StartLine(file, xType, key, writer, msg)) {
      case LineStep::Abort: return false;
      case LineStep::After: (f_.*writer.after)(xType, v, written); return written;
      case LineStep::Write: break;
    }
    std::string appended;
    const LineColumns line = f_.StartColumns(file, xType, v);
    for (int i = 0; i < columns; ++i) {
      if (i == 0 && xType == 0)
        file.Fields(0).SetValue(Variant(appended = LineKey(f_.LineNo, sqltext::UpperCase(sqltext::Trim(key)))));
      else
        f_.ColumnStep(file, i, i, v[low + i], writer, line, msg);
    }
    file.Post();
    if (xType == 0) f_.NoteLineOrigin(appended);
    (f_.*writer.after)(xType, v, written);
    return written;
  }

  bool WritePairs(const LineWriter& writer, int xType, Variant& v, std::string& msg) {
    db::Query& file = f_.qryReport;
    if (!(f_.*writer.before)(xType, v)) return false;
    bool written = false;
    // A valid line is the key plus whole pairs, so its count is odd: the foot lines of
    // SetReportTitle pass a kind and two pairs, 5 values. An empty list has count 0 and is refused
    // here too.
    if (v.Count() % 2 == 0) {
      msg = GetKeyedText("sWritePramError", "写到报表档的字段参数错误(至少要有Firstkey字段的值)");
      return false;
    }
    if (!file.Active()) {
      try {
        f_.OpenReportFile();
      } catch (const std::exception& e) {
        msg = FormatKeyedText("sReOpenFailed", "写入报表档时不知为何报表档被关闭, 尝试重新开启时发生错误(%s)",
                              {Variant(e.what())});
        return false;
      }
    }
    const int low = v.LowBound();
    positions_.clear();
    // Positions are checked before StartLine, while LineNo, DataRowCount and the data set are
    // still untouched. A delete uses only the key and skips this.
    if ((xType == 0 || xType == 1) && !f_.PairPositions(v, file.FieldCount(), positions_, msg)) {
      (f_.*writer.after)(xType, v, written);
      return written;
    }
    const std::string key = v[low].AsText();
    switch (f_.StartLine(file, xType, key, writer, msg)) {
      case LineStep::Abort: return false;
      case LineStep::After: (f_.*writer.after)(xType, v, written); return written;
      case LineStep::Write: break;
    }
    const std::string lineKey = xType == 0 ? LineKey(f_.LineNo, key) : key;
    file.Fields(0).SetValue(Variant(lineKey));
    const LineColumns line = f_.StartColumns(file, xType, v);
    // Pair k has its value at low + 2 + 2k: with 5 values, pair 0 is at low + 2 and pair 1 at low
    // + 4. The positions between them were already collected, in the same order.
    for (size_t k = 0; k < positions_.size(); ++k)
      f_.ColumnStep(file, positions_[k], positions_[k], v[low + 2 + 2 * static_cast<int>(k)], writer, line, msg);
    f_.FillUnset(file);
    file.Post();
    if (xType == 0) f_.NoteLineOrigin(lineKey);
    (f_.*writer.after)(xType, v, written);
    return written;
  }

  TfrmBaseQR& f_;
  std::vector<int> positions_;  // kept from line to line: no allocation per line
};

std::unique_ptr<LineSink> TfrmBaseQR::NewReportFileSink(TfrmBaseQR& form) {
  return std::make_unique<ReportFileSink>(form);
}

bool TfrmBaseQR::PairPositions(const Variant& values, int columns, std::vector<int>& positions, std::string& msg) {
  positions.clear();
  for (int i = values.LowBound() + 1; i + 1 <= values.HighBound(); i += 2) {
    // Starts at -1 so that the message has a number to show when the value cannot be read as an
    // integer.
    long long position = -1;
    try {
      position = values[i].AsInt();
      if (position < 0 || position >= columns)
        throw Exception("Field index out of range: " + std::to_string(position));
    } catch (const Exception& e) {
      // A line with a column it cannot have is not written at all, rather than half.
      msg = FormatKeyedText("sSaveFailed", "保存第%d个字段信息时发生错误(%s)", {Variant(position), Variant(e.what())});
      return false;
    }
    positions.push_back(static_cast<int>(position));
  }
  return true;
}

// ---- column positions and caption fields --------------------------------------------------

int TfrmBaseQR::TextColumnPos(const std::string& column) const {
  // FirstKey, the report's columns in definition order, then DrillNum, QzRemark, Remarkey.
  if (sqltext::SameText(column, "FirstKey")) return 0;
  // With 5 defined columns these take positions 1 to 5, and DrillNum, QzRemark and Remarkey follow
  // at 6, 7 and 8.
  const int count = static_cast<int>(FieldDefs.size());
  for (int i = 0; i < count; ++i)
    if (sqltext::SameText(ParseFieldDef(FieldDefs[static_cast<size_t>(i)]).name, column)) return i + 1;
  const char* const fixed[] = {"DrillNum", "QzRemark", "Remarkey"};
  for (int i = 0; i < 3; ++i)
    if (sqltext::SameText(column, fixed[i])) return count + 1 + i;
  throw Exception("Field '" + column + "' not found");
}

void TfrmBaseQR::SetCaptionFields(const std::string& names) {
  WithMessageCopy([&](std::string&) {
    std::string t = sqltext::UpperCase(sqltext::Trim(names));
    if (t == CaptionFieldText) return;
    CaptionFields.clear();
    // One trailing ";" is dropped because SetReportTitle turns this text into a quoted list, where
    // it would add an empty name: "ab;cd;" is kept as "AB;CD".
    CaptionFieldText = !t.empty() && t.back() == ';' ? t.substr(0, t.size() - 1) : t;
    std::string rest = t;
    while (!rest.empty()) {
      std::string item = sqltext::Trim(sqltext::CutToken(rest, ";"));
      // Blank and repeated names are left out of the list, though they stay in CaptionFieldText.
      // The changed list is what makes StartColumns renew its rules on the next line.
      if (!item.empty() && !InList(CaptionFields, item)) CaptionFields.push_back(item);
    }
  });
}

}  // namespace qbrl::framework
