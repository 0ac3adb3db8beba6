// The lines of the BOM list: the parent line and separators of each parent item, and for
// every BOM line its component line, supplier lines, scrap-table drill lines and substitutes.
//
// A line is assembled from its parts: "DT", the 29 item columns (edition 7.0: 34, with MD019
// to MD023), the nine supplier columns when suppliers are printed, the owner's main supplier
// columns (and MD031, MD030 in edition 9.0), then DrillNum -1, the remark columns and an
// empty Remarkey.
#include <vector>

#include "framework/keyed_text.h"
#include "db/connection.h"
#include "reports/qbrl07_form.h"
#include "sqltext/text_routines.h"

namespace qbrl::reports {

namespace {

#if QBRL07_EDITION == 70
constexpr int kItemColumns = 34;
constexpr int kTailColumns = 2;
#else
constexpr int kItemColumns = 29;
constexpr int kTailColumns = 4;
#endif
constexpr int kSupplierColumns = 9;

// The values of one line, by column number as the report declares them (1-based), without
// the supplier group.
struct Line {
  std::vector<Variant> item = std::vector<Variant>(kItemColumns + 1, Variant(std::string()));
  std::vector<Variant> supplier = std::vector<Variant>(kSupplierColumns, Variant(std::string()));
  std::vector<Variant> tail = std::vector<Variant>(kTailColumns, Variant(std::string()));
};

Variant Assemble(const Line& l, bool withSuppliers, const std::string& remark) {
  std::vector<Variant> v;
  v.emplace_back("DT");
  for (int i = 1; i <= kItemColumns; ++i) v.push_back(l.item[static_cast<size_t>(i)]);
  if (withSuppliers)
    for (const Variant& s : l.supplier) v.push_back(s);
  for (const Variant& t : l.tail) v.push_back(t);
  v.emplace_back(-1);
  v.emplace_back(remark);
  v.emplace_back(std::string());
  return Variant::List(v);
}

// Variant lines travel as arrays; the parts are recovered by position.
Line Disassemble(const Variant& a, bool withSuppliers) {
  Line l;
  int k = 1;
  for (int i = 1; i <= kItemColumns; ++i) l.item[static_cast<size_t>(i)] = a[k++];
  if (withSuppliers)
    for (int i = 0; i < kSupplierColumns; ++i) l.supplier[static_cast<size_t>(i)] = a[k++];
  for (int i = 0; i < kTailColumns; ++i) l.tail[static_cast<size_t>(i)] = a[k++];
  return l;
}

}  // namespace

std::string TfrmQbrl07::DateText(const std::string& stored) {
  return sqltext::FormatDateByKind(GetDateFormatKind(), GetDateSeparator(), sqltext::ParseCompactDate(stored));
}

// ---- parent-item group -----------------------------------------------------------------

void TfrmQbrl07::bndSubTotalHeaderBeforePrint(band::Band&, bool&) {
  RemarkColumns = " ;" + std::to_string(GetColumnPos("MD006")) + "," + std::to_string(GetColumnPos("MD007")) + "," +
                  std::to_string(GetColumnPos("MD008")) + "," + std::to_string(GetColumnPos("MD018"));
  auto text = [this](const char* name) { return Variant(qryFrom.FieldByName(name).AsString()); };
  const std::string created = DateText(qryFrom.FieldByName("BOMMC_CREATE_DATE").AsString());
  const std::string modified = DateText(qryFrom.FieldByName("BOMMC_MODI_DATE").AsString());
  std::string mc678 = qryFrom.FieldByName("MC678").AsString();
  if (qryFrom.FieldByName("MC006").AsString().empty() && qryFrom.FieldByName("MC007").AsString().empty() &&
      qryFrom.FieldByName("MC008").AsString().empty())
    mc678.clear();
  Line l;
  l.item[3] = text("AMB002");
  l.item[4] = text("AMB003");
  l.item[5] = text("AMB004");
  l.item[6] = text("AMB072");
  l.item[7] = text("AMB025");
  l.item[10] = Variant(qryFrom.FieldByName("MC004").AsFloat());
  l.item[11] = text("MC005");
  l.item[12] = text("MQ002");
  l.item[13] = Variant(mc678);
  l.item[14] = text("MC010");
  l.item[15] = text("MC009");
  l.item[16] = Variant(created);
  l.item[17] = Variant(modified);
  for (int i : {18, 19, 20, 28}) l.item[static_cast<size_t>(i)] = Variant(0);
  l.item[29] = text("MC001");
  l.tail[0] = text("AMB032");
  l.tail[1] = text("PAMA002");
#if QBRL07_EDITION != 70
  l.tail[3] = Variant(0);
#endif
  if (PrintSuppliers == Variant("N")) {
    WriteToDrTable(0, Assemble(l, false, RemarkColumns));
  } else {
    WriteSupplierLines(Owner::Parent, Assemble(l, true, RemarkColumns), qryFrom.FieldByName("MC001").AsString(), "");
  }
}

void TfrmQbrl07::bndSubTotalFooterBeforePrint(band::Band&, bool&) {
  WriteToDrTable2(0, Variant::List({Variant("LN")}));
  if (!qryFrom.Eof()) WriteToDrTable2(0, Variant::List({Variant("JP")}));
}

// ---- detail band -------------------------------------------------------------------------

void TfrmQbrl07::QRBandDetailBeforePrint(band::Band& sender, bool& print) {
  TfrmBaseCount::QRBandDetailBeforePrint(sender, print);
  RemarkColumns = " ;" + std::to_string(GetColumnPos("MC004"));
  auto text = [this](const char* name) { return Variant(qryFrom.FieldByName(name).AsString()); };
  auto number = [this](const char* name) { return Variant(qryFrom.FieldByName(name).AsFloat()); };
  const std::string start = DateText(qryFrom.FieldByName("MD011").AsString());
  const std::string end = DateText(qryFrom.FieldByName("MD012").AsString());
  std::string marker = qryFrom.FieldByName("BOMMB001").IsNull() ? "" : "*";
  Line l;
  l.item[1] = text("MD002");
  l.item[2] = text("MD003");
  l.item[3] = text("BMB002");
  l.item[4] = text("BMB003");
  l.item[5] = text("BMB004");
  l.item[6] = text("BMB072");
  l.item[7] = text("BMB025");
  l.item[8] = text("MD013");
  l.item[9] = Variant(marker);
  l.item[10] = Variant(0);
  l.item[18] = number("MD006");
  l.item[19] = number("MD007");
  l.item[20] = Variant(qryFrom.FieldByName("MD008").AsFloat() * 100);
  l.item[21] = text("MD009");
  l.item[22] = Variant(start);
  l.item[23] = Variant(end);
  l.item[24] = text("MD014");
#if QBRL07_EDITION == 70
  l.item[25] = text("MD015");
#else
  l.item[25] = text("MDC01");
#endif
  l.item[26] = text("MD016");
  l.item[27] = text("MD017");
  l.item[28] = number("MD018");
  l.item[29] = text("MC001");
#if QBRL07_EDITION == 70
  l.item[30] = text("MD019");
  l.item[31] = text("MD020");
  l.item[32] = text("MD021");
  l.item[33] = text("MD022");
  l.item[34] = text("MD023");
#endif
  l.tail[0] = text("BMB032");
  l.tail[1] = text("PBMA002");
#if QBRL07_EDITION != 70
  l.tail[2] = text("MD031");
  l.tail[3] = number("MD030");
  const bool drill = qryFrom.FieldByName("MD031").AsString() == "Y";
#else
  const bool drill = false;
#endif
  if (PrintSuppliers == Variant("N")) {
    WriteToDrTable(0, Assemble(l, false, RemarkColumns));
    if (drill && !WriteDrillLines()) return;
  } else {
    if (!WriteSupplierLines(Owner::Component, Assemble(l, true, RemarkColumns),
                            qryFrom.FieldByName("MD003").AsString(), ""))
      return;  // a drill step failed: the handling of this row ends
  }
  if (PrintSubstitutes == Variant("Y")) WriteSubstituteLines();
  marker.clear();
}

// ---- suppliers ----------------------------------------------------------------------------

bool TfrmQbrl07::WriteSupplierLines(Owner owner, Variant line, const std::string& item, const std::string& bMb003) {
#if QBRL07_EDITION != 70
  const bool drill = owner == Owner::Component && qryFrom.FieldByName("MD031").AsString() == "Y";
#else
  const bool drill = false;
#endif
  QryTemp.Close();
  QryTemp.SQL().Clear();
  QryTemp.SQL().Add("SELECT MH002,MH003,MH006,MH005,MH007,MH008,MH009,MH010,MA002 FROM $$BOMMH BOMMH");
  if (DatabaseKind == 1)
    QryTemp.SQL().Add(" ,$$PURMA WHERE MH002=MA001(+) AND MH001=:MH001 AND MH004='Y'  ");
  else
    QryTemp.SQL().Add(owner == Owner::Substitute ? " LEFT JOIN $$PURMA PURMA ON MH002=MA001 WHERE MH001=:MH001 AND MH004='Y' "
                                                 : " LEFT JOIN $$PURMA PURMA ON MH002=MA001 WHERE MH001=:MH001 AND MH004='Y'  ");
  QryTemp.ParamByName("MH001").SetText(item);
  const bool withSuppliers = true;
  Line owned = Disassemble(line, withSuppliers);
  // Whether the owner line has been handed to the writer: a failure before that still
  // writes it, without supplier values.
  bool ownerWritten = false;
  try {
    ReplaceTablePrefix("qryTemp", "");
    QryTemp.Open();
    QryTemp.First();
    if (QryTemp.Eof()) {
      ownerWritten = true;
      WriteToDrTable(0, line);
      if (drill && !WriteDrillLines()) return false;
    }
    bool first = true;
    while (!QryTemp.Eof()) {
      Line l = first ? owned : Line();
      if (!first) {
        for (int i : {10, 18, 19, 20, 28}) l.item[static_cast<size_t>(i)] = Variant(0);
        if (owner == Owner::Substitute) l.item[9] = Variant(bMb003);
        l.item[29] = Variant(qryFrom.FieldByName("MC001").AsString());
        l.tail = owned.tail;
      }
      auto field = [this](const char* name) { return Variant(QryTemp.FieldByName(name).AsString()); };
      l.supplier[0] = field("MH002");
      l.supplier[1] = field("MA002");
      l.supplier[2] = field("MH005");
      l.supplier[3] = field("MH003");
      l.supplier[4] = field("MH006");
      l.supplier[5] = field("MH010");
      l.supplier[6] = Variant(DateText(QryTemp.FieldByName("MH007").AsString()));
      l.supplier[7] = Variant(DateText(QryTemp.FieldByName("MH008").AsString()));
      l.supplier[8] = Variant(DateText(QryTemp.FieldByName("MH009").AsString()));
      ownerWritten = true;
      WriteToDrTable(0, Assemble(l, withSuppliers, RemarkColumns));
      if (drill && !WriteDrillLines()) return false;
      first = false;
      QryTemp.Next();
    }
  } catch (const std::exception& e) {
    // The failure is recorded and the rest of this owner's suppliers is not written; the
    // owner line itself is never lost.
    QryTemp.Close();
    RecordQueryFailure(QryTemp, e);
    if (!ownerWritten) {
      WriteToDrTable(0, line);
      if (drill && !WriteDrillLines()) return false;
    }
  }
  return true;
}

void TfrmQbrl07::RecordQueryFailure(const db::Query& query, const std::exception& e) {
  SetMessage(framework::FormatKeyedText("sOpenFailed", "开启%s发生错误, 请检查SQL指令(%s)",
                                        {Variant(query.Name()), Variant(e.what())}));
  // Recorded and handled here, so the walk goes on with the next row; unless the database
  // went away, which ends the walk all the same.
  if (db::Connection* c = query.GetConnection()) c->AcknowledgeFailures();
}

// ---- quantity-range scrap table ------------------------------------------------------------

bool TfrmQbrl07::WriteDrillLines() {
#if QBRL07_EDITION == 70
  return true;
#else
  auto right16 = [](const std::string& t) { return sqltext::PadLeft(t, {Variant(16)}); };
  auto writeDrill = [this](const std::string& text) {
    WriteToDrTable2(0, Variant::List({Variant("DR"), Variant(GetColumnPos("DrillNum")), Variant(GetColumnPos("MD031")),
                                      Variant(GetColumnPos("QzRemark")), Variant(text)}));
  };
  writeDrill(right16(GetMessage("R", "100209", "数量以上")) + right16(GetMessage("R", "100279", "损耗率%")) +
             right16(GetMessage("R", "200825", "固定损耗")) + "  " + GetMessage("R", "100211", "备注"));
  qryTemp1.Close();
  qryTemp1.SQL().Clear();
  if (qryFrom.FieldByName("PFLAG").AsString() == "1") {
    qryTemp1.SQL().Add(" SELECT MQ003,MQ004,MQ005,MQ006 ");
    qryTemp1.SQL().Add(" FROM $$BOMMQ BOMMQ ");
    qryTemp1.SQL().Add(" WHERE MQ001 = :MQ001 AND MQ002 = :MQ002 ");
  } else {
    qryTemp1.SQL().Add(" SELECT MP004 MQ003,MP005 MQ004,MP006 MQ005,MP007 MQ006 ");
    qryTemp1.SQL().Add(" FROM $$BOMMP BOMMP ");
    qryTemp1.SQL().Add(" WHERE MP008 = :MQ001 AND MP003 = :MQ002 ");
  }
  try {
    ReplaceTablePrefix("qryTemp1", "");
    qryTemp1.ParamByName("MQ001").SetText(qryFrom.FieldByName("MD001").AsString());
    qryTemp1.ParamByName("MQ002").SetText(qryFrom.FieldByName("MD002").AsString());
    qryTemp1.Open();
    auto two = [](double v) { return Format("%0.2f", {Variant(v)}); };
    for (qryTemp1.First(); !qryTemp1.Eof(); qryTemp1.Next()) {
      writeDrill(right16(two(qryTemp1.FieldByName("MQ003").AsFloat())) +
                 right16(two(qryTemp1.FieldByName("MQ004").AsFloat() * 100)) +
                 right16(two(qryTemp1.FieldByName("MQ005").AsFloat())) + "  " +
                 qryTemp1.FieldByName("MQ006").AsString());
    }
    qryTemp1.Close();
  } catch (const std::exception& e) {
    qryTemp1.Close();
    RecordQueryFailure(qryTemp1, e);
    return false;
  }
  return true;
#endif
}

// ---- substitutes --------------------------------------------------------------------------

void TfrmQbrl07::WriteSubstituteLines() {
  Qryinstead.Close();
  Qryinstead.SQL().Clear();
  Qryinstead.SQL().Add(" SELECT BOM.MB004 AS MB004C,INV.MB025,INV.MB002,INV.MB003,INV.MB004,INV.MB072,BOM.MB005,");
  Qryinstead.SQL().Add(" BOM.MB008,BOM.MB006,BOM.MB007,BOM.MB003 AS B_MB003, INV.MB032 AS INVMB032,PUR.MA002 AS PURMA002 ");
  const std::string date = sqltext::Trim(EffectiveDate);
  // The effective date goes in as one literal: any single quote in it is doubled.
  const std::string d = sqltext::ReplaceText(EffectiveDate, "'", "''", false);
  if (DatabaseKind == 1) {
    Qryinstead.SQL().Add("FROM $$BOMMB BOM,$$INVMB INV,$$PURMA PUR ");
    Qryinstead.SQL().Add(" WHERE BOM.MB004=INV.MB001(+) AND  BOM.MB001=:MB001 AND (BOM.MB002='********************' OR "
                         "NVL(BOM.MB002,chr(3))=NVL(:MB002,chr(3))) ");
    Qryinstead.SQL().Add(" AND PUR.MA001(+)=INV.MB032 ");
    if (!date.empty()) {
      Qryinstead.SQL().Add(" AND (NVL(BOM.MB006,CHR(3))<='" + d + "' OR BOM.MB006 IS NULL )");
      Qryinstead.SQL().Add(" AND (NVL(BOM.MB007,CHR(3))>'" + d + "'  OR BOM.MB007 IS NULL ) ");
    }
  } else {
    Qryinstead.SQL().Add("FROM $$BOMMB BOM ");
    Qryinstead.SQL().Add("LEFT JOIN $$INVMB INV ON BOM.MB004=INV.MB001 ");
    Qryinstead.SQL().Add("LEFT JOIN $$PURMA PUR ON PUR.MA001=INV.MB032 ");
    Qryinstead.SQL().Add("WHERE BOM.MB001=:MB001  AND (BOM.MB002='********************' OR BOM.MB002=:MB002) ");
    if (!date.empty()) {
      Qryinstead.SQL().Add(" AND (BOM.MB006<='" + d + "' OR BOM.MB006='')");
      Qryinstead.SQL().Add(" AND (BOM.MB007>'" + d + "'  OR BOM.MB007='') ");
    }
  }
  try {
    ReplaceTablePrefix("qryInstead", "");
    Qryinstead.ParamByName("MB001").SetText(qryFrom.FieldByName("MD003").AsString());
    Qryinstead.ParamByName("MB002").SetText(qryFrom.FieldByName("MD001").AsString());
    Qryinstead.Open();
    const double quantity = qryFrom.FieldByName("MD006").AsFloat();
    for (Qryinstead.First(); !Qryinstead.Eof(); Qryinstead.Next()) {
      auto text = [this](const char* name) { return Variant(Qryinstead.FieldByName(name).AsString()); };
      Line l;
      l.item[2] = text("MB004C");
      l.item[3] = text("MB002");
      l.item[4] = text("MB003");
      l.item[5] = text("MB004");
      l.item[6] = text("MB072");
      l.item[7] = text("MB025");
      l.item[9] = text("B_MB003");
      l.item[10] = Variant(0);
      l.item[14] = text("MB008");
      l.item[18] = Variant(quantity * Qryinstead.FieldByName("MB005").AsFloat());
      for (int i : {19, 20, 28}) l.item[static_cast<size_t>(i)] = Variant(0);
      l.item[22] = Variant(DateText(Qryinstead.FieldByName("MB006").AsString()));
      l.item[23] = Variant(DateText(Qryinstead.FieldByName("MB007").AsString()));
      l.item[29] = Variant(qryFrom.FieldByName("MC001").AsString());
      l.tail[0] = text("INVMB032");
      l.tail[1] = text("PURMA002");
#if QBRL07_EDITION != 70
      l.tail[2] = Variant("N");
      l.tail[3] = Variant(0);
#endif
      if (PrintSuppliers == Variant("N"))
        WriteToDrTable(0, Assemble(l, false, RemarkColumns));
      else
        WriteSupplierLines(Owner::Substitute, Assemble(l, true, RemarkColumns),
                           Qryinstead.FieldByName("MB004C").AsString(), Qryinstead.FieldByName("B_MB003").AsString());
    }
  } catch (const std::exception&) {
    // Any other error ends the handling of the detail row.
    Qryinstead.Close();
  }
}

}  // namespace qbrl::reports
