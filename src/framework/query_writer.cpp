// The row writers of a query-report run: lines go to the in-memory data set of the query
// info, and the special lines fill its head items, title groups, captions and remarks.
#include "framework/base_form.h"
#include "framework/keyed_text.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

// The lines of a query-report run: the in-memory data set of the query info, whose first
// column "JP" carries the title-group counter; positions are those of the report file, so
// column p of a line is column p + 1 here. Without a query info (before the query-report path
// has made it) positions are those of the report file table.
class TfrmBaseQR::QueryLineSink final : public LineSink {
 public:
  QueryLineSink(TfrmBaseQR& form, LineSink& withoutQueryInfo) : f_(form), withoutQueryInfo_(withoutQueryInfo) {}

  int ColumnPos(const std::string& column, std::string& msg) override {
    if (!f_.QueryInfo) return withoutQueryInfo_.ColumnPos(column, msg);
    db::MemDataSet& ds = f_.QueryInfo->DataSet();
    if (ds.Active()) return ds.FieldByName(column).FieldNo() - 2;
    msg = GetKeyedText("sOpenStructFirst", "请先开启报表档, 再取字段序号");
    return ds.FieldCount() - 2;
  }

  bool Write(const LineWriter& writer, int xType, Variant& v, std::string& msg) override {
    if (!(f_.*writer.before)(xType, v)) return false;
    bool written = false;
    auto after = [&] {
      (f_.*writer.after)(xType, v, written);
      return written;
    };
    db::MemDataSet& ds = f_.QueryInfo->DataSet();
    const int low = v.LowBound();
    if (!writer.pairs) {
      if (!ds.Active()) ds.CreateDataSet();
      if (v.Count() != ds.FieldCount() - 1) {
        msg = FormatKeyedText("sFieldsCountNotEqual", "报表档的字段数为%d但要写到报表档的字段数为%d",
                              {Variant(ds.FieldCount() - 1), Variant(v.Count())});
        return after();
      }
    } else {
      if (v.Count() % 2 == 0) {
        msg = GetKeyedText("sWritePramError", "写到报表档的字段参数错误(至少要有Firstkey字段的值)");
        return false;
      }
      try {
        if (!ds.Active()) ds.CreateDataSet();
      } catch (const std::exception& e) {
        msg = FormatKeyedText("sReOpenFailed", "写入报表档时不知为何报表档被关闭, 尝试重新开启时发生错误(%s)",
                              {Variant(e.what())});
        return false;
      }
    }
    positions_.clear();
    if (writer.pairs && (xType == 0 || xType == 1) && !f_.PairPositions(v, ds.FieldCount() - 1, positions_, msg))
      return after();
    const std::string key = v[low].AsText();
    switch (f_.StartLine(ds, xType, key, writer, msg)) {
      case LineStep::Abort: return false;
      case LineStep::After: return after();
      case LineStep::Write: break;
    }
    ds.Fields(0).SetValue(Variant(f_.QueryInfo->titleGroupCounter));
    std::string lineKey = key;
    if (xType == 0)
      lineKey = Format("%.8d", {Variant(f_.LineNo)}) + (writer.pairs ? key : sqltext::UpperCase(sqltext::Trim(key)));
    ds.Fields(1).SetValue(Variant(lineKey));
    // Values of the line for its interpretation.
    Variant drillNum = Variant(0);
    std::string qzRemark, remarkey;
    auto convertText = [&](int column) {
      db::Field& f = ds.Fields(column);
      if ((f.DataType() == db::FieldType::String || f.DataType() == db::FieldType::Memo) && !f.IsNull())
        f.SetValue(f_.QueryInfo->Convert(f.Value()));
    };
    const LineColumns line = f_.StartColumns(ds, xType, v);
    if (!writer.pairs) {
      for (int i = 1; i < v.Count(); ++i) {
        f_.ColumnStep(ds, i + 1, i + 1, v[low + i], writer, line, msg);
        convertText(i + 1);
      }
      if (v.Count() >= 4) {
        drillNum = v[v.HighBound() - 2];
        qzRemark = v[v.HighBound() - 1].AsText();
        remarkey = v[v.HighBound()].AsText();
      }
    } else {
      for (int i = low + 1, k = 0; i + 1 <= v.HighBound(); i += 2, ++k) {
        const int p = positions_[static_cast<size_t>(k)];
        f_.ColumnStep(ds, p + 1, p + 1, v[i + 1], writer, line, msg);
        convertText(p + 1);
        const std::string& name = ds.Fields(p + 1).Name();
        if (sqltext::SameText(name, "DrillNum")) drillNum = v[i + 1];
        else if (sqltext::SameText(name, "QzRemark")) qzRemark = v[i + 1].AsText();
        else if (sqltext::SameText(name, "Remarkey")) remarkey = v[i + 1].AsText();
      }
      f_.FillUnset(ds);
    }
    ds.Post();
    if (xType == 0 || xType == 1) f_.InterpretQueryLine(key, drillNum, qzRemark, remarkey);
    return after();
  }

 private:
  TfrmBaseQR& f_;
  LineSink& withoutQueryInfo_;
  std::vector<int> positions_;  // kept from line to line: no allocation per line
};

std::unique_ptr<LineSink> TfrmBaseQR::NewQueryLineSink(TfrmBaseQR& form, LineSink& withoutQueryInfo) {
  return std::make_unique<QueryLineSink>(form, withoutQueryInfo);
}

void TfrmBaseQR::InterpretQueryLine(const std::string& kind, const Variant& drillNumValue, const std::string& qzRemark,
                                    const std::string& remarkey) {
  TRptQueryInfo& qi = *QueryInfo;
  int drillNum = 0;
  try {
    drillNum = static_cast<int>(drillNumValue.AsInt());
  } catch (const Exception&) {
  }
  if (kind == "JP") {
    qi.largestTitleGroup = std::max(qi.largestTitleGroup, static_cast<int>(qi.currentGroup.size()));
    ++qi.titleGroupCounter;
    qi.CloseGroup();
    qi.currentGroup.clear();
  } else if (kind == "HD") {
    TReportInfo& item = qi.AddItem(drillNum >= 0 && drillNum <= 2 ? qi.headItems : qi.currentGroup);
    item.lineNo = LineNo;
    item.kind = "HD";
    item.index = drillNum;
    item.text1 = qi.Convert(Variant(qzRemark)).AsText();
    item.text2 = qi.Convert(Variant(remarkey)).AsText();
  } else if (kind == "RH") {
    // Column numbers outside 1..field definitions are ignored.
    if (drillNum >= 1 && drillNum <= static_cast<int>(qi.columnCaptions.size())) {
      ColumnCaption& c = qi.columnCaptions[static_cast<size_t>(drillNum - 1)];
      c.caption = qzRemark;
      c.flag = 1;
      c.column = drillNum;
    }
  } else if (kind == "RM" && drillNum == 0) {
    std::vector<Variant> items;
    std::string rest = qzRemark;
    int n = sqltext::CountTokens(qzRemark, ";");
    Variant r = Variant::Array(0, n);
    r[0] = Variant(n);
    for (int i = 1; i <= n; ++i) r[i] = Variant(sqltext::CutToken(rest, ";"));
    qi.remarks = r;
  }
}

}  // namespace qbrl::framework
