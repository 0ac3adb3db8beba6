// The base SetEnvironment: report-foot options, date format kind and report date from the
// option entries at the end of the condition array.
#include "framework/base_form.h"
#include "framework/run_params.h"
#include "platform/platform.h"
#include "sqltext/text_routines.h"

namespace qbrl::framework {

namespace {

std::string Today() {
  int y, m, d;
  DecodeDate(platform::Platform::Current().Now(), y, m, d);
  return Format("%.4d%.2d%.2d", {Variant(y), Variant(m), Variant(d)});
}

// Entry H as the report date: its trimmed first element when it is an array, else its text.
std::string ReadReportDate(const Variant& entry) {
  try {
    if (entry.IsArray()) return sqltext::Trim(entry[0].AsText());
    return entry.AsText();
  } catch (const Exception&) {
    return entry.AsText();  // tried once more; a second failure leaves the caller's handler
  }
}

void ReadFootGroup(const Variant& conditions, int index, FootGroup& group) {
  Variant v;
  GetCondition(conditions, static_cast<unsigned short>(index), 1, v);
  group.flag = v.AsBool();
  for (int i = 0; i < 4; ++i) {
    GetCondition(conditions, static_cast<unsigned short>(index), i + 2, v);
    group.texts[i] = v.AsText();
  }
}

}  // namespace

void TfrmBaseQR::SetEnvironment() {
  WithMessageCopy([&](std::string& msg) { SetEnvironmentImpl(msg); });
  SetJobName(JobName);
  RestrictMainQuery = true;
}

void TfrmBaseQR::SetEnvironmentImpl(std::string& msg) {
  const Variant& c = Conditions;
  const int n = ConditionCount;
  const int h = n + 4;
  if (QueryMode != 0) {
    try {
      ReportDate = c[h].IsArray() ? sqltext::Trim(c[h][0].AsText()) : c[h].AsText();
    } catch (const Exception&) {
      ReportDate.clear();
    }
    if (ReportDate.empty()) ReportDate = Today();
    return;
  }
  try {
    FootGroup1 = FootGroup();
    FootGroup2 = FootGroup();
    try {
      ReadFootGroup(c, n + 2, FootGroup1);
      ReadFootGroup(c, n + 1, FootGroup2);
      if (RunMode == "F") {
        const Variant& e = c[n];
        TextOutputValue = static_cast<int>(e.IsArray() ? e[0].AsInt() : e.AsInt());
      }
    } catch (...) {
      // A missing option stops the remaining reads of the foot groups; what was read stays.
    }
    try {
      const Variant& e = c[n + 3];
      DateFormatKind = static_cast<int>(e.IsArray() ? e[0].AsInt() : e.AsInt());
    } catch (const Exception&) {
      DateFormatKind = static_cast<int>(c[n + 3].AsInt());
    }
    ReportDate = ReadReportDate(c[h]);
    if (ReportDate.empty()) ReportDate = Today();
  } catch (const Exception& e) {
    ReportDate.clear();
    msg = std::string("(") + e.what() + ")";
  }
  FieldDefs.clear();
  DTColumnsA.clear();
  DTColumnsB.clear();
  STColumnsA.clear();
  STColumnsB.clear();
  CaptionFields.clear();
  ServiceMask = 0;
  ReportKind = "Simple";
  JobName = Name().size() > 3 ? Name().substr(3) : std::string();
}

}  // namespace qbrl::framework
