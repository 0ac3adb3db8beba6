// The BOM graph of a report file and the multi-level views over it.
#include "render/bom_graph.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "render/render.h"

namespace qbrl::htmlgen {

namespace {

using Int = __int128;

// Euclid's algorithm on the magnitudes. With one argument 0 the result is the other's magnitude,
// so it is 0 only when both are.
Int Gcd(Int a, Int b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    const Int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Overflow throws instead of wrapping. Quantity::Parse turns that into unreadable input; the
// operators and Text let it reach their caller.
Int Mul(Int a, Int b) {
  Int r;
  if (__builtin_mul_overflow(a, b, &r)) throw std::runtime_error("a quantity is too large to compute exactly");
  return r;
}

Int Add(Int a, Int b) {
  Int r;
  if (__builtin_add_overflow(a, b, &r)) throw std::runtime_error("a quantity is too large to compute exactly");
  return r;
}

Int Pow10(int n) {
  Int r = 1;
  for (int i = 0; i < n; ++i) r = Mul(r, 10);
  return r;
}

// Expects a value that is not negative; Text passes a magnitude and adds the sign itself.
std::string Digits(Int v) {
  if (v == 0) return "0";
  std::string s;
  for (; v > 0; v /= 10) s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
  return s;
}

}  // namespace

// Keeps the form the other operations build on: lowest terms and a positive denominator. For 6 /
// -4 the signs flip to -6 / 4, the divisor is 2, and -3 / 2 is stored.
Quantity Quantity::Make(Int n, Int d) {
  if (d == 0) throw std::runtime_error("a quantity is divided by 0");
  if (d < 0) n = -n, d = -d;
  const Int g = Gcd(n, d);
  Quantity q;
  q.num_ = g > 1 ? n / g : n;
  q.den_ = g > 1 ? d / g : d;
  return q;
}

Quantity Quantity::Parse(const std::string& text, bool* ok) {
  if (ok) *ok = false;
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  Int num = 0;
  int scale = 0, digits = 0;
  bool point = false, any = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      any = true;
      if (num == 0 && c == '0' && !point) continue;
      if (++digits > 30) return {};
      num = num * 10 + (c - '0');
      if (point) ++scale;
    } else {
      break;
    }
  }
  int exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool eneg = false;
    if (j < n && (text[j] == '-' || text[j] == '+')) eneg = text[j++] == '-';
    if (j == n) return {};
    // An exponent past 30 is beyond exact arithmetic: read no further than that.
    for (; j < n && std::isdigit(static_cast<unsigned char>(text[j])); ++j) {
      exponent = exponent * 10 + (text[j] - '0');
      if (exponent > 30) return {};
    }
    if (j != n) return {};
    if (eneg) exponent = -exponent;
    i = n;
  }
  if (i != n || !any) return {};
  if (negative) num = -num;
  scale -= exponent;
  Quantity q;
  try {
    q = scale >= 0 ? Make(num, Pow10(scale)) : Make(Mul(num, Pow10(-scale)), 1);
  } catch (const std::runtime_error&) {
    return {};  // beyond exact arithmetic: unreadable
  }
  if (ok) *ok = true;
  return q;
}

Quantity Quantity::operator+(const Quantity& o) const {
  return Make(Add(Mul(num_, o.den_), Mul(o.num_, den_)), Mul(den_, o.den_));
}

Quantity Quantity::operator*(const Quantity& o) const {
  // Common factors are cancelled crosswise before multiplying, so intermediate products stay small
  // and overflow is less likely. For 2/3 * 3/4, g1 is 2 and g2 is 3, which leaves 1/1 * 1/2.
  const Int g1 = Gcd(num_, o.den_), g2 = Gcd(o.num_, den_);
  const Int a = g1 ? num_ / g1 : num_, d2 = g1 ? o.den_ / g1 : o.den_;
  const Int b = g2 ? o.num_ / g2 : o.num_, d1 = g2 ? den_ / g2 : den_;
  return Make(Mul(a, b), Mul(d1, d2));
}

Quantity Quantity::operator/(const Quantity& o) const {
  if (o.num_ == 0) throw std::runtime_error("a quantity is divided by 0");
  Quantity inverse;
  inverse.num_ = o.den_;
  inverse.den_ = o.num_;
  // Dividing by a negative quantity would leave a negative denominator, so the sign moves to the
  // numerator.
  if (inverse.den_ < 0) inverse.num_ = -inverse.num_, inverse.den_ = -inverse.den_;
  return *this * inverse;
}

// Cross-multiplication keeps the order only because both denominators are positive.
bool Quantity::operator<(const Quantity& o) const { return Mul(num_, o.den_) < Mul(o.num_, den_); }

std::string Quantity::Text(int decimals) const {
  // Rounding works on the magnitude: doubling both sides and adding den_ adds one half before the
  // integer division. For 1/8 at two decimals, (1 * 2 * 100 + 8) / 16 is 13, printed as 0.13.
  const Int a = num_ < 0 ? -num_ : num_;
  // Rounded half away from zero to `decimals` places (exact when the value ends within them).
  const Int scaled = (Add(Mul(Mul(a, 2), Pow10(decimals)), den_)) / Mul(den_, 2);
  std::string digits = Digits(scaled);
  // Pads so that at least one digit is left for the whole part: 5 at two decimals becomes "005",
  // which splits into "0" and "05".
  if (digits.size() <= static_cast<size_t>(decimals)) digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - decimals), frac = digits.substr(digits.size() - decimals);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  // The sign is dropped when the value rounds to zero, so -0.001 at two decimals prints "0".
  std::string out = (num_ < 0 && scaled != 0 ? "-" : "") + whole;
  if (!frac.empty()) out += "." + frac;
  return out;
}

namespace {

Quantity Number(const ReportFile& f, const ReportLine& l, const char* column) {
  return Quantity::Parse(f.Get(l, column));
}

// The role decides which columns are read. A parent returns before the validity dates, and a
// substitute before base, rate and fixed, so those members keep their initial values.
GraphLine LineOf(const ReportFile& f, const ReportLine& l, LineRole role) {
  GraphLine g;
  g.origin = l.origin;
  g.name = f.Get(l, "mb002");
  g.description = f.Get(l, "mb003");
  g.unit = f.Get(l, "mc002");
  g.mainSupplier = {f.Get(l, "ma001c"), f.Get(l, "ma002c")};
  if (role == LineRole::kParent) {
    g.item = f.Get(l, "mainmc001");
    g.qty = Number(f, l, "mc004");
    return g;
  }
  g.item = f.Get(l, "mc001");
  g.qty = Number(f, l, "md006");
  g.validFrom = f.Get(l, "md011");
  g.validTo = f.Get(l, "md012");
  if (role == LineRole::kSubstitute) {
    g.seq = f.Get(l, "bommb003");
    g.remark = f.Get(l, "mc010");
    return g;
  }
  g.seq = f.Get(l, "md002");
  g.base = Number(f, l, "md007");
  g.rate = Number(f, l, "md008");
  g.fixed = Number(f, l, "md018");
  g.remark = f.Column("mdc01") >= 0 ? f.Get(l, "mdc01") : f.Get(l, "md015");
  return g;
}

}  // namespace

std::string OriginSet::Text() const {
  std::string out;
  // Walks a fixed list, so the text has the same order however the origins were added.
  for (LineOrigin o : {LineOrigin::kBom, LineOrigin::kChangeOrder})
    if (Has(o)) out += (out.empty() ? "" : " + ") + std::string(OriginName(o));
  return out;
}

void BomGraph::Add(const ReportFile& f, const ReportLine& l) {
  hasOrigins_ = hasOrigins_ || f.hasOrigins;
  if (f.runRecord.Incomplete()) incomplete_ = f.runRecord.ending;
  const LineStep s = reader_.Next(f, l);
  if (s.newBom) {
    boms_.emplace_back();
    boms_.back().parent.item = reader_.Parent();
    owner_ = component_ = nullptr;
    indexed_ = false;
  }
  GraphBom* bom = boms_.empty() ? nullptr : &boms_.back();
  const bool ofBom = s.role != LineRole::kNone && s.role != LineRole::kEnd && s.role != LineRole::kPrintDate &&
                    s.role != LineRole::kFootText;
  if (bom && ofBom) bom->origins.Add(l.origin);
  switch (s.role) {
    case LineRole::kEnd: owner_ = component_ = nullptr; break;
    case LineRole::kParent:
      bom->parent = LineOf(f, l, s.role);
      bom->hasParentLine = true;
      owner_ = &bom->parent;
      break;
    case LineRole::kComponent:
      bom->components.push_back(LineOf(f, l, s.role));
      component_ = owner_ = &bom->components.back();
      break;
    case LineRole::kSubstitute:
      component_->substitutes.push_back(LineOf(f, l, s.role));
      owner_ = &component_->substitutes.back();
      break;
    case LineRole::kScrapCaption: component_->scrapTable = true; break;
    case LineRole::kScrapRow: {
      const std::vector<std::string> cells = SplitScrapRow(f.Get(l, "qzremark"));
      if (cells.size() == 4)
        component_->scrapRows.push_back({Quantity::Parse(cells[0]), Quantity::Parse(cells[1]), Quantity::Parse(cells[2])});
      break;
    }
    default: break;
  }
  if (s.supplier && owner_) owner_->suppliers.push_back({f.Get(l, "mh002"), f.Get(l, "ma002")});
}

BomGraph BomGraph::Of(const ReportFile& f) {
  BomGraph g;
  for (const ReportLine& l : f.lines) g.Add(f, l);
  return g;
}

// Maps each item to its first section only. Components of a repeated section are left out of uses_
// as well, so explosions and where-used paths rest on the same BOMs.
void BomGraph::Index() {
  if (indexed_) return;
  bomOf_.clear();
  uses_.clear();
  for (size_t i = 0; i < boms_.size(); ++i) {
    if (!bomOf_.emplace(boms_[i].parent.item, i).second) continue;  // a later section of the same parent
    for (size_t c = 0; c < boms_[i].components.size(); ++c) uses_[boms_[i].components[c].item].emplace_back(&boms_[i], c);
  }
  indexed_ = true;
}

const GraphBom* BomGraph::BomOf(const std::string& item) const {
  const_cast<BomGraph*>(this)->Index();
  auto it = bomOf_.find(item);
  return it == bomOf_.end() ? nullptr : &boms_[it->second];
}

const std::vector<std::pair<const GraphBom*, size_t>>& BomGraph::UsesOf(const std::string& item) const {
  // An item without uses needs something that outlives the call, since a reference is returned.
  static const std::vector<std::pair<const GraphBom*, size_t>> none;
  const_cast<BomGraph*>(this)->Index();
  auto it = uses_.find(item);
  return it == uses_.end() ? none : it->second;
}

namespace {

// A date of the report as YYYYMMDD: eight digits, or year first with separators; empty when
// it does not read so.
std::string CompactDate(const std::string& text) {
  // Splits the text into runs of digits, and several separators in a row split only once.
  // "2024/3/5" gives 2024, 3 and 5, hence "20240305". The calendar is not checked.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) parts.back() += c;
    else if (!parts.back().empty()) parts.emplace_back();
  }
  if (parts.back().empty()) parts.pop_back();
  if (parts.size() == 1 && parts[0].size() == 8) return parts[0];
  if (parts.size() != 3 || parts[0].size() != 4 || parts[1].size() > 2 || parts[2].size() > 2) return "";
  auto two = [](const std::string& s) { return s.size() == 1 ? "0" + s : s; };
  return parts[0] + two(parts[1]) + two(parts[2]);
}

}  // namespace

// YYYYMMDD texts sort like the dates they name, so plain string comparison is enough; date must
// have that form. The start day is included and the end day is not: a line valid to 20240301 is
// outside on that day. A bound that cannot be read leaves its side open.
bool ValidOn(const GraphLine& line, const std::string& date) {
  if (date.empty()) return true;
  const std::string from = CompactDate(line.validFrom), to = CompactDate(line.validTo);
  if (!from.empty() && date < from) return false;
  if (!to.empty() && !(date < to)) return false;
  return true;
}

// The result is never zero, so callers may divide by it.
Quantity BatchOf(const GraphBom& bom, const GraphLine& line) {
  if (!line.base.IsZero()) return line.base;
  if (!bom.parent.qty.IsZero()) return bom.parent.qty;
  return 1;
}

// The line's own rate and fixed amount apply unless a table row fits. The row with the highest
// start not above the extended quantity wins, whatever the row order: with starts 0, 100 and 500,
// a quantity of 250 uses the row from 100.
Scrap ScrapFor(const GraphLine& line, const Quantity& extended) {
  Scrap s;
  s.rate = line.rate;
  s.fixed = line.fixed;
  const ScrapRange* range = nullptr;
  for (const ScrapRange& r : line.scrapRows)
    if (r.from <= extended && (!range || range->from < r.from)) range = &r;
  if (range) {
    s.rate = range->rate;
    s.fixed = range->fixed;
    s.fromTable = true;
  }
  // The rate is a percentage: 200 with rate 5 and fixed 3 gives 200 * 1.05 + 3 = 213.
  s.gross = extended * (Quantity(1) + s.rate / Quantity(100)) + s.fixed;
  return s;
}

namespace {

// Walks depth first: a component's line comes out first, then its substitutes, then everything
// below it. Needs relies on that order.
struct Walker {
  const BomGraph& g;
  const TreeRequest& req;
  std::vector<TreeLine>& out;
  std::vector<std::string> path;

  void Push(const TreeLine& t) {
    // A maxLines of 0 sets no limit. Testing before the append keeps the list from ever exceeding
    // it.
    if (req.maxLines && out.size() >= req.maxLines) throw TreeTooLarge();
    out.push_back(t);
  }

  void Walk(const GraphBom& bom, const Quantity& ext, int level) {
    path.push_back(bom.parent.item);
    for (const GraphLine& c : bom.components) {
      TreeLine t;
      t.level = level;
      t.line = &c;
      t.under = &bom;
      t.batch = BatchOf(bom, c);
      // With 10 of the parent, 3 per batch and a batch of 2, this is 15. The level below receives
      // this net figure and not the gross one, so scrap does not compound from level to level.
      t.extended = ext * c.qty / t.batch;
      t.scrap = ScrapFor(c, t.extended);
      t.outside = !ValidOn(c, req.date);
      const GraphBom* child = g.BomOf(c.item);
      t.hasBom = child != nullptr;
      // An item that is already its own ancestor is listed and marked but not entered, as the
      // recursion would otherwise not end.
      t.cycle = t.hasBom && std::find(path.begin(), path.end(), c.item) != path.end();
      // Direct components are level 1, so levels = 1 lists just those, and 0 sets no limit.
      t.cut = t.hasBom && !t.cycle && req.levels > 0 && level >= req.levels;
      Push(t);
      for (const GraphLine& s : c.substitutes) {
        TreeLine u;
        u.level = level;
        u.substitute = true;
        u.line = &s;
        u.under = &bom;
        // A substitute is measured against the batch of the component it replaces, and its own BOM
        // is not opened.
        u.batch = t.batch;
        u.extended = ext * s.qty / t.batch;
        u.scrap = ScrapFor(s, u.extended);
        u.outside = !ValidOn(s, req.date);
        Push(u);
      }
      // Lines outside their validity window are expanded too; leaving them out is up to the reader
      // of the list.
      if (t.hasBom && !t.cycle && !t.cut) Walk(*child, t.extended, level + 1);
    }
    // Only ancestors may stay on the path, so a sub-assembly used in two branches is not taken for
    // a cycle.
    path.pop_back();
  }
};

const GraphBom& TopBom(const BomGraph& g, const std::string& item) {
  const GraphBom* bom = g.BomOf(item);
  if (!bom) throw std::runtime_error("the report file holds no BOM of item " + item);
  return *bom;
}

}  // namespace

std::vector<TreeLine> Explode(const BomGraph& g, const TreeRequest& request) {
  std::vector<TreeLine> out;
  Walker w{g, request, out, {}};
  w.Walk(TopBom(g, request.item), request.qty, 1);
  return out;
}

namespace {

// Climbs from the requested item through every use to the tops. lines always has one element fewer
// than items, being the links between neighbours.
struct Climber {
  const BomGraph& g;
  std::vector<UsePath>& out;
  std::vector<std::string> items;  // the item asked for first
  std::vector<const GraphLine*> lines;

  void Record(const Quantity& perUnit, bool cycle) {
    UsePath p;
    // The climb collects from the bottom up; reversed, the path reads from the top item down to
    // the one asked for.
    p.items.assign(items.rbegin(), items.rend());
    p.lines.assign(lines.rbegin(), lines.rend());
    p.perUnit = perUnit;
    p.cycle = cycle;
    out.push_back(std::move(p));
  }

  void Up(const Quantity& perUnit) {
    const auto& uses = g.UsesOf(items.back());
    if (uses.empty()) {
      // Without this test an item that nothing uses would yield a path consisting of itself alone.
      if (items.size() > 1) Record(perUnit, false);
      return;
    }
    for (const auto& [bom, index] : uses) {
      const GraphLine& line = bom->components[index];
      const std::string& parent = bom->parent.item;
      // Multiplies the usage along the path: 2 in a batch of 4, then 3 in a batch of 1 above it,
      // gives 1/2 and then 3/2 per unit of the top.
      const Quantity q = line.qty / BatchOf(*bom, line) * perUnit;
      items.push_back(parent);
      lines.push_back(&line);
      // The search leaves out the entry just pushed. A parent found earlier on the path closes a
      // loop, which is recorded once and climbed no further.
      if (std::find(items.begin(), items.end() - 1, parent) != items.end() - 1) Record(q, true);
      else Up(q);
      items.pop_back();
      lines.pop_back();
    }
  }
};

}  // namespace

std::vector<UsePath> WhereUsed(const BomGraph& g, const std::string& item) {
  // Only an item the report does not know at all throws; a top item with a BOM but no uses gives
  // an empty list.
  if (!g.BomOf(item) && g.UsesOf(item).empty())
    throw std::runtime_error("item " + item + " is in no BOM of the report file");
  std::vector<UsePath> out;
  Climber c{g, out, {item}, {}};
  c.Up(1);
  return out;
}

std::vector<Need> Needs(const BomGraph& g, const TreeRequest& request) {
  TreeRequest all = request;
  // The level limit is lifted because a cut sub-assembly would be skipped below and its components
  // never counted. The line limit still applies.
  all.levels = 0;
  const std::vector<TreeLine> tree = Explode(g, all);
  std::map<std::string, size_t> at;
  std::vector<Need> needs;
  // Works because descendants directly follow their component with higher levels; the first line
  // at the same or a lower level ends the skipping. Levels start at 1, so 0 can mean that nothing
  // is being skipped.
  int skipBelow = 0;  // lines below a line left out (outside its window) are left out too
  for (const TreeLine& t : tree) {
    if (skipBelow && t.level > skipBelow) continue;
    skipBelow = 0;
    // Must come before the window test: substitutes stand between a component and its descendants,
    // so an outdated substitute would otherwise suppress the component's own subtree.
    if (t.substitute) continue;
    if (t.outside) {
      skipBelow = t.level;
      continue;
    }
    if (t.hasBom) continue;  // a sub-assembly (or a cycle): its own lines are the needs
    // Remembers a position and not a pointer, since needs may move as it grows.
    auto [it, fresh] = at.emplace(t.line->item, needs.size());
    if (fresh) needs.push_back({t.line, t.scrap.gross, {}, {}});
    else needs[it->second].gross = needs[it->second].gross + t.scrap.gross;
    Need& n = needs[it->second];
    n.origins.Add(t.line->origin);
    for (const GraphSupplier& s : t.line->suppliers) {
      // Suppliers are merged by code, and the first entry with a given code is kept.
      const bool known = std::any_of(n.suppliers.begin(), n.suppliers.end(),
                                     [&](const GraphSupplier& k) { return k.code == s.code; });
      if (!known) n.suppliers.push_back(s);
    }
  }
  // Sorts by main supplier, then by item. The positions held in at no longer fit afterwards, so
  // this has to follow the collecting loop.
  std::stable_sort(needs.begin(), needs.end(), [](const Need& a, const Need& b) {
    const std::string& sa = a.line->mainSupplier.code;
    const std::string& sb = b.line->mainSupplier.code;
    if (sa.empty() != sb.empty()) return sb.empty();  // items without a main supplier last
    if (sa != sb) return sa < sb;
    return a.line->item < b.line->item;
  });
  return needs;
}

}  // namespace qbrl::htmlgen
