// The BOMs of a report file as a graph, for the multi-level views: the explosion of an item
// through every sub-assembly whose BOM is in the report file, where an item is used, and what
// a quantity of an item needs of every bought item.
//
// Arithmetic (exact fractions, never floating point):
//   batch             the line's base quantity (MD007, the quantity of the parent its
//                     composition quantity is given for); a line without one takes the
//                     parent's standard batch (MC004), else 1
//   extended          parent's extended quantity x composition quantity (MD006) / batch; the
//                     item asked for has the extended quantity Q
//   scrap             rate in percent and fixed scrap in units of the component: the line's
//                     own (MD008, MD018) or, when the line has a quantity-range scrap table,
//                     the row with the largest "from" quantity not above the extended
//                     quantity (the line's own when the extended quantity is below every row)
//   with scrap        extended x (1 + rate / 100) + fixed scrap
// A sub-assembly's scrap does not carry into its own components (they take its extended
// quantity). Substitutes take the component's place only when chosen: they are listed under
// it, with their own extended quantity, and never summed.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/bom_lines.h"

namespace qbrl::htmlgen {

// An exact quantity: a fraction in lowest terms with a positive denominator.
class Quantity {
 public:
  Quantity() = default;
  Quantity(long long n) : num_(n) {}  // NOLINT: a whole number is a quantity
  // A decimal text ("17.5", "-2", "1e-05"); empty or unreadable text (or one beyond exact
  // arithmetic) is 0 and sets `ok` false. Never throws.
  static Quantity Parse(const std::string& text, bool* ok = nullptr);
  Quantity operator+(const Quantity& o) const;
  Quantity operator*(const Quantity& o) const;
  Quantity operator/(const Quantity& o) const;  // throws on division by 0
  bool operator<(const Quantity& o) const;
  bool operator==(const Quantity& o) const { return num_ == o.num_ && den_ == o.den_; }
  bool operator<=(const Quantity& o) const { return !(o < *this); }
  bool IsZero() const { return num_ == 0; }
  // Decimal text: exact when the value ends within `decimals` places, else rounded half away
  // from zero to that many; no trailing zeros, no decimal point for whole numbers.
  std::string Text(int decimals = 10) const;

 private:
  static Quantity Make(__int128 n, __int128 d);
  __int128 num_ = 0, den_ = 1;
};

struct GraphSupplier {
  std::string code, name;
};

struct ScrapRange {
  Quantity from, rate, fixed;
};

// A parent, component or substitute line with the values the views use.
struct GraphLine {
  std::string seq, item, name, description, unit, validFrom, validTo, remark;
  Quantity qty, base, rate, fixed;
  GraphSupplier mainSupplier;
  std::vector<GraphSupplier> suppliers;  // purchase suppliers listed with the line
  bool scrapTable = false;
  std::vector<ScrapRange> scrapRows;
  std::vector<GraphLine> substitutes;  // of a component
  LineOrigin origin = LineOrigin::kUnknown;
};

// A set of line origins, one bit per origin.
struct OriginSet {
  unsigned bits = 0;
  void Add(LineOrigin o) {
    if (o != LineOrigin::kUnknown) bits |= 1u << static_cast<unsigned>(o);
  }
  bool Has(LineOrigin o) const { return (bits & (1u << static_cast<unsigned>(o))) != 0; }
  bool Empty() const { return bits == 0; }
  // "BOM", "change order", "BOM + change order"; empty text for none.
  std::string Text() const;
};

struct GraphBom {
  GraphLine parent;  // item, name, description, unit, main supplier, suppliers; `qty` is the batch
  bool hasParentLine = false;
  std::vector<GraphLine> components;
  OriginSet origins;  // of every line of the section
};

class BomGraph {
 public:
  // Feeds one line of the report file, in key order.
  void Add(const ReportFile& f, const ReportLine& l);
  // The whole file at once.
  static BomGraph Of(const ReportFile& f);

  const std::vector<GraphBom>& Boms() const { return boms_; }
  // The report file records the origin of its lines (its companion table was read).
  bool HasOrigins() const { return hasOrigins_; }
  // How the run that wrote an incomplete report file ended ("cancelled at 8 %"); empty for
  // a complete one.
  const std::string& IncompleteRun() const { return incomplete_; }
  // The BOM of an item (the first section of that parent), null when the report has none.
  const GraphBom* BomOf(const std::string& item) const;
  // Every (BOM, component index) whose component is the item.
  const std::vector<std::pair<const GraphBom*, size_t>>& UsesOf(const std::string& item) const;

 private:
  void Index();
  BomLineReader reader_;
  std::vector<GraphBom> boms_;
  GraphLine* owner_ = nullptr;
  GraphLine* component_ = nullptr;
  bool hasOrigins_ = false;
  std::string incomplete_;
  mutable bool indexed_ = false;
  mutable std::map<std::string, size_t> bomOf_;
  mutable std::map<std::string, std::vector<std::pair<const GraphBom*, size_t>>> uses_;
};

// Valid on a date: `date` YYYYMMDD; from inclusive, to exclusive, an empty side open; dates
// as the report shows them (year first, any separator, or eight digits). An empty `date`, or
// a window date that does not read, counts as valid.
bool ValidOn(const GraphLine& line, const std::string& date);

// The batch of a line under `bom` (see above).
Quantity BatchOf(const GraphBom& bom, const GraphLine& line);
// The scrap rate and fixed scrap for an extended quantity, and the quantity with scrap.
struct Scrap {
  Quantity rate, fixed, gross;
  bool fromTable = false;
};
Scrap ScrapFor(const GraphLine& line, const Quantity& extended);

// One line of an explosion.
struct TreeLine {
  int level = 1;           // 1: a component of the item asked for
  bool substitute = false;
  const GraphLine* line = nullptr;
  const GraphBom* under = nullptr;  // the BOM the line belongs to
  Quantity batch, extended;
  Scrap scrap;
  bool hasBom = false;     // the item's own BOM is in the report (it is exploded below)
  bool cycle = false;      // the item is one of its own parents: shown once, not followed
  bool cut = false;        // has a BOM, not followed because of the level limit
  bool outside = false;    // not valid on the date asked for
};

struct TreeRequest {
  std::string item;
  Quantity qty = 1;
  int levels = 0;    // 0: every level
  std::string date;  // YYYYMMDD or empty
  size_t maxLines = 0;  // 0: no bound; else more explosion lines throw TreeTooLarge
};

// Shared sub-assemblies repeat below every use, so an explosion can grow far beyond the
// report file; a caller that must stay bounded sets TreeRequest::maxLines.
struct TreeTooLarge : std::length_error {
  TreeTooLarge() : std::length_error("the explosion has more lines than allowed") {}
};

// The explosion, depth first in the order of the report. Throws std::runtime_error when the
// report holds no BOM of the item.
std::vector<TreeLine> Explode(const BomGraph& g, const TreeRequest& request);

// Where an item is used: each path from a top item (one that no BOM of the report uses) down
// to the item, and the quantity of the item per unit of the top item.
struct UsePath {
  std::vector<std::string> items;  // top item first, the item asked for last
  std::vector<const GraphLine*> lines;  // the component line of each step
  Quantity perUnit;
  bool cycle = false;  // the path ran into a cycle above its first item
};
// Throws when the item is neither a parent nor a component in the report.
std::vector<UsePath> WhereUsed(const BomGraph& g, const std::string& item);

// Gross requirement of every bought item (a component without a BOM in the report) for a
// quantity of an item: with scrap, summed over every path; lines not valid on the date are
// left out. Sorted by main supplier, then item.
struct Need {
  const GraphLine* line = nullptr;  // the first line of the item met
  Quantity gross;
  std::vector<GraphSupplier> suppliers;  // every purchase supplier listed with the item
  OriginSet origins;                     // of the lines summed
};
std::vector<Need> Needs(const BomGraph& g, const TreeRequest& request);

}  // namespace qbrl::htmlgen
