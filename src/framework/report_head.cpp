// The report head (group-key, print-date and report-foot lines) and the caption dictionary.
#include "framework/base_form.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

namespace {

// Fills the "%s" placeholders of a dictionary statement. Its comment lines (the one in front
// of a query carries the request's user id) are no pattern: their "%" stay as written.
std::string Fill(const std::string& text, const std::vector<Variant>& values) {
  std::string pattern;
  bool lineStart = true, comment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (lineStart) comment = text.compare(i, 2, "--") == 0;
    if (c == '%' && comment) pattern += '%';
    pattern += c;
    lineStart = c == '\n' || c == '\r';
  }
  return Format(pattern, values);
}

// Single quotes doubled, so that a value stays inside its literal.
std::string EscapeQuotes(const std::string& text) { return sqltext::ReplaceText(text, "'", "''", false); }

}  // namespace

void TfrmBaseQR::SetReportTitle() {
  std::string ignored;
  if (!qryFrom.Eof()) {
    SetCaptionFields("");
    const std::string job = sqltext::UpperCase(JobName);
    // The caption fields of the job in the run's language. Language and job name are the
    // form's own values; the field names come from the dictionary and are quoted.
    qryDD.Close();
    if (qryDD.Prepared()) qryDD.Unprepare();
    qryDD.SQL().Clear();
    qryDD.SQL().Add("SELECT MP003 FROM $$ADMMP");
    qryDD.SQL().Add("WHERE MP001='%s' AND MP002='%s'");
    qryDD.SQL().Add("Group by MP003");
    ReplaceTablePrefixImpl("qryDD", MainDatabase, ignored);
    qryDD.SQL().SetText(Fill(qryDD.SQL().Text(), {Variant(EscapeQuotes(Language)), Variant(EscapeQuotes(job))}));
    qryDD.Prepare();
    qryDD.Open();
    std::string names;
    for (qryDD.First(); !qryDD.Eof(); qryDD.Next()) {
      if (!names.empty()) names += ";";
      names += qryDD.FieldByName("MP003").AsString();
    }
    if (!names.empty()) SetCaptionFields(names);
    qryDD.Close();
    qryDD.Unprepare();
    qryDD.SQL().Clear();
    qryDD.SQL().Add("SELECT MP003, MP005, MP006 FROM $$ADMMP");
    qryDD.SQL().Add("WHERE MP001='%s' AND MP002='%s' AND MP003 in (%s)");
    ReplaceTablePrefixImpl("qryDD", MainDatabase, ignored);
    const std::string list = "'" + sqltext::ReplaceText(EscapeQuotes(CaptionFieldText), ";", "','", false) + "'";
    qryDD.SQL().SetText(Fill(qryDD.SQL().Text(), {Variant(EscapeQuotes(Language)), Variant(EscapeQuotes(job)), Variant(list)}));
    qryDD.Prepare();
    qryDD.Open();
  }
  if (RunMode == "F") return;
  WriteToDrTable2(0, Variant::List({Variant("RM"), Variant(GetColumnPos("QzRemark")), Variant(GroupKeyColumn)}));
  const std::string date =
      sqltext::FormatDateByKind(GetDateFormatKind(), GetDateSeparator(), sqltext::ParseCompactDate(ReportDate));
  WriteToDrTable2(0, Variant::List({Variant("PD"), Variant(GetColumnPos("QzRemark")),
                                    Variant(GetMessage("R", "000001", "制表日期") + ": " + date)}));
  for (const FootGroup* g : {&FootGroup1, &FootGroup2}) {
    const char* kind = g->flag ? "PF" : "FT";
    for (int i = 1; i < 4; ++i) {
      if (g->texts[i].empty()) continue;
      WriteToDrTable2(0, Variant::List({Variant(kind), Variant(GetColumnPos("DrillNum")), Variant(1),
                                        Variant(GetColumnPos("QzRemark")), Variant(g->texts[i])}));
    }
  }
}

std::string TfrmBaseQR::GetCaption(const std::string& field, const std::string& value) {
  return GetCaptionImpl(field, value);
}

std::string TfrmBaseQR::GetCaptionImpl(const std::string& field, const std::string& value) {
  std::string result = value;
  try {
    bool listed = false;
    for (const std::string& f : CaptionFields)
      if (sqltext::SameText(f, field)) listed = true;
    if (CaptionFieldText.empty() || !listed) return result;
    if (!qryDD.Active()) qryDD.Open();
    if (!qryDD.Eof() && qryDD.Locate({"MP003", "MP005"}, {Variant(sqltext::UpperCase(field)), Variant(value)}))
      result = qryDD.FieldByName("MP006").AsString();
  } catch (const std::exception& e) {
    // Without the dictionary the value stands as it is.
    StatementFailed(qryDD, e, AfterFailure::GoOn);
    return value;
  } catch (...) {
    return value;
  }
  return result;
}

}  // namespace qbrl::framework
