// The BOM structure of a report file and the captions of the page.
#include <cstdlib>
#include <sstream>

#include "base/text.h"
#include "render/bom_lines.h"
#include "render/render.h"

namespace qbrl::htmlgen {

namespace {

// Turns the flat lines of a report file into a tree of BOMs and looks up the page's captions.
// ParseBomReport hands the lines in file order to one BomLineReader, whose answer decides where
// each line hangs: under the open BOM, its open component or that component's last substitute. The
// items point at the lines of the ReportFile instead of copying them, so the file must outlive the
// parsed report and its line list must not change meanwhile. Captions work apart from this: an id
// is resolved through a message, a dictionary entry and a built-in text.
Supplier SupplierOf(const ReportFile& f, const ReportLine& l) {
  Supplier s;
  s.code = f.Get(l, "mh002");
  s.name = f.Get(l, "ma002");
  s.item = f.Get(l, "mh003");
  s.itemName = f.Get(l, "mh005");
  s.itemSpec = f.Get(l, "mh006");
  s.remark = f.Get(l, "mh010");
  s.approved = f.Get(l, "mh007");
  s.from = f.Get(l, "mh008");
  s.to = f.Get(l, "mh009");
  return s;
}

// strtod must consume the whole text: "12.5" passes, "12kg" stops at the k and fails. Empty text
// is refused first, because strtod would leave `end` on the terminator and make it look like a
// number.
bool IsNumber(const std::string& t) {
  if (t.empty()) return false;
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return end && *end == '\0';
}

}  // namespace

// Gives either four cells (three numbers and a remark) or a single cell with the whole trimmed
// text, and callers tell the two apart by the size. "100 2.5 0 large lots" becomes "100", "2.5",
// "0", "large lots"; "see note" stays one cell, as does a row with fewer than three numbers.
std::vector<std::string> SplitScrapRow(const std::string& text) {
  const std::string trimmed = base::Trim(text);
  std::istringstream in(trimmed);
  std::vector<std::string> cells(3);
  for (std::string& c : cells)
    if (!(in >> c) || !IsNumber(c)) return {trimmed};
  std::string rest;
  std::getline(in, rest);
  // The remainder still starts with the blanks after the third number; they go, while blanks
  // inside the remark stay. With nothing left the remark is an empty fourth cell, so the size is
  // still four.
  const size_t r = rest.find_first_not_of(' ');
  cells.push_back(r == std::string::npos ? std::string() : rest.substr(r));
  return cells;
}

BomReport ParseBomReport(const ReportFile& f) {
  BomReport r;
  BomLineReader reader;
  // These three point into vectors that grow. Each growth may move the elements, so the pointers
  // are set again right after every emplace_back and refer to the last element at most.
  Bom* bom = nullptr;
  BomItem* owner = nullptr;      // receives supplier continuation lines
  BomItem* component = nullptr;  // receives drill lines
  for (const ReportLine& l : f.lines) {
    const LineStep s = reader.Next(f, l);
    // Runs before the switch because the parent and component cases write into `bom`. Clearing the
    // other two keeps lines of the new BOM from landing on an item of the previous one.
    if (s.newBom) {
      r.boms.emplace_back();
      bom = &r.boms.back();
      bom->parentItem = reader.Parent();
      owner = component = nullptr;
    }
    switch (s.role) {
      case LineRole::kPrintDate: r.printDate = f.Get(l, "qzremark"); break;
      case LineRole::kFootText: r.footTexts.push_back(f.Get(l, "qzremark")); break;
      case LineRole::kEnd: bom = nullptr, owner = component = nullptr; break;
      // `component` is used unchecked here and below: the reader reports a scrap table without a
      // component as kScrapRepeat, which ends in the default case.
      case LineRole::kScrapCaption: component->hasScrapTable = true; break;
      case LineRole::kScrapRow: component->scrapRows.push_back(SplitScrapRow(f.Get(l, "qzremark"))); break;
      case LineRole::kParent:
        bom->parent.line = &l;
        owner = &bom->parent;
        break;
      case LineRole::kComponent:
        bom->components.emplace_back();
        component = owner = &bom->components.back();
        owner->line = &l;
        break;
      case LineRole::kSubstitute:
        component->substitutes.emplace_back();
        // Only `owner` moves to the substitute. `component` stays, so a further substitute still
        // joins the same component while supplier lines go to the substitute.
        owner = &component->substitutes.back();
        owner->line = &l;
        break;
      default: break;
    }
    // Comes after the switch so that a line with a supplier in its own columns is already the
    // owner. A continuation line leaves the owner as it was; after the end of a BOM there is none
    // and the supplier is dropped.
    if (s.supplier && owner) owner->suppliers.push_back(SupplierOf(f, l));
  }
  return r;
}

namespace {

// Unused sources hold "" and not null, since the lookup dereferences the pointers.
struct CaptionDef {
  const char* id;
  const char* message;     // code of an "R" message, or ""
  const char* dictionary;  // "TABLE.FIELD" of the data dictionary, or ""
  const char* chinese;
  const char* english;
};

// The lookup takes the first row with the id, so a second row with the same id would never be
// reached.
const CaptionDef kCaptions[] = {
    {"title", "", "", "BOM 用料清单", "Bill of materials"},
    {"contents", "", "", "目录", "Contents"},
    {"index", "", "", "索引", "Index"},
    {"part", "", "", "部分", "Part"},
    {"previous", "", "", "上一页", "Previous"},
    {"next", "", "", "下一页", "Next"},
    {"reportFile", "", "", "报表档", "Report file"},
    {"incomplete", "", "", "报表不完整", "Incomplete report"},
    {"parent", "", "BOMMC.MC001", "主件品号", "Parent item"},
    {"seq", "", "BOMMD.MD002", "序号", "Seq."},
    {"item", "100001", "", "品号", "Item"},
    {"name", "100002", "INVMB.MB002", "品名", "Description"},
    {"itemspec", "100003", "INVMB.MB003", "规格", "Specification"},
    {"unit", "", "", "单位", "Unit"},
    {"nature", "", "", "品号属性", "Item nature"},
    {"batch", "", "BOMMC.MC004", "标准批量", "Standard batch"},
    {"bomKind", "", "BOMMC.MC005", "BOM类别", "BOM kind"},
    {"changeOrder", "", "", "变更单号", "Change order"},
    {"drawing", "", "BOMMC.MC009", "图号", "Drawing no."},
    {"remark", "100211", "BOMMC.MC010", "备注", "Remark"},
    {"created", "", "", "建立日期", "Created"},
    {"modified", "", "", "修改日期", "Modified"},
    {"mainSupplier", "", "", "主供应商", "Main supplier"},
    {"components", "", "", "组成明细", "Components"},
    {"qty", "", "", "组成用量", "Quantity"},
    {"base", "", "BOMMD.MD007", "底数", "Base qty"},
    {"scrapRate", "100279", "", "损耗率%", "Scrap %"},
    {"fixedScrap", "200825", "", "固定损耗", "Fixed scrap"},
    {"validFrom", "", "", "生效日期", "Valid from"},
    {"validTo", "", "", "失效日期", "Valid to"},
    {"position", "", "BOMMD.MD013", "插件位置", "Position"},
    {"operation", "", "BOMMD.MD009", "工艺", "Operation"},
    {"lineFlag", "", "", "标记", "Flag"},
    {"supplier", "", "BOMMH.MH002", "供应商", "Supplier"},
    {"supplierItem", "", "BOMMH.MH003", "供应商品号", "Supplier's item"},
    {"approved", "", "", "核准日期", "Approved"},
    {"substitute", "", "", "替代料", "Substitute"},
    {"hasSubstitute", "", "", "有替代料", "has substitutes"},
    {"scrapTable", "", "", "数量区间损耗", "Quantity-range scrap"},
    {"qtyFrom", "100209", "", "数量以上", "Qty from"},
    {"noLines", "", "", "没有组成明细", "No components"},
    {"noData", "", "", "报表没有信息", "The report has no lines"},
    {"structure", "", "", "多阶结构", "Multi-level structure"},
    {"lineKind", "", "", "行类别", "Line kind"},
    {"purchaseUnit", "", "", "采购单位", "Purchase unit"},
    {"substituteMark", "", "", "替代料标记", "Substitute mark"},
    {"bomKindName", "", "", "BOM类别名称", "BOM kind name"},
    {"lineRemark", "", "", "组成备注", "Line remark"},
    {"supplierName", "", "PURMA.MA002", "供应商名称", "Supplier name"},
    {"supplierItemName", "", "", "供应商品名", "Supplier's item name"},
    {"supplierItemSpec", "", "", "供应商规格", "Supplier's item specification"},
    {"supplierRemark", "", "", "供应商备注", "Supplier remark"},
    {"supplierFrom", "", "", "供应商生效日期", "Supplier valid from"},
    {"supplierTo", "", "", "供应商失效日期", "Supplier valid to"},
    {"mainSupplierName", "", "", "主供应商名称", "Main supplier name"},
    {"usedIn", "", "", "用于", "used in"},
    {"extended", "", "", "累计用量", "Extended qty"},
    {"withScrap", "", "", "含损耗用量", "With scrap"},
    {"requirements", "", "", "需求清单 (每单位)", "Requirements (per unit)"},
    {"gross", "", "", "毛需求", "Gross requirement"},
    {"purchaseSuppliers", "", "", "采购供应商", "Purchase suppliers"},
    {"leaf", "", "", "无下阶BOM", "no BOM in the report"},
    {"cycle", "", "", "循环: 不展开", "cycle: not followed"},
    {"treeTooLarge", "", "", "结构过大, 请用 qbrl07 tree", "too large for the page: use qbrl07 tree"},
    {"origin", "", "", "来源", "Origin"},
    {"originBom", "", "", "BOM", "BOM"},
    {"originChangeOrder", "", "", "变更单", "change order"},
};

}  // namespace

Captions::Captions(CaptionSource source) : source_(std::move(source)) {}

// Tries the message, then the dictionary, then the built-in text; an empty entry counts as
// missing. For "name" in ENG without message 100002 the result is "Description"; in another
// language INVMB.MB002 is tried before the Chinese text.
std::string Captions::Text(const std::string& id) const {
  for (const CaptionDef& d : kCaptions) {
    if (id != d.id) continue;
    if (*d.message) {
      auto it = source_.messages.find(d.message);
      if (it != source_.messages.end() && !it->second.empty()) return it->second;
    }
    // Exactly "ENG" selects English. Every other language value, the empty one included, gets the
    // dictionary and the Chinese texts.
    const bool english = source_.language == "ENG";
    if (*d.dictionary && !english) {
      auto it = source_.dictionary.find(d.dictionary);
      if (it != source_.dictionary.end() && !it->second.empty()) return it->second;
    }
    return english ? d.english : d.chinese;
  }
  // An unknown id is shown as itself, which makes a misspelt id visible on the page.
  return id;
}

}  // namespace qbrl::htmlgen
