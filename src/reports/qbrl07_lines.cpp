// The lines of the BOM list: the parent line and separators of each parent item, and for
// every BOM line its component line, supplier lines, scrap-table drill lines and substitutes.
//
// A line is assembled from its parts: "DT", the 29 item columns (edition 7.0: 34, with MD019
// to MD023), the nine supplier columns when suppliers are printed, the owner's main supplier
// columns (and MD031, MD030 in edition 9.0), then DrillNum -1, the remark columns and an
// empty Remarkey.
#include <functional>
#include <vector>

#include "framework/keyed_text.h"
#include "reports/bom_aux_rows.h"
#include "db/connection.h"
#include "reports/qbrl07_form.h"
#include "sqltext/text_routines.h"

namespace qbrl::reports {

namespace {

constexpr int kItemColumns = kEdition70 ? 34 : 29;
constexpr int kTailColumns = kEdition70 ? 2 : 4;
constexpr int kSupplierColumns = 9;

// The item columns of a line by the number the report declares them with (1-based). Column
// 25 is MD015 in edition 7.0, MDC01 in edition 9.0; MD019 to MD023 are edition 7.0's only.
namespace item {
enum : size_t {
  MD002 = 1, MC001, MB002, MB003, MC002, MC003, MB025, MD013, BOMMB003, MC004,
  MC005, MQ002, MC678, MC010, MC009, CREATE_DATE, MODI_DATE, MD006, MD007, MD008,
  MD009, MD011, MD012, MD014, MDC01, MD016, MD017, MD018, MainMC001,
  MD019, MD020, MD021, MD022, MD023,
};
}  // namespace item
// The supplier group, in column order.
namespace supplier {
enum : size_t { MH002, MA002, MH005, MH003, MH006, MH010, MH007, MH008, MH009 };
}  // namespace supplier
// The owner's main supplier and, in edition 9.0, the scrap-table columns.
namespace tail {
enum : size_t { MA001C, MA002C, MD031, MD030 };
}  // namespace tail

// The values of one line, by column as the report declares them, without the supplier group.
struct Line {
  std::vector<Variant> item = std::vector<Variant>(kItemColumns + 1, Variant(std::string()));
  std::vector<Variant> supplier = std::vector<Variant>(kSupplierColumns, Variant(std::string()));
  std::vector<Variant> tail = std::vector<Variant>(kTailColumns, Variant(std::string()));
};

// The line's values are moved into the array: a line is assembled once, when it is written.
Variant Assemble(Line&& l, bool withSuppliers, const std::string& remark) {
  std::vector<Variant> v;
  v.reserve(static_cast<size_t>(kItemColumns + kSupplierColumns + kTailColumns) + 4);
  v.emplace_back("DT");
  for (int i = 1; i <= kItemColumns; ++i) v.push_back(std::move(l.item[static_cast<size_t>(i)]));
  if (withSuppliers)
    for (Variant& s : l.supplier) v.push_back(std::move(s));
  for (Variant& t : l.tail) v.push_back(std::move(t));
  v.emplace_back(-1);
  v.emplace_back(remark);
  v.emplace_back(std::string());
  return Variant::List(std::move(v));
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

// The values of the current row of a substitute statement (its key columns aside).
SubstituteRow SubstituteValues(db::Query& q) {
  auto text = [&q](const char* name) { return q.FieldByName(name).AsString(); };
  SubstituteRow r;
  r.item = text("MB004C");
  r.mb025 = text("MB025");
  r.mb002 = text("MB002");
  r.mb003 = text("MB003");
  r.mb004 = text("MB004");
  r.mb072 = text("MB072");
  r.mb008 = text("MB008");
  r.validFrom = text("MB006");
  r.validTo = text("MB007");
  r.sequence = text("B_MB003");
  r.mainSupplier = text("INVMB032");
  r.supplierName = text("PURMA002");
  r.factor = q.FieldByName("MB005").AsFloat();
  return r;
}

}  // namespace

std::string TfrmQbrl07::DateText(const std::string& stored) {
  return sqltext::FormatDateByKind(GetDateFormatKind(), GetDateSeparator(), sqltext::ParseCompactDate(stored));
}

// ---- parent-item group -----------------------------------------------------------------

void TfrmQbrl07::NoteRowOrigin() {
  // PFLAG: 1 a row of the BOM tables, 2 one of the change-order tables.
  if (RecordLineOrigins) LineOrigin = static_cast<int>(qryFrom.FieldByName("PFLAG").AsInteger());
}

void TfrmQbrl07::bndSubTotalHeaderBeforePrint(band::Band&, bool&) {
  // The parent line and its suppliers come from the group's first row.
  NoteRowOrigin();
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
  l.item[item::MB002] = text("AMB002");
  l.item[item::MB003] = text("AMB003");
  l.item[item::MC002] = text("AMB004");
  l.item[item::MC003] = text("AMB072");
  l.item[item::MB025] = text("AMB025");
  l.item[item::MC004] = Variant(qryFrom.FieldByName("MC004").AsFloat());
  l.item[item::MC005] = text("MC005");
  l.item[item::MQ002] = text("MQ002");
  l.item[item::MC678] = Variant(mc678);
  l.item[item::MC010] = text("MC010");
  l.item[item::MC009] = text("MC009");
  l.item[item::CREATE_DATE] = Variant(created);
  l.item[item::MODI_DATE] = Variant(modified);
  for (size_t i : {item::MD006, item::MD007, item::MD008, item::MD018}) l.item[i] = Variant(0);
  l.item[item::MainMC001] = text("MC001");
  l.tail[tail::MA001C] = text("AMB032");
  l.tail[tail::MA002C] = text("PAMA002");
  if constexpr (!kEdition70) l.tail[tail::MD030] = Variant(0);
  if (PrintSuppliers == Variant("N")) {
    WriteToDrTable(0, Assemble(std::move(l), false, RemarkColumns));
  } else {
    WriteSupplierLines(Owner::Parent, Assemble(std::move(l), true, RemarkColumns), qryFrom.FieldByName("MC001").AsString(), "");
  }
}

void TfrmQbrl07::bndSubTotalFooterBeforePrint(band::Band&, bool&) {
  LineOrigin = 0;  // separators have no origin
  WriteToDrTable2(0, Variant::List({Variant("LN")}));
  if (!qryFrom.Eof()) WriteToDrTable2(0, Variant::List({Variant("JP")}));
}

// ---- detail band -------------------------------------------------------------------------

void TfrmQbrl07::QRBandDetailBeforePrint(band::Band& sender, bool& print) {
  TfrmBaseCount::QRBandDetailBeforePrint(sender, print);
  NoteRowOrigin();
  drillRowsRead_ = false;
  drillRows_.clear();
  RemarkColumns = " ;" + std::to_string(GetColumnPos("MC004"));
  auto text = [this](const char* name) { return Variant(qryFrom.FieldByName(name).AsString()); };
  auto number = [this](const char* name) { return Variant(qryFrom.FieldByName(name).AsFloat()); };
  const std::string start = DateText(qryFrom.FieldByName("MD011").AsString());
  const std::string end = DateText(qryFrom.FieldByName("MD012").AsString());
  std::string marker = qryFrom.FieldByName("BOMMB001").IsNull() ? "" : "*";
  Line l;
  l.item[item::MD002] = text("MD002");
  l.item[item::MC001] = text("MD003");
  l.item[item::MB002] = text("BMB002");
  l.item[item::MB003] = text("BMB003");
  l.item[item::MC002] = text("BMB004");
  l.item[item::MC003] = text("BMB072");
  l.item[item::MB025] = text("BMB025");
  l.item[item::MD013] = text("MD013");
  l.item[item::BOMMB003] = Variant(marker);
  l.item[item::MC004] = Variant(0);
  l.item[item::MD006] = number("MD006");
  l.item[item::MD007] = number("MD007");
  l.item[item::MD008] = Variant(qryFrom.FieldByName("MD008").AsFloat() * 100);
  l.item[item::MD009] = text("MD009");
  l.item[item::MD011] = Variant(start);
  l.item[item::MD012] = Variant(end);
  l.item[item::MD014] = text("MD014");
  l.item[item::MDC01] = text(kEdition70 ? "MD015" : "MDC01");
  l.item[item::MD016] = text("MD016");
  l.item[item::MD017] = text("MD017");
  l.item[item::MD018] = number("MD018");
  l.item[item::MainMC001] = text("MC001");
  if constexpr (kEdition70) {
    l.item[item::MD019] = text("MD019");
    l.item[item::MD020] = text("MD020");
    l.item[item::MD021] = text("MD021");
    l.item[item::MD022] = text("MD022");
    l.item[item::MD023] = text("MD023");
  }
  l.tail[tail::MA001C] = text("BMB032");
  l.tail[tail::MA002C] = text("PBMA002");
  if constexpr (!kEdition70) {
    l.tail[tail::MD031] = text("MD031");
    l.tail[tail::MD030] = number("MD030");
  }
  const bool drill = !kEdition70 && qryFrom.FieldByName("MD031").AsString() == "Y";
  if (PrintSuppliers == Variant("N")) {
    WriteToDrTable(0, Assemble(std::move(l), false, RemarkColumns));
    if (drill && !WriteDrillLines()) return;
  } else {
    if (!WriteSupplierLines(Owner::Component, Assemble(std::move(l), true, RemarkColumns),
                            qryFrom.FieldByName("MD003").AsString(), ""))
      return;  // a drill step failed: the handling of this row ends
  }
  if (PrintSubstitutes == Variant("Y")) WriteSubstituteLines();
  marker.clear();
}

// ---- suppliers ----------------------------------------------------------------------------

bool TfrmQbrl07::WriteSupplierLines(Owner owner, Variant line, const std::string& item, const std::string& bMb003) {
  const bool drill = !kEdition70 && owner == Owner::Component && qryFrom.FieldByName("MD031").AsString() == "Y";
  const bool withSuppliers = true;
  // One line per supplier row: the owner line with the first, continuation lines after,
  // which repeat the owner's tail.
  bool first = true;
  std::vector<Variant> ownerTail;
  auto writeRow = [&](const SupplierRow& row) {
    Line l;
    if (first) {
      l = Disassemble(line, withSuppliers);
      ownerTail = l.tail;
    } else {
      for (size_t i : {item::MC004, item::MD006, item::MD007, item::MD008, item::MD018}) l.item[i] = Variant(0);
      if (owner == Owner::Substitute) l.item[item::BOMMB003] = Variant(bMb003);
      l.item[item::MainMC001] = Variant(qryFrom.FieldByName("MC001").AsString());
      l.tail = ownerTail;
    }
    for (size_t i = 0; i < row.size(); ++i) l.supplier[i] = Variant(row[i]);
    WriteToDrTable(0, Assemble(std::move(l), withSuppliers, RemarkColumns));
    first = false;
    return !drill || WriteDrillLines();
  };
  // An item this run has read the suppliers of, or one without any, needs no query.
  const bool holding = HoldsAuxiliaryTables();
  if (holding && !supplierKeys_.Known())
    LoadKeys(supplierKeys_, QryTemp, "qryTemp", "SELECT DISTINCT MH001 FROM $$BOMMH BOMMH WHERE MH004='Y'");
  // The rows this run already knows: none (no supplier rows at all), the memo of an item
  // read before, or, past enough keyed queries, the whole supplier table.
  std::vector<const SupplierRow*> known;
  bool isKnown = !supplierKeys_.MayHave(item);
  if (!isKnown) {
    if (const std::vector<SupplierRow>* memo = supplierRows_.Find(item)) {
      for (const SupplierRow& r : *memo) known.push_back(&r);
      isKnown = true;
    } else if (holding) {
      if (supplierTable_.Due(AuxTableReadAfter)) LoadSupplierTable();
      isKnown = supplierTable_.RowsOf(item, "", known);
      InKeyOrder(known);
    }
  }
  if (isKnown) {
    if (known.empty()) {
      WriteToDrTable(0, std::move(line));
      return !drill || WriteDrillLines();
    }
    // Written as when read: a failure after the owner line is recorded under the query.
    try {
      for (const SupplierRow* row : known)
        if (!writeRow(*row)) return false;
    } catch (const std::exception& e) {
      RecordQueryFailure(QryTemp, e);
    }
    return true;
  }
  QryTemp.Close();
  QryTemp.SQL().Clear();
  QryTemp.SQL().Add("SELECT MH002,MH003,MH006,MH005,MH007,MH008,MH009,MH010,MA002 FROM $$BOMMH BOMMH");
  if (DatabaseKind == 1)
    QryTemp.SQL().Add(" ,$$PURMA WHERE MH002=MA001(+) AND MH001=:MH001 AND MH004='Y'  ");
  else
    QryTemp.SQL().Add(owner == Owner::Substitute ? " LEFT JOIN $$PURMA PURMA ON MH002=MA001 WHERE MH001=:MH001 AND MH004='Y' "
                                                 : " LEFT JOIN $$PURMA PURMA ON MH002=MA001 WHERE MH001=:MH001 AND MH004='Y'  ");
  QryTemp.ParamByName("MH001").SetText(item);
  if (holding) supplierTable_.CountQuery();
  // Whether the owner line has been handed to the writer: a failure before that still
  // writes it, without supplier values.
  bool ownerWritten = false;
  std::vector<SupplierRow> read;
  try {
    ReplaceTablePrefix("qryTemp", "");
    QryTemp.Open();
    // Read whole, then written in key order.
    for (QryTemp.First(); !QryTemp.Eof(); QryTemp.Next()) read.push_back(CurrentSupplierRow());
    InKeyOrder(read);
    if (read.empty()) {
      ownerWritten = true;
      WriteToDrTable(0, line);
      supplierRows_.Keep(item, {});
      if (drill && !WriteDrillLines()) return false;
    }
    for (const SupplierRow& row : read) {
      ownerWritten = true;
      if (!writeRow(row)) return false;
    }
    if (!read.empty()) supplierRows_.Keep(item, std::move(read));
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

SupplierRow TfrmQbrl07::CurrentSupplierRow() {
  auto field = [this](const char* name) { return QryTemp.FieldByName(name).AsString(); };
  SupplierRow row;
  row[supplier::MH002] = field("MH002");
  row[supplier::MA002] = field("MA002");
  row[supplier::MH005] = field("MH005");
  row[supplier::MH003] = field("MH003");
  row[supplier::MH006] = field("MH006");
  row[supplier::MH010] = field("MH010");
  row[supplier::MH007] = DateText(field("MH007"));
  row[supplier::MH008] = DateText(field("MH008"));
  row[supplier::MH009] = DateText(field("MH009"));
  return row;
}

void TfrmQbrl07::LoadSupplierTable() {
  // The keyed statement's join and condition without the item, in key order: a key's rows
  // come one after the other.
  const bool read = ReadWholeTable(
      QryTemp, "qryTemp",
      "SELECT MH001,MH002,MH003,MH006,MH005,MH007,MH008,MH009,MH010,MA002 FROM $$BOMMH BOMMH"
      " LEFT JOIN $$PURMA PURMA ON MH002=MA001 WHERE MH004='Y' ORDER BY MH001,MH002",
      [this] {
        // A NULL item matches no line's item.
        const db::Field& key = QryTemp.FieldByName("MH001");
        if (!key.IsNull()) supplierTable_.Add(key.AsString(), "", CurrentSupplierRow());
      });
  if (read) supplierTable_.MarkRead();
  else supplierTable_.MarkUnreadable();
}

void TfrmQbrl07::LoadKeys(KeyPresence& keys, db::Query& query, const char* component, const std::string& sql) {
  std::vector<std::string> found;
  // A NULL key matches nothing: it is left out.
  const auto eachRow = [&] {
    if (!query.Fields(0).IsNull()) found.push_back(query.Fields(0).AsString());
  };
  if (ReadWholeTable(query, component, sql, eachRow)) keys.Set(found);
  else keys.MarkUnreadable();
}

void TfrmQbrl07::RecordQueryFailure(const db::Query& query, const std::exception& e) {
  SetMessage(framework::FormatKeyedText("sOpenFailed", "开启%s发生错误, 请检查SQL指令(%s)",
                                        {Variant(query.Name()), Variant(e.what())}));
  // Recorded here, and the walk goes on with the next row; unless the database went away,
  // which ends the walk all the same.
  StatementFailed(query, e, AfterFailure::GoOn);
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
  auto two = [](double v) { return Format("%0.2f", {Variant(v)}); };
  auto writeRow = [&](const ScrapRow& r) {
    writeDrill(right16(two(r.from)) + right16(two(r.rate * 100)) + right16(two(r.fixed)) + "  " + r.remark);
  };
  writeDrill(right16(GetMessage("R", "100209", "数量以上")) + right16(GetMessage("R", "100279", "损耗率%")) +
             right16(GetMessage("R", "200825", "固定损耗")) + "  " + GetMessage("R", "100211", "备注"));
  // A BOM line's scrap rows are read once per detail row, from the whole table once the run
  // has asked enough keyed queries (where it holds tables at all); change-order lines and the
  // Oracle form ask each time.
  const bool bomLine = qryFrom.FieldByName("PFLAG").AsString() == "1" && DatabaseKind != 1;
  const std::string parent = qryFrom.FieldByName("MD001").AsString();
  const std::string sequence = qryFrom.FieldByName("MD002").AsString();
  if (bomLine && !drillRowsRead_ && HoldsAuxiliaryTables()) {
    if (scrapTable_.Due(AuxTableReadAfter)) LoadScrapTable();
    std::vector<const ScrapRow*> held;
    if (ScrapRowsOf(scrapTable_, parent, sequence, held)) {
      drillRows_.clear();
      for (const ScrapRow* r : held) drillRows_.push_back(*r);
      drillRowsRead_ = true;
    }
  }
  if (bomLine && drillRowsRead_) {
    // Written as when read: a failure is recorded under the query.
    try {
      for (const ScrapRow& r : drillRows_) writeRow(r);
    } catch (const std::exception& e) {
      RecordQueryFailure(qryTemp1, e);
      return false;
    }
    return true;
  }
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
  if (bomLine && HoldsAuxiliaryTables()) scrapTable_.CountQuery();
  try {
    ReplaceTablePrefix("qryTemp1", "");
    qryTemp1.ParamByName("MQ001").SetText(parent);
    qryTemp1.ParamByName("MQ002").SetText(sequence);
    qryTemp1.Open();
    std::vector<ScrapRow> read;
    for (qryTemp1.First(); !qryTemp1.Eof(); qryTemp1.Next())
      read.push_back(ScrapRow{qryTemp1.FieldByName("MQ003").AsFloat(), qryTemp1.FieldByName("MQ004").AsFloat(),
                              qryTemp1.FieldByName("MQ005").AsFloat(), qryTemp1.FieldByName("MQ006").AsString()});
    qryTemp1.Close();
    // A BOM line's rows are written in key order (a change order's as read).
    if (qryFrom.FieldByName("PFLAG").AsString() == "1") InKeyOrder(read);
    for (const ScrapRow& r : read) writeRow(r);
    if (bomLine) {
      drillRows_ = std::move(read);
      drillRowsRead_ = true;
    }
  } catch (const std::exception& e) {
    qryTemp1.Close();
    RecordQueryFailure(qryTemp1, e);
    return false;
  }
  return true;
#endif
}

void TfrmQbrl07::LoadScrapTable() {
#if QBRL07_EDITION != 70
  // In key order: a line's rows one after the other, in the order they are written.
  const bool read = ReadWholeTable(
      qryTemp1, "qryTemp1", "SELECT MQ001,MQ002,MQ003,MQ004,MQ005,MQ006 FROM $$BOMMQ BOMMQ ORDER BY MQ001,MQ002,MQ003",
      [this] {
        // A NULL parent or sequence matches no line.
        const db::Field& parent = qryTemp1.FieldByName("MQ001");
        const db::Field& sequence = qryTemp1.FieldByName("MQ002");
        if (parent.IsNull() || sequence.IsNull()) return;
        scrapTable_.Add(parent.AsString(), sequence.AsString(),
                        ScrapRow{qryTemp1.FieldByName("MQ003").AsFloat(), qryTemp1.FieldByName("MQ004").AsFloat(),
                                 qryTemp1.FieldByName("MQ005").AsFloat(), qryTemp1.FieldByName("MQ006").AsString()});
      });
  if (read) scrapTable_.MarkRead();
  else scrapTable_.MarkUnreadable();
#endif
}

bool TfrmQbrl07::ReadWholeTable(db::Query& query, const char* component, const std::string& sql,
                                const std::function<void()>& eachRow) {
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(sql);
  // The table is walked a window at a time where the engine can: only the rows kept from it
  // are held, never the whole result besides them. The query's keyed statements that follow
  // read as before.
  struct ForwardOnly {
    db::Query& q;
    ~ForwardOnly() { q.SetForwardOnly(false); }
  } forwardOnly{query};
  query.SetForwardOnly(true);
  try {
    ReplaceTablePrefix(component, "");
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) eachRow();
    query.Close();
    return true;
  } catch (const std::exception& e) {
    // Without the table every row asks its own query, whose failure is handled as always;
    // this read's own failure is not the run's.
    query.Close();
    StatementFailed(query, e, AfterFailure::GoOn);
    return false;
  }
}

// ---- substitutes --------------------------------------------------------------------------

void TfrmQbrl07::WriteSubstituteLines() {
  const std::string component = qryFrom.FieldByName("MD003").AsString();
  // A component without any substitute rows needs no query.
  const bool holding = HoldsAuxiliaryTables();
  if (holding && !substituteKeys_.Known())
    LoadKeys(substituteKeys_, Qryinstead, "qryInstead", "SELECT DISTINCT MB001 FROM $$BOMMB BOM");
  if (!substituteKeys_.MayHave(component)) return;
  if (holding) {
    if (substituteTable_.Due(AuxTableReadAfter)) LoadSubstituteTable();
    std::vector<const SubstituteRow*> held;
    if (SubstitutesOf(substituteTable_, component, qryFrom.FieldByName("MD001").AsString(), held)) {
      try {
        for (const SubstituteRow* r : held) WriteSubstitute(*r);
      } catch (const std::exception& e) {
        // As when read: any error ends the handling of the detail row, recorded.
        RecordQueryFailure(Qryinstead, e);
      }
      return;
    }
    substituteTable_.CountQuery();
  }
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
    // In key order, as the held table gives them: the statement selects no MB002 to order
    // its rows by afterwards.
    Qryinstead.SQL().Add("ORDER BY BOM.MB002,BOM.MB003");
  }
  try {
    ReplaceTablePrefix("qryInstead", "");
    Qryinstead.ParamByName("MB001").SetText(component);
    Qryinstead.ParamByName("MB002").SetText(qryFrom.FieldByName("MD001").AsString());
    Qryinstead.Open();
    for (Qryinstead.First(); !Qryinstead.Eof(); Qryinstead.Next()) {
      WriteSubstitute(SubstituteValues(Qryinstead));
    }
  } catch (const std::exception& e) {
    // Any other error ends the handling of the detail row: recorded under the query, as a
    // failed supplier or scrap-table read is, and the walk goes on with the next row.
    Qryinstead.Close();
    RecordQueryFailure(Qryinstead, e);
  }
}

void TfrmQbrl07::WriteSubstitute(const SubstituteRow& r) {
  Line l;
  l.item[item::MC001] = Variant(r.item);
  l.item[item::MB002] = Variant(r.mb002);
  l.item[item::MB003] = Variant(r.mb003);
  l.item[item::MC002] = Variant(r.mb004);
  l.item[item::MC003] = Variant(r.mb072);
  l.item[item::MB025] = Variant(r.mb025);
  l.item[item::BOMMB003] = Variant(r.sequence);
  l.item[item::MC004] = Variant(0);
  l.item[item::MC010] = Variant(r.mb008);
  l.item[item::MD006] = Variant(qryFrom.FieldByName("MD006").AsFloat() * r.factor);
  for (size_t i : {item::MD007, item::MD008, item::MD018}) l.item[i] = Variant(0);
  l.item[item::MD011] = Variant(DateText(r.validFrom));
  l.item[item::MD012] = Variant(DateText(r.validTo));
  l.item[item::MainMC001] = Variant(qryFrom.FieldByName("MC001").AsString());
  l.tail[tail::MA001C] = Variant(r.mainSupplier);
  l.tail[tail::MA002C] = Variant(r.supplierName);
  if constexpr (!kEdition70) {
    l.tail[tail::MD031] = Variant("N");
    l.tail[tail::MD030] = Variant(0);
  }
  if (PrintSuppliers == Variant("N"))
    WriteToDrTable(0, Assemble(std::move(l), false, RemarkColumns));
  else
    WriteSupplierLines(Owner::Substitute, Assemble(std::move(l), true, RemarkColumns), r.item, r.sequence);
}

void TfrmQbrl07::LoadSubstituteTable() {
  // The substitute statement's joins and date conditions without its key conditions, in key
  // order: a component's rows come in the order its keyed statement gives them.
  std::string sql =
      " SELECT BOM.MB001 AS B_MB001,BOM.MB002 AS B_MB002,BOM.MB004 AS MB004C,INV.MB025,INV.MB002,INV.MB003,INV.MB004,"
      "INV.MB072,BOM.MB005, BOM.MB008,BOM.MB006,BOM.MB007,BOM.MB003 AS B_MB003, INV.MB032 AS INVMB032,"
      "PUR.MA002 AS PURMA002 FROM $$BOMMB BOM LEFT JOIN $$INVMB INV ON BOM.MB004=INV.MB001 "
      "LEFT JOIN $$PURMA PUR ON PUR.MA001=INV.MB032 ";
  if (!sqltext::Trim(EffectiveDate).empty()) {
    const std::string d = sqltext::ReplaceText(EffectiveDate, "'", "''", false);
    sql += "WHERE (BOM.MB006<='" + d + "' OR BOM.MB006='') AND (BOM.MB007>'" + d + "'  OR BOM.MB007='') ";
  }
  sql += "ORDER BY BOM.MB001,BOM.MB002,BOM.MB003";
  const bool read = ReadWholeTable(Qryinstead, "qryInstead", sql, [this] {
    // A NULL component or parent matches no line.
    const db::Field& component = Qryinstead.FieldByName("B_MB001");
    const db::Field& parent = Qryinstead.FieldByName("B_MB002");
    if (component.IsNull() || parent.IsNull()) return;
    SubstituteRow r = SubstituteValues(Qryinstead);
    r.component = component.AsString();
    r.parent = parent.AsString();
    substituteTable_.Add(component.AsString(), std::move(r));
  });
  if (read) substituteTable_.MarkRead();
  else substituteTable_.MarkUnreadable();
}

}  // namespace qbrl::reports
