// The BOM structure of a report file and the captions of the page.
#include <cstdlib>
#include <sstream>

#include "render/render.h"

namespace qbrl::htmlgen {

namespace {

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

bool IsNumber(const std::string& t) {
  if (t.empty()) return false;
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return end && *end == '\0';
}

}  // namespace

std::vector<std::string> SplitScrapRow(const std::string& text) {
  const size_t b = text.find_first_not_of(' ');
  const std::string trimmed = b == std::string::npos ? std::string() : text.substr(b, text.find_last_not_of(' ') - b + 1);
  std::istringstream in(trimmed);
  std::vector<std::string> cells(3);
  for (std::string& c : cells)
    if (!(in >> c) || !IsNumber(c)) return {trimmed};
  std::string rest;
  std::getline(in, rest);
  const size_t r = rest.find_first_not_of(' ');
  cells.push_back(r == std::string::npos ? std::string() : rest.substr(r));
  return cells;
}

BomReport ParseBomReport(const ReportFile& f) {
  BomReport r;
  Bom* bom = nullptr;
  BomItem* owner = nullptr;      // receives supplier continuation lines
  BomItem* component = nullptr;  // receives drill lines
  bool inDrill = false, skipDrill = false, captionPending = false;
  auto openBom = [&](const std::string& parent) {
    r.boms.emplace_back();
    bom = &r.boms.back();
    bom->parentItem = parent;
    owner = component = nullptr;
  };
  for (const ReportLine& l : f.lines) {
    if (l.kind != "DR") inDrill = false;
    const std::string remark = f.Get(l, "qzremark");
    if (l.kind == "PD") {
      r.printDate = remark;
    } else if (l.kind == "PF" || l.kind == "FT") {
      r.footTexts.push_back(remark);
    } else if (l.kind == "LN") {
      bom = nullptr;
      owner = component = nullptr;
    } else if (l.kind == "DR") {
      if (!inDrill) {
        inDrill = true;
        skipDrill = component == nullptr || component->hasScrapTable;
        if (!skipDrill) component->hasScrapTable = true;
        captionPending = true;
      }
      if (skipDrill) continue;
      if (captionPending) {
        captionPending = false;  // the caption line: the page uses its own captions
        continue;
      }
      component->scrapRows.push_back(SplitScrapRow(remark));
    } else if (l.kind == "DT") {
      const std::string parent = f.Get(l, "mainmc001");
      const bool parentLine = remark.find(',') != std::string::npos;
      if (parentLine && (!bom || bom->parentItem != parent)) {
        openBom(parent);
        bom->parent.line = &l;
        owner = &bom->parent;
      } else if (!parentLine) {
        if (!bom || bom->parentItem != parent) openBom(parent);
        if (!f.Get(l, "md002").empty()) {
          bom->components.emplace_back();
          component = owner = &bom->components.back();
          owner->line = &l;
        } else if (!f.Get(l, "mc001").empty()) {
          if (!component) {  // a substitute without its component: show it as a line
            bom->components.emplace_back();
            component = &bom->components.back();
            component->line = &l;
            owner = component;
          } else {
            component->substitutes.emplace_back();
            owner = &component->substitutes.back();
            owner->line = &l;
          }
        }
      }
      if (owner && !f.Get(l, "mh002").empty()) owner->suppliers.push_back(SupplierOf(f, l));
    }
  }
  return r;
}

namespace {

struct CaptionDef {
  const char* id;
  const char* message;     // code of an "R" message, or ""
  const char* dictionary;  // "TABLE.FIELD" of the data dictionary, or ""
  const char* chinese;
  const char* english;
};

const CaptionDef kCaptions[] = {
    {"title", "", "", "BOM 用料清单", "Bill of materials"},
    {"contents", "", "", "目录", "Contents"},
    {"index", "", "", "索引", "Index"},
    {"part", "", "", "部分", "Part"},
    {"previous", "", "", "上一页", "Previous"},
    {"next", "", "", "下一页", "Next"},
    {"reportFile", "", "", "报表档", "Report file"},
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
};

}  // namespace

Captions::Captions(CaptionSource source) : source_(std::move(source)) {}

std::string Captions::Text(const std::string& id) const {
  for (const CaptionDef& d : kCaptions) {
    if (id != d.id) continue;
    if (*d.message) {
      auto it = source_.messages.find(d.message);
      if (it != source_.messages.end() && !it->second.empty()) return it->second;
    }
    const bool english = source_.language == "ENG";
    if (*d.dictionary && !english) {
      auto it = source_.dictionary.find(d.dictionary);
      if (it != source_.dictionary.end() && !it->second.empty()) return it->second;
    }
    return english ? d.english : d.chinese;
  }
  return id;
}

}  // namespace qbrl::htmlgen
